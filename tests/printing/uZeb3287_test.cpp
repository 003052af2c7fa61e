// The TN3270E printer session: negotiation, records and their responses,
// documents of SCS and 3270 data, the idle timer and the end of a connection.
#include "printing/uZeb3287.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/LogCapture.h"
#include "platform/uZebStrand.h"
#include "printing/ScsBytes.h"

namespace zeb {
namespace {

using test::Hex;
using test::HexLower;
using test::Lines;
using test::Scs;

// An idle timer whose time the test moves.
struct TFakeClock {
  struct TTimer : IZebIdleTimer {
    explicit TTimer(TFakeClock& c) : clock(c) {}
    void Start(std::chrono::milliseconds wait, std::function<void()> expired) override {
      deadline = clock.now + wait.count();
      fire = std::move(expired);
      ++clock.starts;
    }
    void Stop() override { fire = nullptr; }
    TFakeClock& clock;
    long deadline = 0;
    std::function<void()> fire;
  };
  void Advance(long ms) {
    now += ms;
    if (timer && timer->fire && timer->deadline <= now) {
      auto f = std::move(timer->fire);
      timer->fire = nullptr;
      f();
    }
  }
  long now = 0;
  int starts = 0;
  TTimer* timer = nullptr;
};

struct TDoc {
  std::string text;
  TZebDocumentKind kind;
};

// A printer session without a socket: what it writes is collected, host
// bytes go straight to its parser.
struct Printer {
  struct Session : TZeb3287 {
    using TZebTelnet::ReaderFinished;
  };

  explicit Printer(bool tn3270e = true) {
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.push_back(HexLower(std::span(d, n))); };
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
    s.GetStream()->TimerFactory = [this] {
      auto t = std::make_unique<TFakeClock::TTimer>(clock);
      clock.timer = t.get();
      return t;
    };
    s.PrintStream()->OnEndDocument = [this] {
      docs.push_back({s.PrintStream()->DocumentText(), s.DocumentKind()});
    };
    if (tn3270e)
      Feed("fffd28");  // DO TN3270E: WILL, TN3270E mode, binary
    else
      Feed("fffb00fffd00fffb19fffd19");  // binary and EOR: basic TN3270
    sent.clear();
  }
  std::vector<std::string> Feed(const std::string& hex) {
    sent.clear();
    const auto bytes = Hex(hex);
    s.ReceiveBlock(bytes.data(), bytes.size());
    return sent;
  }
  // One record (0xFF doubled, IAC EOR added).
  std::vector<std::string> Record(const std::vector<uint8_t>& record) {
    std::string hex;
    for (uint8_t b : record) hex += HexLower(std::span(&b, 1)) + (b == 0xFF ? "ff" : "");
    return Feed(hex + "ffef");
  }
  std::vector<std::string> Record(const std::string& headerHex, const std::string& scs) {
    std::vector<uint8_t> r = Hex(headerHex);
    const auto data = Scs(scs);
    r.insert(r.end(), data.begin(), data.end());
    return Record(r);
  }

