#include "engine/uZeb3270E.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

#include "engine/LockEvents.h"
#include "engine/TraceRecords.h"
#include "platform/uZebText.h"

namespace zeb {
namespace {

using test::Hex;
using test::HexLower;
using test::RecordLockEvents;

// A session without a socket: what it writes is collected, host bytes are
// fed straight to its parser.
struct Session {
  Session() {
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.push_back(HexLower(std::span(d, n))); };
    Hook();
  }
  // The stream's answers go out as records, as while connected.
  void Hook() {
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
  }
  std::vector<std::string> Feed(const std::string& hex) {
    sent.clear();
    const auto bytes = Hex(hex);
    s.ReceiveBlock(bytes.data(), bytes.size());
    return sent;
  }
  TZeb3270E s;
  std::vector<std::string> sent;
};

using Replies = std::vector<std::string>;

TEST(Telnet3270, OptionNegotiation) {
  struct Case {
    const char* name;
    bool extended;
    std::vector<std::pair<std::string, Replies>> steps;  // host bytes, replies
  } cases[] = {
      {"unknown DO and WILL are refused", true, {{"fffd63", {"fffc63"}}, {"fffb63", {"fffe63"}}}},
      {"a repeated request gets no second answer",
       true,
       {{"fffb00", {"fffd00"}}, {"fffb00", {}}, {"fffd00", {"fffb00"}}, {"fffd00", {}}}},
      {"switching off is acknowledged once",
       true,
       {{"fffd19", {"fffb19"}}, {"fffe19", {"fffc19"}}, {"fffe19", {}}, {"fffc19", {}}}},
      {"TN3270E accepted", true, {{"fffd28", {"fffb28"}}}},
      {"TN3270E refused when not extended", false, {{"fffd28", {"fffc28"}}}},
      {"host's WONT TN3270E is answered and basic TN3270 goes on",
       true,
       {{"fffd28", {"fffb28"}}, {"fffc28", {"fffc28"}}, {"fffd28", {"fffb28"}}}},
      {"timing mark is answered every time",
       true,
       {{"fffd06", {"fffb06"}}, {"fffd06", {"fffb06"}}}},
      {"terminal type",
       true,
       {{"fffd18", {"fffb18"}},
        {"fffa1801fff0", {"fffa1800" + HexLower("IBM-3278-2-E") + "fff0"}}}},
  };
  for (const Case& c : cases) {
    Session t;
    t.s.Extended = c.extended;
    for (const auto& [in, out] : c.steps) EXPECT_EQ(t.Feed(in), out) << c.name << ": " << in;
  }
}

TEST(Telnet3270, SecondTerminalTypeOrGatewayRequestClosesWithAnError) {
  for (const char* request : {"fffa1801fff0", "fffa8001fff0"}) {
    Session t;
    t.Feed(request);
    EXPECT_EQ(t.s.ErrorText(), "");
    t.Feed(request);
    EXPECT_EQ(t.s.ErrorText(), "Invalid Terminal Type or LU Name") << request;
  }
}

TEST(Telnet3270, GatewayTarget) {
  struct Case {
    const char* connection;
    const char* target;
  } cases[] = {{"h1", "h1"},
               {"h1;PORT=992", "h1 992"},
               {"h1;PORT=992;SSL=1", "h1 992"},
               {"h1;TBL=x", "h1"},
               {"h1;TBL=x;PORT=992;SSL=1", "h1 992"}};
  for (const Case& c : cases) {
    Session t;
    t.s.SetConnectionString(c.connection);
    EXPECT_EQ(t.Feed("fffa8001fff0"), Replies{"fffa8000" + HexLower(c.target) + "fff0"})
        << c.connection;
  }
  Session empty;
  empty.s.SetHost("h0");
  EXPECT_EQ(empty.Feed("fffa8001fff0"), Replies{"fffa8000" + HexLower("h0 23") + "fff0"});
}

TEST(Telnet3270, Tn3270eNegotiation) {
  const std::string type = HexLower("IBM-3278-2-E");
  struct Case {
    const char* name;
    const char* device;
    std::vector<std::pair<std::string, Replies>> steps;
    uint8_t agreed;
  } cases[] = {
      {"device type with LU, connect, functions",
       "LU1",
       {{"fffa280802fff0", {"fffa280207" + type + "01" + HexLower("LU1") + "fff0"}},
        {"fffa280204" + type + "01" + HexLower("LU9") + "fff0",
         {"fffa2803070002030"
          "4fff0"}},
        {"fffa28030402fff0", {}}},
       tnfn::kResponses},
      {"device type without connect still asks for functions",
       "",
       {{"fffa280204" + type + "fff0",
         {"fffa280307000203"
          "04fff0"}}},
       0},
      {"host's request with codes we support is agreed at once",
       "",
       {{"fffa28030700fff0", {"fffa28030400fff0"}}},
       tnfn::kBindImage},
      {"host's request with other codes gets a counter-request",
       "",
       {{"fffa2803070102fff0", {"fffa28030702fff0"}}},
       0},
      {"reject without reason asks again without a name",
       "LU1",
       {{"fffa28020604fff0", {"fffa280207" + type + "fff0"}}},
       0},
  };
  for (const Case& c : cases) {
    Session t;
    t.s.SetTerminalType(tt3278m2E);
    t.s.SetDeviceName(c.device);
    for (const auto& [in, out] : c.steps) EXPECT_EQ(t.Feed(in), out) << c.name << ": " << in;
    EXPECT_EQ(t.s.AgreedFunctions(), c.agreed) << c.name;
    EXPECT_TRUE(t.s.TN3270EMode()) << c.name;
  }
  Session reject;
  reject.Feed("fffa2802060503fff0");
  EXPECT_EQ(reject.s.ErrorText(), "Invalid device name");
}

// The model offered for a screen the host wrote past the buffer: the
// smallest of the buffer's width with the rows needed, else the smallest
// with cells enough, in the session's form (-E or not).
TEST(Telnet3270, FittingTerminalType) {
  struct Case {
    int address, columns;
    bool extended;
    std::optional<TZeb3270TerminalType> fits;
  } cases[] = {
      {42 * 80 + 59, 80, true, tt3278m4E},  // row 43 of a 24x80 buffer
      {42 * 80 + 59, 80, false, tt3278m4}, {24 * 80, 80, true, tt3278m3E},  // row 25
      {31 * 80 + 79, 80, true, tt3278m3E},                                  // row 32
      {32 * 80, 80, true, tt3278m4E},                                       // row 33
      {43 * 80, 80, true, tt3278m5E},      // row 44: no 80-column model, 27x132 holds the cell
      {27 * 132, 80, true, std::nullopt},  // past every model
      {25 * 132, 132, false, tt3278m5},    {-1, 80, true, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TZeb3270E::FittingTerminalType(c.address, c.columns, c.extended), c.fits)
        << c.address << " in " << c.columns << " columns";
}

TEST(Telnet3270, ConnectionString) {
  Session t;
  t.s.SetConnectionString("myhost");
  EXPECT_EQ(t.s.GetHost(), "myhost");
  EXPECT_EQ(t.s.Port, 23);
  EXPECT_EQ(t.s.TerminalType(), tt3278m2);
  EXPECT_TRUE(t.s.Extended);
  t.s.SetConnectionString("h;PORT=abc;ext=n;TRM=ibm-3278-5-e");
  EXPECT_EQ(t.s.Port, 23);
  EXPECT_FALSE(t.s.Extended);
  EXPECT_EQ(t.s.GetColumns(), 80);  // the default size until an Erase/Write Alternate
  EXPECT_EQ(t.s.GetStream()->AltColumns, 132);
  EXPECT_EQ(t.s.GetStream()->AltRows, 27);
  t.s.SetConnectionString("h;EXT=y;SSLPIN=AB:CD;SSLVERIFY=N;GWPWD=secret;DEV=LU1");
  EXPECT_TRUE(t.s.Extended);
  EXPECT_EQ(t.s.SslPin, "AB:CD");
  EXPECT_FALSE(t.s.SslVerify);
  EXPECT_EQ(t.s.GetDeviceName(), "LU1");
  EXPECT_THROW(t.s.SetConnectionString("h;TRM=IBM-9999"), std::invalid_argument);
  EXPECT_THROW(t.s.SetConnectionString(std::string("h;DEV=a\xff"
                                                   "b")),
               std::invalid_argument);
  EXPECT_THROW(t.s.SetConnectionString("h;DEV=a b"), std::invalid_argument);
}

// Basic TN3270 (no header): records straight into the stream.
void Screen(Session& t, const std::string& record) {
  t.Feed("fffd00fffb00");
  std::string hex = record + "ffef";
  std::erase(hex, ' ');
  t.Feed(hex);
}

TEST(Telnet3270, FieldListsFromTheScreen) {
  {
    Session t;
    Screen(t, "f5c3");  // unformatted: one unprotected field per row
    EXPECT_EQ(t.s.Fields().GetCount(), 24);
    EXPECT_EQ(t.s.EditFields().GetCount(), 24);
    EXPECT_EQ(t.s.EditFields()[1].Row(), 2);
    EXPECT_EQ(t.s.EditFields()[1].Len(), 80);
    EXPECT_TRUE(t.s.BlankScreen());
  }
  {
    Session t;
    // protected attribute at the end of row 1, its text over rows 2 and 3
    Screen(t, "f5c3 11c14f 1d60 3cc3f0e7 1d40");
    ASSERT_GE(t.s.Fields().GetCount(), 3);
    const TZebField& second = t.s.Fields()[1];
    const TZebField& third = t.s.Fields()[2];
    EXPECT_EQ(second.Row(), 2);
    EXPECT_EQ(second.Col(), 1);
    EXPECT_FALSE(second.Editable());
    EXPECT_EQ(third.Row(), 3);
    EXPECT_EQ(third.Col(), 1);
    EXPECT_EQ(third.Attr(), second.Attr());
    EXPECT_FALSE(t.s.BlankScreen());
  }
  {
    Session t;
    Screen(t, "f5c3 11c150 1d60 1d40");  // two adjacent attributes
    bool zeroLength = false;
    for (TZebField* f : t.s.Fields())
      if (f->Len() == 0) zeroLength = true;
    EXPECT_TRUE(zeroLength);
    for (TZebField* f : t.s.EditFields()) EXPECT_GT(f->Len(), 0);
  }
}

TEST(Telnet3270, TypingAndAids) {
  // one protected label and one input field at row 2 column 10
  const std::string screen = "f5c3 11c150 1d60 c1 11c1d8 1d40 13";
  struct Case {
    const char* keys;
    std::vector<std::string> sent;
  } cases[] = {
      {"abc@T", {}},
      {"abc@E", {"7dc15c11c1d9818283ffef"}},
      {"@1xyz", {"f1c1d9ffef"}},
      {"@x", {"6cffef"}},
  };
  for (const Case& c : cases) {
    Session t;
    Screen(t, std::string(screen));
    t.Hook();
    t.sent.clear();
    t.s.PublishStatus();
    t.s.SendKeys(c.keys);
    EXPECT_EQ(t.sent, c.sent) << c.keys;
  }
  Session none;
  Screen(none, "f5c3 11c150 1d60 c1");  // nothing editable
  none.s.EditFields().Cursor = 5;
  EXPECT_THROW(none.s.SendKeys("a"), std::runtime_error);
  EXPECT_NO_THROW(none.s.SendKeys("@T@B@F@<"));
  EXPECT_THROW(none.s.SendAidKey("PF25"), std::invalid_argument);
}

// Keyed data sit in the screen buffer with the field's MDT on: a host
// Write that leaves the field alone keeps them, a read and the next AID
// find them; a Write whose WCC resets the MDTs leaves the text unsent.
TEST(Telnet3270, KeyedDataSurviveAPartialHostWrite) {
  const std::string screen = "f5c3 11c150 1d60 c1 11c1d8 1d40 13";
  struct Case {
    const char* write;  // the host's second record
    std::string field;  // the input field's text after it
    bool sent;          // Enter sends the field
  } cases[] = {
      {"f1c2 11c540 c8c9", "abc", true},               // row 5 only, keyboard restore
      {"f1c3 11c540 c8c9", "abc", false},              // the same, MDTs reset
      {"f5c3 11c150 1d60 c1 11c1d8 1d40", "", false},  // Erase/Write
  };
  for (const Case& c : cases) {
    Session t;
    Screen(t, std::string(screen));
    t.Hook();
    t.s.PublishStatus();
    t.s.SendKeys("abc");
    Screen(t, c.write);
    t.Hook();
    t.s.PublishStatus();
    // The input field's piece on row 2 (the field wraps round to row 1).
    const TZebField* input = nullptr;
    for (const TZebField* f : t.s.EditFields())
      if (f->Row() == 2) input = f;
    ASSERT_TRUE(input) << c.write;
    EXPECT_EQ(input->Data().substr(0, 3), c.field.empty() ? std::string() : c.field) << c.write;
    EXPECT_EQ(t.s.GetRowText(2).substr(9, 3), c.field.empty() ? "   " : c.field) << c.write;
    t.sent.clear();
    t.s.SendAidKey("ENTER");
    ASSERT_EQ(t.sent.size(), 1u) << c.write;
    EXPECT_EQ(t.sent[0].find("11c1d9818283") != std::string::npos, c.sent) << t.sent[0];
  }
}

// The key language a 5250 session speaks too: a tab from outside every
// input field goes to the next one, text between "@A" and its mnemonic is typed,
// and a key a 3270 does not have (Help, Print, the page keys) is skipped.
TEST(Telnet3270, KeyLanguageSharedWith5250) {
  const std::string screen = "f5c3 11c150 1d60 c1 11c1d8 1d40 13";
  const std::string enterAbc = "7dc15c11c1d9818283ffef";
  struct Case {
    const char* keys;
    int cursor;  // 0: where the host put it
    std::vector<std::string> sent;
  } cases[] = {
      // from the protected label: the input field after it, the one before and back
      {"@Tabc@E", 85, {enterAbc}}, {"@B@Tabc@E", 85, {enterAbc}}, {"@H@P@u@vabc@E", 0, {enterAbc}},
      {"@Aab@Q", 0, {"fff4"}},     {"@A@H", 0, {"016c6102ffef"}},
  };
  for (const Case& c : cases) {
    Session t;
    Screen(t, std::string(screen));
    t.Hook();
    t.s.PublishStatus();
    if (c.cursor) t.s.EditFields().Cursor = static_cast<int16_t>(c.cursor);
    t.sent.clear();
    t.s.SendKeys(c.keys);
    EXPECT_EQ(t.sent, c.sent) << c.keys;
  }
  // Names: one vocabulary, the keys of a 3270.
  Session t;
  Screen(t, std::string(screen));
  t.Hook();
  t.s.PublishStatus();
  t.sent.clear();
  for (const char* bad : {"PF001", "PA4", "PGUP", "HELP", "PRINT", "RECBACKSPACE", "TestReq"})
    EXPECT_THROW(t.s.SendAidKey(bad), std::invalid_argument) << bad;
  EXPECT_TRUE(t.sent.empty());
  EXPECT_TRUE(t.s.SendAidKey("System Request"));  // basic TN3270: a test request read
  EXPECT_EQ(t.sent, std::vector<std::string>{"016c6102ffef"});
}

TEST(Telnet3270, RecordsSplitAcrossBlocksAndBadRecordsDoNotStick) {
  Session t;
  t.Feed("fffd00fffb00");
  t.Feed("f5c311c150c1");
  t.Feed("c2ffeff3000502ff02ffef");  // second record raises "unsupported WFS ID"
  t.Feed("f1c311c1d2c3ffef");
  EXPECT_EQ(t.s.GetRowText(2).substr(0, 3), "ABC");
  EXPECT_THROW(t.s.GetRowText(0), std::out_of_range);
}

TEST(Telnet3270, DataMarkUnlocksTheKeyboard) {
  Session t;
  int unlocked = 0;
  t.s.AddNotification(
      nullptr, ceSystemUnLocked,
      TNotifyMethod{&unlocked, [](void* o, TZebComApi&) { ++*static_cast<int*>(o); }}, false, 0);
  t.Feed("fff2");
  EXPECT_EQ(unlocked, 1);
}

// A session as the transport drives it from the connect on: the stream
// hooked (its status changes become lock events), the connect's lock taken,
// basic TN3270 negotiated. Quiet() stands for the quiet time after which the
// transport publishes the stream's status.
struct Online {
  struct Session : TZeb3270E {
    using TZebTelnet::HookStream;
  };
  explicit Online(TZeb3270TerminalType type = tt3278m4E) {
    s.SetTerminalType(type);
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.push_back(HexLower(std::span(d, n))); };
    s.HookStream();
    RecordLockEvents(s, events);
    s.FireEvent(ceSessionConnected);
    Feed(Hex("fffd00fffb00fffd19fffb19"));
    sent.clear();
  }
  void Feed(const std::vector<uint8_t>& bytes) { s.ReceiveBlock(bytes.data(), bytes.size()); }
  // One host record: 0xFF doubled, IAC EOR after it.
  void Record(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> wire;
    for (uint8_t b : record) {
      wire.push_back(b);
      if (b == 0xFF) wire.push_back(0xFF);
    }
    wire.push_back(0xFF);
    wire.push_back(0xEF);
    Feed(wire);
  }
  void Record(std::string hex) {
    std::erase(hex, ' ');
    Record(Hex(hex));
  }
  void Quiet() { s.PublishStatus(); }
  Session s;
  std::vector<std::string> sent;
  std::string events;  // L and U for each lock and unlock event
};

// The host records of the z/VM logon in the peer's trace: a Write (WCC 0xC0)
// with a query in structured fields, then the logo screen, an Erase/Write
// Alternate with WCC 0x85 (alarm, reset MDT: no keyboard restore).
std::vector<testing::HostRecord> ZvmLogon() {
  auto records = testing::ReadHostRecords(std::string(ZEB_PEER_DATA_DIR) +
                                          "/x3270-traces/s3270_Test_sruvm-attn.trc");
  if (records.size() > 2) records.resize(2);
  return records;
}

// s3270 on the same bytes: the lock of the connect ends with the host's
// first write, whatever its WCC; the user's Enter then goes out with the
// cursor where the logo put it (39,17), exactly as s3270 sent it.
TEST(Telnet3270, FirstScreenUnlocksWhateverItsWcc) {
  const auto logon = ZvmLogon();
  ASSERT_EQ(logon.size(), 2u);
  ASSERT_EQ(logon[1].bytes[0], 0x0D);  // Erase/Write Alternate
  ASSERT_EQ(logon[1].bytes[1], 0x85);
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> records;
  } cases[] = {
      {"the logo alone", {logon[1].bytes}},
      {"the trace's records", {logon[0].bytes, logon[1].bytes}},
  };
  for (const Case& c : cases) {
    Online t;
    EXPECT_TRUE(t.s.IsSystemLocked()) << c.name;
    for (const auto& r : c.records) t.Record(r);
    EXPECT_TRUE(t.s.IsSystemLocked()) << c.name << ": the host may write on";
    t.Quiet();
    EXPECT_FALSE(t.s.IsSystemLocked()) << c.name;
    EXPECT_EQ(t.events, "U") << c.name;
    EXPECT_EQ(t.s.GetRowText(1).substr(1, 17), "z/VM 3.1.0 Online") << c.name;
    t.sent.clear();
    EXPECT_TRUE(t.s.SendAidKey("ENTER")) << c.name;
    EXPECT_EQ(t.sent, std::vector<std::string>{"7d6ff0ffef"}) << c.name;
    EXPECT_TRUE(t.s.IsSystemLocked()) << c.name;
  }
}

