#include "engine/uZeb5250.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LockEvents.h"
#include "LogCapture.h"
#include "Tn5250Fixtures.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebPasswordSubst.h"

namespace zeb {
namespace {

using test::Concat;
using test::Hex;
using test::Record5250;
using test::RecordLockEvents;
using test::ToHex;

// A session without a socket: what it writes is collected, host bytes go
// straight to its telnet parser.
struct Session {
  Session() {
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); };
    Hook();
  }
  void Hook() {
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) { s.SendRecord(d, n); };
  }
  std::vector<std::string> Feed(const std::vector<uint8_t>& bytes) {
    sent.clear();
    s.ReceiveBlock(bytes.data(), bytes.size());
    std::vector<std::string> out;
    for (const auto& b : sent) out.push_back(ToHex(b));
    return out;
  }
  // Binary mode on, then the record with IAC EOR.
  void Screen(const std::vector<uint8_t>& record) {
    Feed(Hex("FF FD 00 FF FB 00"));
    std::vector<uint8_t> wire;
    for (uint8_t b : record) {
      wire.push_back(b);
      if (b == 0xFF) wire.push_back(0xFF);
    }
    Feed(Concat(wire, Hex("FF EF")));
  }
  std::string Last() const { return sent.empty() ? "" : ToHex(sent.back()); }
  TZeb5250 s;
  std::vector<std::vector<uint8_t>> sent;
};

