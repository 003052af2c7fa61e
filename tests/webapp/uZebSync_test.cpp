// The synchronisation object's flags and waits, driven by session events.
// The waits are coroutines on one executor, as on a connection's strand.
#include "webapp/uZebSync.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/uZebComApi.h"
#include "engine/uZebEvents.h"
#include "engine/uZebTrace.h"

namespace zeb {
namespace {

namespace asio = boost::asio;

// Starts a wait on io; its result lands in *out once it ends.
void Start(asio::io_context& io, TAwait<bool> wait, std::optional<bool>* out) {
  asio::co_spawn(io, std::move(wait), [out](std::exception_ptr e, bool result) {
    if (e) std::rethrow_exception(e);
    *out = result;
  });
}

// Runs one wait to its end with the events posted after it started.
bool Await(TZebSync& sync, TAwait<bool> wait, std::function<void()> events = {}) {
  asio::io_context io;
  std::optional<bool> result;
  Start(io, std::move(wait), &result);
  if (events) asio::post(io, events);
  io.run();
  EXPECT_EQ(sync.Waiters(), 0u);
  return result.value();
}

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
  EXPECT_FALSE(Await(sync, sync.WaitForScreen(0)));
  EXPECT_FALSE(Await(sync, sync.WaitForUnlock(0)));
  EXPECT_FALSE(Await(sync, sync.WaitForConnect(0)));
  sync.OnEvent(ceSessionConnected);
  EXPECT_TRUE(Await(sync, sync.WaitForConnect(0)));
  EXPECT_FALSE(Await(sync, sync.WaitForScreen(0)));
  sync.OnEvent(ceScreenChanged, 1);
  EXPECT_TRUE(Await(sync, sync.WaitForScreen(0)));
  EXPECT_FALSE(Await(sync, sync.WaitForNewScreen(0)));
  EXPECT_TRUE(Await(sync, sync.WaitForScreenAfter(0, 0)));
  EXPECT_FALSE(Await(sync, sync.WaitForScreenAfter(1, 0)));
}

// An event that arrives while the wait sleeps wakes it; a disconnect ends
// screen and unlock waits with false.
TEST(ZebSync, EventsEndTheWait) {
  struct Case {
    int event;
    bool screenResult;
  } cases[] = {{ceScreenChanged, true}, {ceSessionDisconnected, false}};
  for (const auto& c : cases) {
    TZebSync sync;
    sync.OnEvent(ceSessionConnected);
    EXPECT_EQ(Await(sync, sync.WaitForScreenAfter(0, 60000), [&] { sync.OnEvent(c.event, 1); }),
              c.screenResult);
  }
  TZebSync sync;
  sync.OnEvent(ceSessionConnected);
  sync.OnEvent(ceSendAid);
  EXPECT_FALSE(
      Await(sync, sync.WaitForUnlock(60000), [&] { sync.OnEvent(ceSessionDisconnected); }));
  EXPECT_TRUE(Await(sync, sync.WaitForDisconnect(0)));
}

// The connect wait: the 3270 stream also waits for the session state, the
// 5250 stream is done at the connect.
TEST(ZebSync, ConnectWaitsForTheStateOnlyOn3270) {
  TZebSync tn5250;
  tn5250.Is3270 = false;
  EXPECT_TRUE(
      Await(tn5250, tn5250.WaitForConnect(60000), [&] { tn5250.OnEvent(ceSessionConnected); }));

  TZebSync tn3270;
  asio::io_context io;
  std::optional<bool> result;
  Start(io, tn3270.WaitForConnect(60000), &result);
  asio::post(io, [&] { tn3270.OnEvent(ceSessionConnected); });
  io.run_one();
  io.poll();
  EXPECT_FALSE(result) << "ended before the session state";
  EXPECT_EQ(tn3270.Waiters(), 1u);
  tn3270.OnEvent(ceSessionState);
  io.run();
  EXPECT_EQ(result, std::optional<bool>(true));

  TZebSync failed;
  EXPECT_FALSE(
      Await(failed, failed.WaitForConnect(60000), [&] { failed.OnEvent(ceSessionConnectedFail); }));
}

// The wait between the parts of a key string: with the keyboard locked only
// the unlock ends it (a screen does not); before the first screen it waits
// for the next unlock; a session not connected yet is waited for first.
TEST(ZebSync, WaitIsForTheKeyboard) {
  TZebSync locked;
  locked.OnEvent(ceSessionConnected);
  locked.OnEvent(ceScreenChanged, 1);
  locked.OnEvent(ceSendAid);
  asio::io_context io;
  std::optional<bool> result;
  Start(io, locked.Wait(60000), &result);
  io.poll();
  locked.OnEvent(ceScreenChanged, 2);
  io.poll();
  EXPECT_FALSE(result) << "a screen ended the wait while locked";
  locked.OnEvent(ceSystemUnLocked);
  io.run();
  EXPECT_EQ(result, std::optional<bool>(true));

  TZebSync fresh;
  fresh.OnEvent(ceSessionConnected);
  fresh.OnEvent(ceSystemUnLocked);
  EXPECT_FALSE(Await(fresh, fresh.Wait(20))) << "an old unlock counted before the first screen";
  EXPECT_TRUE(Await(fresh, fresh.Wait(60000), [&] { fresh.OnEvent(ceSystemUnLocked); }));

  TZebSync later;
  later.Is3270 = false;
  io.restart();
  result.reset();
  Start(io, later.Wait(60000), &result);
  io.poll();
  later.OnEvent(ceSessionConnected);
  io.poll();
  EXPECT_FALSE(result);
  later.OnEvent(ceSystemUnLocked);
  io.run();
  EXPECT_EQ(result, std::optional<bool>(true));
  TZebSync never;
  EXPECT_FALSE(Await(never, never.Wait(60000), [&] { never.OnEvent(ceSessionConnectedFail); }));

  TZebSync ready;
  ready.OnEvent(ceSessionConnected);
  ready.OnEvent(ceScreenChanged, 1);
  ready.OnEvent(ceSystemUnLocked);
  EXPECT_TRUE(Await(ready, ready.Wait(0)));
}

// Closing ends every wait in progress with false, wakes several waiters at
// once, and later waits do not sleep.
TEST(ZebSync, CloseEndsEveryWait) {
  TZebSync sync;
  sync.OnEvent(ceSessionConnected);
  sync.OnEvent(ceSendAid);
  asio::io_context io;
  std::optional<bool> screen, unlock, connect;
  Start(io, sync.WaitForScreenAfter(0, 60000), &screen);
  Start(io, sync.WaitForUnlock(60000), &unlock);
  io.poll();
  EXPECT_EQ(sync.Waiters(), 2u);
  sync.Close();
  io.run();
  EXPECT_EQ(screen, std::optional<bool>(false));
  EXPECT_EQ(unlock, std::optional<bool>(false));
  EXPECT_EQ(sync.Waiters(), 0u);
  io.restart();
  Start(io, sync.WaitForConnect(60000), &connect);
  io.run();
  EXPECT_EQ(connect, std::optional<bool>(false));
}

// A session that only holds a trace reference.
class TQuietSession : public TZebComApi {
 public:
  std::string GetRowText(int) override { return {}; }
  std::string GetConversionTable() const override { return {}; }
  void SetConversionTable(std::string) override {}
  void BuildFields() override {}
  void SendKeys(std::string_view) override {}
  bool SendAidKey(std::string_view) override { return true; }
  bool IsConnected() const override { return true; }
};

// A key string is traced as a call with its length only, and an empty end;
// with no session, no trace or tracing off nothing is written.
TEST(ZebSync, KeyStringsAreTracedByTheirLength) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zebsync_trace_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  TTraceServer::Instance().Configure(TTraceSettings{}, dir);
  TZebSync sync;
  sync.TraceSendKeys(5);  // no session
  sync.TraceSendKeysDone();
  TQuietSession session;
  sync.Attach(&session);
  sync.TraceSendKeys(5);  // no trace
  sync.TraceSendKeysDone();
  auto trace = std::make_shared<TZebTrace>();
  trace->PurgeTraceFiles = false;
  trace->SetZebCom(&session);
  sync.TraceSendKeys(5);  // tracing off
  EXPECT_TRUE(TTraceServer::Instance().Traces().empty());
  trace->SetActive(true);
  sync.TraceSendKeys(0);
  sync.TraceSendKeysDone();
  sync.TraceSendKeys(32768);
  sync.TraceSendKeysDone();
  ASSERT_NE(trace->Current(), nullptr);
  const fs::path path = trace->Current()->Path();
  trace->SetActive(false);
  std::vector<std::pair<int, std::string>> got;
  auto reader = TTraceFileReader::Open(path);
  ASSERT_NE(reader, nullptr);
  std::vector<uint8_t> body;
  while (reader->Next(body)) {
    TTraceRecord r = DecodeTraceBody(body);
    EXPECT_EQ(r.type, kTraceText);
    got.emplace_back(r.kind, r.text);
  }
  const std::vector<std::pair<int, std::string>> want = {
      {tkCallStart, "SendKeys(0 characters)"},
      {tkCallEnd, ""},
      {tkCallStart, "SendKeys(32768 characters)"},
      {tkCallEnd, ""}};
  EXPECT_EQ(got, want);
  sync.Detach();
  trace->SetZebCom(nullptr);
  TTraceServer::Instance().Clear();
  fs::remove_all(dir);
}

