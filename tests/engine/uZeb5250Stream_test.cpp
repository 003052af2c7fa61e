#include "engine/uZeb5250Stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "Tn5250Fixtures.h"

namespace zeb {
namespace {

using test::Concat;
using test::Feed;
using test::Hex;
using test::Record5250;
using test::ToHex;

struct Session {
  explicit Session(int rows = 24, int cols = 80, const char* type = "IBM-3179-2")
      : stream(rows, 0, cols) {
    stream.TerminalTypeName = type;
    sent.Hook(stream);
  }
  TZeb5250display& d() { return stream.Display5250(); }
  int CellOf(int row, int col) { return (row - 1) * d().Columns() + col - 1; }
  void Type(int row, int col, const std::string& text) {
    d().PutFieldText(CellOf(row, col), 255, text);
  }
  std::string Aid(uint8_t aid) {
    sent.records.clear();
    stream.Aid = aid;
    stream.SendInput();
    return sent.Last();
  }
  TZeb5250stream stream;
  test::TSentRecords sent;
};

TEST(Tn5250Stream, SignOnScreenBuildsPlanesTableAndCursor) {
  Session s;
  Feed(s.stream, test::SignOnRecord());
  EXPECT_EQ(test::ScreenMismatch(s.d(), test::SignOnGolden()), "");
  ASSERT_EQ(s.d().FormatCount(), 2);
  const TZeb5250FormatEntry* user = s.d().Entry(1);
  const TZeb5250FormatEntry* pass = s.d().Entry(2);
  ASSERT_TRUE(user && pass);
  EXPECT_EQ((std::vector<int>{user->Row, user->Col, user->Length, user->Attribute, user->Ffw1,
                              user->Ffw2, user->EndRow, user->EndCol, user->Rows}),
            (std::vector<int>{6, 53, 10, 0x24, 0x40, 0x00, 6, 62, 1}));
  EXPECT_EQ((std::vector<int>{pass->Row, pass->Col, pass->Attribute}),
            (std::vector<int>{7, 53, 0x27}));
  // The attribute cell, the data cells and the ending attribute.
  EXPECT_EQ(s.d().Chars[s.CellOf(6, 52)], 1);
  EXPECT_EQ(s.d().SlotAt(s.CellOf(6, 52)), 1);
  EXPECT_EQ(s.d().SlotAt(s.CellOf(6, 62)), 1);
  EXPECT_EQ(s.d().SlotAt(s.CellOf(6, 63)), 0);
  EXPECT_EQ(s.d().Chars[s.CellOf(6, 63)], 1);
  EXPECT_EQ(s.d().ExtAttrs[s.CellOf(7, 60)], 0x27);
  EXPECT_EQ(s.d().Cursor(), s.CellOf(6, 53));
  EXPECT_EQ(s.stream.StatusText, "");
  EXPECT_TRUE(s.stream.Invited && s.stream.Ready);
  EXPECT_EQ(s.stream.ReadMode, 0);
  EXPECT_EQ(s.stream.MessageRow, 24);
  EXPECT_TRUE(s.d().Changed);
}

TEST(Tn5250Stream, CursorPlacement) {
  struct Case {
    const char* name;
    const char* data;
    int row, col;
  };
  const Case cases[] = {
      // Insert Cursor wins over the input fields that follow it.
      {"insert cursor first", "04 11 00 08 13 03 05 11 05 09 1D 40 00 20 00 05", 3, 5},
      // Without it, the first non-bypass field (FFW 6000 is bypass).
      {"first non-bypass field",
       "04 11 00 08 11 02 09 1D 60 00 20 00 05 11 05 09 1D 40 00 20 00 05", 5, 10},
      // Without the unlock bit the cursor stays where it was.
      {"keyboard stays locked", "04 11 00 00 11 05 09 1D 40 00 20 00 05", 1, 1},
  };
  for (const Case& c : cases) {
    Session s;
    Feed(s.stream, Record5250(3, Concat(Hex("04 40"), Hex(c.data))));
    EXPECT_EQ(s.d().CursorRow(), c.row) << c.name;
    EXPECT_EQ(s.d().CursorCol(), c.col) << c.name;
  }
}

TEST(Tn5250Stream, AidReplies) {
  struct Case {
    const char* name;
    const char* soh;    // start-of-header bytes
    uint8_t ffw1;       // of the first field
    const char* typed;  // into R6C53
    uint8_t aid;
    const char* message;  // message line before the key
    const char* reply;
  };
  const Case cases[] = {
      {"enter sends the modified field", "00 00 00 18 00 00 00", 0x40, "QSECOFR", 0xF1, "",
       "00 17 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 D8 E2 C5 C3 D6 C6 D9"},
      {"nothing typed", "00 00 00 18 00 00 00", 0x40, nullptr, 0xF1, "",
       "00 0D 12 A0 00 00 04 00 00 03 06 35 F1"},
      {"PA2", "00 00 00 18 00 00 00", 0x40, "X", 0x6E, "",
       "00 11 12 A0 00 00 04 00 00 03 06 35 6E 11 06 35 E7"},
      {"PF13 with its switch on sends no fields", "00 00 00 18 00 10 00", 0x40, "X", 0xB1, "",
       "00 0D 12 A0 00 00 04 00 00 03 06 35 B1"},
      {"PF9 beside it still sends its fields", "00 00 00 18 00 10 00", 0x40, "X", 0x39, "",
       "00 11 12 A0 00 00 04 00 00 03 06 35 39 11 06 35 E7"},
      {"PF1 with the key 1 switch", "00 00 00 18 00 00 01", 0x40, "X", 0x31, "",
       "00 0D 12 A0 00 00 04 00 00 03 06 35 31"},
      {"PF24 with the key 24 switch", "00 00 00 18 80 00 00", 0x40, "X", 0xBC, "",
       "00 0D 12 A0 00 00 04 00 00 03 06 35 BC"},
      {"signed numeric minus", "00 00 00 18 00 00 00", 0x47, "123-", 0xF1, "",
       "00 13 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 F1 F2 D3"},
      {"signed numeric plus", "00 00 00 18 00 00 00", 0x47, "45+", 0xF1, "",
       "00 13 12 A0 00 00 04 00 00 03 06 35 F1 11 06 35 F4 F5 4E"},
      {"attention", "00 00 00 18 00 00 00", 0x40, "X", 0x60, "", "00 0A 12 A0 00 00 04 40 00 00"},
      {"help with an error code shown", "00 00 00 18 00 00 00", 0x40, "X", 0xF3, "CPF1234 text",
       "00 0C 12 A0 00 00 04 01 00 00 37 61"},
      {"help without one", "00 00 00 18 00 00 00", 0x40, "X", 0xF3, "",
       "00 0D 12 A0 00 00 04 00 00 03 06 35 F3"},
      {"print", "00 00 00 18 00 00 00", 0x40, "X", 0xF6, "",
       "00 0D 12 A0 00 00 04 00 00 03 06 35 F6"},
  };
  for (const Case& c : cases) {
    Session s;
    const std::string data = std::string("04 40 04 11 00 08 01 07 ") + c.soh + " 11 06 34 1D " +
                             ToHex({c.ffw1}) + " 00 24 00 0A 13 06 35 04 52 00 00";
    Feed(s.stream, Record5250(3, Hex(data)));
    if (c.typed) s.Type(6, 53, c.typed);
    s.stream.MessageText = c.message;
    EXPECT_EQ(s.Aid(c.aid), c.reply) << c.name;
    EXPECT_EQ(s.stream.Ready, c.aid == 0x60) << c.name;
  }
}

TEST(Tn5250Stream, OneReplyPerHostRecord) {
  zebtest::LogCapture log(1);
  Session s;
  Feed(s.stream, test::SignOnRecord());
  EXPECT_NE(s.Aid(0xF1), "");
  EXPECT_EQ(s.Aid(0xF1), "") << "a second AID before the host answered";
  EXPECT_NE(log.Text(".SYS").find("not invited"), std::string::npos);
  // Attention leaves the session ready for the next key.
  Feed(s.stream, test::SignOnRecord());
  EXPECT_NE(s.Aid(0x60), "");
  EXPECT_NE(s.Aid(0xF1), "");
  // A screen without a read command does not invite input.
  Session t;
  Feed(t.stream, Record5250(2, Hex("04 40 04 11 00 08 11 02 09 1D 40 00 20 00 05")));
  EXPECT_EQ(t.Aid(0xF1), "");
}

// Three fields of five at R2C10, R3C10 and R4C10; the user types into the
// second.
TEST(Tn5250Stream, ReadCommands) {
  const char* screen =
      "04 40 04 11 00 08 11 02 09 1D 40 00 20 00 05 11 03 09 1D 40 00 20 00 05"
      " 11 04 09 1D 40 00 20 00 05 13 03 0A";
  struct Case {
    const char* name;
    const char* read;
    bool typeFirst;  // Read Immediate answers at once
    const char* reply;
  };
  const Case cases[] = {
      {"read input fields: every field, flat and at full length", "04 42 00 00", false,
       "00 1C 12 A0 00 00 04 00 00 03 03 0A F1 40 40 40 40 40 C1 C2 40 40 40 40 40 40 40 40"},
      {"read MDT fields: the modified one, addressed", "04 52 00 00", false,
       "00 12 12 A0 00 00 04 00 00 03 03 0A F1 11 03 0A C1 C2"},
      {"read immediate: AID 00 and the flat fields", "04 72", true,
       "00 1C 12 A0 00 00 04 00 00 03 03 0A 00 40 40 40 40 40 C1 C2 40 40 40 40 40 40 40 40"},
  };
  for (const Case& c : cases) {
    Session s;
    Feed(s.stream, Record5250(3, Hex(screen)));
    s.Type(3, 10, "AB");
    Feed(s.stream, Record5250(3, Hex(c.read)));
    const std::string reply = c.typeFirst ? s.sent.Last() : s.Aid(0xF1);
    EXPECT_EQ(reply, c.reply) << c.name;
  }
}

TEST(Tn5250Stream, WriteErrorCodeAndStartUpResponse) {
  Session s;
  Feed(s.stream, test::SignOnRecord());
  // Write Error Code: attribute bytes dropped, text to the message line,
  // the error state on; the escape after it starts the next command.
  Feed(s.stream, Record5250(3, Hex("04 21 22 C3 D7 C6 F1 F2 F3 F4 40 C5 99 99 96 99 20 04 50")));
  EXPECT_EQ(s.stream.MessageText, "");  // Clear Format Table empties it again
  EXPECT_EQ(s.stream.GetStatusText(), "") << "and ends the error state";
  Feed(s.stream, Record5250(3, Hex("04 21 22 C3 D7 C6 F1 F2 F3 F4 40 C5 99 99 96 99 20")));
  EXPECT_EQ(s.stream.MessageText, "CPF1234 Error");
  // The host's status is free; the error state holds the keyboard until Reset.
  EXPECT_EQ(s.stream.StatusText, "");
  EXPECT_EQ(s.stream.GetStatusText(), "ERROR");
  EXPECT_TRUE(s.stream.OperatorReset());
  EXPECT_EQ(s.stream.GetStatusText(), "");
  EXPECT_EQ(s.stream.MessageText, "");
  EXPECT_FALSE(s.stream.OperatorReset()) << "nothing left to reset";

  // RFC 4777 start-up response: header byte 4 flags the response record,
  // bytes 16-19 the response code, 20-27 the system, 28-37 the object.
  struct Case {
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {"C9 F9 F0 F2", "I902 - Session successfully started. System: ZEBHOST Object: ZEB01"},
      {"F8 F9 F0 F2", "8902 - Device not available. System: ZEBHOST Object: ZEB01"},
      {"F1 F2 F3 F4", "1234 - ???. System: ZEBHOST Object: ZEB01"},
  };
  for (const Case& c : cases) {
    const std::string record = std::string("00 26 12 A0 90 00 05 60 06 00 20 C0 00 3D 00 00 ") +
                               c.code + " E9 C5 C2 C8 D6 E2 E3 40 E9 C5 C2 F0 F1 40 40 40 40 40";
    Feed(s.stream, Hex(record));
    EXPECT_EQ(s.stream.MessageText, c.text);
  }
}

TEST(Tn5250Stream, FieldControlWordsAndTabOrder) {
  Session s;
  // Two fields with the cursor-progression word 8100 number themselves after
  // the one field already present; the second keeps no copy of the word.
  Feed(s.stream, Record5250(3, Hex("04 40 04 11 00 08 11 02 09 1D 40 00 20 00 05")));
  Feed(s.stream, Record5250(3, Hex("04 11 00 08 11 03 09 1D 40 00 81 00 20 00 05"
                                   " 11 04 09 1D 40 00 81 00 20 00 05")));
  ASSERT_EQ(s.d().FormatCount(), 3);
  EXPECT_EQ(s.d().Entry(2)->TabOrder, 2);
  EXPECT_EQ(s.d().Entry(3)->TabOrder, 3);
  EXPECT_EQ(s.d().Entry(2)->Fcw1, 0x81);
  EXPECT_EQ(s.d().Entry(3)->Fcw1, 0x00);
  // Two control words: both read, the attribute after them.
  Feed(s.stream, Record5250(3, Hex("04 40 04 11 00 08 11 05 0A 1D 40 00 88 00 81 00 24 00 05")));
  ASSERT_EQ(s.d().FormatCount(), 1);
  EXPECT_EQ(s.d().Entry(1)->Attribute, 0x24);
  EXPECT_EQ(s.d().Entry(1)->Fcw1, 0x88);
  EXPECT_EQ(s.d().Entry(1)->TabOrder, 1);
  // A Start of Field without a format word is an output field: no entry.
  Feed(s.stream, Record5250(3, Hex("04 40 04 11 00 08 11 05 0A 1D 22 00 05 C1")));
  EXPECT_EQ(s.d().FormatCount(), 0);
  EXPECT_EQ(s.d().Chars[s.CellOf(5, 10)], 1);
  EXPECT_EQ(s.d().ExtAttrs[s.CellOf(5, 10)], 0x22);
  EXPECT_EQ(s.d().Chars[s.CellOf(5, 11)], 'A');
  // Clear Format Table also blanks the screen.
  Feed(s.stream, Record5250(3, Hex("04 50")));
  EXPECT_EQ(test::RowText(s.d(), 5), "");
}

// Records a hostile host might send: none may crash or write outside the
// screen, each logs, and the next valid record shows the right screen.
TEST(Tn5250Stream, HostileRecords) {
  std::vector<uint8_t> manySf = Hex("04 40 04 11 00 08 11 01 02");
  for (int i = 0; i < 300; ++i) manySf = Concat(manySf, Hex("1D 40 00 20 00 01 C1"));
  std::vector<uint8_t> big = Hex("04 11 00 08 11 01 01");
  big.resize(0x0D40 - 10, 0xC1);
  std::vector<uint8_t> shortHeader = Record5250(3, Hex("04 11 00 08 11 02 02 C1"));
  shortHeader[0] = 0x01;  // claims 256 bytes
  Session probe;
  Feed(probe.stream, test::SignOnRecord());
  const std::vector<uint8_t> save = probe.stream.SaveScreenImage();
  std::vector<uint8_t> badSlot = save;
  // The slot of the first entry (after the planes and the count).
  const size_t firstEntry = save.size() - 1 - 2 * (18 + 10);
  badSlot[firstEntry + 16] = 0x01;
  badSlot[firstEntry + 17] = 0x2C;  // slot 300
  std::vector<uint8_t> truncated(save.begin(), save.begin() + 40);

  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    bool logs;
  };
  const std::vector<Case> cases = {
      {"SBA row 0", Record5250(3, Hex("04 11 00 08 11 00 05 C1")), true},
      {"SBA column 200", Record5250(3, Hex("04 11 00 08 11 01 C8 C1")), true},
      {"RA to row 30", Record5250(3, Hex("04 11 00 08 02 1E 01 C1")), true},
      {"IC past the screen", Record5250(3, Hex("04 11 00 08 13 19 01")), true},
      {"SF past the last cell", Record5250(3, Hex("04 11 00 08 11 18 4F 1D 40 00 20 00 0A")), true},
      {"two FCWs", Record5250(3, Hex("04 11 00 08 11 05 0A 1D 40 00 81 00 88 00 24 00 05")), false},
      {"SF without FFW", Record5250(3, Hex("04 11 00 08 11 05 0A 1D 20 00 05")), false},
      {"TD with a length", Record5250(3, Hex("04 11 00 08 10 00 03 C1 C2 C3 11 02 02 C4")), false},
      {"TD longer than the record", Record5250(3, Hex("04 11 00 08 10 00 09 C1 C2 C3")), true},
      {"WDSF", Record5250(3, Hex("04 11 00 08 15 00 06 D9 51 00 00 11 02 02 C4")), true},
      {"WSF of length FFFF", Record5250(3, Hex("04 F3 FF FF D9 70 00")), true},
      {"header longer than the record", shortHeader, true},
      {"shorter than a header", Hex("00 05 12 A0 00"), true},
      {"not a 5250 record", Hex("00 0C 12 A1 00 00 04 00 00 03 04 40"), true},
      {"a valid record of 0x0D40 bytes", Record5250(3, big), false},
      {"Restore Screen with slot 300", Record5250(3, badSlot), true},
      {"Restore Screen with truncated planes", Record5250(3, truncated), true},
      {"300 SFs", Record5250(3, manySf), true},
      {"unknown command", Record5250(3, Hex("04 99 00")), true},
      {"unknown order", Record5250(3, Hex("04 11 00 08 05 C1")), true},
      {"order cut short", Record5250(3, Hex("04 11 00 08 11 02")), true},
  };
  for (const Case& c : cases) {
    zebtest::LogCapture log(1);
    Session s;
    Feed(s.stream, c.record);
    EXPECT_EQ(!log.Lines().empty(), c.logs) << c.name << "\n" << log.Text(".SYS");
    Feed(s.stream, test::SignOnRecord());
    EXPECT_EQ(test::ScreenMismatch(s.d(), test::SignOnGolden()), "") << c.name;
    EXPECT_EQ(s.d().FormatCount(), 2) << c.name;
    EXPECT_EQ(s.Aid(0xF1), "00 0D 12 A0 00 00 04 00 00 03 06 35 F1") << c.name;
  }
}

TEST(Tn5250Stream, HostileRecordEffects) {
  Session s;
  // The valid big record is parsed as a record, not as plain text.
  std::vector<uint8_t> big = Hex("04 11 00 08 11 01 01");
  big.resize(0x0D40 - 10, 0xC1);
  Feed(s.stream, Record5250(3, big));
  EXPECT_EQ(test::RowText(s.d(), 24), std::string(80, 'A'));
  // 300 SFs: 256 entries; the rest keep only their attribute cell.
  std::vector<uint8_t> many = Hex("04 40 04 11 00 08 11 01 02");
  for (int i = 0; i < 300; ++i) many = Concat(many, Hex("1D 40 00 20 00 01 C1"));
  Feed(s.stream, Record5250(3, many));
  EXPECT_EQ(s.d().FormatCount(), 256);
  EXPECT_EQ(s.d().SlotAt(2 * 255 + 2), 256);  // the data cell of the 256th field
  EXPECT_EQ(s.d().Chars[2 * 299 + 1], 1);     // the 300th attribute cell
  // The order of an unknown command stops the record; what came before stays.
  Feed(s.stream, Record5250(3, Hex("04 40 04 11 00 08 11 02 02 C1 05 C2")));
  EXPECT_EQ(test::RowText(s.d(), 2), " A");
  // Transparent data are written whole, none of them read as an order.
  Feed(s.stream, Record5250(3, Hex("04 40 04 11 00 08 10 00 04 C1 11 C2 20 11 02 02 C4")));
  EXPECT_EQ(s.d().Chars[0], 'A');
  EXPECT_EQ(s.d().Chars[2], 'B');
  EXPECT_NE(s.d().Chars[3], 1) << "a transparent 0x20 is no attribute";
  EXPECT_EQ(test::RowText(s.d(), 2), " D");
}

TEST(Tn5250Stream, PlainTextBeforeARecord) {
  Session s;
  const std::vector<uint8_t> data =
      Concat(Hex("0D 48 69"), Record5250(3, Hex("04 11 00 08 11 02 01 C1")));
  Feed(s.stream, data);
  EXPECT_EQ(s.d().Chars[1], 'H');
  EXPECT_EQ(s.d().Chars[2], 'i');
  EXPECT_EQ(test::RowText(s.d(), 2), "A");
}

TEST(Tn5250Stream, QueryReply) {
  struct Case {
    int rows, cols;
    uint8_t mono;
    const char* type;
    const char* device;  // reply bytes 30-36
    uint8_t byte51;
  };
  const Case cases[] = {
      {24, 80, 0, "IBM-3179-2", "F3 F1 F7 F9 40 40 F2", 0x11},
      {27, 132, 0, "IBM-3477-FC", "F3 F4 F7 F7 40 C6 C3", 0x21},
      {24, 80, 1, "IBM-5251-11", "F5 F2 F5 F1 40 F1 F1", 0x10},
      {27, 132, 1, "IBM-3180-2", "F3 F1 F8 F0 40 40 F2", 0x20},
  };
  for (const Case& c : cases) {
    TZeb5250stream stream(c.rows, c.mono, c.cols);
    stream.TerminalTypeName = c.type;
    test::TSentRecords sent;
    sent.Hook(stream);
    Feed(stream, Record5250(0, Hex("04 F3 00 05 D9 70 00")));
    ASSERT_EQ(sent.records.size(), 1u) << c.type;
    const std::vector<uint8_t>& r = sent.records[0];
    ASSERT_EQ(r.size(), 71u);
    EXPECT_EQ(ToHex({r.begin(), r.begin() + 10}), "00 47 12 A0 00 00 04 00 00 00") << c.type;
    // The length at bytes 3-4 counts the reply from byte 3 on.
    EXPECT_EQ((r[13] << 8 | r[14]) + 3, static_cast<int>(r.size()) - 10);
    const std::vector<uint8_t> data(r.begin() + 10, r.end());
    EXPECT_EQ(ToHex({data.begin(), data.begin() + 13}), "00 00 88 00 3A D9 70 80 06 00 01 01 00");
    EXPECT_EQ(ToHex({data.begin() + 30, data.begin() + 37}), c.device);
    EXPECT_EQ(data[51], c.byte51) << c.type;
    EXPECT_EQ(ToHex({data.begin() + 40, data.begin() + 46}), "00 61 50 00 01 00");
  }
}

// A 27 x 132 screen with 256 input fields, one of them 100 characters long
// and wrapping to the next row: saved, cleared and restored.
TEST(Tn5250Stream, SaveAndRestoreLargeScreen) {
  Session s(27, 132, "IBM-3477-FC");
  std::vector<uint8_t> data = Hex("04 20 00 04 11 00 08 11 01 3B 1D 40 00 24 00 64");
  int fields = 1;
  for (int row = 3; row <= 27 && fields < 256; ++row)
    for (int col = 2; col + 11 <= 132 && fields < 256; col += 11, ++fields)
      data =
          Concat(data, Hex("11 " + ToHex({static_cast<uint8_t>(row), static_cast<uint8_t>(col)}) +
                           " 1D 40 00 " + (fields % 7 ? "20" : "27") + " 00 08 C1"));
  data = Concat(data, Hex("13 01 3C 04 52 00 00"));
  Feed(s.stream, Record5250(3, data));
  ASSERT_EQ(s.d().Rows(), 27);
  ASSERT_EQ(s.d().FormatCount(), 256);
  s.Type(1, 60, std::string(100, 'W'));
  const TZeb5250FormatEntry* last = s.d().Entry(256);
  ASSERT_TRUE(last);
  s.Type(last->Row, last->Col, "LAST");

  auto snapshot = [&] {
    std::vector<uint8_t> v;
    const TZeb5250display& d = s.d();
    const size_t cells = static_cast<size_t>(d.CellCount());
    v.insert(v.end(), d.Chars.begin(), d.Chars.begin() + cells);
    v.insert(v.end(), d.CellFlags.begin(), d.CellFlags.begin() + cells);
    v.insert(v.end(), d.ExtAttrs.begin(), d.ExtAttrs.begin() + cells);
    for (size_t i = 0; i < cells; ++i) {
      v.push_back(static_cast<uint8_t>(d.Index[i] >> 8));
      v.push_back(static_cast<uint8_t>(d.Index[i]));
    }
    for (int slot = 1; slot <= kFormatSlots; ++slot) {
      const TZeb5250FormatEntry* e = d.Entry(slot);
      if (!e) continue;
      v.insert(v.end(), {e->Ffw1, e->Ffw2, e->Fcw1, e->Fcw2, e->Attribute, e->Row, e->Col,
                         e->EndRow, e->EndCol, static_cast<uint8_t>(e->Length), e->Rows,
                         e->Modified, static_cast<uint8_t>(slot)});
      v.insert(v.end(), e->Data.begin(), e->Data.end());
    }
    v.push_back(static_cast<uint8_t>(d.Cursor() >> 8));
    v.push_back(static_cast<uint8_t>(d.Cursor()));
    v.push_back(static_cast<uint8_t>(s.stream.MessageRow));
    return v;
  };
  s.d().FlushChanges();
  const std::vector<uint8_t> before = snapshot();

  s.sent.records.clear();
  Feed(s.stream, Record5250(3, Hex("04 02")));
  ASSERT_EQ(s.sent.records.size(), 1u);
  const std::vector<uint8_t> reply = s.sent.records[0];
  EXPECT_GT(reply.size(), 8192u);
  EXPECT_LT(reply.size(), 65525u);
  EXPECT_EQ(reply[9], 0x04);
  EXPECT_EQ(ToHex({reply.begin() + 10, reply.begin() + 12}), "04 12");

  Feed(s.stream, Record5250(3, Hex("04 40")));
  EXPECT_EQ(s.d().Rows(), 24);
  Feed(s.stream, Record5250(3, std::vector<uint8_t>(reply.begin() + 10, reply.end())));
  EXPECT_EQ(s.d().Rows(), 27);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(s.stream.StatusText, "");
}

TEST(Tn5250Stream, LargestSaveScreenFitsOneRecord) {
  // Every cell different from its neighbours: no run is longer than one.
  Session s(27, 132, "IBM-3477-FC");
  std::vector<uint8_t> data = Hex("04 20 00 04 11 00 08 11 01 01");
  for (int i = 0; i < 27 * 132 - 1; ++i) data.push_back(i % 2 ? 0xC1 : 0xC2);
  Feed(s.stream, Record5250(3, data));
  std::vector<TByteRange> masked;
  const std::vector<uint8_t> image = s.stream.SaveScreenImage(&masked);
  EXPECT_LT(image.size() + 10, 65525u);
  EXPECT_GT(image.size(), 27u * 132 * 2);
}

// Input typed into a non-display field never reaches a dump in clear.
TEST(Tn5250Stream, DumpsMaskNonDisplayInput) {
  zebtest::LogCapture log(6);
  Session s;
  Feed(s.stream, test::SignOnRecord());
  s.Type(6, 53, "QSECOFR");
  s.Type(7, 53, "SECRET1");
  const std::string reply = s.Aid(0xF1);
  EXPECT_NE(reply.find("11 07 35 E2 C5 C3 D9 C5 E3 F1"), std::string::npos) << "sent in clear";
  // Save Screen carries the planes: also masked in the dump.
  Feed(s.stream, test::SignOnRecord());
  s.Type(7, 53, "SECRET1");
  Feed(s.stream, Record5250(3, Hex("04 02")));
  const std::vector<uint8_t> dumped = test::DumpedBytes(log.Text(".DMP"));
  ASSERT_FALSE(dumped.empty());
  EXPECT_TRUE(test::Contains(dumped, Hex("D8 E2 C5 C3 D6 C6 D9"))) << "visible input is shown";
  EXPECT_FALSE(test::Contains(dumped, Hex("E2 C5 C3 D9 C5 E3 F1")));
  EXPECT_EQ(log.Text(".DMP").find("SECRET1"), std::string::npos);
  EXPECT_EQ(log.Text(".SYS").find("SECRET1"), std::string::npos);
}

}  // namespace
}  // namespace zeb