std::vector<uint8_t> Ascii(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(Tn5250Session, TerminalTypes) {
  struct Case {
    const char* name;
    int rows, cols;
  };
  const Case cases[] = {{"IBM-5211-2", 24, 80},  {"IBM-3179-2", 24, 80},   {"ibm-3477-fc", 27, 132},
                        {"IBM-3180-2", 27, 132}, {"IBM-3477-FG", 27, 132}, {"IBM-3196-A1", 24, 80},
                        {"IBM-5292-2", 24, 80},  {"IBM-5291-1", 24, 80},   {"IBM-5251-11", 24, 80}};
  for (const Case& c : cases) {
    TZeb5250 s;
    s.SetTerminalTypeName(c.name);
    EXPECT_EQ(s.GetRows(), 24) << c.name << ": the screen starts at the normal size";
    EXPECT_EQ(s.GetStream()->AltRows, c.rows) << c.name;
    EXPECT_EQ(s.GetStream()->AltColumns, c.cols) << c.name;
  }
  TZeb5250 s;
  EXPECT_THROW(s.SetTerminalTypeName("IBM-3278-2"), std::invalid_argument);
  EXPECT_EQ(s.TerminalType(), tt3179m2);
  EXPECT_EQ(s.Kind(), "TN5250");
}

TEST(Tn5250Session, ConnectionString) {
  TZeb5250 s;
  s.SetConnectionString(
      "as400;usr=qsecofr ;PWD=Secret;DEV=zeb01;TRM=IBM-3180-2;PORT=992;SSL=1;GWIP=gw;GWPORT=2323;"
      "GWUSR=x;GWPWD=y");
  EXPECT_EQ(s.GetHost(), "as400");
  EXPECT_EQ(s.UserId(), "qsecofr");
  EXPECT_TRUE(s.HasPassword());
  EXPECT_EQ(s.DeviceName(), "ZEB01");
  EXPECT_EQ(s.TerminalType(), tt3180m2);
  EXPECT_EQ(s.Port, 992);
  EXPECT_TRUE(s.SSL);
  EXPECT_EQ(s.GatewayIP, "gw");
  EXPECT_EQ(s.GatewayPort, "2323");
  // A new string starts from the defaults.
  s.SetConnectionString("other");
  EXPECT_EQ((std::vector<std::string>{s.UserId(), s.DeviceName()}),
            (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(s.HasPassword());
  EXPECT_EQ(s.TerminalType(), tt3179m2);
  EXPECT_EQ(s.Port, 23);
  EXPECT_FALSE(s.SSL);

  struct Bad {
    const char* text;
    const char* error;
  };
  const Bad bad[] = {{"h;DEV=ZEB 01", "Invalid device name"},
                     {"h;DEV=ZEB0123456789", "Invalid device name"},
                     {"h;DEV=ZE\xff", "Invalid device name"},
                     {"h;TRM=IBM-3278-2", "Invalid terminal type."}};
  for (const Bad& b : bad) {
    try {
      s.SetConnectionString(b.text);
      ADD_FAILURE() << b.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), b.error) << b.text;
    }
  }
  s.SetDeviceName(" prt#$@_9 ");
  EXPECT_EQ(s.DeviceName(), "PRT#$@_9");
}

TEST(Tn5250Session, NewEnviron) {
  // IBM i's request: SEND USERVAR "IBMRSEED" VALUE <8 bytes> VAR USERVAR,
  // the seed escaped (ESC before 00-03, IAC doubled).
  const std::vector<uint8_t> request =
      Concat(Concat(Hex("FF FA 27 01 03"), Ascii("IBMRSEED")),
             Hex("01 FF FF 02 02 02 03 04 05 06 07 08 00 03 FF F0"));
  struct Case {
    const char* name;
    const char* connection;
    std::string answer;
  };
  const std::string user = ToHex(Ascii("USER")), devname = ToHex(Ascii("DEVNAME"));
  const Case cases[] = {
      {"user and device", "h;USR=QSECOFR;DEV=ZEB01",
       "FF FA 27 00 00 " + user + " 01 " + ToHex(Ascii("QSECOFR")) + " 03 " + devname + " 01 " +
           ToHex(Ascii("ZEB01")) + " FF F0"},
      {"neither", "h;PWD=secret", "FF FA 27 00 FF F0"},
      {"a user with control bytes and 255", "h;USR=A\x02\x01\xff",
       "FF FA 27 00 00 " + user + " 01 41 02 02 02 01 FF FF FF F0"},
  };
  for (const Case& c : cases) {
    Session t;
    t.s.SetConnectionString(c.connection);
    const std::vector<std::string> replies = t.Feed(request);
    ASSERT_EQ(replies.size(), 1u) << c.name;
    EXPECT_EQ(replies[0], c.answer) << c.name;
    EXPECT_EQ(replies[0].find(ToHex(Ascii("PASSWORD"))), std::string::npos);
    EXPECT_EQ(t.s.RandomSeed(), "FF02030405060708    ") << c.name;
  }
  // Only eight seed bytes count; other requests are answered all the same.
  Session t;
  t.Feed(Concat(Concat(Hex("FF FA 27 01 03"), Ascii("IBMRSEED")), Hex("01 01 02 03 FF F0")));
  EXPECT_EQ(t.s.RandomSeed(), "");
  EXPECT_EQ(t.Last(), "FF FA 27 00 FF F0");
  t.Feed(Hex("FF FA 27 02 00 FF F0"));  // INFO: not answered
  EXPECT_TRUE(t.sent.empty());
  // TERMINAL-TYPE goes to the transport.
  EXPECT_EQ(t.Feed(Hex("FF FD 18")), std::vector<std::string>{"FF FB 18"});
  EXPECT_EQ(t.Feed(Hex("FF FA 18 01 FF F0")),
            std::vector<std::string>{"FF FA 18 00 " + ToHex(Ascii("IBM-3179-2")) + " FF F0"});
}

// The IS answer's items, escapes undone: type, name, value.
struct EnvItem {
  uint8_t type;
  std::string name;
  std::vector<uint8_t> value;
};
std::vector<EnvItem> EnvironItems(const std::vector<uint8_t>& sb) {
  std::vector<EnvItem> items;
  // IAC SB 27 00 ... IAC SE, IAC doubled inside.
  std::vector<uint8_t> body;
  for (size_t i = 4; i + 2 < sb.size(); ++i) {
    body.push_back(sb[i]);
    if (sb[i] == 0xFF) ++i;
  }
  bool inValue = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const uint8_t b = body[i];
    if (b == 0 || b == 3) {
      items.push_back({b, "", {}});
      inValue = false;
    } else if (b == 1) {
      inValue = true;
    } else {
      const uint8_t c = (b == 2 && i + 1 < body.size()) ? body[++i] : b;
      if (items.empty()) continue;
      if (inValue) {
        items.back().value.push_back(c);
      } else {
        items.back().name += static_cast<char>(c);
      }
    }
  }
  return items;
}

