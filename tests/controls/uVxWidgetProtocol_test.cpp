// The widget's messages: what decodes into which message, what is refused,
// the socket's hello and malformed-count rules, and the shape of the
// server's messages as the widget reads them.
#include "controls/uVxWidgetProtocol.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "view/uZebKbdMap.h"

namespace zeb {
namespace {

namespace json = boost::json;

template <class T>
const T* As(const TWidgetDecoded& d) {
  const auto* m = std::get_if<TWidgetMessage>(&d);
  return m ? std::get_if<T>(m) : nullptr;
}

std::string TypeOfBad(const TWidgetDecoded& d) {
  const auto* bad = std::get_if<TWidgetMalformed>(&d);
  return bad ? bad->type : "(not malformed)";
}

TEST(WidgetDecode, EveryMessageTypeDecodesItsFields) {
  auto hello = DecodeWidgetMessage(R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/a.htm"})");
  ASSERT_TRUE(As<TWidgetHello>(hello));
  EXPECT_EQ(As<TWidgetHello>(hello)->page, "http://127.0.0.1:8270/a.htm");

  auto attach = DecodeWidgetMessage(
      R"({"t":"attach","bag":[["ID","1"],["CnxXmlLocation","getcnxxml.cgi?CnxId=1"]],"w":1000,"h":600,"dpr":1.25,)"
      R"("metrics":{"family":"Halvern","asc":92.8,"desc":23.6,"advX":60.2,"bold":true}})");
  const auto* a = As<TWidgetAttach>(attach);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->bag.size(), 2u);
  EXPECT_EQ(a->bag[1].first, "CnxXmlLocation");
  EXPECT_EQ(a->bag[1].second, "getcnxxml.cgi?CnxId=1");
  EXPECT_EQ(a->w, 1000);
  EXPECT_DOUBLE_EQ(a->dpr, 1.25);
  ASSERT_TRUE(a->metrics);
  EXPECT_DOUBLE_EQ(a->metrics->advX, 60.2);
  EXPECT_TRUE(a->metrics->bold);

  auto set = DecodeWidgetMessage(R"({"t":"set","id":7,"p":"ScrXml","v":"<ScreenLayout/>"})");
  ASSERT_TRUE(As<TWidgetSet>(set));
  EXPECT_EQ(std::get<std::string>(As<TWidgetSet>(set)->v), "<ScreenLayout/>");

  auto call = DecodeWidgetMessage(R"({"t":"call","id":8,"m":"SendAid","a":["PF3",true,2]})");
  const auto* c = As<TWidgetCall>(call);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->a.size(), 3u);
  EXPECT_EQ(std::get<std::string>(c->a[0]), "PF3");
  EXPECT_EQ(std::get<bool>(c->a[1]), true);
  EXPECT_EQ(std::get<int64_t>(c->a[2]), 2);

