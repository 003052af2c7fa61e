// The session forms and their pool: which IDs reach the session's records,
// one holder at a time, the end of a form, the dialog queue, and the
// actions of the connected and not connected states.
#include "controls/uVxPoolImpl.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "controls/FormFixture.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "view/uZebStatusBar.h"
#include "webserver/uEwFileLimit.h"
#include "webserver/uEwSessions.h"

namespace zeb {
namespace {

using test::OnStrand;
using test::TFormFixture;
using test::TRecordingHolder;
using test::WaitFor;

class TFakeResolver : public INimbFormResolver {
 public:
  std::shared_ptr<THalvernForm> FormFor(TWebSession&, int id) override {
    asked.push_back(id);
    return id == 3 ? form : nullptr;
  }
  std::optional<TConnectionSecrets> ProfileSecrets(TWebSession&, std::string_view) override {
    return std::nullopt;
  }
  std::vector<int> asked;
  std::shared_ptr<THalvernForm> form;
};

TEST(NimbForms, OnlyDecimalIdsReachTheSessionsRecords) {
  TFormFixture f;
  auto resolver = std::make_shared<TFakeResolver>();
  resolver->form = f.form;
  TNimbForms::Install(resolver);
  TWebSession session("s");
  struct Case {
    const char* id;
    bool asked;  // reaches the records as number 3
    bool found;
  };
  const Case cases[] = {
      {"3", true, true},
      {"003", true, true},
      {"4", false, false},
      {"", false, false},
      {" 3", false, false},
      {"3 ", false, false},
      {"+3", false, false},
      {"-3", false, false},
      {"3a", false, false},
      {"0x3", false, false},
      {"1234567890", false, false},
      {"\xd9\xa3", false, false},  // an Arabic-Indic digit three
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    resolver->asked.clear();
    auto form = TNimbForms::FormById(session, c.id);
    EXPECT_EQ(form != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(form, f.form);
    }
    EXPECT_EQ(!resolver->asked.empty() && resolver->asked[0] == 3, c.asked);
  }
  // "4" reached the records and was refused there; nothing else did.
  resolver->asked.clear();
  EXPECT_EQ(TNimbForms::FormById(session, "4"), nullptr);
  EXPECT_EQ(resolver->asked, std::vector<int>{4});
  TNimbForms::Install(nullptr);
  EXPECT_EQ(TNimbForms::FormById(session, "3"), nullptr);
}

TEST(HalvernForm, OneHolderAtATimeAndOnlyItLetsGo) {
  TFormFixture f;
  auto a = std::make_shared<TRecordingHolder>();
  auto b = std::make_shared<TRecordingHolder>();
  OnStrand(*f.form, [&] {
    f.form->Attach(a);
    f.form->Attach(a);  // again: nothing changes
    EXPECT_TRUE(f.form->HeldBy(a.get()));
    f.form->Attach(b);
    EXPECT_TRUE(f.form->HeldBy(b.get()));
    // The old page's detach changes nothing.
    EXPECT_FALSE(f.form->Detach(a.get()));
    EXPECT_TRUE(f.form->HeldBy(b.get()));
    EXPECT_TRUE(f.form->Detach(b.get()));
    EXPECT_FALSE(f.form->Held());
  });
  EXPECT_EQ(a->Log(), std::vector<std::string>{"detached:elsewhere"});
  EXPECT_TRUE(b->Log().empty());
}

TEST(HalvernForm, EndTellsTheHolderAnswersDialogsAndFreesOnce) {
  TFormFixture f;
  auto holder = std::make_shared<TRecordingHolder>();
  std::vector<int> answers;
  OnStrand(*f.form, [&] {
    f.form->Attach(holder);
    f.form->OpenDialog("input", {}, [&](const TWidgetAnswer& a) {
      answers.push_back(a.result);
      return true;
    });
  });
  f.form->End();
  f.form->End();  // a second end does nothing more
  ASSERT_TRUE(WaitFor([&] { return f.ended.load() == 1; }));
  OnStrand(*f.form, [&] {
    EXPECT_TRUE(f.form->Ended());
    EXPECT_FALSE(f.form->Held());
    EXPECT_EQ(f.form->ActiveSession(), nullptr);
    // A later holder is told at once.
    auto late = std::make_shared<TRecordingHolder>();
    f.form->Attach(late);
    EXPECT_EQ(late->Log(), std::vector<std::string>{"detached:closed"});
  });
  EXPECT_EQ(answers, std::vector<int>{3});
  auto log = holder->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "detached:closed");
  f.form.reset();
  EXPECT_EQ(f.ended.load(), 1);
}

TEST(HalvernForm, DialogsOpenOneAtATimeAndAreShownToEachNewHolder) {
  TFormFixture f;
  auto a = std::make_shared<TRecordingHolder>();
  std::vector<std::string> answered;
  auto answer = [&](const char* name) {
    return [&answered, name](const TWidgetAnswer& x) {
      answered.push_back(std::string(name) + ":" + std::to_string(x.result));
      return true;
    };
  };
  int64_t first = 0, second = 0;
  OnStrand(*f.form, [&] {
    f.form->Attach(a);
    first = f.form->OpenDialog("message", {{"text", std::string("one")}}, answer("one"));
    second = f.form->OpenDialog("message", {{"text", std::string("two")}}, answer("two"));
    EXPECT_EQ(f.form->DialogCount(), 2u);
    // Another id than the open one's is no answer.
    f.form->AnswerDialog({second, 1, {}});
  });
  auto log = a->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("\"one\""), std::string::npos);
  EXPECT_TRUE(answered.empty());
  // A new holder gets the open dialog again.
  auto b = std::make_shared<TRecordingHolder>();
  OnStrand(*f.form, [&] {
    f.form->Attach(b);
    for (auto& m : f.form->DialogMessages()) b->FormSend(m);
    f.form->AnswerDialog({first, 1, {}});
  });
  log = b->Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("\"one\""), std::string::npos);
  EXPECT_NE(log[1].find("dialogClose"), std::string::npos);
  EXPECT_NE(log[2].find("\"two\""), std::string::npos);
  EXPECT_EQ(answered, std::vector<std::string>{"one:1"});
  // Closing from the server side tells the widget and answers nothing.
  OnStrand(*f.form, [&] {
    f.form->CloseDialog(second);
    EXPECT_FALSE(f.form->DialogOpen());
  });
  EXPECT_NE(b->Log().back().find("dialogClose"), std::string::npos);
  EXPECT_EQ(answered.size(), 1u);
}