  Session s;
  TFakeClock clock;
  std::vector<std::string> sent;
  std::vector<TDoc> docs;
};

using Sent = std::vector<std::string>;

// "IBM-3287-1" in hex.
const std::string kType = "49424d2d333238372d31";

TEST(TZeb3287, DeviceTypeRequest) {
  struct TCase {
    const char* name;
    std::string device, associate;
    TZeb3287::TAttachMode mode;
    std::string expected;
  };
  const std::vector<TCase> cases = {
      {"CONNECT a printer LU", "PRT00001", "", TZeb3287::amConnect,
       "fffa280207" + kType + "01" + HexLower("PRT00001") + "fff0"},
      {"ASSOCIATE with a display LU", "", "TERM0001", TZeb3287::amAssociate,
       "fffa280207" + kType + "00" + HexLower("TERM0001") + "fff0"},
      {"ASSOCIATE falls back on the device name", "PRT1", "", TZeb3287::amAssociate,
       "fffa280207" + kType + "00" + HexLower("PRT1") + "fff0"},
      {"any printer", "", "", TZeb3287::amConnect, "fffa280207" + kType + "fff0"},
  };
  for (const TCase& c : cases) {
    Printer p;
    p.s.SetDeviceName(c.device);
    p.s.SetAssociateName(c.associate);
    p.s.AttachMode = c.mode;
    EXPECT_EQ(p.Feed("fffa280802fff0"), Sent{c.expected}) << c.name;
  }
}

TEST(TZeb3287, Negotiation) {
  struct TCase {
    const char* name;
    std::string host;  // sub-negotiation from the host
    Sent expected;
    uint8_t agreed;
    std::string assigned;
  };
  const std::vector<TCase> cases = {
      {"DEVICE-TYPE IS with CONNECT: the functions are asked",
       "fffa280204" + kType + "01" + HexLower("LU000007") + "fff0",
       {"fffa28030700020304fff0"},
       0,
       "LU000007"},
      {"DEVICE-TYPE IS without a name",
       "fffa280204" + kType + "fff0",
       {"fffa28030700020304fff0"},
       0,
       ""},
      {"the host asks for more: the common part asked back",
       "fffa2803070204 05fff0",
       {"fffa2803070204fff0"},
       0,
       ""},
      {"the host asks for functions the printer has: agreed",
       "fffa2803070204fff0",
       {"fffa2803040204fff0"},
       0x14,
       ""},
      {"FUNCTIONS IS sets the functions", "fffa2803040002fff0", {}, 0x05, ""},
      {"DEVICE-TYPE REJECT without a reason: asked again without a name",
       "fffa28020606fff0",
       {"fffa280207" + kType + "fff0"},
       0,
       ""},
  };
  for (const TCase& c : cases) {
    Printer p;
    p.s.SetDeviceName("PRT00001");
    EXPECT_EQ(p.Feed(c.host), c.expected) << c.name;
    EXPECT_EQ(p.s.AgreedFunctions(), c.agreed) << c.name;
    EXPECT_EQ(p.s.AssignedDeviceName(), c.assigned) << c.name;
  }
}

TEST(TZeb3287, DeviceTypeRejectReasons) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Connect partner"},
      {1, "Device in use"},
      {2, "Invalid associate"},
      {3, "Invalid device name"},
      {4, "Invalid device type"},
      {5, "Type name error"},
      {6, "Unknown error"},
      {7, "Unsupported request"},
      {8, "Device type rejected (reason 8)"},
      {255, "Device type rejected (reason 255)"},
  };
  for (const auto& [reason, text] : cases) {
    Printer p;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", reason);
    p.Feed(std::string("fffa28020605") + hex + (reason == 255 ? "ff" : "") + "fff0");
    EXPECT_EQ(p.s.ErrorText(), text) << reason;
  }
}

