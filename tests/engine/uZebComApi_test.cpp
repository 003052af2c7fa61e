#include "engine/uZebComApi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/uZebIntfLogg.h"
#include "engine/uZebProfiles.h"

namespace fs = std::filesystem;
using namespace zeb;

namespace {

class TTestSession : public TZebComApi {
 public:
  using TZebComApi::SetDestroying;
  using TZebComApi::TZebComApi;
  std::string GetRowText(int) override { return {}; }
  std::string GetConversionTable() const override { return {}; }
  void SetConversionTable(std::string) override {}
  // Two fields, the second unprotected.
  void BuildFields() override {
    editFields_.Clear();
    fields_.FreeFields();
    for (int i = 0; i < 2; ++i) {
      auto& field = fields_.Add(std::make_unique<TZebField>(80, 24));
      field.SetRow(static_cast<int16_t>(i + 1));
      if (i == 1) {
        field.SetAttr(AttrSet({attUnProtected, attDisplay}));
        editFields_.Add(&field);
      }
    }
  }
  void SendKeys(std::string_view) override {}
  bool SendAidKey(std::string_view name) override {
    aidKeys.emplace_back(name);
    return true;
  }
  bool IsConnected() const override { return false; }
  void SetConnectionString(std::string text) override {
    connectionStrings.push_back(text);
    TZebComApi::SetConnectionString(std::move(text));
  }
  std::vector<std::string> aidKeys;
  std::vector<std::string> connectionStrings;  // every value set, in order
};

// A subscriber that records its calls in a shared journal.
struct TRecorder {
  std::vector<std::string>* journal;
  std::string name;
  std::function<void(TZebComApi&)> action = {};  // run after recording
  void OnEvent(TZebComApi& sender) {
    journal->push_back(name);
    if (action) action(sender);
  }
  TNotifyMethod Method() { return NotifyMethod<&TRecorder::OnEvent>(this); }
};

TEST(SessionEvents, SubscribersRunInPriorityOrderEqualOnesAsAdded) {
  TTestSession session;
  std::vector<std::string> journal;
  std::vector<TRecorder> subs{
      {&journal, "0a"}, {&journal, "100"}, {&journal, "0b"}, {&journal, "-1"}, {&journal, "50"}};
  const int priorities[] = {0, 100, 0, -1, 50};
  for (size_t i = 0; i < subs.size(); ++i)
    session.AddNotification(nullptr, ceScreenChanged, subs[i].Method(), false, priorities[i]);
  TRecorder other{&journal, "other kind"};
  session.AddNotification(nullptr, ceSystemLocked, other.Method(), false, 1000);
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, (std::vector<std::string>{"100", "50", "0a", "0b", "-1"}));
}

TEST(SessionEvents, RemovalInsideAWalkIsNeverCalledAndLeavesAtTheNextEvent) {
  TTestSession session;
  std::vector<std::string> journal;
  TRecorder first{&journal, "first"}, second{&journal, "second"}, third{&journal, "third"};
  // first removes itself and third; second (same class, other object) stays.
  first.action = [&](TZebComApi& s) {
    s.RemoveNotification(ceScreenChanged, first.Method());
    s.RemoveNotification(ceScreenChanged, third.Method());
  };
  for (TRecorder* r : {&first, &second, &third})
    session.AddNotification(nullptr, ceScreenChanged, r->Method(), false, 0);
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second"}));
  // The walk deletes the cleared entries it meets (third); the one behind it
  // (first) stays until the next event of its kind.
  EXPECT_EQ(session.Notifications().size(), 2u);
  session.FireEvent(ceSystemLocked);
  EXPECT_EQ(session.Notifications().size(), 2u);
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, (std::vector<std::string>{"first", "second", "second"}));
  ASSERT_EQ(session.Notifications().size(), 1u);
  EXPECT_EQ(session.Notifications()[0].method, second.Method());
}