TEST(HalvernForm, DialogsWithoutAHolderAreCancelledButConnectingStays) {
  std::atomic<int> cancelled{0};  // before the form: its end answers what is left
  TFormFixture f(std::chrono::milliseconds(30));
  OnStrand(*f.form, [&] {
    f.form->OpenDialog("connecting", {}, [&](const TWidgetAnswer&) {
      ADD_FAILURE() << "the connecting dialog was answered";
      return true;
    });
    f.form->OpenDialog("input", {}, [&](const TWidgetAnswer& x) {
      if (x.result == 3) ++cancelled;
      return true;
    });
  });
  ASSERT_TRUE(WaitFor([&] { return cancelled.load() == 1; }));
  OnStrand(*f.form, [&] {
    EXPECT_EQ(f.form->DialogCount(), 1u);
    EXPECT_EQ(f.form->OpenDialogKind(), "connecting");
  });
  // With a holder attached, nothing is given up.
  auto holder = std::make_shared<TRecordingHolder>();
  OnStrand(*f.form, [&] {
    f.form->Attach(holder);
    f.form->OpenDialog("input", {}, [&](const TWidgetAnswer&) {
      ++cancelled;
      return true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_EQ(cancelled.load(), 1);
  OnStrand(*f.form, [&] { f.form->CloseDialog(1); });  // the connecting one
}

TEST(HalvernForm, ActionsFollowTheConnectedState) {
  TFormFixture f;
  struct Row {
    const char* action;
    bool offline, online;
  };
  const Row rows[] = {
      {"actConnect", true, true},
      {"actCopy", false, true},
      {"actPaste", false, true},
      {"actMacroStartRecording", false, true},
      {"actMacroStartPlaying", false, true},
      {"actMacroStopRecording", false, true},
      {"actPrint", false, true},
      {"actConnectionsSettings", true, false},
      {"actUploadfile", false, true},
      {"actDownloadFile", false, true},
  };
  auto holder = std::make_shared<TRecordingHolder>();
  OnStrand(*f.form, [&] {
    f.form->Attach(holder);
    EXPECT_EQ(f.form->Caption(), "NimbEm");
    for (const Row& r : rows) EXPECT_EQ(f.form->ActionEnabled(r.action), r.offline) << r.action;
    EXPECT_EQ(f.form->ConnectCaption(), "&Connect");
    // Without connection settings, connecting does nothing.
    f.form->ExecuteConnect();
    EXPECT_FALSE(f.form->Connecting());
    EXPECT_FALSE(f.form->DialogOpen());
    f.form->Session3270().SetProfileName("SIM");
    f.form->SetActiveSession(&f.form->Session3270());
    EXPECT_EQ(f.form->Caption(), "NimbEm - SIM");
    // The session's connect event, as its reader fires it.
    f.form->Session3270().FireEvent(ceSessionConnected);
    for (const Row& r : rows) EXPECT_EQ(f.form->ActionEnabled(r.action), r.online) << r.action;
    EXPECT_EQ(f.form->ConnectCaption(), "&Disconnect");
    EXPECT_TRUE(f.form->Action("actConnect")->checked);
    // An event of the session that is not active changes nothing.
    f.form->Session5250().FireEvent(ceSessionDisconnected);
    EXPECT_EQ(f.form->ConnectCaption(), "&Disconnect");
    f.form->Session3270().FireEvent(ceSessionDisconnected);
    for (const Row& r : rows) EXPECT_EQ(f.form->ActionEnabled(r.action), r.offline) << r.action;
    EXPECT_FALSE(f.form->Action("actConnect")->checked);
  });
  EXPECT_EQ(holder->Log(), (std::vector<std::string>{"connected", "disconnected"}));
}

// With fewer free descriptors than the server keeps for itself, a connect
// opens nothing and the status line says why.
TEST(HalvernForm, AConnectPastTheDescriptorReserveIsRefusedAndSaid) {
  TFormFixture f;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::optional<uint64_t> count = OpenFileCount();
  ASSERT_TRUE(count);
  rlimit low = saved;
  low.rlim_cur = *count + kReservedFiles / 2;
  if (saved.rlim_max != RLIM_INFINITY && low.rlim_cur > saved.rlim_max) GTEST_SKIP();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string message;
  bool connecting = true, dialog = true;
  OnStrand(*f.form, [&] {
    f.form->Session3270().SetProfileName("SIM");
    f.form->Session3270().SetHost("127.0.0.1");
    f.form->SetActiveSession(&f.form->Session3270());
    f.form->ExecuteConnect();
    connecting = f.form->Connecting();
    dialog = f.form->DialogOpen();
    message = f.form->StatusBar().Panel(TZebStatusBar::pnMessage).Text;
  });
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(connecting);
  EXPECT_FALSE(dialog);
  EXPECT_EQ(message.rfind("Can't establish the connection: Too many open files: ", 0), 0u)
      << message;
  EXPECT_NE(message.find("of the limit of " + std::to_string(low.rlim_cur)), std::string::npos)
      << message;
}

TEST(HalvernForm, ItsOwnHandlersReportTheConnectedState) {
  TFormFixture f;
  std::vector<bool> reports;
  OnStrand(*f.form, [&] {
    // No holder: the record still learns of it.
    f.form->SetReporter([&](bool up) { reports.push_back(up); });
    f.form->SetActiveSession(&f.form->Session3270());
    f.form->Session3270().FireEvent(ceSessionConnected);
    f.form->Session3270().FireEvent(ceSessionDisconnected);
    f.form->Session3270().FireEvent(ceSessionConnectedFail);
  });
  EXPECT_EQ(reports, (std::vector<bool>{true, false, false}));
}

// Records the parts each FormChanged names.
class TPartsHolder : public TRecordingHolder {
 public:
  void FormChanged(unsigned parts) override { told.push_back(parts); }
  std::vector<unsigned> told;  // on the form's strand only
};

// A host's screen is refreshed in a turn of its own after the record; the
// status line changed meanwhile (the keyboard freed by that record) waits
// for it, so that the page never shows a free keyboard beside the screen
// before. Without a refresh waiting, a change is told at once.
// A change of the status line alone (the lock an AID puts there) waits for
// the screen change that usually follows and is told with it; when none
// comes it is told a moment later, never lost.
TEST(HalvernForm, WhatChangesWhileTheHostsScreenWaitsIsToldWithIt) {
  TFormFixture f;
  auto holder = std::make_shared<TPartsHolder>();
  OnStrand(*f.form, [&] {
    f.form->Attach(holder);
    f.form->SetActiveSession(&f.form->Session3270());
    holder->told.clear();
    f.form->StatusBar().ShowMessage("alone");
    EXPECT_EQ(holder->told, std::vector<unsigned>{});
  });
  bool told = false;
  for (int i = 0; i < 400 && !told; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    OnStrand(*f.form, [&] { told = !holder->told.empty(); });
  }
  OnStrand(*f.form, [&] {
    ASSERT_TRUE(told);
    EXPECT_TRUE(holder->told.back() & kPartStatus);
    holder->told.clear();
    // A status change, then the host's screen: told in the turn of the
    // screen's refresh (one write to the page), not before.
    f.form->StatusBar().ShowMessage("before the screen");
    f.form->Session3270().FireEvent(ceScreenChanged);
    f.form->StatusBar().ShowMessage("with the screen");
    EXPECT_EQ(holder->told, std::vector<unsigned>{});
  });
  OnStrand(*f.form, [&] {
    unsigned all = 0;
    for (unsigned p : holder->told) all |= p;
    EXPECT_TRUE(all & kPartStatus);
  });
}

TEST(HalvernForm, ComponentsTakeTheFormsSettings) {
  TFormFixture f;
  OnStrand(*f.form, [&] {
    EXPECT_TRUE(f.form->Session3270().KeepAlive);
    EXPECT_FALSE(f.form->Session5250().KeepAlive);
    for (TZebTelnet* s : {static_cast<TZebTelnet*>(&f.form->Session3270()),
                          static_cast<TZebTelnet*>(&f.form->Session5250())}) {
      EXPECT_EQ(s->XLockDelay, 100);
      EXPECT_TRUE(s->UnlockWhenDrained);
      EXPECT_EQ(s->CodePage(), "United States [CP037/2]");
    }
    const auto& p = f.form->StatusBar().Panels();
    const std::pair<const char*, int> expected[] = {
        {"OFF-LINE", 80}, {"", 80}, {"Overwrite", 60}, {"", 50}, {"", 50}};
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(p[i].Text, expected[i].first);
      EXPECT_EQ(p[i].Width, expected[i].second);
    }
  });
}

}  // namespace
}  // namespace zeb