TEST(TZeb3287, DeviceNamesThatCannotGoOnTheWire) {
  TZeb3287 s;
  for (const std::string& bad :
       {std::string("PRT\xFF"), std::string("A\xF0"), std::string("TOOLONG12"), std::string("A B"),
        std::string("A\x7F")}) {
    try {
      s.SetDeviceName(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid device name");
    }
    EXPECT_THROW(s.SetAssociateName(bad), std::invalid_argument);
  }
  s.SetDeviceName("PRT#$@_1");
  EXPECT_EQ(s.DeviceName(), "PRT#$@_1");
  // A connection string may hold one: the connect is refused with the text.
  s.SetConnectionString("127.0.0.1;PORT=9;DEV=BAD\xFFNAME");
  s.Connect();
  EXPECT_EQ(s.ErrorText(), "Invalid device name");
  EXPECT_FALSE(s.IsConnected());
  // Associating needs a name.
  s.SetConnectionString("127.0.0.1;PORT=9;EXT=Y");
  s.Connect();
  EXPECT_EQ(s.ErrorText(), "Invalid device name");
}

TEST(TZeb3287, ConnectionString) {
  struct TCase {
    const char* text;
    int port;
    std::string device;
    TZeb3287::TAttachMode mode;
    std::string charset;
  };
  const std::vector<TCase> cases = {
      {"host;PORT=2323;DEV= PRT1 ;EXT=Y", 2323, "PRT1", TZeb3287::amAssociate, "windows-1252"},
      {"host;EXT=y;TRM=IBM-3287-1", 23, "", TZeb3287::amConnect, "windows-1252"},
      {"host;port=x;dev=PRT2;ext=N", 23, "PRT2", TZeb3287::amConnect, "windows-1252"},
      {"host;CP=2979", 23, "", TZeb3287::amConnect, "windows-1251"},
  };
  for (const TCase& c : cases) {
    TZeb3287 s;
    s.SetConnectionString(c.text);
    EXPECT_EQ(s.GetHost(), "host") << c.text;
    EXPECT_EQ(s.Port, c.port) << c.text;
    EXPECT_EQ(s.DeviceName(), c.device) << c.text;
    EXPECT_EQ(s.AttachMode, c.mode) << c.text;
    EXPECT_EQ(s.PrintStream()->Charset, c.charset) << c.text;
    EXPECT_TRUE(s.Extended) << c.text;
  }
  // DBG= gives this session a level of its own.
  TZeb3287 s;
  s.SetConnectionString("host;DBG=1");
  EXPECT_TRUE(s.Log().OwnLevel());
  EXPECT_EQ(s.Log().Level(), 9);
}

TEST(TZeb3287, Responses) {
  struct TCase {
    const char* name;
    std::string record;  // hex, header included
    Sent expected;
  };
  const std::vector<TCase> cases = {
      {"SCS-DATA with ALWAYS-RESPONSE", "0100020007c1", {"020000000700ffef"}},
      {"a sequence number with FF is sent doubled", "01000200ffc1", {"02000000ffff00ffef"}},
      {"SCS-DATA with no response asked", "0100000001c1", {}},
      {"SCS-DATA with ERROR-RESPONSE that worked", "0100010001c1", {}},
      {"3270 Write with ALWAYS-RESPONSE", "0000020001f1c8c1", {"020000000100ffef"}},
      {"3270 read command: COMMAND-REJECT", "0000020002f2", {"020001000200ffef"}},
      {"3270 read command without a response asked", "0000000002f2", {}},
      {"WSF is skipped with a positive response", "0000020003f30005010203", {"020000000300ffef"}},
      {"an unknown data type asking for one", "0700010004c1", {"020001000400ffef"}},
      {"an unknown data type asking for none", "0700000004c1", {}},
      {"UNBIND asking for a response", "0400020005", {"020001000500ffef"}},
      {"BIND-IMAGE with no response", "030000000031010303b1b03080008785c787000300", {}},
      {"PRINT-EOJ with ALWAYS-RESPONSE", "0800020006", {"020000000600ffef"}},
      {"a record shorter than its header is dropped", "01000200", {}},
  };
  for (const TCase& c : cases) {
    Printer p;
    EXPECT_EQ(p.Record(Hex(c.record)), c.expected) << c.name;
  }
}

TEST(TZeb3287, DeliveryFailureIsAnsweredInterventionRequired) {
  struct TCase {
    const char* name;
    std::string record;
    Sent expected;
  };
  const std::vector<TCase> cases = {
      {"ALWAYS-RESPONSE", "0100020009c1", {"020001000901ffef"}},
      {"ERROR-RESPONSE", "0100010009c1", {"020001000901ffef"}},
      {"no response asked", "0100000009c1", {}},
  };
  for (const TCase& c : cases) {
    Printer p;
    p.s.PrintStream()->OnDataAvailable = [] { throw std::runtime_error("printer gone"); };
    EXPECT_EQ(p.Record(Hex(c.record)), c.expected) << c.name;
    // The next record is answered as usual.
    p.s.PrintStream()->OnDataAvailable = nullptr;
    EXPECT_EQ(p.Record(Hex("010002000ac2")), Sent{"020000000a00ffef"}) << c.name;
  }
}

TEST(TZeb3287, Documents) {
  struct TCase {
    const char* name;
    std::vector<std::string> records;  // header hex + "|" + data in Scs notation
    std::vector<std::string> texts;    // Lines notation
    std::vector<TZebDocumentKind> kinds;
  };
  const auto S = TZebDocumentKind::Scs;
  const auto D = TZebDocumentKind::Data3270;
  const std::vector<TCase> cases = {
      {"SCS records and PRINT-EOJ: the whole job from a reset interpreter",
       {"0100000001|LINE1<15>", "0100000002|AB", "0800000003|"},
       {"LINE1\nAB\n"},
       {S}},
      {"PRINT-EOJ with no data gives no document", {"0800000001|", "0800000002|"}, {}, {}},
      {"an empty 3270 job gives no document", {"0000000001|<F1 C3>", "0800000002|"}, {}, {}},
      {"3270 records and PRINT-EOJ",
       {"0000000001|<F1 C3>AB<15>", "0000000002|<F1 C8>CD", "0800000003|"},
       {"AB\nCD\n"},
       {D}},
      {"SCS data ends a 3270 document",
       {"0000000001|<F1 C8>AB", "0100000002|CD", "0800000003|"},
       {"AB\n", "CD\n"},
       {D, S}},
      {"3270 data ends an SCS document",
       {"0100000001|AB", "0000000002|<F1 C8>CD", "0800000003|"},
       {"AB\n", "CD\n"},
       {S, D}},
      {"a rejected command does not end the open document",
       {"0100000001|AB", "0000020002|<F2>", "0800000003|"},
       {"AB\n"},
       {S}},
      {"jobs after each other",
       {"0100000001|A", "0800000002|", "0100000003|B", "0800000004|"},
       {"A\n", "B\n"},
       {S, S}},
  };
  for (const TCase& c : cases) {
    Printer p;
    for (const std::string& r : c.records) {
      const size_t bar = r.find('|');
      p.Record(r.substr(0, bar), r.substr(bar + 1));
    }
    ASSERT_EQ(p.docs.size(), c.texts.size()) << c.name;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(p.docs[i].text, Lines(c.texts[i])) << c.name << " #" << i;
      EXPECT_EQ(p.docs[i].kind, c.kinds[i]) << c.name << " #" << i;
    }
    EXPECT_EQ(p.s.DocumentKind(), TZebDocumentKind::None) << c.name;
    EXPECT_FALSE(p.s.PrintStream()->DocumentOpen()) << c.name;
  }
}