// With the host's IBMRSEED, a session with a user and a password answers
// its own seed and the password's substitute for both seeds, DES for up to
// 10 characters and SHA-1 beyond; the password itself never goes. Without
// a seed it goes as it is only on a TLS link and only when asked for.
TEST(Tn5250Session, AutomaticSignOn) {
  const std::vector<uint8_t> seed = Hex("7D 4C 23 19 F2 80 04 B2");
  const std::vector<uint8_t> seeded =
      Concat(Concat(Concat(Hex("FF FA 27 01 03"), Ascii("IBMRSEED")), Hex("01")),
             Concat(seed, Concat(Hex("00 03"), Hex("FF F0"))));
  const std::vector<uint8_t> unseeded =
      Concat(Concat(Hex("FF FA 27 01 03"), Ascii("IBMRSEED")), Hex("01 03 FF F0"));
  const std::vector<uint8_t> plainSend = Hex("FF FA 27 01 FF F0");
  struct Case {
    const char* name;
    const char* connection;
    const std::vector<uint8_t>* request;
    bool tls;
    size_t substituteSize;  // 0: no IBMSUBSPW
    bool clear;             // IBMSUBSPW is the password itself
  };
  const Case cases[] = {
      {"DES", "h;USR=user123;PWD=abcdefg", &seeded, false, 8, false},
      {"DES, 10 characters", "h;USR=QSECOFR;PWD=Secret7890", &seeded, false, 8, false},
      {"SHA-1, 11 characters", "h;USR=QSECOFR;PWD=Secret78901", &seeded, false, 20, false},
      {"SHA-1 on TLS too", "h;USR=QSECOFR;PWD=Secret78901", &seeded, true, 20, false},
      {"a DES password the host cannot take", "h;USR=QSECOFR;PWD=SECRET!", &seeded, false, 0,
       false},
      {"no seed, no TLS", "h;USR=QSECOFR;PWD=abcdefg", &unseeded, false, 0, false},
      {"no seed, TLS, asked", "h;USR=QSECOFR;PWD=abcdefg", &unseeded, true, 7, true},
      {"no seed, TLS, not asked", "h;USR=QSECOFR;PWD=abcdefg", &plainSend, true, 0, false},
      {"no user", "h;PWD=abcdefg", &seeded, true, 0, false},
  };
  struct Tn5250OverTls : TZeb5250 {
    bool tls = false;
    bool LinkIsTls() const override { return tls; }
  };
  for (const Case& c : cases) {
    Tn5250OverTls s;
    std::vector<std::vector<uint8_t>> sent;
    s.RawSink = [&](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); };
    s.SetConnectionString(c.connection);
    s.tls = c.tls;
    s.ReceiveBlock(c.request->data(), c.request->size());
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const std::vector<EnvItem> items = EnvironItems(sent[0]);
    const EnvItem* rseed = nullptr;
    const EnvItem* subspw = nullptr;
    for (const EnvItem& it : items) {
      EXPECT_NE(it.name, "PASSWORD") << c.name;
      if (it.type == 3 && it.name == "IBMRSEED") rseed = &it;
      if (it.type == 3 && it.name == "IBMSUBSPW") subspw = &it;
    }
    const std::string connection = c.connection;
    const std::string password = connection.substr(connection.find("PWD=") + 4);
    if (c.substituteSize == 0) {
      EXPECT_EQ(rseed, nullptr) << c.name;
      EXPECT_EQ(subspw, nullptr) << c.name;
    } else {
      ASSERT_NE(rseed, nullptr) << c.name;
      ASSERT_NE(subspw, nullptr) << c.name;
      EXPECT_EQ(subspw->value.size(), c.substituteSize) << c.name;
      if (c.clear) {
        EXPECT_TRUE(rseed->value.empty()) << c.name;
        EXPECT_EQ(std::string(subspw->value.begin(), subspw->value.end()), password) << c.name;
      } else {
        ASSERT_EQ(rseed->value.size(), 8u) << c.name;
        TSignOnSeed host{}, client{};
        std::copy(seed.begin(), seed.end(), host.begin());
        std::copy(rseed->value.begin(), rseed->value.end(), client.begin());
        const size_t u = connection.find("USR=") + 4;
        const std::string user = connection.substr(u, connection.find(";PWD") - u);
        EXPECT_EQ(ToHex(subspw->value), ToHex(PasswordSubstitute(user, password, host, client)))
            << c.name;
      }
    }
    if (!c.clear) {
      EXPECT_FALSE(test::Contains(sent[0], Ascii(password))) << c.name;
    }
  }
}

