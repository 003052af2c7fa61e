#include "engine/uZebStream.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "LogCapture.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// A stream as the 3270 and 5250 streams build on it: it keeps the records
// it is given and a fake transport keeps what is sent.
class TTestStream : public zeb::TZebStream {
 public:
  TTestStream(int rows = 24, int columns = 80) : TZebStream(rows, 0, columns) {
    SetDisplay(std::make_unique<zeb::TZebdisplay>(rows, columns));
    SendProc = [this](const uint8_t* buffer, size_t count) {
      sent.emplace_back(buffer, buffer + count);
    };
  }
  void EraseRange(int, int) override {}
  void SendInput() override {}
  void ResetModified() override {}

  void Feed(const Bytes& data, size_t chunk) {
    for (size_t at = 0; at < data.size(); at += chunk)
      AddData(data.data() + at, std::min(chunk, data.size() - at));
  }

  std::vector<Bytes> records;
  std::vector<Bytes> sent;
  bool throwOnRecord = false;

 protected:
  void InterpretRecord(std::span<const uint8_t> record) override {
    records.emplace_back(record.begin(), record.end());
    if (throwOnRecord) throw std::runtime_error("bad record");
  }
};

TEST(Display, CursorStaysOnTheScreen) {
  struct Case {
    int rows, columns, offset, cursor, row, col;
  } cases[] = {
      {24, 80, 81, 81, 2, 2},
      {24, 80, 1919, 1919, 24, 80},
      {24, 80, 1920, 0, 1, 1},
      {24, 80, -1, 0, 1, 1},
      {27, 132, 3563, 3563, 27, 132},
      {27, 132, 3564, 0, 1, 1},
      {100, 500, 3563, 3563, 27, 132},  // the size is held to the planes
      {0, 0, 5, 0, 1, 1},               // and to at least one cell
  };
  for (const Case& c : cases) {
    zeb::TZebdisplay display(c.rows, c.columns);
    display.SetCursor(c.offset);
    EXPECT_EQ(display.Cursor(), c.cursor) << c.rows << "x" << c.columns << " @" << c.offset;
    EXPECT_EQ(display.CursorRow(), c.row) << c.rows << "x" << c.columns << " @" << c.offset;
    EXPECT_EQ(display.CursorCol(), c.col) << c.rows << "x" << c.columns << " @" << c.offset;
  }
}

TEST(Display, ClearMarksEveryCellAndFlushUnmarks) {
  zeb::TZebdisplay display(24, 80);
  const int cells = display.CellCount();
  display.Chars[5] = 'A';
  display.FieldAttrs[6] = 0x20;
  display.ExtAttrs[7] = 0xF2;
  display.CellFlags[8] = 0x03;
  display.Chars[cells] = 0x77;  // beyond the screen: not touched
  display.Formatted = true;
  display.SetCursor(100);
  display.Clear();
  EXPECT_EQ(display.Cursor(), 0);
  EXPECT_FALSE(display.Formatted);
  for (int i = 0; i < cells; ++i) {
    ASSERT_EQ(display.Chars[i], 0) << i;
    ASSERT_EQ(display.FieldAttrs[i], 0) << i;
    ASSERT_EQ(display.ExtAttrs[i], 0) << i;
    ASSERT_EQ(display.CellFlags[i], zeb::kCellChanged) << i;
  }
  EXPECT_EQ(display.Chars[cells], 0x77);

  display.CellFlags[9] = 0x0B;  // other bits survive a flush
  display.FlushChanges();
  EXPECT_TRUE(display.Changed);
  for (int i = 0; i < cells; ++i) ASSERT_EQ(display.CellFlags[i], i == 9 ? 0x03 : 0) << i;
}

TEST(Display, StatusChangeCalledOncePerChangeAndLoggedEveryTime) {
  zebtest::LogCapture log(5);
  zeb::TZebdisplay display(24, 80);
  int calls = 0;
  display.OnStatusChange = [&] { ++calls; };
  display.SetStatus("SYSTEM");
  display.SetStatus("SYSTEM");
  display.ResetStatus();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(display.StatusText(), "");
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(" OldStatus:  ; NewStatus: SYSTEM")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" OldStatus: SYSTEM ; NewStatus: SYSTEM")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with(" OldStatus: SYSTEM ; NewStatus: ")) << lines[2];
}

