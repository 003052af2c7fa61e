// The TN5250E printer session: what it tells the host in negotiation, the
// reply to every record, the documents it delivers, and the start-up
// response.
#include "printing/uZeb3812.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/LogCapture.h"
#include "printing/ScsBytes.h"
#include "printing/uZeb3812Records.h"

namespace zeb {
namespace {

using test::Hex;
using test::Lines;
using test::PrintRecord;
using test::Scs;
using test::StartupResponse;
using test::ToHex;
using test::Wire;

std::string AsciiHex(std::string_view text) {
  return ToHex(std::vector<uint8_t>(text.begin(), text.end()));
}

// A session without a socket: what it writes is collected, host bytes go
// straight to its telnet parser, ended documents are kept.
struct Session {
  Session() {
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); };
    s.PrintStream()->OnEndDocument = [this] { documents.push_back(s.GetDocumentText()); };
  }
  std::vector<std::string> Feed(const std::vector<uint8_t>& bytes) {
    sent.clear();
    s.ReceiveBlock(bytes.data(), bytes.size());
    std::vector<std::string> out;
    for (const auto& b : sent) out.push_back(ToHex(b));
    return out;
  }
  // Binary mode and end-of-record both ways, as IBM i asks for them.
  void Negotiate() { Feed(Hex("FF FD 19 FF FB 19 FF FD 00 FF FB 00")); }
  std::vector<std::string> Record(const std::vector<uint8_t>& record) { return Feed(Wire(record)); }
  TZeb3812 s;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::string> documents;
};

constexpr const char* kReply = "00 0A 12 A0 01 02 04 00 00 01 FF EF";
constexpr const char* kErrorReply = "00 0A 12 A0 01 02 04 81 81 01 FF EF";

TEST(Tn3812Session, Negotiation) {
  struct Case {
    const char* name;
    bool extended;
    const char* host;
    std::vector<std::string> answer;
  };
  const std::string type = "FF FA 18 00 " + AsciiHex("IBM-3812-1") + " FF F0";
  const Case cases[] = {
      {"TN3270E refused", false, "FF FD 28", {"FF FC 28"}},
      {"TN3270E refused with Extended on", true, "FF FD 28", {"FF FC 28"}},
      {"TN3270E offered", true, "FF FB 28", {"FF FE 28"}},
      {"terminal type", false, "FF FD 18", {"FF FB 18"}},
      {"terminal type asked", false, "FF FA 18 01 FF F0", {type}},
      {"new-environ", false, "FF FD 27", {"FF FB 27"}},
      {"binary", false, "FF FD 00 FF FB 00", {"FF FB 00", "FF FD 00"}},
      {"end of record", false, "FF FB 19", {"FF FD 19"}},
      {"other options", false, "FF FD 01 FF FB 05", {"FF FC 01", "FF FE 05"}},
  };
  for (const Case& c : cases) {
    Session t;
    t.s.Extended = c.extended;
    EXPECT_EQ(t.Feed(Hex(c.host)), c.answer) << c.name;
  }
  Session t;
  EXPECT_EQ(t.s.Kind(), "TN3812");
}

