// The server half of a widget: the property bag in member order with the
// locations first, failed items reported, the password-free Connection
// mirror, the macro list document, the members' answers, and frames paced
// by the widget's acks and the send queue.
#include "controls/uVxWebImpl.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>

#include "config/uZebXmlNode.h"
#include "config/uZebXmlParse.h"
#include "controls/FormFixture.h"
#include "engine/uZeb3270E.h"
#include "engine/uZebTelnetEd.h"
#include "view/uZebEmulator.h"
#include "view/uZebStatusBar.h"

namespace zeb {
namespace {

namespace json = boost::json;
using test::OnStrand;
using test::TFormFixture;
using test::WaitFor;

class TFakeOutput : public IWidgetOutput {
 public:
  void Send(std::string message) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(message));
  }
  size_t QueuedBytes() const override { return queued.load(); }
  void Close(uint16_t code, std::string) override { closed = code; }

  std::vector<json::object> Of(std::string_view type) const {
    std::lock_guard lock(mutex_);
    std::vector<json::object> out;
    for (const std::string& s : sent_) {
      json::object o = json::parse(s).as_object();
      if (o["t"].as_string() == type) out.push_back(o);
    }
    return out;
  }
  std::vector<std::string> All() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  std::atomic<size_t> queued{0};
  std::atomic<int> closed{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

class TFakeSide : public INimbSessionSide {
 public:
  void Fetch(std::string location, bool connection, TFetched done) override {
    Log("fetch:" + location);
    auto it = docs.find(location);
    TUrlLoadResult r;
    if (it == docs.end()) {
      r.reason = "status 404";
    } else {
      r.ok = true;
      r.body = it->second;
    }
    std::optional<TConnectionSecrets> secrets;
    if (connection && r.ok) secrets = TConnectionSecrets{"terminal-pw", "socks-pw"};
    done(std::move(r), std::move(secrets));
  }
  void Request(std::string location) override { Log("request:" + location); }
  void FindForm(std::string id, TFound done) override {
    Log("find:" + id);
    done(id == "1" ? form : nullptr, id == "1" ? 0 : kWidgetCloseRefused);
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  std::map<std::string, std::string> docs;
  std::shared_ptr<THalvernForm> form;

 private:
  void Log(std::string s) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(s));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

const char* const kConnection =
    "<?xml version=\"1.0\"?><Connection Name=\"SIM\" Kind=\"TN3270\" Id=\"p1\">"
    "<Host Address=\"127.0.0.1\" Port=\"2323\"/>"
    "<DisplayTerminal Type=\"IBM-3278-2-E\" Password=\"page-pw\"/>"
    "<Socks Version=\"svNoSocks\" Password=\"socks-page-pw\"/></Connection>";

struct TWidget {
  TFormFixture f;
  std::shared_ptr<TFakeSide> side = std::make_shared<TFakeSide>();
  std::shared_ptr<TFakeOutput> out = std::make_shared<TFakeOutput>();
  std::shared_ptr<TNimbEm> em;

  TWidget() {
    side->form = f.form;
    em = std::make_shared<TNimbEm>(side, out);
  }
  ~TWidget() {
    em->PostClose();
    WaitFor([this] { return em->Waiting() == 0; });
  }
  void Post(TWidgetMessage m) {
    em->Post(std::move(m));
    EXPECT_TRUE(WaitFor([this] { return em->Waiting() == 0; }));
  }
  void Attach(std::vector<std::pair<std::string, std::string>> bag) {
    TWidgetAttach a;
    a.bag = std::move(bag);
    a.w = 800;
    a.h = 600;
    Post(a);
  }
  // What the control answered to the set or call numbered id.
  json::object ResultOf(int64_t id) const {
    for (auto& r : out->Of("result"))
      if (r["id"].as_int64() == id) return r;
    ADD_FAILURE() << "no result " << id;
    return {};
  }
};

TEST(NimbEm, BagIsAppliedInMemberOrderLocationsFirstAndFailuresAreNamed) {
  TWidget w;
  w.side->docs["c.cgi"] = kConnection;
  w.side->docs["k.cgi"] = "<KeyboardMap Id=\"k1\"/>";
  // Page order, as the page wrote it: ID first.
  w.Attach({{"ID", "1"},
            {"KbdXmlLocation", "k.cgi"},
            {"ScrXmlLocation", "missing.cgi"},
            {"CnxXmlLocation", "c.cgi"},
            {"AutoScroll", "true"},
            {"Unknown", "x"}});
  auto calls = w.side->Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>(calls.begin(), calls.begin() + 4),
      (std::vector<std::string>{"fetch:c.cgi", "fetch:missing.cgi", "fetch:k.cgi", "find:1"}));
  // The failed location is named with its reason; the others went on.
  auto notices = w.out->Of("notice");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0]["text"].as_string(), "ScrXmlLocation: status 404");
  auto props = w.em->Props();
  EXPECT_TRUE(props.AutoScroll);
  EXPECT_EQ(props.CnxXml, kConnection);
  EXPECT_EQ(props.ID, "1");
  // The keyboard map waits for the connect.
  EXPECT_EQ(props.KbdXml, "<KeyboardMap Id=\"k1\"/>");
  ASSERT_EQ(w.out->Of("ready").size(), 1u);
  // The ID applied the stored Connection: the 3270 session is the active one.
  OnStrand(*w.f.form, [&] {
    EXPECT_EQ(w.f.form->ActiveSession(), &w.f.form->Session3270());
    EXPECT_EQ(w.f.form->Caption(), "NimbEm - SIM");
    EXPECT_TRUE(w.f.form->HeldBy(w.em.get()));
  });
  // The whole state came once the form was attached.
  for (const char* t : {"layout", "frame", "caret", "sel", "status", "state", "keyset"})
    EXPECT_FALSE(w.out->Of(t).empty()) << t;
  EXPECT_TRUE(w.out->Of("frame")[0]["full"].as_bool());
}

