// The unformatted modes of a 3270 session: SSCP-LU text, NVT text as a line
// terminal, and the screen size after UNBIND; fed the host blocks of the
// peer traces, negotiation included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/TraceRecords.h"
#include "engine/uZeb3270E.h"

namespace zeb {
namespace {

using Bytes = std::vector<uint8_t>;

using testing::TracePath;

// The host's blocks of a trace, in order.
std::vector<Bytes> HostBlocks(const std::string& path) {
  std::vector<Bytes> blocks;
  for (testing::Block& b : testing::TraceBlocks(path))
    if (b.host) blocks.push_back(std::move(b.bytes));
  return blocks;
}

// A session without a socket, as a model 4: host blocks go to its parser,
// what it sends is dropped.
struct Session {
  explicit Session(TZeb3270TerminalType type = tt3278m4E) {
    s.SetTerminalType(type);
    s.RawSink = [](const uint8_t*, size_t) {};
    s.GetStream()->SendProc = [this](const uint8_t* d, size_t n) {
      sent.emplace_back(d, d + n);
      s.SendRecord(d, n);
    };
  }
  void Feed(const Bytes& block) { s.ReceiveBlock(block.data(), block.size()); }
  // Feeds the trace's blocks up to and including the first that holds the
  // hex text `until` (all of them when empty).
  void FeedTrace(const std::vector<Bytes>& blocks, size_t& next, const std::string& until = "") {
    while (next < blocks.size()) {
      const Bytes& b = blocks[next++];
      Feed(b);
      if (!until.empty() && test::HexLower(b).find(until) != std::string::npos) return;
    }
  }
  TZeb3270display& d() { return s.GetStream()->Display3270(); }
  std::string Row(int r) {
    std::string out;
    for (int c = 0; c < d().Columns(); ++c) {
      const uint8_t ch = d().Chars[(r - 1) * d().Columns() + c];
      out += ch < 2 ? ' ' : static_cast<char>(ch);
    }
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int r = 1; r <= d().Rows(); ++r) rows.push_back(Row(r));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  TZeb3270E s;
  std::vector<Bytes> sent;
};

// The test target's menu, as its NVT and SSCP-LU modes show it, then the
// answer to the service the user asked for ("foo").
const std::vector<std::string> kMenu = {
    "",
    " echo     Trivial echo server",
    " ibmlink  TN3270 protocol server simulating ibmlink, with help screens",
    " menu     Menu using plain TELNET",
    " menu-en  Menu using TN3270E NVT mode",
    " menu-es  Menu using TN3270E SSCP-LU mode",
    " snake    TN3270 protocol server playing snake",
    " sruvm    TN3270 protocol server simulating sruvm (model 4 required)",
    " uvvm     TN3270 protocol server simulating uvvm",
    " quit     Disconnect from test target",
    "",
    "==> No such service: foo",
    "==>",
};

std::vector<std::string> Menu(const char* title) {
  std::vector<std::string> rows = {title};
  rows.insert(rows.end(), kMenu.begin(), kMenu.end());
  return rows;
}

// NVT-DATA and SSCP-LU-DATA records on a model 4 bound with a 43 x 80
// alternate size: the unformatted screen takes that size, and each record's
// text goes on where the last one ended (the NVT records used to be redrawn
// from 1,1, so only the last record's lines remained). s3270 drops every
// other byte of these NVT records (its fault): the expected rows are the
// host's text.
TEST(Modes3270, UnformattedTraceScreens) {
  struct Case {
    const char* trace;
    const char* title;
    int cursorRow, cursorCol;
  } cases[] = {
      {"s3270_Test_nvt-data.trc", "x3270 test target (TN3270E NVT mode)", 14, 5},
      {"s3270_Test_sscp-lu-data.trc", "x3270 test target (TN3270E SSCP-LU mode)", 14, 5},
  };
  for (const Case& c : cases) {
    const std::string path = TracePath(c.trace);
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data: " << path;
    Session t;
    size_t next = 0;
    t.FeedTrace(HostBlocks(path), next);
    EXPECT_EQ(t.d().Rows(), 43) << c.trace;
    EXPECT_EQ(t.d().Columns(), 80) << c.trace;
    EXPECT_EQ(t.Rows(), Menu(c.title)) << c.trace;
    EXPECT_EQ(t.d().CursorRow(), c.cursorRow) << c.trace;
    EXPECT_EQ(t.d().CursorCol(), c.cursorCol) << c.trace;
    EXPECT_FALSE(t.s.IsSystemLocked()) << c.trace;
  }
}

// NVT mode on a TN3270E session, then a new TN3270E negotiation and a BIND:
// the screen is cleared at the model's size when TN3270E starts again (as
// s3270 does), then takes the BIND's default size, and NVT mode ends.
TEST(Modes3270, NvtMenuThenRenegotiatedBind) {
  const std::string path = TracePath("s3270_Test_tn3270e-renegotiate.trc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data: " << path;
  Session t;
  const auto blocks = HostBlocks(path);
  size_t next = 0;
  t.FeedTrace(blocks, next, "3d3d3e20ffef");  // the menu's "==> "
  EXPECT_EQ(t.d().Rows(), 43);
  EXPECT_EQ(t.Row(1), "x3270 test target (TN3270E NVT mode)");
  EXPECT_EQ(t.Row(11), " quit     Disconnect from test target");
  EXPECT_EQ(t.Row(13), "==>");
  EXPECT_TRUE(t.s.GetStream()->NvtMode);
  // DONT TN3270E leaves the screen; TN3270E agreed again unbinds it.
  t.FeedTrace(blocks, next, "fffe28");
  EXPECT_EQ(t.Row(1), "x3270 test target (TN3270E NVT mode)");
  t.FeedTrace(blocks, next, "fffd28");
  EXPECT_EQ(t.Rows(), std::vector<std::string>{});
  EXPECT_EQ(t.d().Rows(), 43);
  t.FeedTrace(blocks, next, "000000000005c7115d6b");  // the first 3270 screen after the BIND
  EXPECT_FALSE(t.s.GetStream()->NvtMode);
  EXPECT_EQ(t.d().Rows(), 24);
  EXPECT_EQ(t.Row(1), " z/VM ONLINE");
}

// SSCP-LU text while a session is bound: entering SSCP-LU mode clears the
// screen (no stale READY), the text flows from the top (COMMAND
// UNRECOGNIZED on row 3, after two new lines) on the BIND's alternate size;
// the closing UNBIND leaves a cleared screen of the model's 43 rows.
TEST(Modes3270, SscpLuEntryClearsAndUnbindTakesTheModelsSize) {
  const std::string path = TracePath("s3270_Test_sscp-lu.trc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data: " << path;
  Session t;
  // The recorded client's functions (BIND-IMAGE, RESPONSES, SYSREQ,
  // CONTENTION-RESOLUTION), which the host's FUNCTIONS IS repeats.
  t.s.RequestedFunctions = tnfn::kBindImage | tnfn::kResponses | tnfn::kSysreq | (1 << 5);
  const auto blocks = HostBlocks(path);
  size_t next = 0;
  t.FeedTrace(blocks, next, "0001020010f1c2");  // the last write before SSCP-LU
  EXPECT_EQ(t.Row(1), " READY");
  t.FeedTrace(blocks, next, "070000000015ffef");
  EXPECT_EQ(t.Rows(), std::vector<std::string>{});
  EXPECT_EQ(t.d().Rows(), 24);
  EXPECT_EQ(t.d().CursorRow(), 2);
  t.FeedTrace(blocks, next, "070000000015c3d6d4d4");
  EXPECT_EQ(t.Rows(), (std::vector<std::string>{"", "", "COMMAND UNRECOGNIZED"}));
  EXPECT_EQ(t.d().CursorRow(), 4);
  EXPECT_EQ(t.s.GetSessionState(), ssSscpLu);
  t.FeedTrace(blocks, next);
  EXPECT_EQ(t.d().Rows(), 43);
  EXPECT_EQ(t.Rows(), std::vector<std::string>{});
  EXPECT_EQ(t.s.GetStream()->AltRows, 43);
  EXPECT_EQ(t.s.GetStream()->DefaultRows, 24);
}

// The line terminal: each case feeds NVT records to a 24 x 80 screen.
TEST(Modes3270, NvtLineTerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> records;
    std::vector<std::string> rows;
    int cursorRow, cursorCol;
  } cases[] = {
      {"records append at the cursor", {"abc", "def\r\n", "gh"}, {"abcdef", "gh"}, 2, 3},
      {"CR returns, LF moves down", {"abcd\rX\ny"}, {"Xbcd", " y"}, 2, 3},
      {"BS and TAB move the cursor", {"ab\bX\tY"}, {"aX      Y"}, 1, 10},
      {"controls and escape sequences show nothing",
       {"a\a\x1b[1mb\x1b"
        "7c"},
       {"abc"},
       1,
       4},
      {"cursor position, erase to the end of the row",
       {"Line one\r\nLine two is longer\r\n\x1b[5;10HAT\x1b[2;6H\x1b[K"},
       {"Line one", "Line", "", "", "         AT"},
       2,
       6},
      {"erase to the cursor, relative moves, attributes ignored",
       {"ABCDEFGHIJ\x1b[1;4H\x1b[1K\x1b[3;1Hxyz\x1b[3Cq\x1b[2Aup\x1b[1Bdn\x1b[4Dlf\x1b[1;31mr\x1b["
        "0m"},
       {"    EFGupJ", "       lfrn", "xyz   q"},
       2,
       11},
      {"whole row, screen from the cursor, private sequences",
       {"keep\r\nrow2\r\nrow3\x1b[1;1H\x1b[2K\x1b[?25l\x1b[2;3H\x1b[J"},
       {"", "ro"},
       2,
       3},
      {"moves stop at the edges",
       {"\x1b[99;99Hx\x1b[1;5H\x1b[9Ay\x1b[200Dz\x1b[300Bw"},
       {"z   y", "", "", "", "", "", "", "", "", "", "", "",
        "",      "", "", "", "", "", "", "", "", "", "", " w" + std::string(77, ' ') + "x"},
       24,
       3},
      {"a full row wraps at the next character",
       {std::string(80, 'a') + "b"},
       {std::string(80, 'a'), "b"},
       2,
       2},
      {"a full row then CR LF leaves no blank row",
       {std::string(80, 'a') + "\r\nb"},
       {std::string(80, 'a'), "b"},
       2,
       2},
  };
  for (const Case& c : cases) {
    Session t(tt3278m2E);
    TZeb3270stream& st = *t.s.GetStream();
    st.TN3270EMode = true;
    for (const std::string& r : c.records)
      st.NvtText(reinterpret_cast<const uint8_t*>(r.data()), r.size());
    EXPECT_EQ(t.Rows(), c.rows) << c.name;
    EXPECT_EQ(t.d().CursorRow(), c.cursorRow) << c.name;
    EXPECT_EQ(t.d().CursorCol(), c.cursorCol) << c.name;
  }
  // Thirty lines on 24 rows: the screen scrolls, the last 23 stay with the
  // cursor on the blank bottom row.
  Session t(tt3278m2E);
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  t.s.GetStream()->NvtText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(t.Row(1), "line 8");
  EXPECT_EQ(t.Row(23), "line 30");
  EXPECT_EQ(t.Row(24), "");
  EXPECT_EQ(t.d().CursorRow(), 24);
}

// Enter in NVT mode sends the typed line as an NVT-DATA record with CR LF,
// and the host's answer starts on the next row.
TEST(Modes3270, NvtEnterSendsTheTypedLine) {
  Session t(tt3278m2E);
  TZeb3270stream& st = *t.s.GetStream();
  st.TN3270EMode = true;
  const std::string prompt = "==> ";
  st.NvtText(reinterpret_cast<const uint8_t*>(prompt.data()), prompt.size());
  t.s.BuildFields();
  t.s.RawSink = [](const uint8_t*, size_t) {};
  t.d().WriteFieldText(4, 3, "foo");
  st.Aid = aid::kEnter;
  st.SendInput();
  ASSERT_EQ(t.sent.size(), 1u);
  EXPECT_EQ(test::HexLower(t.sent[0]).substr(0, 2), "05");
  EXPECT_EQ(test::HexLower(t.sent[0]).substr(10), "666f6f0d0a");
  EXPECT_EQ(t.d().CursorRow(), 2);
  EXPECT_EQ(t.d().CursorCol(), 1);
  EXPECT_FALSE(st.AwaitingFirstWrite);
}

}  // namespace
}  // namespace zeb