// The NEW-ENVIRON answer: every variable a user variable, in a fixed order,
// each value escaped so that no byte of it can start another item or end
// the subnegotiation.
TEST(Tn3812Session, EnvironAnswer) {
  auto var = [](std::string_view name, const std::string& valueHex) {
    return " 03 " + AsciiHex(name) + " 01" + (valueHex.empty() ? "" : " " + valueHex);
  };
  auto tail = [&](const std::string& src1, const std::string& envelope) {
    return var("IBMFONT", AsciiHex("12")) + var("IBMFORMFEED", AsciiHex("C")) +
           var("IBMPPRSRC1", src1) + var("IBMPPRSRC2", "FF FF") + var("IBMENVELOPE", envelope);
  };
  const std::string head = var("IBMMSGQNAME", AsciiHex("QSYSOPR")) +
                           var("IBMMSGQLIB", AsciiHex("*LIBL")) +
                           var("IBMTRANSFORM", AsciiHex("0"));
  const std::string model = var("IBMMFRTYPMDL", AsciiHex("*NONE"));
  struct Case {
    const char* name;
    const char* connection;
    std::string answer;
  };
  const Case cases[] = {
      {"defaults", "h;DEV=prt01",
       "FF FA 27 00" + var("DEVNAME", AsciiHex("PRT01")) + head + model + tail("FF FF", "FF FF") +
           " FF F0"},
      {"no device name", "h", "FF FA 27 00" + head + model + tail("FF FF", "FF FF") + " FF F0"},
      {"message queue *none in any case", "h;MSGQNAME=*none;MSGQLIB= QGPL ",
       "FF FA 27 00" + var("IBMMSGQNAME", "FF FF") + var("IBMMSGQLIB", AsciiHex("QGPL")) +
           var("IBMTRANSFORM", AsciiHex("0")) + model + tail("FF FF", "FF FF") + " FF F0"},
      {"empty message queue left out", "h;MSGQNAME=;MSGQLIB=",
       "FF FA 27 00" + var("IBMTRANSFORM", AsciiHex("0")) + model + tail("FF FF", "FF FF") +
           " FF F0"},
      {"WSCST model", "h;MFRTYPMDL=*WSCST",
       "FF FA 27 00" + head + var("IBMMFRTYPMDL", AsciiHex("*WSCST")) +
           var("IBMWSCSTNAME", AsciiHex("*NONE")) + var("IBMWSCSTLIB", AsciiHex("*NONE")) +
           tail("FF FF", "FF FF") + " FF F0"},
      {"paper and envelope codes", "h;PPRSRC1=*letter;ENVELOPE=*MFRTYPMDL",
       "FF FA 27 00" + head + model + tail("02 01", "02 00") + " FF F0"},
      {"codes without escape", "h;PPRSRC1=*A4;ENVELOPE=*DL",
       "FF FA 27 00" + head + model + tail("04", "0D") + " FF F0"},
      {"unknown names go empty", "h;PPRSRC1=*TRAY9;ENVELOPE=x",
       "FF FA 27 00" + head + model + tail("", "") + " FF F0"},
      {"control bytes and 255 in a value", "h;MSGQNAME=A\x01\x03\xff;MFRTYPMDL=*HP4",
       "FF FA 27 00" + var("IBMMSGQNAME", "41 02 01 02 03 FF FF") +
           var("IBMMSGQLIB", AsciiHex("*LIBL")) + var("IBMTRANSFORM", AsciiHex("0")) +
           var("IBMMFRTYPMDL", AsciiHex("*HP4")) + tail("FF FF", "FF FF") + " FF F0"},
  };
  for (const Case& c : cases) {
    Session t;
    t.s.SetConnectionString(c.connection);
    // The host asks for one variable; the whole list is the answer.
    const auto replies = t.Feed(Hex("FF FA 27 01 03 44 45 56 4E 41 4D 45 FF F0"));
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0], c.answer) << c.name;
  }
  // The first case, counted: 10 variables, 159 bytes, no VAR (00) item.
  Session t;
  t.s.SetConnectionString("h;DEV=PRT01");
  const std::vector<uint8_t> answer = t.s.EnvironAnswer();
  EXPECT_EQ(answer.size(), 159u);
  // INFO and IS from the host are not answered.
  EXPECT_TRUE(t.Feed(Hex("FF FA 27 02 03 41 FF F0")).empty());
}

TEST(Tn3812Session, ConnectionStringAndDeviceName) {
  Session t;
  t.s.SetConnectionString("host.example;PORT=2323;DEV= prt_01 ;CP=273;TRM=IBM-3812-1");
  EXPECT_EQ(t.s.GetHost(), "host.example");
  EXPECT_EQ(t.s.Port, 2323);
  EXPECT_EQ(t.s.DeviceName(), "PRT_01");
  EXPECT_EQ(t.s.PrintStream()->Charset, "windows-1252");
  // A new string starts from the defaults: port, device, code page.
  t.s.SetConnectionString("other");
  EXPECT_EQ(t.s.Port, 23);
  EXPECT_EQ(t.s.DeviceName(), "");
  EXPECT_EQ(t.s.CodePage(), "United States [CP037/2]");
  for (const char* bad : {"PRINTER0001", "PRT-1", "PRT 1", "\xC3\x84"}) {
    EXPECT_THROW(t.s.SetDeviceName(bad), std::invalid_argument) << bad;
    EXPECT_THROW(t.s.SetConnectionString(std::string("h;DEV=") + bad), std::invalid_argument)
        << bad;
  }
  t.s.SetDeviceName("q#$@");
  EXPECT_EQ(t.s.DeviceName(), "Q#$@");
  t.s.SetCodePage("CP2975");
  EXPECT_EQ(t.s.PrintStream()->Charset, "windows-1250");
}