TEST(TZeb3287, TheEndOfTheConnectionDeliversTheOpenDocument) {
  for (const std::string& first :
       {std::string("0100000001|PART"), std::string("0000000001|<F1 C3>PART")}) {
    Printer p;
    const size_t bar = first.find('|');
    p.Record(first.substr(0, bar), first.substr(bar + 1));
    EXPECT_TRUE(p.docs.empty());
    p.s.ReaderFinished();
    ASSERT_EQ(p.docs.size(), 1u) << first;
    EXPECT_EQ(p.docs[0].text, Lines("PART\n")) << first;
  }
}

TEST(TZeb3287, MaxDocumentBytesSplitsWithoutLoss) {
  // 3270: the record that reaches the cap ends the document.
  Printer p;
  p.s.GetStream()->MaxDocumentBytes = 1024;
  const std::string line = "<F1 C8>" + std::string(600, 'A') + "<15>";
  p.Record("0000000001", line);
  p.Record("0000000002", line);
  p.Record("0000000003", line);
  p.Record("0800000004", "");
  ASSERT_EQ(p.docs.size(), 2u);
  const std::string A132 = std::string(132, 'A') + "\n";
  const std::string printed = A132 + A132 + A132 + A132 + std::string(72, 'A') + "\n";
  EXPECT_EQ(p.docs[0].text, Lines(printed + printed + "\n"));
  EXPECT_EQ(p.docs[1].text, Lines(printed + "\n"));
}

TEST(TZeb3287, A3270TextCapSplitsWhatFewBytesPrint) {
  // Six bytes print a whole buffer of A: the text, not only the data, ends
  // a document (at twice the data cap), and every A arrives once.
  const std::string fill = "<F5 C8 3C 40 40 C1>";
  auto run = [&](size_t cap) {
    Printer p;
    p.s.GetStream()->MaxDocumentBytes = cap;
    for (int i = 1; i <= 10; ++i) p.Record("000000000" + std::to_string(i - 1), fill);
    p.Record("080000000A", "");
    return p.docs;
  };
  auto letters = [](const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), 'A'));
  };
  const auto whole = run(0);
  ASSERT_EQ(whole.size(), 1u);
  const size_t perRecord = letters(whole[0].text) / 10;
  ASSERT_GT(perRecord, 1000u);
  const auto capped = run(1024);
  ASSERT_GT(capped.size(), 2u);
  size_t all = 0;
  for (const auto& d : capped) {
    EXPECT_LT(letters(d.text), 2048 + perRecord);
    all += letters(d.text);
  }
  EXPECT_EQ(all, 10 * perRecord);
}