  auto key = DecodeWidgetMessage(R"({"t":"key","d":1,"sc":284,"m":68,"ch":"\u00c4"})");
  const auto* k = As<TWidgetKey>(key);
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->down);
  EXPECT_EQ(k->sc, 284);
  EXPECT_EQ(k->m, kKeyLCtrl | kKeyNumLock);
  EXPECT_EQ(k->ch, U'\u00C4');
  // Num Lock comes as "nl" (over bit 64 of "m"), a repeated key-down as "r".
  struct KeyCase {
    const char* json;
    uint8_t m;
    bool repeat;
  };
  for (const KeyCase& c : {KeyCase{R"({"t":"key","d":1,"sc":72,"m":4,"nl":1,"r":1})", 4 | 64, true},
                           KeyCase{R"({"t":"key","d":1,"sc":72,"m":68,"nl":0})", 4, false},
                           KeyCase{R"({"t":"key","d":0,"sc":29,"m":0,"nl":0,"r":0})", 0, false}}) {
    auto decoded = DecodeWidgetMessage(c.json);
    const auto* one = As<TWidgetKey>(decoded);
    ASSERT_TRUE(one) << c.json;
    EXPECT_EQ(one->m, c.m) << c.json;
    EXPECT_EQ(one->repeat, c.repeat) << c.json;
  }
  for (const char* bad :
       {R"({"t":"key","d":1,"sc":72,"m":0,"nl":2})", R"({"t":"key","d":1,"sc":72,"m":0,"r":"x"})"})
    EXPECT_EQ(TypeOfBad(DecodeWidgetMessage(bad)), "key") << bad;

  auto mouse = DecodeWidgetMessage(R"({"t":"mouse","e":"2","x":-4,"y":70000,"b":1})");
  EXPECT_EQ(TypeOfBad(mouse), "mouse");  // y beyond any canvas
  mouse = DecodeWidgetMessage(R"({"t":"mouse","e":"2","x":-4,"y":7,"b":1})");
  ASSERT_TRUE(As<TWidgetMouse>(mouse));
  EXPECT_EQ(As<TWidgetMouse>(mouse)->e, TMouseEvent::Double);
  EXPECT_EQ(As<TWidgetMouse>(mouse)->x, -4);

  auto paste = DecodeWidgetMessage(R"({"t":"paste","s":"AB\r\nCD","src":"key"})");
  ASSERT_TRUE(As<TWidgetPaste>(paste));
  EXPECT_EQ(As<TWidgetPaste>(paste)->src, TPasteSource::Key);
  EXPECT_EQ(As<TWidgetPaste>(paste)->s, "AB\r\nCD");

  auto answer =
      DecodeWidgetMessage(R"({"t":"answer","id":3,"result":1,"value":{"Port":"23","SSL":true}})");
  const auto* an = As<TWidgetAnswer>(answer);
  ASSERT_TRUE(an);
  const auto& fields = std::get<TWidgetAnswerFields>(an->value);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"Port", "23"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"SSL", "true"}));
  EXPECT_EQ(
      std::get<int64_t>(
          As<TWidgetAnswer>(DecodeWidgetMessage(R"({"t":"answer","id":4,"result":1,"value":196})"))
              ->value),
      196);

  EXPECT_TRUE(As<TWidgetText>(DecodeWidgetMessage(R"({"t":"text","s":"\u00e9"})")));
  EXPECT_TRUE(As<TWidgetResize>(DecodeWidgetMessage(R"({"t":"resize","w":1000,"h":600,"dpr":2})")));
  EXPECT_TRUE(As<TWidgetMetrics>(DecodeWidgetMessage(
      R"({"t":"metrics","family":"X","asc":90,"desc":20,"advX":60,"bold":false})")));
  EXPECT_EQ(As<TWidgetAck>(DecodeWidgetMessage(R"({"t":"ack","seq":12})"))->seq, 12);
  EXPECT_TRUE(As<TWidgetResync>(DecodeWidgetMessage(R"({"t":"resync"})")));
  EXPECT_TRUE(As<TWidgetDetach>(DecodeWidgetMessage(R"({"t":"detach","extra":[1,2]})")));
}