TEST(Tn5250Session, KeysAndAids) {
  struct Case {
    const char* name;
    const char* keys;    // through SendKeys, or
    const char* aidKey;  // through SendAidKey
    std::string reply;
    const char* aidName;
  };
  const std::string head = "00 0D 12 A0 00 00 04 00 00 03 06 35 ";
  const Case cases[] = {
      {"typing and ENTER", "QSECOFR@E", nullptr,
       "00 17 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 D8 E2 C5 C3 D6 C6 D9 FF EF", "ENTER"},
      {"a single character", "Q@E", nullptr,
       "00 11 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 D8 FF EF", "ENTER"},
      {"text after the AID is not typed", "@Eabc", nullptr, head + "F1 FF EF", "ENTER"},
      {"PA2", nullptr, "pa2", head + "6E FF EF", "PA2"},
      {"PF1", nullptr, "PF1", head + "31 FF EF", "PF01"},
      {"PF01", nullptr, "PF01", head + "31 FF EF", "PF01"},
      {"PF24 mnemonic", "@o", nullptr, head + "BC FF EF", "PF24"},
      {"PA1 mnemonic", "@x", nullptr, head + "6C FF EF", "PA1"},
      {"PAGE-UP", nullptr, "PAGE-UP", head + "F4 FF EF", "PGUP"},
      {"page down mnemonic", "@v", nullptr, head + "F5 FF EF", "PGDOWN"},
      {"help mnemonic", "@H", nullptr, head + "F3 FF EF", "HELP"},
      {"print", nullptr, "PRINT", head + "F6 FF EF", "PRINT"},
      {"record backspace", nullptr, "RECBACKSPACE", head + "F8 FF EF", "RECBACKSPACE"},
      {"SYSREQ", nullptr, "SysReq", "00 0A 12 A0 00 00 04 04 00 00 FF EF", "SYSREQ"},
      {"alternate H is SYSREQ", "@A@H", nullptr, "00 0A 12 A0 00 00 04 04 00 00 FF EF", "SYSREQ"},
      {"alternate Q is ATTN", "@A@Q", nullptr, "00 0A 12 A0 00 00 04 40 00 00 FF EF", "ATTN"},
      {"RESET sends nothing", nullptr, "RESET", "", "RESET"},
  };
  for (const Case& c : cases) {
    Session t;
    t.Screen(test::SignOnRecord());
    t.sent.clear();
    if (c.keys)
      t.s.SendKeys(c.keys);
    else
      EXPECT_EQ(t.s.SendAidKey(c.aidKey), !c.reply.empty()) << c.name;  // true when sent
    EXPECT_EQ(t.Last(), c.reply) << c.name;
    EXPECT_EQ(t.s.AidName(), c.aidName) << c.name;
  }
  Session t;
  t.Screen(test::SignOnRecord());
  for (const char* bad : {"PF25", "PF0", "PA4", "F1", "PF001", ""})
    EXPECT_THROW(t.s.SendAidKey(bad), std::invalid_argument) << bad;
  EXPECT_THROW(t.s.SendAid(40), std::invalid_argument);
  // Tab moves to the next field, wrapping; typing goes there.
  t.s.SendKeys("@TSECRET@T");
  EXPECT_EQ(t.s.EditFields().Cursor, 5 * 80 + 53);
  EXPECT_EQ(t.s.EditFields()[1].Data(), "SECRET");
  t.s.SendKeys("@B@F");
  EXPECT_EQ(t.s.EditFields()[1].Data(), "");
  // An AID with the cursor off the screen is refused.
  t.s.EditFields().Cursor = 24 * 80 + 1;
  t.sent.clear();
  t.s.SendAid(1);
  EXPECT_TRUE(t.sent.empty());
}