TEST(Stream, StartsWaitingWithCp037AndTheDisplaysSize) {
  TTestStream stream(27, 132);
  zeb::TCodeTable a2e, e2a;
  zeb::LoadCodePage("United States [CP037/2]", a2e, e2a);
  EXPECT_EQ(stream.EbcdicToAnsi, e2a);
  EXPECT_EQ(stream.AnsiToEbcdic, a2e);
  EXPECT_EQ(stream.GetStatusText(), "WAITING");
  EXPECT_EQ(stream.GetRecordLength(), 0u);
  EXPECT_EQ(stream.Aid, 0);
  EXPECT_EQ(stream.GetRows(), 27);
  EXPECT_EQ(stream.GetColumns(), 132);
  EXPECT_EQ(stream.AltRows, 27);
  EXPECT_EQ(stream.AltColumns, 132);

  int calls = 0;
  stream.SetOnStatusChange([&] { ++calls; });
  stream.Display()->SetStatus("SYSTEM");
  EXPECT_EQ(calls, 1);
}

TEST(Stream, SendDoublesEveryFF) {
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0x11, 0xFF, 0x40}, {0x11, 0xFF, 0xFF, 0x40}},
      {{0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {{0x7D, 0x40, 0x40}, {0x7D, 0x40, 0x40}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    TTestStream stream;
    stream.Send(c.in.data(), c.in.size());
    ASSERT_EQ(stream.sent.size(), 1u);
    EXPECT_EQ(stream.sent[0], c.out);
  }
  TTestStream unhooked;
  unhooked.SendProc = nullptr;
  const Bytes data{0x7D};
  unhooked.Send(data.data(), data.size());  // nothing to send to, nothing happens
  EXPECT_TRUE(unhooked.sent.empty());
}

// A 27 x 132 screen of 0xFF read back whole: AID, cursor address and 3,564
// cells make 3,567 bytes, 7,131 once every 0xFF is doubled.
TEST(Stream, LargestReadBufferAnswerLeavesWhole) {
  TTestStream stream(27, 132);
  Bytes answer{0x60, 0x40, 0x40};
  answer.insert(answer.end(), 27 * 132, 0xFF);
  ASSERT_EQ(answer.size(), 3567u);
  stream.Send(answer.data(), answer.size());
  ASSERT_EQ(stream.sent.size(), 1u);
  const Bytes& wire = stream.sent[0];
  ASSERT_EQ(wire.size(), 7131u);
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 3), Bytes({0x60, 0x40, 0x40}));
  EXPECT_TRUE(std::all_of(wire.begin() + 3, wire.end(), [](uint8_t b) { return b == 0xFF; }));
}

// Hidden input shows as '*' (EBCDIC 0x5C) in the dump only.
TEST(Stream, MaskedBytesHiddenInTheDumpOnly) {
  zebtest::LogCapture log(6);
  TTestStream stream;
  // AID, cursor, SBA to the password field, "sys1", an 0xFF in the masked
  // range, then visible text.
  const Bytes record{0x7D, 0x4B, 0x5B, 0x11, 0x4B, 0x5B, 0xA2, 0xA8, 0xA2, 0xF1, 0xFF, 0xC1};
  const zeb::TByteRange masked[] = {{6, 5}};
  stream.Send(record.data(), record.size(), masked);
  ASSERT_EQ(stream.sent.size(), 1u);
  EXPECT_EQ(stream.sent[0],
            Bytes({0x7D, 0x4B, 0x5B, 0x11, 0x4B, 0x5B, 0xA2, 0xA8, 0xA2, 0xF1, 0xFF, 0xFF, 0xC1}));
  const std::string dump = log.Text(".DMP");
  EXPECT_NE(dump.find("DATA STREAM SENT (EBCDIC): 13 BYTES"), std::string::npos) << dump;
  EXPECT_NE(dump.find("7D 4B 5B 11 4B 5B 5C 5C 5C 5C 5C 5C C1"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("A2 A8 A2 F1"), std::string::npos) << dump;

  // Ranges past the end are cut at the end; no range shows everything.
  const zeb::TByteRange beyond[] = {{11, 100}, {50, 2}};
  stream.Send(record.data(), record.size(), beyond);
  stream.Send(record.data(), record.size());
  const std::string more = log.Text(".DMP").substr(dump.size());
  EXPECT_NE(more.find("A2 A8 A2 F1 FF FF 5C"), std::string::npos) << more;
  EXPECT_NE(more.find("A2 A8 A2 F1 FF FF C1"), std::string::npos) << more;
}

TEST(Stream, RecordsArriveWholeInAnyChunks) {
  TTestStream stream;
  Bytes record(20000);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7);
  for (size_t chunk : {size_t{1}, size_t{8192}, record.size()}) {
    stream.Feed(record, chunk);
    EXPECT_EQ(stream.GetRecordLength(), record.size());
    stream.ProcessData();
    EXPECT_EQ(stream.GetRecordLength(), 0u);
  }
  ASSERT_EQ(stream.records.size(), 3u);
  for (const Bytes& got : stream.records) EXPECT_EQ(got, record);
}