TEST(SessionEvents, RemoveMatchesKindObjectAndCode) {
  TTestSession session;
  std::vector<std::string> journal;
  TRecorder a{&journal, "a"}, b{&journal, "b"};
  struct TOther {
    void OnEvent(TZebComApi&) {}
  } otherClass;
  session.AddNotification(nullptr, ceScreenChanged, a.Method(), false, 0);
  session.AddNotification(nullptr, ceSystemLocked, a.Method(), false, 0);
  session.RemoveNotification(ceScreenChanged, b.Method());  // other object
  session.RemoveNotification(ceScreenChanged,
                             TNotifyMethod{&a, NotifyMethod<&TOther::OnEvent>(&otherClass).code});
  session.RemoveNotification(ceSessionState, a.Method());  // other kind
  session.FireEvent(ceScreenChanged);
  session.FireEvent(ceSystemLocked);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "a"}));
  session.RemoveNotification(ceSystemLocked, a.Method());
  session.FireEvent(ceScreenChanged);
  session.FireEvent(ceSystemLocked);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "a", "a"}));
}

TEST(SessionEvents, AddedDuringAWalkIsCalledFromTheNextEventOn) {
  TTestSession session;
  std::vector<std::string> journal;
  TRecorder late{&journal, "late"}, adder{&journal, "adder"};
  bool added = false;
  adder.action = [&](TZebComApi& s) {
    if (added) return;
    added = true;
    // Both before and after the adder in priority: neither runs in this walk.
    s.AddNotification(nullptr, ceScreenChanged, late.Method(), false, 10);
    s.AddNotification(nullptr, ceScreenChanged, late.Method(), false, -10);
  };
  session.AddNotification(nullptr, ceScreenChanged, adder.Method(), false, 0);
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, std::vector<std::string>{"adder"});
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, (std::vector<std::string>{"adder", "late", "adder", "late"}));
}

// A nested event of the same kind fired from inside a subscriber deletes no
// entry that the outer walk stands on.
TEST(SessionEvents, NestedEventOfTheSameKindKeepsTheOuterWalkIntact) {
  TTestSession session;
  std::vector<std::string> journal;
  TRecorder outer{&journal, "outer"}, gone{&journal, "gone"}, last{&journal, "last"};
  int depth = 0;
  outer.action = [&](TZebComApi& s) {
    if (depth++ > 0) return;
    s.RemoveNotification(ceScreenChanged, gone.Method());
    s.FireEvent(ceScreenChanged);
  };
  session.AddNotification(nullptr, ceScreenChanged, outer.Method(), false, 2);
  session.AddNotification(nullptr, ceScreenChanged, gone.Method(), false, 1);
  session.AddNotification(nullptr, ceScreenChanged, last.Method(), false, 0);
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, (std::vector<std::string>{"outer", "outer", "last", "last"}));
  EXPECT_EQ(session.ScreenCount(), 2);
}

class SessionLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebcomapi.XXXXXX";
    dir_ = mkdtemp(tmpl);
    LogSetDir(dir_.string());
    LogSetLevel(1);
  }
  void TearDown() override {
    LogSetLevel(0);
    fs::remove_all(dir_);
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    for (auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() != ".SYS") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }
  fs::path dir_;
};