// After an AID the keyboard waits for the host's keyboard restore: a write
// without one keeps the lock, and Reset does not end it (X-SYSTEM).
TEST(Telnet3270, AidLockWaitsForTheHostsRestore) {
  Online t(tt3278m2E);
  t.Record("f5c3 11c150 1d40 13");
  t.Quiet();
  ASSERT_TRUE(t.s.SendAidKey("ENTER"));
  t.Record("f100 11c1d4 c1");  // Write, no restore
  t.Quiet();
  EXPECT_TRUE(t.s.IsSystemLocked());
  t.sent.clear();
  EXPECT_FALSE(t.s.SendAidKey("RESET"));
  EXPECT_TRUE(t.s.IsSystemLocked());
  EXPECT_EQ(t.s.AidName(), "RESET");
  EXPECT_TRUE(t.sent.empty());
  EXPECT_EQ(t.events, "UL");
  t.Record("f1c2");  // restore
  t.Quiet();
  EXPECT_FALSE(t.s.IsSystemLocked());
  EXPECT_EQ(t.events, "ULU");
}

// SendAidKey answers whether the key went to the host.
TEST(Telnet3270, SendAidKeySaysWhetherTheKeyWent) {
  struct Case {
    const char* state;
    const char* key;
    bool sent;
    std::vector<std::string> bytes;
  } cases[] = {
      {"free", "ENTER", true, {"7dc1d1ffef"}},
      {"free", "pf3", true, {"f3c1d1ffef"}},
      {"free", "ATTN", true, {"fff4"}},
      {"free", "SYSREQ", true, {"016c6102ffef"}},  // basic TN3270: a test request read
      {"free", "RESET", false, {}},
      {"locked", "ENTER", false, {}},
      {"locked", "CLEAR", false, {}},
      {"locked", "ATTN", false, {}},
      {"locked", "RESET", false, {}},
      {"not connected", "ENTER", false, {}},
      {"not connected", "ATTN", false, {}},
      {"not connected", "RESET", false, {}},
  };
  for (const Case& c : cases) {
    const std::string state = c.state;
    Online t(tt3278m2E);
    t.Record("f5c3 11c150 1d40 13");
    t.Quiet();
    if (state == "locked") t.s.SendAidKey("ENTER");
    if (state == "not connected") t.s.RawSink = nullptr;
    t.sent.clear();
    EXPECT_EQ(t.s.SendAidKey(c.key), c.sent) << c.state << " " << c.key;
    EXPECT_EQ(t.sent, c.bytes) << c.state << " " << c.key;
  }
  Online t;
  EXPECT_FALSE(t.s.SendAidKey("ENTER")) << "before the first screen";
  EXPECT_THROW(t.s.SendAidKey("PF25"), std::invalid_argument);
  EXPECT_FALSE(t.s.SendSysReq("")) << "before the first screen";
}