// A record over 64 KiB is dropped whole, never handed on cut; the next
// record is read as usual.
TEST(Stream, OversizedRecordDroppedWithOneLogLine) {
  zebtest::LogCapture log(1);
  TTestStream stream;
  const Bytes big(70000, 0x40), limit(zeb::TZebStream::kMaxRecord, 0xC1), next{0xF1, 0xC3};
  stream.Feed(big, 8192);
  EXPECT_EQ(stream.GetRecordLength(), big.size());
  stream.ProcessData();
  EXPECT_EQ(stream.GetRecordLength(), 0u);
  EXPECT_TRUE(stream.records.empty());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find("65536"), std::string::npos) << log.Lines()[0];

  stream.Feed(next, 1);
  stream.ProcessData();
  stream.Feed(limit, 8192);  // exactly at the limit is kept
  stream.ProcessData();
  ASSERT_EQ(stream.records.size(), 2u);
  EXPECT_EQ(stream.records[0], next);
  EXPECT_EQ(stream.records[1].size(), limit.size());
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(Stream, ResetAndFailingInterpreterEmptyTheRecord) {
  TTestStream stream;
  const Bytes part{0xF5, 0xC3}, whole{0xF1, 0x00};
  stream.Feed(Bytes(70000, 0), 4096);  // a dropped record in progress
  stream.Display()->Chars[0] = 'x';
  stream.Reset();
  EXPECT_EQ(stream.GetRecordLength(), 0u);
  EXPECT_EQ(stream.Display()->Chars[0], 0);
  stream.Feed(whole, 2);
  stream.ProcessData();
  ASSERT_EQ(stream.records.size(), 1u);  // the drop did not outlive the reset

  stream.throwOnRecord = true;
  stream.Feed(part, 2);
  EXPECT_THROW(stream.ProcessData(), std::runtime_error);
  EXPECT_EQ(stream.GetRecordLength(), 0u);
  stream.throwOnRecord = false;
  stream.Feed(whole, 2);
  stream.ProcessData();
  EXPECT_EQ(stream.records.back(), whole);
}

TEST(Stream, ConversionTableFromTheTablesFolder) {
  char tmpl[] = "/tmp/zebstream.XXXXXX";
  const fs::path home = mkdtemp(tmpl);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  fs::create_directories(zeb::TablesDir());
  std::ofstream(zeb::TablesDir() / "mine.ini") << "[Ebcdic-To-Ascii]\nC1=5A\n";
  TTestStream stream;
  const zeb::TCodeTable before = stream.EbcdicToAnsi;
  stream.SetConversionTable("absent.ini");  // nothing to load: tables stay
  EXPECT_EQ(stream.EbcdicToAnsi, before);
  EXPECT_EQ(stream.ConversionTable, "absent.ini");
  stream.SetConversionTable("mine.ini");
  EXPECT_EQ(stream.ConversionTable, "mine.ini");
  EXPECT_EQ(stream.EbcdicToAnsi[0xC1], 'Z');
  EXPECT_EQ(stream.EbcdicToAnsi[0xC2], 0xC2);  // the rest is the identity
  unsetenv("XDG_DATA_HOME");
  fs::remove_all(home);
}

}  // namespace