TEST_F(SessionLogTest, ExceptionInAHandlerSkipsTheRestAndIsLoggedOnce) {
  TTestSession session;
  std::vector<std::string> journal;
  struct TThrower {
    void OnScreen(TZebComApi&) { throw std::runtime_error("broken view"); }
  } thrower;
  TRecorder sub{&journal, "subscriber"};
  session.OnScreenChange = NotifyMethod<&TThrower::OnScreen>(&thrower);
  session.AddNotification(nullptr, ceScreenChanged, sub.Method(), false, 0);
  session.FireEvent(ceScreenChanged);
  EXPECT_TRUE(journal.empty());
  EXPECT_EQ(session.ScreenCount(), 1);
  auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("broken view"), std::string::npos) << lines[0];

  // A throwing subscriber stops the subscribers after it, not those before.
  session.OnScreenChange = {};
  TRecorder before{&journal, "before"};
  session.AddNotification(nullptr, ceScreenChanged, before.Method(), false, 10);
  session.AddNotification(nullptr, ceScreenChanged, NotifyMethod<&TThrower::OnScreen>(&thrower),
                          false, 5);
  session.FireEvent(ceScreenChanged);
  EXPECT_EQ(journal, std::vector<std::string>{"before"});
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST(SessionEvents, EventKindsUpdateLockAndScreenCount) {
  struct Case {
    TSessionEvent kind;
    bool lockedBefore;
    int countBefore;
    bool locked;
    int count;
  } cases[] = {
      {ceSessionConnected, false, 3, true, 0},     {ceSessionConnectedFail, true, 3, true, 0},
      {ceSessionDisconnected, false, 3, false, 0}, {ceScreenChanged, true, 3, true, 4},
      {ceSystemLocked, false, 3, true, 3},         {ceSystemUnLocked, true, 3, false, 3},
      {ceSessionState, true, 3, true, 3},          {ceKeepAlive, false, 3, false, 3},
  };
  for (const auto& c : cases) {
    TTestSession session;
    session.FireEvent(c.lockedBefore ? ceSystemLocked : ceSystemUnLocked);
    for (int i = 0; i < c.countBefore; ++i) session.FireEvent(ceScreenChanged);
    session.FireEvent(c.kind);
    EXPECT_EQ(session.IsSystemLocked(), c.locked) << int(c.kind);
    EXPECT_EQ(session.ScreenCount(), c.count) << int(c.kind);
  }
}

TEST(SessionEvents, PublishedHandlersOfTheirKinds) {
  TTestSession session;
  std::vector<std::string> journal;
  std::vector<TRecorder> handlers{
      {&journal, "connect"}, {&journal, "fail"}, {&journal, "disconnect"}, {&journal, "state"},
      {&journal, "screen"},  {&journal, "lock"}, {&journal, "unlock"},     {&journal, "aid"}};
  TNotifyMethod* slots[] = {&session.OnConnect,      &session.OnConnectionFail,
                            &session.OnDisconnect,   &session.OnSessionState,
                            &session.OnScreenChange, &session.OnSystemLock,
                            &session.OnSystemUnLock, &session.OnSendAid};
  for (size_t i = 0; i < handlers.size(); ++i) *slots[i] = handlers[i].Method();
  for (int kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})
    session.FireEvent(static_cast<TSessionEvent>(kind));
  EXPECT_EQ(journal, (std::vector<std::string>{"connect", "fail", "disconnect", "state", "screen",
                                               "lock", "unlock"}));
  // Connect resets the count and the error text before ceConnecting.
  session.FireEvent(ceScreenChanged);
  session.SetErrorText("refused");
  std::vector<int> seen;
  struct TWatch {
    std::vector<int>* seen;
    void On(TZebComApi& s) { seen->push_back(s.ScreenCount() * 10 + int(s.ErrorText().empty())); }
  } watch{&seen};
  session.AddNotification(nullptr, ceConnecting, NotifyMethod<&TWatch::On>(&watch), false, 0);
  session.AddNotification(nullptr, ceDisconnecting, NotifyMethod<&TWatch::On>(&watch), false, 0);
  session.Connect();
  session.Disconnect();
  EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

TEST(SessionProperties, FieldListsAreOwnedByTheSession) {
  auto session = std::make_unique<TTestSession>();
  EXPECT_EQ(session->Fields().GetCount(), 0);
  session->BuildFields();
  session->BuildFields();
  ASSERT_EQ(session->Fields().GetCount(), 2);
  ASSERT_EQ(session->EditFields().GetCount(), 1);
  EXPECT_EQ(&session->EditFields()[0], &session->Fields()[1]);
  session.reset();  // the sanitizer builds see the fields freed once, after the references
}