// The key names a 3270 session takes too, and those no display session has.
TEST(Tn5250Session, KeyNamesSharedWith3270) {
  const std::string head = "00 0D 12 A0 00 00 04 00 00 03 06 35 ";
  struct Case {
    const char* aidKey;
    std::string reply;
    const char* aidName;
  } cases[] = {
      {"pa01", head + "6C FF EF", "PA1"},
      {"System Request", "00 0A 12 A0 00 00 04 04 00 00 FF EF", "SYSREQ"},
  };
  for (const Case& c : cases) {
    Session t;
    t.Screen(test::SignOnRecord());
    t.sent.clear();
    EXPECT_TRUE(t.s.SendAidKey(c.aidKey)) << c.aidKey;
    EXPECT_EQ(t.Last(), c.reply) << c.aidKey;
    EXPECT_EQ(t.s.AidName(), c.aidName) << c.aidKey;
  }
  Session t;
  t.Screen(test::SignOnRecord());
  t.sent.clear();
  for (const char* bad : {"TestReq", "Test Request"})
    EXPECT_THROW(t.s.SendAidKey(bad), std::invalid_argument) << bad;
  EXPECT_TRUE(t.sent.empty());
}

// A session as the transport drives it from the connect on: the stream
// hooked (its status changes become lock events), the connect's lock taken,
// binary mode negotiated. Quiet() stands for the quiet time after which the
// transport publishes the stream's status.
struct Online {
  struct Session : TZeb5250 {
    using TZebTelnet::HookStream;
  };
  Online() {
    s.RawSink = [this](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); };
    s.HookStream();
    RecordLockEvents(s, events);
    s.FireEvent(ceSessionConnected);
    s.ReceiveBlock(Hex("FF FD 00 FF FB 00").data(), 6);
    sent.clear();
  }
  // One host record: 0xFF doubled, IAC EOR after it.
  void Record(const std::vector<uint8_t>& record) {
    std::vector<uint8_t> wire;
    for (uint8_t b : record) {
      wire.push_back(b);
      if (b == 0xFF) wire.push_back(0xFF);
    }
    wire = Concat(wire, Hex("FF EF"));
    s.ReceiveBlock(wire.data(), wire.size());
  }
  void Quiet() { s.PublishStatus(); }
  std::string Last() const { return sent.empty() ? "" : ToHex(sent.back()); }
  Session s;
  std::vector<std::vector<uint8_t>> sent;
  std::string events;  // L and U for each lock and unlock event
};

// The host's answer to a rejected sign-on: Write Error Code "CPF1107 Error",
// then Read MDT Fields with control characters 00 00.
std::vector<uint8_t> ErrorRecord() {
  return Record5250(3, Hex("04 21 C3 D7 C6 F1 F1 F0 F7 40 C5 99 99 96 99 04 52 00 00"));
}