// A silent host: after six quiet idle ticks the session fires ceKeepAlive
// and sends IAC NOP (the tick is 20 ms here instead of 10 s).
TEST(Telnet3270, KeepAliveAfterSixQuietTicks) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(listener, 1);

  TZebIoPool pool(2);
  TZebStrand strand(pool);
  std::atomic<int> ticks{0};
  std::unique_ptr<TZeb3270E> s;
  std::promise<void> started;
  strand.Post([&] {
    s = std::make_unique<TZeb3270E>(strand);
    s->SetConnectionString("127.0.0.1;PORT=" + std::to_string(ntohs(addr.sin_port)));
    s->IdleTickMs = 20;
    s->AddNotification(
        nullptr, ceKeepAlive,
        TNotifyMethod{&ticks, [](void* o, TZebComApi&) { ++*static_cast<std::atomic<int>*>(o); }},
        false, 0);
    s->Connect();
    started.set_value();
  });
  started.get_future().get();
  const int conn = accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  std::string got;
  pollfd pfd{conn, POLLIN, 0};
  while (got.find("\xff\xf1") == std::string::npos && poll(&pfd, 1, 3000) > 0) {
    char buf[64];
    const ssize_t n = read(conn, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(got.find("\xff\xf1"), std::string::npos);
  EXPECT_GE(ticks.load(), 1);
  std::promise<void> done;
  strand.Post([&] {
    s.reset();
    done.set_value();
  });
  done.get_future().get();
  close(conn);
  close(listener);
  pool.Shutdown();
}

TEST(Telnet3270, PortsOutsideTheRangeFailAtOnce) {
  TZebIoPool pool(2);
  TZebStrand strand(pool);
  for (const char* connection : {"127.0.0.1;PORT=0", "127.0.0.1;PORT=70000"}) {
    std::promise<std::string> error;
    strand.Post([&] {
      TZeb3270E s(strand);
      s.SetConnectionString(connection);
      s.Connect();
      error.set_value(s.ErrorText() + (s.IsConnected() ? " connected" : ""));
    });
    EXPECT_EQ(error.get_future().get(), "Can't establish the connection.") << connection;
  }
  pool.Shutdown();
}

}  // namespace
}  // namespace zeb