TEST(SessionProperties, CodePageAndTransferBufferSize) {
  struct Case {
    std::string value, codePage;
  } cases[] = {{"37", "CP037"},    {"1140", "CP1140"},
               {"037", "CP037"},   {"United States [CP037/2]", "United States [CP037/2]"},
               {"CP500", "CP500"}, {"37a", "37a"},
               {"-37", "-37"},     {"", ""}};
  for (const auto& c : cases) {
    TTestSession session;
    session.SetCodePage(c.value);
    EXPECT_EQ(session.CodePage(), c.codePage) << c.value;
    EXPECT_EQ(session.EbcdicToAnsiTable(), c.codePage);
    EXPECT_EQ(session.AnsiToEbcdicTable(), c.codePage);
  }
  TTestSession session;
  EXPECT_EQ(session.CodePage(), "United States [CP037/2]");
  EXPECT_EQ(session.EbcdicToAnsiTable(), "CP037");
  EXPECT_EQ(session.Kind(), "TN5250");
  EXPECT_EQ(session.GetTransferBufferSize(), 2048);
  for (int ok : {1024, 8192}) {
    session.SetTransferBufferSize(ok);
    EXPECT_EQ(session.GetTransferBufferSize(), ok);
  }
  for (int bad : {1023, 8193, -1}) {
    try {
      session.SetTransferBufferSize(bad);
      ADD_FAILURE() << bad;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Value out of range");
    }
    EXPECT_EQ(session.GetTransferBufferSize(), 8192);
  }
  EXPECT_TRUE(session.SendSysReq("ignored"));
  EXPECT_EQ(session.aidKeys, std::vector<std::string>{"SYSREQ"});
  EXPECT_EQ(session.SendAid(7), 7);
  EXPECT_EQ(session.AidIndex(), 7);
}

TEST(SessionClients, LiveClientsLearnThatTheSessionGoes) {
  struct TClient : ISessionClient {
    int gone = 0;
    void SessionGone(TZebComApi&) override { ++gone; }
  };
  auto kept = std::make_shared<TClient>(), removed = std::make_shared<TClient>();
  auto expired = std::make_shared<TClient>();
  std::vector<std::string> journal;
  TRecorder r{&journal, "r"};
  {
    TTestSession session;
    EXPECT_FALSE(session.UseWindow());
    session.AddNotification(kept, ceScreenChanged, r.Method(), false, 0);
    session.AddNotification(kept, ceSystemLocked, r.Method(), true, 0);  // listed once
    EXPECT_TRUE(session.UseWindow());
    session.AddNotification(removed, ceScreenChanged, r.Method(), false, 0);
    session.AddNotification(expired, ceScreenChanged, r.Method(), false, 0);
    session.RemoveNotificationClient(removed.get());
    expired.reset();
  }
  EXPECT_EQ(kept->gone, 1);
  EXPECT_EQ(removed->gone, 0);
}

// --- calls on the strand ---

struct TStrandProbe {
  TZebStrand strand;
  std::atomic<int> onStrand{0}, offStrand{0};
  void OnEvent(TZebComApi&) { (strand.RunningInThisThread() ? onStrand : offStrand)++; }
  void Throw(TZebComApi&) { throw std::runtime_error("from the strand"); }
};

TEST(SessionStrand, SyncCallRunsOnTheStrandAndCarriesExceptionsBack) {
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  TTestSession session(strand);
  TStrandProbe probe{strand};
  session.SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probe));
  EXPECT_EQ(probe.onStrand, 1);
  EXPECT_THROW(session.SyncCall(NotifyMethod<&TStrandProbe::Throw>(&probe)), std::runtime_error);
  // On the strand the call is direct.
  std::promise<void> done;
  strand.Post([&] {
    session.SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probe));
    EXPECT_THROW(session.SyncCall(NotifyMethod<&TStrandProbe::Throw>(&probe)), std::runtime_error);
    done.set_value();
  });
  done.get_future().get();
  EXPECT_EQ(probe.onStrand, 2);
  EXPECT_EQ(probe.offStrand, 0);

  // A pool thread off the strand must not block on it.
  TZebStrand other(pool);
  std::promise<bool> refused;
  other.Post([&] {
    try {
      session.SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probe));
      refused.set_value(false);
    } catch (const std::logic_error&) {
      refused.set_value(true);
    }
  });
  EXPECT_TRUE(refused.get_future().get());
}