TEST(TZeb3287, PlainTn3270RecordsAre3270DataWithoutResponses) {
  Printer p(/*tn3270e=*/false);
  EXPECT_FALSE(p.s.TN3270EMode());
  // A TN3270E header would be read as a command here: none is sent.
  EXPECT_EQ(p.Record(Scs("<F1 C8>LINE1<15>")), Sent{});
  EXPECT_EQ(p.Record(Scs("<F1 C8>LINE2")), Sent{});
  EXPECT_EQ(p.Record(Scs("<F2>")), Sent{}) << "a rejected command is not answered either";
  EXPECT_TRUE(p.docs.empty());
  p.clock.Advance(5000);
  ASSERT_EQ(p.docs.size(), 1u);
  EXPECT_EQ(p.docs[0].text, Lines("LINE1\nLINE2\n"));
  EXPECT_EQ(p.docs[0].kind, TZebDocumentKind::Data3270);
}

TEST(TZeb3287, IdleTimer) {
  // Three SCS records a second apart, then silence: one document after 5 s
  // holding all three.
  Printer p;
  p.Record("0100000001", "ONE<15>");
  p.clock.Advance(1000);
  p.Record("0100000002", "TWO<15>");
  p.clock.Advance(1000);
  p.Record("0100000003", "THREE");
  p.clock.Advance(4999);
  EXPECT_TRUE(p.docs.empty());
  p.clock.Advance(1);
  ASSERT_EQ(p.docs.size(), 1u);
  EXPECT_EQ(p.docs[0].text, Lines("ONE\nTWO\nTHREE\n"));
  // Once ended, nothing more fires.
  p.clock.Advance(60000);
  EXPECT_EQ(p.docs.size(), 1u);

  // Every record restarts the wait, PRINT-EOJ stops it.
  Printer q;
  q.Record("0100000001", "A");
  q.Record("0800000002", "");
  ASSERT_EQ(q.docs.size(), 1u);
  q.clock.Advance(10000);
  EXPECT_EQ(q.docs.size(), 1u);

  // 0 turns it off.
  Printer r;
  r.s.GetStream()->EojTimeoutMs = 0;
  r.Record("0100000001", "A");
  r.clock.Advance(100000);
  EXPECT_TRUE(r.docs.empty());
  EXPECT_EQ(r.clock.starts, 0);
}

TEST(TZeb3287, IdleTimerRunsOnTheSessionStrand) {
  TZebIoPool pool(1);
  TZebStrand strand(pool);
  auto s = std::make_unique<TZeb3287>(strand);
  std::promise<std::string> ended;
  WaitOnStrand(strand, [&] {
    s->RawSink = [](const uint8_t*, size_t) {};
    s->GetStream()->EojTimeoutMs = 20;
    s->PrintStream()->OnEndDocument = [&] {
      EXPECT_TRUE(strand.RunningInThisThread());
      ended.set_value(s->GetDocumentText());
    };
    const auto neg = Hex("fffd28");
    s->ReceiveBlock(neg.data(), neg.size());
    const auto rec = Hex("0100000001c1c2ffef");
    s->ReceiveBlock(rec.data(), rec.size());
  });
  auto f = ended.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(f.get(), Lines("AB\n"));
  WaitOnStrand(strand, [&] { s.reset(); });
}

// Hostile print data: each row gives no crash, a log line, and the next
// valid record is answered and printed.
TEST(TZeb3287, HostileRecords) {
  struct TRow {
    const char* name;
    std::string header;  // hex
    std::string data;    // Scs notation
    std::string logged;  // a text the log holds
  };
  const std::vector<TRow> rows = {
      {"AHPP 0 then BS", "0100020001", "<34 C0 00 16 16>X<15>", "TN STREAM RECEIVED"},
      {"SHF count 255 cut", "0100020001", "A<2B C1 FF 84 01>", "TN STREAM RECEIVED"},
      {"TRN count past the end", "0100020001", "A<35 FF C1 C2>", "TN STREAM RECEIVED"},
      {"SVF page length 0", "0100020001", "<2B C2 02 00>A<0C>B<15>", "TN STREAM RECEIVED"},
      {"SVF page length 200", "0100020001", "<2B C2 02 C8>A<0C>B<15>", "TN STREAM RECEIVED"},
      {"SBA to the last address, data past the buffer", "0000020001",
       "<F5 C3 11 3F FF>" + std::string(1100, 'X'), "wraps to its start"},
      {"RA backwards", "0000020001", "<F5 C3>ABC<3C 40 C1>X", "wraps the buffer"},
      {"SFE count past the end", "0000020001", "<F1 C3>A<29 09 C0>", "SFE cut"},
      {"SBA cut", "0000020001", "<F1 C3>A<11 40>", "SBA cut"},
      {"a record shorter than its header", "010002", "", "shorter than its header"},
  };
  for (const TRow& r : rows) {
    zebtest::LogCapture log(6);
    Printer p;
    p.Record(r.header, r.data);
    // Answered (a command cut at the record's end may take it as its data).
    EXPECT_EQ(p.Record("010002007f", "NEXT<15>"), Sent{"020000007f00ffef"}) << r.name;
    p.Record("0800000000", "");
    // The next job prints.
    p.Record("0100000080", "AFTER<15>");
    p.Record("0800000000", "");
    ASSERT_FALSE(p.docs.empty()) << r.name;
    EXPECT_EQ(p.docs.back().text, Lines("AFTER\n")) << r.name;
    EXPECT_NE((log.Text(".SYS") + log.Text(".DMP")).find(r.logged), std::string::npos) << r.name;
  }
}

