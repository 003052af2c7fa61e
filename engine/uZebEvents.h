// Kinds of session events and session states.
#pragma once

#include <cstdint>

namespace zeb {

enum TSessionEvent : uint8_t {
  ceSessionConnected = 0,      // the TCP connection is up
  ceSessionConnectedFail = 1,  // connecting failed, was refused or cancelled; ErrorText says why
  ceSessionDisconnected = 2,   // the reader has ended
  ceSessionState = 3,          // the session state changed
  ceScreenChanged = 4,         // host data changed the screen; the field lists are rebuilt
  ceSystemLocked = 5,          // the status text became non-empty (keyboard locked)
  ceSystemUnLocked = 6,        // the status text became empty (keyboard free)
  ceKeepAlive = 7,             // idle tick of the reader
  ceSendAid = 8,               // an AID is being sent
  ceConnecting = 10,           // Connect started
  ceDisconnecting = 11,        // Disconnect started
  ceStartDocument = 12,        // a print document starts (printer sessions)
  ceEndDocument = 13,          // a print document ends (printer sessions)
};

enum TSessionState : uint8_t {
  ssNoSession = 0,
  ssSscpLu = 1,
  ssLuLu = 2,
};

}  // namespace zeb