// Write Error Code puts the station in its error state: the keyboard stays
// locked whatever the host unlocks, Enter is refused, and Reset ends the
// state and its message. Reset never ends the host's own wait.
TEST(Tn5250Session, ResetEndsTheErrorStateNotTheHostsWait) {
  Online t;
  EXPECT_TRUE(t.s.IsSystemLocked());
  t.Record(test::SignOnRecord());
  t.Quiet();
  EXPECT_FALSE(t.s.IsSystemLocked());
  t.s.SendKeys("QSECOFR");
  EXPECT_TRUE(t.s.SendAidKey("ENTER"));
  t.sent.clear();
  EXPECT_FALSE(t.s.SendAidKey("ENTER")) << "a second AID before the host answered";
  t.Quiet();
  EXPECT_TRUE(t.s.IsSystemLocked());
  EXPECT_FALSE(t.s.SendAidKey("RESET"));
  EXPECT_TRUE(t.s.IsSystemLocked()) << "Reset leaves the host's wait";
  EXPECT_TRUE(t.sent.empty());

  t.Record(ErrorRecord());
  t.Record(Record5250(3, Hex("04 11 00 08")));  // the host unlocks: no end to the error
  t.Quiet();
  EXPECT_TRUE(t.s.IsSystemLocked());
  EXPECT_EQ(t.s.LockText(), "ERROR");
  EXPECT_EQ(t.s.GetStream()->MessageText, "CPF1107 Error");
  EXPECT_FALSE(t.s.SendAidKey("ENTER"));
  EXPECT_TRUE(t.sent.empty());
  EXPECT_EQ(t.events, "UL");

  const int screens = t.s.ScreenCount();
  EXPECT_FALSE(t.s.SendAidKey("RESET"));
  EXPECT_FALSE(t.s.IsSystemLocked());
  EXPECT_EQ(t.events, "ULU");
  EXPECT_EQ(t.s.GetStream()->MessageText, "");
  EXPECT_GT(t.s.ScreenCount(), screens) << "the message line changed";
  EXPECT_TRUE(t.sent.empty());
  EXPECT_TRUE(t.s.SendAidKey("ENTER"));
  EXPECT_EQ(t.sent.size(), 1u);
}

// Help is the other key the error state takes: it sends the error code and
// leaves the keyboard to the host's answer.
TEST(Tn5250Session, HelpInTheErrorStateSendsTheErrorCode) {
  Online t;
  t.Record(test::SignOnRecord());
  t.Quiet();
  ASSERT_TRUE(t.s.SendAidKey("ENTER"));
  t.Record(ErrorRecord());
  t.Quiet();
  ASSERT_TRUE(t.s.IsSystemLocked());
  t.sent.clear();
  EXPECT_TRUE(t.s.SendAidKey("HELP"));
  EXPECT_EQ(t.Last(), "00 0C 12 A0 00 00 04 01 00 00 37 61 FF EF");
  EXPECT_FALSE(t.s.GetStream()->ErrorState);
  t.Quiet();
  EXPECT_TRUE(t.s.IsSystemLocked()) << "the host answers the help request";
  EXPECT_EQ(t.s.LockText(), "WAITING");
  TZeb5250 idle;
  EXPECT_FALSE(idle.SendAidKey("ENTER")) << "not connected";
  EXPECT_FALSE(idle.SendAidKey("RESET"));
}

TEST(Tn5250Session, WrappedFieldGoesBackWhole) {
  Session t;
  t.Screen(Record5250(3, Hex("04 40 04 11 00 08 11 03 3B 1D 40 00 24 00 64 13 03 3C 04 52 00 00")));
  ASSERT_EQ(t.s.EditFields().GetCount(), 2);
  t.s.EditFields()[1].SetData("TAIL");  // only the second part is typed into
  t.sent.clear();
  t.s.SendAid(1);
  const std::string tail = ToHex(Ascii("TAIL"));
  // The reply carries the field once, from its first cell: 21 blanks, then
  // the continuation.
  std::vector<uint8_t> data = Hex("03 3C F1 11 03 3C");
  data.resize(data.size() + 21, 0x40);
  data = Concat(data, Hex("E3 C1 C9 D3"));
  EXPECT_EQ(t.Last(), ToHex(Concat(Record5250(3, data), Hex("FF EF"))));
}