// Records in, replies and documents out.
TEST(Tn3812Session, PrintRecords) {
  using test::kFirst, test::kLast, test::kMiddle, test::kSingle, test::kOpClear;
  struct Step {
    std::vector<uint8_t> record;
    std::vector<std::string> replies;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> documents;
  };
  const std::vector<std::string> ok = {kReply}, bad = {kErrorReply}, none = {};
  const Case cases[] = {
      {"three records",
       {{PrintRecord(kFirst, Scs("LINE 1<15>HA")), ok},
        {PrintRecord(kMiddle, Scs("LF<15>")), ok},
        {PrintRecord(kLast, Scs("END<15>")), ok}},
       {Lines("LINE 1\nHALF\nEND\n")}},
      {"single record documents",
       {{PrintRecord(kSingle, Scs("ONE<15>")), ok}, {PrintRecord(kSingle, Scs("TWO<15>")), ok}},
       {Lines("ONE\n"), Lines("TWO\n")}},
      {"data without a first record opens the document",
       {{PrintRecord(kMiddle, Scs("A<15>")), ok}, {PrintRecord(kLast, Scs("B<15>")), ok}},
       {Lines("A\nB\n")}},
      {"header length past the end, then the next document",
       {{PrintRecord(kSingle, Scs("LOST"), test::kOpPrint, 0xFF), bad},
        {PrintRecord(kSingle, Scs("NEXT<15>")), ok}},
       {Lines("NEXT\n")}},
      {"clear drops the collected data",
       {{PrintRecord(kFirst, Scs("DROPPED<15>")), ok},
        {PrintRecord(kMiddle, Scs("ALSO<15>"), kOpClear), ok},
        {PrintRecord(kLast, Scs("KEPT<15>")), ok}},
       {Lines("KEPT\n")}},
      {"short records",
       {{Hex("00 03 12"), none},
        {Hex("00 06 12 A0 01 00"), bad},
        {Hex("00 09 12 A0 01 00 04 18 00"), bad},
        {PrintRecord(kSingle, Scs("AFTER<15>")), ok}},
       {Lines("AFTER\n")}},
      {"a record that is neither print nor start-up",
       {{Hex("00 0A 12 A0 00 00 04 18 00 01 C1"), none}, {PrintRecord(kSingle, Scs("P<15>")), ok}},
       {Lines("P\n")}},
      {"an empty document leaves nothing",
       {{PrintRecord(kSingle, {}), ok}, {PrintRecord(kSingle, Scs("<15>")), ok}},
       {Lines("\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zebtest::LogCapture log(1);
    Session t;
    t.Negotiate();
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(t.Record(c.steps[i].record), c.steps[i].replies) << "record " << i;
    EXPECT_EQ(t.documents, c.documents);
    EXPECT_FALSE(t.s.PrintStream()->DocumentOpen());
  }
}

// Malformed records: each is logged, and the next valid record is answered
// and printed.
TEST(Tn3812Session, HostileRecords) {
  std::vector<uint8_t> startup12 = StartupResponse("I902");
  startup12.resize(12);
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    std::vector<std::string> replies;
    const char* logLine;
  };
  const Case cases[] = {
      {"5250 record of 3 bytes", Hex("00 03 12"), {}, "5250 record of 3 bytes dropped"},
      {"header length 0xFF",
       PrintRecord(test::kSingle, Scs("LOST<15>"), test::kOpPrint, 0xFF),
       {kErrorReply},
       "with header length 255: error reply"},
      {"start-up record of 12 bytes", startup12, {}, "Start-up record too short (12 bytes)"},
      {"record of 9 bytes",
       Hex("00 09 12 A0 01 00 04 18 00"),
       {kErrorReply},
       "5250 record of 9 bytes too short: error reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zebtest::LogCapture log(1);
    Session t;
    t.Negotiate();
    EXPECT_EQ(t.Record(c.record), c.replies);
    EXPECT_NE(log.Text(".SYS").find(c.logLine), std::string::npos) << log.Text(".SYS");
    EXPECT_EQ(t.Record(PrintRecord(test::kSingle, Scs("NEXT<15>"))),
              std::vector<std::string>{kReply});
    EXPECT_EQ(t.documents, std::vector<std::string>{Lines("NEXT\n")});
  }
}

// The record type is echoed; a 255 in it stays one data byte on the wire.
TEST(Tn3812Session, ReplyEchoesTheRecordType) {
  Session t;
  t.Negotiate();
  std::vector<uint8_t> r = PrintRecord(test::kSingle, Scs("X<15>"));
  r[2] = 0xFF;
  r[3] = 0x01;
  EXPECT_EQ(t.Record(r), std::vector<std::string>{"00 0A FF FF 01 01 02 04 00 00 01 FF EF"});
  const auto reply = TZeb3812PrintStream::Reply(r, true);
  EXPECT_EQ(ToHex({reply.begin(), reply.end()}), "00 0A FF 01 01 02 04 81 81 01 FF EF");
}

TEST(Tn3812Session, StartupResponse) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    const char* logLine;
    const char* errorText;
  };
  std::vector<uint8_t> twelve = StartupResponse("I902");
  twelve.resize(12);
  std::vector<uint8_t> byFlags = StartupResponse("I902");
  byFlags[4] = 0x00;  // only byte 7 says it
  const Case cases[] = {
      {"success", StartupResponse("I902"),
       "Start-Up. Success response code: (I902) Session successfully started", ""},
      {"known by its flags byte", byFlags,
       "Start-Up. Success response code: (I902) Session successfully started", ""},
      {"error", StartupResponse("8902"),
       "Start-Up. Error response code: (8902) Device not available.", "Device not available."},
      {"unknown code", StartupResponse("9999"), "Unknown response code in Start-Up: (9999).", ""},
      {"too short", twelve, "Start-up record too short", ""},
      {"flags word only", Hex("00 06 12 A0 90 00"), "Start-up record too short", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zebtest::LogCapture log(1);
    Session t;
    t.Negotiate();
    EXPECT_TRUE(t.Record(c.record).empty()) << "a start-up response gets no reply";
    EXPECT_NE(log.Text(".SYS").find(c.logLine), std::string::npos) << log.Text(".SYS");
    EXPECT_EQ(t.s.ErrorText(), c.errorText);
    // The session goes on.
    EXPECT_EQ(t.Record(PrintRecord(test::kSingle, Scs("P<15>"))), std::vector<std::string>{kReply});
    EXPECT_EQ(t.documents, std::vector<std::string>{Lines("P\n")});
  }
}

// Printing directly: the whole document once, at its end, under the
// session's job title.
TEST(Tn3812Session, DirectPrintingTakesTheWholeDocument) {
  struct TSink : IZebPrintSink {
    std::vector<std::string>* calls;
    explicit TSink(std::vector<std::string>* c) : calls(c) {}
    void BeginDoc(std::string_view title) override {
      calls->push_back("begin " + std::string(title));
    }
    void Write(std::string_view text, std::string_view charset) override {
      calls->push_back("write " + std::string(charset) + " " + std::string(text));
    }
    void EndDoc() override { calls->push_back("end"); }
  };
  std::vector<std::string> calls;
  Session t;
  t.s.PrintStream()->SendToPrinter = true;
  t.s.PrintStream()->PrinterFactory = [&] { return std::make_unique<TSink>(&calls); };
  t.Negotiate();
  t.Record(PrintRecord(test::kFirst, Scs("FIRST ")));
  t.Record(PrintRecord(test::kLast, Scs("HALF<15>")));
  EXPECT_EQ(calls,
            (std::vector<std::string>{"begin Halvern 3812",
                                      "write windows-1252 " + Lines("FIRST HALF\n"), "end"}));
}

// The connection ends in the middle of a document: the telnet layer empties
// the stream and reports the disconnect; what arrived is delivered.
TEST(Tn3812Session, DisconnectDeliversThePartialDocument) {
  Session t;
  t.Negotiate();
  t.Record(PrintRecord(test::kFirst, Scs("PART 1<15>")));
  t.Record(PrintRecord(test::kMiddle, Scs("PART 2")));
  t.s.PrintStream()->ClearScreen();
  t.s.FireEvent(ceSessionDisconnected);
  EXPECT_EQ(t.documents, std::vector<std::string>{Lines("PART 1\nPART 2\n")});
  EXPECT_FALSE(t.s.PrintStream()->DocumentOpen());
  // Without an open document, nothing.
  t.s.FireEvent(ceSessionDisconnected);
  EXPECT_EQ(t.documents.size(), 1u);
}

}  // namespace
}  // namespace zeb