// Many outside threads call at once: every call runs its own method.
TEST(SessionStrand, EveryCallRunsItsOwnMethod) {
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  TTestSession session(strand);
  constexpr int kThreads = 6, kCalls = 200;
  std::vector<TStrandProbe> probes(kThreads);
  for (auto& p : probes) p.strand = strand;
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i)
        session.SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probes[t]));
    });
  for (auto& c : callers) c.join();
  for (auto& p : probes) {
    EXPECT_EQ(p.onStrand, kCalls);
    EXPECT_EQ(p.offStrand, 0);
  }
}

// True once the thread sleeps (blocked in a wait).
bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

TEST(SessionStrand, DestroyingBreaksACallStillQueued) {
  TZebIoPool pool(1);
  TZebStrand strand(pool);
  auto session = std::make_unique<TTestSession>(strand);
  TStrandProbe probe{strand};
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  strand.Post([opened] { opened.wait(); });  // holds the strand

  std::atomic<pid_t> callerTid{0};
  std::promise<std::string> outcome;
  std::thread caller([&] {
    callerTid = gettid();
    try {
      session->SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probe));
      outcome.set_value("returned");
    } catch (const ESessionDestroyed&) {
      outcome.set_value("destroyed");
    }
  });
  while (callerTid == 0 || !ThreadSleeps(callerTid)) std::this_thread::yield();
  session->SetDestroying();
  gate.set_value();
  EXPECT_EQ(outcome.get_future().get(), "destroyed");
  caller.join();
  EXPECT_EQ(probe.onStrand + probe.offStrand, 0);
  // Once destroying, calls and events do nothing at all.
  session->SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probe));
  session->FireEvent(ceScreenChanged);
  EXPECT_EQ(session->ScreenCount(), 0);
  EXPECT_EQ(probe.onStrand + probe.offStrand, 0);

  // A session made after the last one is gone works as the first did.
  session.reset();
  TTestSession next(strand);
  next.SyncCall(NotifyMethod<&TStrandProbe::OnEvent>(&probe));
  EXPECT_EQ(probe.onStrand, 1);
}

// Eight sessions on a two-thread pool fire events on their strands while
// subscribers on other strands keep adding and removing subscriptions. Every
// subscriber call runs on the strand of the session that fired. The thread
// sanitizer build runs the same test.
TEST(SessionStrand, SessionsAndSubscribersOnManyStrands) {
  constexpr int kSessions = 8, kEvents = 300, kSubscribers = 4, kRounds = 300;
  TZebIoPool pool(2);
  std::vector<std::unique_ptr<TTestSession>> sessions;
  for (int i = 0; i < kSessions; ++i)
    sessions.push_back(std::make_unique<TTestSession>(TZebStrand(pool)));

  struct TSubscriber {
    TZebStrand strand;
    std::atomic<int> calls{0}, wrongStrand{0};
    void OnScreen(TZebComApi& sender) {
      calls++;
      if (!sender.Strand().RunningInThisThread()) wrongStrand++;
    }
  };
  std::vector<std::unique_ptr<TSubscriber>> subscribers;
  for (int i = 0; i < kSubscribers; ++i) {
    subscribers.push_back(std::make_unique<TSubscriber>());
    subscribers.back()->strand = TZebStrand(pool);
  }

  // A chain of steps on one strand: each step posts the next one.
  struct TChain : std::enable_shared_from_this<TChain> {
    TZebStrand strand;
    int left;
    std::function<void()> step;
    std::promise<void> finished;
    void Run() {
      step();
      if (--left == 0) return finished.set_value();
      strand.Post([self = shared_from_this()] { self->Run(); });
    }
  };
  std::vector<std::future<void>> done;
  auto start = [&](TZebStrand strand, int steps, std::function<void()> step) {
    auto chain = std::make_shared<TChain>();
    chain->strand = strand;
    chain->left = steps;
    chain->step = std::move(step);
    done.push_back(chain->finished.get_future());
    strand.Post([chain] { chain->Run(); });
  };
  // Each step of a subscriber, on its own strand, adds it to one session and
  // removes it from another.
  for (auto& sub : subscribers)
    start(sub->strand, kRounds, [&, s = sub.get(), random = std::minstd_rand(7)]() mutable {
      const auto method = NotifyMethod<&TSubscriber::OnScreen>(s);
      sessions[random() % kSessions]->AddNotification(nullptr, ceScreenChanged, method, true,
                                                      static_cast<int>(random() % 3));
      sessions[random() % kSessions]->RemoveNotification(ceScreenChanged, method);
    });
  for (auto& session : sessions)
    start(session->Strand(), kEvents, [s = session.get()] { s->FireEvent(ceScreenChanged); });
  for (auto& d : done) d.get();
  pool.Shutdown();
  int calls = 0;
  for (auto& sub : subscribers) {
    EXPECT_EQ(sub->wrongStrand, 0);
    calls += sub->calls;
  }
  EXPECT_GT(calls, 0);
  for (auto& session : sessions) EXPECT_EQ(session->ScreenCount(), kEvents);
}