TEST(WidgetDecode, BrokenMessagesAreMalformedWithTheirTypeOnly) {
  struct Case {
    std::string frame, type;
  };
  const std::vector<Case> cases = {
      {"not json", "?"},
      {"[1,2]", "?"},
      {R"({"v":1})", "?"},
      {R"({"t":5})", "?"},
      {R"({"t":"key","d":1,"sc":1e300,"m":0})", "key"},
      {R"({"t":"key","d":1,"sc":30.5,"m":0})", "key"},
      {R"({"t":"key","d":1,"sc":-30,"m":0})", "key"},
      {R"({"t":"key","d":1,"sc":18446744073709551615,"m":0})", "key"},
      {R"({"t":"key","d":2,"sc":30,"m":0})", "key"},
      {R"({"t":"key","d":1,"sc":30,"m":128})", "key"},
      {R"({"t":"key","d":1,"sc":30,"m":0,"ch":"ab"})", "key"},
      {R"({"t":"key","d":1,"sc":30,"m":0,"ch":"\u0007"})", "key"},
      {R"({"t":"key","d":1,"m":0})", "key"},
      {R"({"t":"mouse","e":"x","x":1,"y":1})", "mouse"},
      {R"({"t":"mouse","e":"d","x":"1","y":1})", "mouse"},
      {R"({"t":"resize","w":1000,"h":-1,"dpr":1})", "resize"},
      {R"({"t":"resize","w":1000,"h":600,"dpr":0})", "resize"},
      {R"({"t":"metrics","family":"X","asc":1e309,"desc":20,"advX":60,"bold":false})", "metrics"},
      {R"({"t":"paste","s":"x","src":"drop"})", "paste"},
      {R"({"t":"answer","id":1,"result":4})", "answer"},
      {R"({"t":"set","id":1,"p":"","v":"x"})", "set"},
      {R"({"t":"set","id":1,"p":"a b","v":"x"})", "set"},
      {R"({"t":"set","id":1,"p":"ID","v":{"x":1}})", "set"},
      {R"({"t":"call","id":1,"m":"SendAid","a":[1,2,3,4,5,6,7,8,9]})", "call"},
      {R"({"t":"attach","bag":[["ID"]],"w":1,"h":1,"dpr":1})", "attach"},
      {R"({"t":"attach","bag":[["ID",1]],"w":1,"h":1,"dpr":1})", "attach"},
      {R"({"t":"ack","seq":9007199254740993})", "ack"},
      {R"({"t":"<script>","x":1)", "?"},
      {R"({"t":"a":[[[[[[[[[[1]]]]]]]]]]})", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeOfBad(DecodeWidgetMessage(c.frame)), c.type) << c.frame;

  // Size limits: the whole frame, a bag too long, a bag value too large.
  std::string huge =
      R"({"t":"paste","src":"key","s":")" + std::string(kWidgetMaxMessage, 'A') + "\"}";
  EXPECT_EQ(TypeOfBad(DecodeWidgetMessage(huge)), "?");
  std::string bag = R"({"t":"attach","w":1,"h":1,"dpr":1,"bag":[)";
  for (size_t i = 0; i <= kWidgetMaxBagEntries; ++i)
    bag += std::string(i ? "," : "") + R"(["a","b"])";
  EXPECT_EQ(TypeOfBad(DecodeWidgetMessage(bag + "]}")), "attach");
  std::string value = R"({"t":"attach","w":1,"h":1,"dpr":1,"bag":[["CnxXml",")" +
                      std::string(kWidgetMaxBagValue + 1, 'x') + "\"]]}";
  EXPECT_EQ(TypeOfBad(DecodeWidgetMessage(value)), "attach");
}