// A session whose screen, keyboard and screen count the test sets.
class TScreenSession : public TQuietSession {
 public:
  void Show(bool blank, bool locked, int count) {
    blankScreen_ = blank;
    systemLocked_ = locked;
    screenCount_ = count;
  }
};

// The text records (kind, text) a session's trace holds after body ran
// with tracing on.
std::vector<std::pair<int, std::string>> TraceOf(TZebComApi& session,
                                                 const std::function<void()>& body) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zebsync_waits_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  TTraceServer::Instance().Configure(TTraceSettings{}, dir);
  auto trace = std::make_shared<TZebTrace>();
  trace->PurgeTraceFiles = false;
  trace->SetZebCom(&session);
  trace->SetActive(true);
  body();
  std::vector<std::pair<int, std::string>> got;
  if (trace->Current()) {
    const fs::path path = trace->Current()->Path();
    trace->SetActive(false);
    auto reader = TTraceFileReader::Open(path);
    std::vector<uint8_t> record;
    while (reader && reader->Next(record)) {
      TTraceRecord r = DecodeTraceBody(record);
      if (r.type == kTraceText) got.emplace_back(r.kind, r.text);
    }
  }
  trace->SetZebCom(nullptr);
  TTraceServer::Instance().Clear();
  fs::remove_all(dir);
  return got;
}