// Keyed data live in the display: a host write that leaves the field alone
// keeps them and their MDT, Save Screen holds them, Restore Screen brings
// them back modified, and the next Enter sends them. Typed through the
// session's keys or set on the input field (as the terminal view does).
TEST(Tn5250Session, KeyedDataSurviveHostWritesAndSaveScreen) {
  const std::string enter = "00 13 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 E7 E8 E9 FF EF";
  for (const bool viaField : {false, true}) {
    Session t;
    t.Screen(test::SignOnRecord());
    if (viaField)
      t.s.EditFields()[0].SetData("XYZ");
    else
      t.s.SendKeys("XYZ");
    // Row 10 only, control character 1 without reset bits, keyboard unlocked.
    t.Screen(Record5250(3, Hex("04 11 00 08 11 0A 01 C1 C2 04 52 00 00")));
    ASSERT_EQ(t.s.EditFields().GetCount(), 2);
    EXPECT_EQ(t.s.EditFields()[0].Data(), "XYZ") << viaField;
    EXPECT_TRUE(t.s.EditFields()[0].Modified()) << viaField;
    EXPECT_EQ(t.s.GetRowText(6).substr(52, 3), "XYZ") << viaField;
    EXPECT_EQ(t.s.GetRowText(10).substr(0, 2), "AB");

    // Save Screen: the image holds the keyed text (ANSI) in the entry.
    t.Screen(Record5250(3, Hex("04 02")));
    ASSERT_FALSE(t.sent.empty());
    // The record without its header, IAC EOR and the doubling of 0xFF.
    const std::vector<uint8_t> wire = Hex(t.Last());
    std::vector<uint8_t> image;
    for (size_t i = 10; i + 2 < wire.size(); ++i) {
      image.push_back(wire[i]);
      if (wire[i] == 0xFF) ++i;
    }
    EXPECT_TRUE(test::Contains(image, Ascii("XYZ       "))) << viaField;
    // The host clears the screen, then restores it and reads.
    t.Screen(Record5250(3, Hex("04 40 04 11 00 08 04 52 00 00")));
    EXPECT_EQ(t.s.EditFields().GetCount(), 0);
    t.Screen(Record5250(3, test::Concat(image, Hex("04 52 00 00"))));
    ASSERT_EQ(t.s.EditFields().GetCount(), 2);
    EXPECT_EQ(t.s.EditFields()[0].Data(), "XYZ") << viaField;
    EXPECT_TRUE(t.s.EditFields()[0].Modified()) << viaField;
    t.sent.clear();
    EXPECT_TRUE(t.s.SendAidKey("ENTER"));
    EXPECT_EQ(t.Last(), enter) << viaField;
  }
  // Control character 1's null bits clear them; Enter then sends none.
  Session t;
  t.Screen(test::SignOnRecord());
  t.s.SendKeys("XYZ");
  t.Screen(Record5250(3, Hex("04 11 E0 08 11 0A 01 C1 04 52 00 00")));
  EXPECT_EQ(t.s.EditFields()[0].Data(), "");
  t.sent.clear();
  t.s.SendAidKey("ENTER");
  EXPECT_EQ(t.Last(), "00 0D 12 A0 00 00 04 00 00 03 06 35 F1 FF EF");
}

// An operator error message the view puts on the message line stays there
// through host writes until Reset, which clears it in the session as well.
TEST(Tn5250Session, OperatorErrorMessageUntilReset) {
  const std::string text = "0005 Cursor in protected area of display";
  Online t;
  t.Record(test::SignOnRecord());
  t.Quiet();
  t.s.SetErrorLine(text);
  t.Record(Record5250(3, Hex("04 11 00 08 11 0A 01 C1")));
  EXPECT_EQ(t.s.Fields().StatusField().Data(), text);
  EXPECT_EQ(t.s.Fields().StatusField().Row(), 24);
  const int screens = t.s.ScreenCount();
  // Keyed text not yet in the display stays through the rebuild of Reset.
  t.s.EditFields()[0].SetData("XYZ");
  EXPECT_FALSE(t.s.SendAidKey("RESET"));
  EXPECT_EQ(t.s.EditFields()[0].Data(), "XYZ");
  EXPECT_EQ(t.s.Fields().StatusField().Data(), "");
  EXPECT_EQ(t.s.GetStream()->MessageText, "");
  EXPECT_GT(t.s.ScreenCount(), screens) << "the message line changed";
  t.Record(Record5250(3, Hex("04 11 00 08 11 0A 01 C1")));
  EXPECT_EQ(t.s.Fields().StatusField().Data(), "");
}