// A job over the document cap: split at 64 MiB, both parts delivered.
TEST(TZeb3287, SeventyMebibyteJob) {
  Printer p;
  std::vector<uint8_t> record = Hex("0100000000");
  const std::vector<uint8_t> line = Scs(std::string(99, 'L') + "<15>");
  while (record.size() + line.size() <= 1024 * 1024 - 16)
    record.insert(record.end(), line.begin(), line.end());
  const size_t perRecord = record.size() - 5;
  size_t sent = 0;
  while (sent < 70u * 1024 * 1024) {
    p.Record(record);
    sent += perRecord;
  }
  p.Record(Hex("0800000000"));
  ASSERT_EQ(p.docs.size(), 2u);
  auto letters = [](const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), 'L'));
  };
  EXPECT_EQ(letters(p.docs[0].text) + letters(p.docs[1].text), sent / 100 * 99)
      << "nothing dropped";
  EXPECT_GE(letters(p.docs[0].text), size_t{64} * 1024 * 1024 / 100 * 99);
  EXPECT_LT(letters(p.docs[0].text), size_t{64} * 1024 * 1024 / 100 * 99 + 100);
}

// The LU3 session of a real printer: negotiation, a BIND, and jobs of 3270
// Write records ended by PRINT-EOJ, two of them empty.
TEST(TZeb3287, RecordedLu3Session) {
  std::ifstream in(std::string(ZEB_PEER_DATA_DIR) + "/x3270-traces/pr3287_Test_smoke.trc");
  ASSERT_TRUE(in) << "peer trace missing";
  Printer p(/*tn3270e=*/false);
  p.s.AttachMode = TZeb3287::amAssociate;
  p.s.SetAssociateName("TDC01702");
  const std::regex hostLine(R"(^< 0x([0-9a-fA-F]+)\s+([0-9a-fA-F]+)\s*$)");
  std::string line, block;
  int answered = 0;
  auto flush = [&] {
    if (block.empty()) return;
    for (const std::string& out : p.Feed(block)) answered += out.rfind("020000", 0) == 0;
    block.clear();
  };
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, hostLine)) continue;
    if (std::stoul(m[1].str(), nullptr, 16) == 0) flush();
    block += m[2].str();
  }
  flush();
  EXPECT_EQ(p.s.AssignedDeviceName(), "TDC01902");
  EXPECT_EQ(p.s.GetStream()->BoundLuType(), 3);
  ASSERT_EQ(p.docs.size(), 2u);
  if (const char* dump = std::getenv("ZEB_DUMP_DOCS")) {
    for (size_t i = 0; i < p.docs.size(); ++i)
      std::ofstream(std::string(dump) + "/doc-" + std::to_string(i + 1) + ".txt") << p.docs[i].text;
  }
  for (const TDoc& d : p.docs) {
    size_t lines = 0, pages = 0;
    for (size_t i = 0; i + 1 < d.text.size(); ++i) lines += d.text.compare(i, 2, "\r\n") == 0;
    for (char c : d.text) pages += c == '\f';
    EXPECT_EQ(lines, 118u);
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(d.text.substr(0, 14), "USER: PKA6039 ");
  }
  EXPECT_EQ(answered, 10) << "every record that asked is answered";
}

}  // namespace
}  // namespace zeb