using Records = std::vector<std::pair<int, std::string>>;

// Each wait writes a call start with its name and a call end with its name
// and answer; the waits Wait makes on its way are traced inside its own.
TEST(ZebSync, EachWaitIsTracedWithItsAnswer) {
  struct Case {
    const char* name;
    std::vector<int> events;  // before the wait
    std::function<TAwait<bool>(TZebSync&)> wait;
    Records want;
  } cases[] = {
      {"screen",
       {ceSessionConnected},
       [](TZebSync& s) { return s.WaitForScreen(0); },
       {{tkCallStart, "WaitForScreen"}, {tkCallEnd, "WaitForScreen,False"}}},
      {"new unlock",
       {ceSessionConnected, ceSystemUnLocked},
       [](TZebSync& s) { return s.WaitForUnlock(0); },
       {{tkCallStart, "WaitForUnlock"}, {tkCallEnd, "WaitForUnlock,True"}}},
      {"new screen",
       {ceSessionConnected, ceScreenChanged},
       [](TZebSync& s) { return s.WaitForNewScreen(0); },
       {{tkCallStart, "WaitForNewScreen"}, {tkCallEnd, "WaitForNewScreen,False"}}},
      {"connect",
       {ceSessionConnected},
       [](TZebSync& s) { return s.WaitForConnect(0); },
       {{tkCallStart, "WaitForConnect"}, {tkCallEnd, "WaitForConnect,True"}}},
      {"wait, not connected",
       {},
       [](TZebSync& s) { return s.Wait(0); },
       {{tkCallStart, "Wait"},
        {tkCallStart, "WaitForConnect"},
        {tkCallEnd, "WaitForConnect,False"},
        {tkCallEnd, "Wait,False"}}},
      {"wait before the first screen",
       {ceSessionConnected},
       [](TZebSync& s) { return s.Wait(0); },
       {{tkCallStart, "Wait"},
        {tkCallStart, "WaitForNewUnlock"},
        {tkCallEnd, "WaitForNewUnlock,False"},
        {tkCallEnd, "Wait,False"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TQuietSession session;
    TZebSync sync;
    sync.Is3270 = false;
    sync.Attach(&session);
    for (int e : c.events) sync.OnEvent(e, 0);
    Records got = TraceOf(session, [&] { Await(sync, c.wait(sync)); });
    EXPECT_EQ(got, c.want);
    sync.Detach();
  }
}

// With EmptyScreenDelay a Wait that finds the screen blank waits on for the
// next screen while they come blank, and for the unlock when the keyboard
// is locked then; without it, or with text on the screen, it ends at once.
TEST(ZebSync, WaitGoesOnWhileTheScreenIsBlank) {
  TScreenSession session;
  TZebSync sync;
  sync.Attach(&session);
  sync.EmptyScreenDelay = 60000;
  sync.OnEvent(ceSessionConnected, 1);
  sync.OnEvent(ceSystemUnLocked, 1);
  session.Show(true, false, 1);
  sync.SetScreenCount(1);

  asio::io_context io;
  std::optional<bool> result;
  Records records = TraceOf(session, [&] {
    Start(io, sync.Wait(60000), &result);
    io.poll();
    EXPECT_FALSE(result) << "ended on a blank screen";
    session.Show(true, false, 2);  // blank again
    sync.OnEvent(ceScreenChanged, 2);
    io.poll();
    EXPECT_FALSE(result) << "ended on the second blank screen";
    session.Show(false, true, 3);  // text, the keyboard locked
    sync.OnEvent(ceSystemLocked, 3);
    sync.OnEvent(ceScreenChanged, 3);
    io.poll();
    EXPECT_FALSE(result) << "ended while the keyboard was locked";
    session.Show(false, false, 3);
    sync.OnEvent(ceSystemUnLocked, 3);
    io.run();
  });
  EXPECT_EQ(result, std::optional<bool>(true));
  const Records want = {{tkCallStart, "Wait"},
                        {tkCallStart, "WaitForNewScreen"},
                        {tkCallEnd, "WaitForNewScreen,True"},
                        {tkCallStart, "WaitForNewScreen"},
                        {tkCallEnd, "WaitForNewScreen,True"},
                        {tkCallStart, "WaitForUnlock"},
                        {tkCallEnd, "WaitForUnlock,True"},
                        {tkCallEnd, "Wait,True"}};
  EXPECT_EQ(records, want);

  // Each case ends without an event: the delay off, text on the screen, or
  // a blank screen with no next one within the delay.
  struct Case {
    int delay;
    bool blank;
  } cases[] = {{0, true}, {60000, false}, {5, true}};
  for (const auto& c : cases) {
    sync.EmptyScreenDelay = c.delay;
    session.Show(c.blank, false, 3);
    EXPECT_TRUE(Await(sync, sync.Wait(60000))) << c.delay << " " << c.blank;
  }
  sync.Detach();
}

// A disconnect ends the session's trace file; the end of a wait it ended
// is not written, so no second file is opened for it.
TEST(ZebSync, AWaitEndedByTheDisconnectOpensNoTraceFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zebsync_close_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  TTraceServer::Instance().Configure(TTraceSettings{}, dir);
  TQuietSession session;
  TZebSync sync;
  sync.Attach(&session);
  sync.OnEvent(ceSessionConnected, 1);
  sync.OnEvent(ceSendAid, 1);
  auto trace = std::make_shared<TZebTrace>();
  trace->PurgeTraceFiles = false;
  trace->SetZebCom(&session);
  trace->SetActive(true);
  asio::io_context io;
  std::optional<bool> result;
  Start(io, sync.WaitForUnlock(60000), &result);
  io.poll();
  ASSERT_NE(trace->Current(), nullptr);
  const fs::path path = trace->Current()->Path();
  trace->SessionEvent(session, ceSessionDisconnected);
  sync.OnEvent(ceSessionDisconnected, 1);
  io.run();
  EXPECT_EQ(result, std::optional<bool>(false));
  EXPECT_EQ(trace->Current(), nullptr);
  EXPECT_EQ(TTraceServer::Instance().Traces().size(), 1u);
  Records got;
  auto reader = TTraceFileReader::Open(path);
  std::vector<uint8_t> record;
  while (reader && reader->Next(record)) {
    TTraceRecord r = DecodeTraceBody(record);
    if (r.type == kTraceText && (r.kind == tkCallStart || r.kind == tkCallEnd))
      got.emplace_back(r.kind, r.text);
  }
  EXPECT_EQ(got, (Records{{tkCallStart, "WaitForUnlock"}}));
  trace->SetActive(false);
  trace->SetZebCom(nullptr);
  sync.Detach();
  TTraceServer::Instance().Clear();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zeb