TEST(Tn5250Session, LogLevelIsPerSession) {
  zebtest::LogCapture log(0);
  TZeb5250 one, two;
  one.SetConnectionString("h;DBG=9");
  EXPECT_TRUE(one.GetDebug());
  EXPECT_EQ(one.Log().Level(), 9);
  EXPECT_EQ(two.Log().Level(), 0);
  EXPECT_EQ(LogLevel(), 0) << "the process-wide level is not touched";
  one.SetConnectionString("h;DBG=0");
  EXPECT_FALSE(one.GetDebug());
}

// With the session's own level at 9, a password typed into a non-display
// field shows in no log file, nor in the traffic tap.
TEST(Tn5250Session, PasswordStaysOutOfLogsAndTraces) {
  zebtest::LogCapture log(0);
  Session t;
  t.s.SetConnectionString("h;DBG=9;USR=QSECOFR;PWD=Hidden99");
  t.Hook();
  std::vector<uint8_t> tapped;
  t.s.TrafficTap = [&](bool outbound, const uint8_t* d, size_t n) {
    if (outbound) tapped.insert(tapped.end(), d, d + n);
  };
  t.Feed(Concat(Concat(Hex("FF FA 27 01 03"), Ascii("IBMRSEED")),
                Hex("01 01 02 03 04 05 06 07 08 FF F0")));
  t.Screen(test::SignOnRecord());
  t.s.SendKeys("QSECOFR@T");
  t.s.SendKeys("SECRET1@E");
  ASSERT_NE(t.Last().find("E2 C5 C3 D9 C5 E3 F1"), std::string::npos) << "the host gets it";
  const std::string text = log.Text(".SYS") + log.Text(".DMP");
  ASSERT_NE(text.find("DATA STREAM SENT"), std::string::npos) << "the session logged";
  EXPECT_EQ(text.find("SECRET1"), std::string::npos);
  EXPECT_EQ(text.find("Hidden99"), std::string::npos);
  EXPECT_EQ(text.find("PASSWORD"), std::string::npos);
  EXPECT_FALSE(test::Contains(test::DumpedBytes(log.Text(".DMP")), Hex("E2 C5 C3 D9 C5 E3 F1")));
  EXPECT_FALSE(test::Contains(tapped, Hex("E2 C5 C3 D9 C5 E3 F1")));
  EXPECT_TRUE(test::Contains(tapped, Hex("D8 E2 C5 C3 D6 C6 D9")));
}

TEST(Tn5250Session, PlainTextScreens) {
  Session t;
  std::string lines;
  for (int i = 1; i <= 30; ++i)
    lines += "line " + std::to_string(i) + std::string(90, 'x') + "\r\n";
  t.Feed(Concat(Ascii("Connection refused\r\n" + lines), Hex("FF EF")));
  ASSERT_EQ(t.s.Fields().GetCount(), 24);
  EXPECT_EQ(t.s.Fields()[0].Data(), "Connection refused");
  EXPECT_EQ(t.s.Fields()[23].Row(), 24);
  EXPECT_EQ(t.s.Fields()[5].Len(), 80);
  EXPECT_EQ(t.s.GetRowText(1).substr(0, 18), "Connection refused");
  EXPECT_LE(t.s.Fields().Cursor, 24 * 80);
  EXPECT_THROW(t.s.GetRowText(25), std::out_of_range);
}

}  // namespace
}  // namespace zeb