TEST(WidgetDecode, UnknownTypesAreReportedNotRefused) {
  auto d = DecodeWidgetMessage(R"({"t":"gesture","x":1})");
  ASSERT_TRUE(std::holds_alternative<TWidgetUnknown>(d));
  EXPECT_EQ(std::get<TWidgetUnknown>(d).type, "gesture");
  EXPECT_EQ(std::get<TWidgetUnknown>(DecodeWidgetMessage(R"({"t":"a\"b<c>"})")).type, "?");
}

TEST(WidgetPageOrigin, OnlyTheUpgradesHostOverPlainHttp) {
  struct Case {
    const char* page;
    bool ok;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8270/AxEmulator.htm?ID=1", true},
      {"HTTP://127.0.0.1:8270", true},
      {"http://127.0.0.1:8270#x", true},
      {"http://127.0.0.1:8271/AxEmulator.htm", false},
      {"https://127.0.0.1:8270/AxEmulator.htm", false},
      {"http://127.0.0.1:8270@evil/AxEmulator.htm", false},
      {"http://evil/?http://127.0.0.1:8270/", false},
      {"//127.0.0.1:8270/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WidgetPageOnHost(c.page, "127.0.0.1:8270"), c.ok) << c.page;
}

class InboxTest : public ::testing::Test {
 protected:
  TWidgetInbox Inbox() {
    return TWidgetInbox("127.0.0.1:8270", [this](int level, std::string_view line) {
      log_.push_back(std::to_string(level) + " " + std::string(line));
    });
  }
  static constexpr const char* kHello = R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/x"})";
  std::vector<std::string> log_;
};

TEST_F(InboxTest, TheFirstMessageMustBeAHelloOfThisVersionFromThisOrigin) {
  const char* refused[] = {
      R"({"t":"key","d":1,"sc":30,"m":0})",
      R"({"t":"hello","v":2,"page":"http://127.0.0.1:8270/x"})",
      R"({"t":"hello","v":1,"page":"http://127.0.0.1:9999/x"})",
      R"({"t":"hello","v":1})",
      "garbage",
  };
  for (const char* first : refused) {
    auto inbox = Inbox();
    auto verdict = inbox.Take(first);
    EXPECT_EQ(verdict.close, kWidgetCloseProtocol) << first;
    EXPECT_FALSE(verdict.message);
  }
  auto inbox = Inbox();
  auto verdict = inbox.Take(kHello);
  EXPECT_EQ(verdict.close, 0);
  EXPECT_FALSE(verdict.message);  // answered with welcome by the caller
  EXPECT_TRUE(inbox.Greeted());
  verdict = inbox.Take(R"({"t":"key","d":1,"sc":30,"m":0})");
  ASSERT_TRUE(verdict.message);
  EXPECT_TRUE(std::holds_alternative<TWidgetKey>(*verdict.message));
}

TEST_F(InboxTest, TheHellosBatchSaysWhetherJoinedMessagesAreRead) {
  const struct {
    const char* hello;
    bool greeted, batches;
  } cases[] = {
      {kHello, true, false},
      {R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/x","batch":true})", true, true},
      {R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/x","batch":false})", true, false},
      {R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/x","batch":"yes"})", false, false},
  };
  for (const auto& c : cases) {
    auto inbox = Inbox();
    inbox.Take(c.hello);
    EXPECT_EQ(inbox.Greeted(), c.greeted) << c.hello;
    EXPECT_EQ(inbox.Batches(), c.batches) << c.hello;
  }
}

TEST_F(InboxTest, HundredMalformedMessagesCloseAndTheLogHoldsTypesOnly) {
  auto inbox = Inbox();
  inbox.Take(kHello);
  log_.clear();
  for (int i = 1; i < kWidgetMaxMalformed; ++i) {
    auto verdict = inbox.Take(R"({"t":"paste","s":"SECRET","src":"nowhere"})");
    ASSERT_EQ(verdict.close, 0) << i;
  }
  // Valid and unknown messages in between do not count.
  EXPECT_TRUE(inbox.Take(R"({"t":"resync"})").message);
  EXPECT_EQ(inbox.Take(R"({"t":"future"})").close, 0);
  EXPECT_EQ(inbox.Take(R"({"t":"future"})").close, 0);
  auto last = inbox.Take("{SECRET");
  EXPECT_EQ(last.close, kWidgetCloseProtocol);
  EXPECT_EQ(inbox.Malformed(), kWidgetMaxMalformed);
  int unknownLines = 0;
  for (const auto& line : log_) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_EQ(line.find("nowhere"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("3 ", 0), 0u) << line;
    if (line.find("future") != std::string::npos) ++unknownLines;
  }
  EXPECT_EQ(unknownLines, 1);
  EXPECT_NE(log_.back().find("type ?"), std::string::npos);
}

TEST_F(InboxTest, ASecondHelloIsMalformed) {
  auto inbox = Inbox();
  inbox.Take(kHello);
  auto verdict = inbox.Take(kHello);
  EXPECT_FALSE(verdict.message);
  EXPECT_EQ(inbox.Malformed(), 1);
}

json::object Parsed(const std::string& text) {
  json::value v = json::parse(text);
  return v.as_object();
}

TEST(WidgetEncode, MessagesCarryTheFieldsTheWidgetReads) {
  EXPECT_EQ(Parsed(EncodeWelcome()), (json::object{{"t", "welcome"}, {"v", 1}}));

  TWidgetLayout layout;
  layout.cw = 12;
  layout.ch = 25;
  layout.ml = 20;
  layout.font = {"Halvern", 20.5, 0.98, true};
  layout.back = 0x12000000 | 0x102030;
  auto l = Parsed(EncodeLayout(layout));
  EXPECT_EQ(l["cw"], 12);
  EXPECT_EQ(l["back"], 0x102030);
  EXPECT_EQ(l["font"].as_object()["family"], "Halvern");
  EXPECT_EQ(l["font"].as_object()["cssPx"].as_double(), 20.5);

  auto f = Parsed(EncodeFrame(3, true, R"([["B",0],["T",0,0,"A\u00c4",16777215,0,0]])"));
  EXPECT_EQ(f["seq"], 3);
  EXPECT_EQ(f["full"], true);
  EXPECT_EQ(f["ops"].as_array().size(), 2u);
  EXPECT_EQ(Parsed(EncodeFrame(4, false, ""))["ops"].as_array().size(), 0u);

  TWidgetSelection sel;
  sel.text = "AB\xFF";  // a stray byte never makes an invalid text frame
  auto s = Parsed(EncodeSelection(sel));
  EXPECT_TRUE(s["r"].is_null());
  EXPECT_EQ(s["text"], "AB\xEF\xBF\xBD");
  sel.r = TWidgetRect{1, 2, 3, 4};
  EXPECT_EQ(Parsed(EncodeSelection(sel))["r"], (json::array{1, 2, 3, 4}));

  TWidgetStatus status;
  status.panels[0] = {"ON LINE", true};
  status.panels[2] = {"Overwrite", false};
  auto st = Parsed(EncodeStatus(status));
  EXPECT_EQ(st["p"].as_array()[0], (json::array{"ON LINE", true}));
  EXPECT_EQ(st["p"].as_array().size(), 5u);

  TWidgetState state;
  state.connected = true;
  state.actions = {{"actCopy", true}, {"actConnectionsSettings", false}};
  state.connectCaption = "&Disconnect";
  state.macros = false;
  auto sta = Parsed(EncodeState(state));
  EXPECT_EQ(sta["actions"].as_object()["actCopy"], true);
  EXPECT_EQ(sta["actions"].as_object()["connectCaption"], "&Disconnect");
  EXPECT_EQ(sta["features"].as_object()["macros"], false);

  EXPECT_EQ(Parsed(EncodeKeySet({{59, 1, 2}}))["k"], (json::array{json::array{59, 1, 2}}));

  auto d = Parsed(EncodeDialog(5, "chartable",
                               {{"title", std::string("Characters")},
                                {"cells", std::vector<std::string>{"A", ""}},
                                {"id", int64_t{99}},
                                {"grid", TWidgetRawJson{R"({"cols":20})"}}}));
  EXPECT_EQ(d["id"], 5);  // a field cannot replace the dialog's id
  EXPECT_EQ(d["kind"], "chartable");
  EXPECT_EQ(d["cells"], (json::array{"A", ""}));
  EXPECT_EQ(d["grid"].as_object()["cols"], 20);

  auto r = Parsed(EncodeResult(9, false, "Not available yet"));
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "Not available yet");
  auto ok = Parsed(EncodeResult(10, true, {}, TWidgetScalar{true}));
  EXPECT_FALSE(ok.contains("error"));
  EXPECT_EQ(ok["value"], true);

  EXPECT_EQ(Parsed(EncodeDetached("elsewhere"))["reason"], "elsewhere");
  EXPECT_EQ(Parsed(EncodeDialogError(2, "Port", "Invalid input value"))["field"], "Port");
}

TEST(WidgetEncode, DownloadsAreBase64AndCapped) {
  struct Case {
    std::string data, b64;
  };
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {std::string("\xFF\x00\x10", 3), "/wAQ"}};
  for (const auto& c : cases)
    EXPECT_EQ(Parsed(*EncodeDownload("ebcdic.ebc", "text/plain", c.data))["b64"], c.b64.c_str());
  EXPECT_TRUE(EncodeDownload("x", "y", std::string(kWidgetMaxDownload, 'a')));
  EXPECT_FALSE(EncodeDownload("x", "y", std::string(kWidgetMaxDownload + 1, 'a')));
}

}  // namespace
}  // namespace zeb
