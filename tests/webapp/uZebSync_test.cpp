// The synchronisation object's flags and waits, driven by session events.
#include "webapp/uZebSync.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/uZebEvents.h"

namespace zeb {
namespace {

TEST(ZebSync, EventsSetAndResetTheFlags) {
  struct Case {
    std::vector<int> events;
    unsigned flags;
    bool locked, connected;
  } cases[] = {
      {{}, TZebSync::kDisconnect, false, false},
      {{ceSessionConnected}, TZebSync::kConnect, false, true},
      {{ceSessionConnectedFail},
       TZebSync::kUnlock | TZebSync::kDisconnect | TZebSync::kConnect,
       false,
       false},
      {{ceSessionConnected, ceSessionState, ceScreenChanged, ceSystemUnLocked},
       TZebSync::kConnect | TZebSync::kState | TZebSync::kScreen | TZebSync::kUnlock,
       false,
       true},
      {{ceSessionConnected, ceScreenChanged, ceSystemUnLocked, ceSendAid},
       TZebSync::kConnect,
       true,
       true},
      {{ceSessionConnected, ceSystemLocked, ceSessionDisconnected},
       TZebSync::kUnlock | TZebSync::kDisconnect,
       true,
       false},
      {{ceStartDocument}, TZebSync::kDisconnect | TZebSync::kDocStart, false, false},
      {{ceStartDocument, ceEndDocument}, TZebSync::kDisconnect | TZebSync::kDocEnd, false, false},
  };
  for (const auto& c : cases) {
    TZebSync sync;
    for (int e : c.events) sync.OnEvent(e);
    EXPECT_EQ(sync.Flags(), c.flags);
    EXPECT_EQ(sync.Locked(), c.locked);
    EXPECT_EQ(sync.Connected(), c.connected);
  }
}

TEST(ZebSync, WaitsAnswerFalseWhenNotConnectedOrTimedOut) {
  TZebSync sync;
  EXPECT_FALSE(sync.WaitForScreen(0));
  EXPECT_FALSE(sync.WaitForUnlock(0));
  EXPECT_FALSE(sync.WaitForConnect(0));
  sync.OnEvent(ceSessionConnected);
  EXPECT_TRUE(sync.WaitForConnect(0));
  EXPECT_FALSE(sync.WaitForScreen(0));
  sync.OnEvent(ceScreenChanged, 1);
  EXPECT_TRUE(sync.WaitForScreen(0));
  EXPECT_FALSE(sync.WaitForNewScreen(0));
  EXPECT_TRUE(sync.WaitForScreenAfter(0, 0));
  EXPECT_FALSE(sync.WaitForScreenAfter(1, 0));
}

// Event order with a second thread: the waiter is woken by the event, and a
// disconnect ends screen and unlock waits with false.
TEST(ZebSync, AnotherThreadEndsTheWait) {
  struct Case {
    int event;
    bool screenResult;
  } cases[] = {{ceScreenChanged, true}, {ceSessionDisconnected, false}};
  for (const auto& c : cases) {
    TZebSync sync;
    sync.OnEvent(ceSessionConnected);
    std::thread host([&] { sync.OnEvent(c.event, 1); });
    EXPECT_EQ(sync.WaitForScreenAfter(0, 60000), c.screenResult);
    host.join();
  }
  TZebSync sync;
  sync.OnEvent(ceSessionConnected);
  sync.OnEvent(ceSendAid);
  std::thread host([&] { sync.OnEvent(ceSessionDisconnected); });
  EXPECT_FALSE(sync.WaitForUnlock(60000));
  host.join();
  EXPECT_TRUE(sync.WaitForDisconnect(0));
}

}  // namespace
}  // namespace zeb