TEST(NimbEm, TheConnectionMirrorCarriesNoPassword) {
  TWidget w;
  w.Attach({{"ID", "1"}, {"CnxXml", kConnection}});
  auto states = w.out->Of("state");
  ASSERT_FALSE(states.empty());
  std::string mirror(states.back()["cnxXml"].as_string());
  EXPECT_NE(mirror.find("Name=\"SIM\""), std::string::npos);
  for (const std::string& m : w.out->All()) {
    EXPECT_EQ(m.find("Password"), std::string::npos) << m;
    EXPECT_EQ(m.find("page-pw"), std::string::npos) << m;
  }
  struct Case {
    const char* xml;
    const char* kept;  // nullptr: the mirror is empty
  };
  const Case cases[] = {
      {"<Connection Password=\"a\"><X Password=\"b\"><Y Password=\"c\" Q=\"1\"/></X></Connection>",
       "Q=\"1\""},
      {"<Connection><DisplayTerminal password=\"lower\"/></Connection>", "password=\"lower\""},
      {"<Connection Password=", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    std::string out = WithoutPasswords(c.xml);
    if (!c.kept) {
      EXPECT_EQ(out, "");
      continue;
    }
    EXPECT_EQ(out.find("Password"), std::string::npos);
    EXPECT_NE(out.find(c.kept), std::string::npos);
  }
}

TEST(NimbEm, MacroListIsTheEscapedThreeLineDocument) {
  EXPECT_EQ(MacroListDocument("", {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Macros current=\"\">\r\n</Macros>\r\n");
  const std::vector<std::string> names = {"a\"b", "x<y&z", "it's\r\n>"};
  std::string doc = MacroListDocument("cur\"<&", names);
  TXmlNode root = TXmlNode::RootOf(ParseXmlText(doc));
  ASSERT_TRUE(root);
  EXPECT_EQ(root.AttributeText("current"), "cur\"<&");
  auto children = root.ElementChildren();
  ASSERT_EQ(children.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(children[i].AttributeText("Name"), names[i]);
}

TEST(NimbEm, MembersAnswerAsTheIssueSays) {
  TWidget w;
  // Without a form: the action methods do nothing and succeed.
  w.Post(TWidgetCall{1, "Connect", {}});
  EXPECT_TRUE(w.ResultOf(1)["ok"].as_bool());
  w.Attach({{"ID", "1"}});
  struct Case {
    const char* method;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      // The macro tool: a form with no connection has no macro store.
      {"MacroStop", true, nullptr},
      {"MacroStartPlaying", true, nullptr},
      {"ShowMacroEditor", false, "Property ZebProfiles is empty!"},
      // The transfer tool: no session yet.
      {"FileUpload", false, "File transfer needs a 3270 session."},
      {"FileDownload", false, "File transfer needs a 3270 session."},
      // Print while not connected: the disabled action does nothing.
      {"PrintScreen", true, nullptr},
      {"Connect", false, "No connection settings"},
      {"SwitchConnection", false, "No connection settings"},
      {"SendAid", false, "No connection settings"},
      {"UiActivate", true, nullptr},
      {"MacroListHtml", true, nullptr},
      {"Bogus", false, "No such method: Bogus"},
  };
  int64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    TWidgetCall call{++id, c.method, {}};
    if (std::string_view(c.method) == "SendAid")
      call.a.emplace_back(std::in_place_index<3>, "ENTER");
    w.Post(call);
    json::object r = w.ResultOf(id);
    EXPECT_EQ(r["ok"].as_bool(), c.ok);
    if (c.error) {
      EXPECT_EQ(r["error"].as_string(), c.error);
    }
  }
  EXPECT_EQ(w.ResultOf(id - 1)["value"].as_string(), MacroListDocument("", {}));
  // Connect without settings says so in panel 4.
  OnStrand(*w.f.form, [&] {
    EXPECT_EQ(w.f.form->StatusBar().Panel(TZebStatusBar::pnMessage).Text, "No connection settings");
  });
  // A property that does not exist is refused.
  w.Post(TWidgetSet{99, "Nothing", std::string("x")});
  EXPECT_FALSE(w.ResultOf(99)["ok"].as_bool());
  // An ID of no record closes the socket as refused.
  w.Post(TWidgetSet{100, "ID", std::string("2")});
  EXPECT_EQ(w.out->closed.load(), kWidgetCloseRefused);
}

TEST(NimbEm, ConnectionSettingsRefuseBadValuesAndApplyGoodOnes) {
  TWidget w;
  w.Attach({{"ID", "1"}, {"CnxXml", kConnection}});
  w.Post(TWidgetCall{5, "actConnectionsSettings", {}});
  EXPECT_TRUE(w.ResultOf(5)["ok"].as_bool());
  auto dialogs = w.out->Of("dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["kind"].as_string(), "connection");
  const int64_t id = dialogs[0]["id"].as_int64();
  std::string groups = json::serialize(dialogs[0]["groups"]);
  EXPECT_NE(groups.find("\"127.0.0.1\""), std::string::npos);
  EXPECT_NE(groups.find("\"2323\""), std::string::npos);
  // Keys and the mouse wait while it is open.
  OnStrand(*w.f.form, [&] { EXPECT_TRUE(w.f.form->DialogOpen()); });
  // The widget sends every field back.
  struct Case {
    const char* address;
    const char* port;
    const char* refused;  // the field named, or nullptr: applied
  };
  const Case cases[] = {
      {"h;DBG=9", "23", "address"},
      {"127.0.0.1", "99999", "port"},
      {"127.0.0.1", " 23", "port"},
      {"127.0.0.1", "2424", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + ":" + c.port);
    w.Post(TWidgetAnswer{id, 1, TWidgetAnswerFields{{"address", c.address}, {"port", c.port}}});
    auto errors = w.out->Of("dialogError");
    OnStrand(*w.f.form, [&] { EXPECT_EQ(w.f.form->DialogOpen(), c.refused != nullptr); });
    if (c.refused) {
      ASSERT_FALSE(errors.empty());
      EXPECT_EQ(errors.back()["field"].as_string(), c.refused);
      EXPECT_EQ(errors.back()["text"].as_string(), "Invalid input value");
    }
  }
  EXPECT_EQ(w.out->Of("dialogClose").size(), 1u);
  OnStrand(*w.f.form, [&] {
    TZebConnDlg check;
    check.SetSession(&w.f.form->Session3270());
    EXPECT_EQ(check.Fields().Port, "2424");
    EXPECT_EQ(check.Fields().Address, "127.0.0.1");
  });
}

TEST(NimbEm, FramesWaitForAcksAndTheQueueAndThenCoverEverything) {
  TWidget w;
  w.Attach({{"ID", "1"}});
  auto frames = [&] { return w.out->Of("frame").size(); };
  auto carets = [&] { return w.out->Of("caret").size(); };
  ASSERT_EQ(frames(), 1u);  // the attach's full frame, seq 1
  auto repaint = [&] { OnStrand(*w.f.form, [&] { w.f.form->Emulator().InvalidateAll(); }); };
  repaint();
  EXPECT_EQ(frames(), 2u);  // one unacked: a second may go
  // Two unacked: the changes wait, the caret with them.
  size_t caretsBefore = carets();
  for (int i = 0; i < 3; ++i) {
    repaint();
    OnStrand(*w.f.form, [&] { w.f.form->Emulator().SetCursorPos(100 + i); });
  }
  EXPECT_EQ(frames(), 2u);
  EXPECT_EQ(carets(), caretsBefore);
  // An ack of the first frame sends one frame for all of them, and the
  // newest caret only.
  w.Post(TWidgetAck{1});
  ASSERT_EQ(frames(), 3u);
  auto last = w.out->Of("frame").back();
  EXPECT_EQ(last["seq"].as_int64(), 3);
  EXPECT_TRUE(last["full"].as_bool());  // more than half the cells
  EXPECT_EQ(carets(), caretsBefore + 1);
  // An ack of everything; then a full queue holds the next frame back
  // until it drains.
  w.Post(TWidgetAck{3});
  w.out->queued = kFrameQueueBytes;
  repaint();
  EXPECT_EQ(frames(), 3u);
  w.out->queued = 0;
  EXPECT_TRUE(WaitFor([&] { return frames() == 4u; }));
  // A stale or future ack changes nothing; resync sends the whole state.
  w.Post(TWidgetAck{77});
  w.Post(TWidgetResync{});
  EXPECT_EQ(frames(), 5u);
  EXPECT_TRUE(w.out->Of("frame").back()["full"].as_bool());
  EXPECT_EQ(w.out->Of("layout").size(), 2u);
}

TEST(NimbEm, AnotherWidgetTakesTheFormAndTheFirstIsToldSo) {
  TWidget a;
  a.Attach({{"ID", "1"}});
  auto out2 = std::make_shared<TFakeOutput>();
  auto b = std::make_shared<TNimbEm>(a.side, out2);
  TWidgetAttach attach;
  attach.bag = {{"ID", "1"}};
  attach.w = 800;
  attach.h = 600;
  b->Post(attach);
  ASSERT_TRUE(WaitFor([&] { return b->Waiting() == 0; }));
  auto detached = a.out->Of("detached");
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0]["reason"].as_string(), "elsewhere");
  // The first page's detach leaves the second one holding the form.
  a.Post(TWidgetDetach{});
  OnStrand(*a.f.form, [&] { EXPECT_TRUE(a.f.form->HeldBy(b.get())); });
  EXPECT_FALSE(out2->Of("frame").empty());
  b->PostClose();
  ASSERT_TRUE(WaitFor([&] { return b->Waiting() == 0; }));
  OnStrand(*a.f.form, [&] { EXPECT_FALSE(a.f.form->Held()); });
}

// The socket sets and clears the done callback from its own thread while
// the form's strand finishes messages and calls it (a race the thread
// sanitizer build reports when the callback is not guarded).
TEST(NimbEm, TheDoneCallbackMayChangeWhileMessagesRun) {
  TWidget w;
  w.Attach({{"ID", "1"}});
  std::atomic<int> calls{0};
  for (int round = 0; round < 200; ++round) {
    w.em->SetOnDone([&calls] { ++calls; });
    for (int i = 0; i < 5; ++i) w.em->Post(TWidgetResize{800 + i, 600, 1});
    w.em->SetOnDone(nullptr);
  }
  ASSERT_TRUE(WaitFor([&] { return w.em->Waiting() == 0; }));
  EXPECT_LE(calls.load(), 1000);
  // Once set again, every message done calls it.
  const int before = calls.load();
  w.em->SetOnDone([&calls] { ++calls; });
  w.Post(TWidgetResize{640, 480, 1});
  EXPECT_TRUE(WaitFor([&] { return calls.load() == before + 1; }));
}

}  // namespace
}  // namespace zeb