// --- profile binding ---

class SessionProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebprofile.XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    store_ = std::make_shared<TZebProfiles>();
    store_->SetFileName("t.zpf");
    auto save = [&](const char* name, std::string_view data) {
      store_->SaveProfile("Zeb3270E", name,
                          {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    };
    save("Prod", "HOST=prod.example PORT=23");
    save("Test", "HOST=test.example");
    store_->SetCurrentProfile("Zeb3270E", "Prod");
  }
  void TearDown() override {
    store_.reset();
    fs::remove_all(home_);
  }
  std::unique_ptr<TTestSession> NewSession() {
    auto session = std::make_unique<TTestSession>();
    session->SetSubKey("Zeb3270E");
    return session;
  }
  fs::path home_;
  std::shared_ptr<TZebProfiles> store_;
};

TEST_F(SessionProfileTest, BindingAStoreAppliesTheCurrentProfileOnce) {
  auto session = NewSession();
  session->SetZebProfiles(store_);
  EXPECT_EQ(session->connectionStrings, std::vector<std::string>{"HOST=prod.example PORT=23"});
  EXPECT_EQ(session->GetProfileName(), "Prod");
  session->SetZebProfiles(store_);  // a profile is chosen: nothing reloads
  EXPECT_EQ(session->connectionStrings.size(), 1u);

  // The configuration loader sets properties first; the profile comes last.
  auto loaded = NewSession();
  loaded->BeginLoad();
  loaded->SetZebProfiles(store_);
  loaded->SetConnectionString("HOST=from.properties");
  EXPECT_EQ(loaded->connectionStrings.size(), 1u);
  loaded->Loaded();
  EXPECT_EQ(loaded->GetConnectionString(), "HOST=prod.example PORT=23");
}

TEST_F(SessionProfileTest, ChoosingAProfileLoadsItAndMakesItCurrent) {
  auto session = NewSession();
  session->SetZebProfiles(store_);
  session->SetProfileName("Test");
  EXPECT_EQ(session->GetConnectionString(), "HOST=test.example");
  EXPECT_EQ(store_->GetCurrentProfile("Zeb3270E"), "Test");
  for (const char* same : {"Test", ""}) {
    session->SetProfileName(same);
    EXPECT_EQ(session->connectionStrings.size(), 2u) << same;
  }
  // Another section of the same store has no current profile.
  auto other = std::make_unique<TTestSession>();
  other->SetSubKey("Zeb5250");
  other->SetZebProfiles(store_);
  EXPECT_TRUE(other->connectionStrings.empty());
  EXPECT_EQ(other->GetProfileName(), "");
  // A missing profile raises the store's error and changes nothing.
  EXPECT_ANY_THROW(session->SetProfileName("Missing"));
  EXPECT_EQ(session->GetProfileName(), "Test");
}

TEST_F(SessionProfileTest, AStoreThatGoesAwayIsForgotten) {
  auto session = NewSession();
  session->SetZebProfiles(store_);
  store_.reset();
  EXPECT_EQ(session->ZebProfiles(), nullptr);
  session->SetProfileName("Test");  // no store: only the name changes
  EXPECT_EQ(session->GetProfileName(), "Test");
  EXPECT_EQ(session->connectionStrings.size(), 1u);
}

}  // namespace
