// Records a session's keyboard lock events as a string: 'L' for each lock,
// 'U' for each unlock, in the order the session fires them.
#pragma once

#include <string>

#include "engine/uZebComApi.h"

namespace zeb::test {

inline void RecordLockEvents(TZebComApi& session, std::string& events) {
  auto add = [&](TSessionEvent kind, void (*mark)(void*, TZebComApi&)) {
    session.AddNotification(nullptr, kind, TNotifyMethod{&events, mark}, false, 0);
  };
  add(ceSystemLocked, [](void* o, TZebComApi&) { static_cast<std::string*>(o)->push_back('L'); });
  add(ceSystemUnLocked, [](void* o, TZebComApi&) { static_cast<std::string*>(o)->push_back('U'); });
}

}  // namespace zeb::test
