// The connecting dialog and the character table as the widget gets them,
// and what the table's answer does to the screen.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "controls/uVxCharTable.h"
#include "controls/uVxConnectDlg.h"
#include "engine/uZebSessionCharset.h"
#include "view/uZebEmulatorFixture.h"

namespace zeb {
namespace {

namespace json = boost::json;

TEST(ConnectingDialog, NamesTheConnectionAndOnlyCancelCancels) {
  TConnectingDialog dialog;
  dialog.SetHostText("SIM-AX");
  json::object m = json::parse(dialog.Message(4)).as_object();
  EXPECT_EQ(m["t"], "dialog");
  EXPECT_EQ(m["id"], 4);
  EXPECT_EQ(m["kind"], "connecting");
  EXPECT_EQ(m["title"], "Connecting...");
  EXPECT_EQ(m["label"], "Connecting to SIM-AX");
  EXPECT_EQ(m["buttons"], (json::array{"Cancel"}));
  EXPECT_EQ(m["results"], (json::array{3}));
  TWidgetAnswer answer;
  answer.result = 3;
  EXPECT_TRUE(TConnectingDialog::Cancels(answer));
  answer.result = 1;
  EXPECT_FALSE(TConnectingDialog::Cancels(answer));
  answer.result = 2;
  EXPECT_FALSE(TConnectingDialog::Cancels(answer));
}

TEST(CharTable, CellsShowBytesFrom32AndTheLastSixteenAreEmpty) {
  const TSessionCharset& latin1 = TSessionCharset::Of("windows-1252");
  auto cells = TCharTableDialog::Cells(latin1);
  ASSERT_EQ(cells.size(), 240u);
  EXPECT_EQ(cells[0], " ");
  EXPECT_EQ(cells[33], "A");
  EXPECT_EQ(cells[0xC4 - 32], "\xC3\x84");      // Ä: column 4, row 8
  EXPECT_EQ(cells[11 * 20 + 3], "\xC3\xBF");    // ÿ: column 3, row 11 holds byte 255
  EXPECT_EQ(cells[0x80 - 32], "\xE2\x82\xAC");  // the euro sign of this code page
  for (int i = 224; i < 240; ++i) EXPECT_EQ(cells[static_cast<size_t>(i)], "") << i;
  for (int i = 0; i < 224; ++i) EXPECT_FALSE(cells[static_cast<size_t>(i)].empty()) << i;
  json::object m = json::parse(TCharTableDialog::Message(9, latin1)).as_object();
  EXPECT_EQ(m["cols"], 20);
  EXPECT_EQ(m["rows"], 12);
  EXPECT_EQ(m["cells"].as_array().size(), 240u);
}

TEST(CharTable, APickSwapsTheCursorCharacterEverywhereAndNothingElseDoes) {
  test::TEmu t;
  t.Screen({{1, 2, 10, test::kProt, "ABBA CAB"}, {2, 2, 5, test::kInput, "A"}});
  t.At(1, 2);  // on an "A"
  ASSERT_EQ(TCharTableDialog::CursorByte(t.emu), 'A');
  ASSERT_TRUE(TCharTableDialog::CanOpen(t.emu));

  struct Case {
    const char* what;
    int result;
    TWidgetAnswerValue value;
    int expected;
    const char* row1;
  };
  const Case cases[] = {
      {"cancelled", 3, int64_t{0xC4}, TCharTableDialog::kResultNone, "ABBA CAB"},
      {"no value (an empty cell)", 1, std::monostate{}, TCharTableDialog::kResultNone, "ABBA CAB"},
      {"a byte below the table", 1, int64_t{31}, TCharTableDialog::kResultNone, "ABBA CAB"},
      {"a byte past the table", 1, int64_t{256}, TCharTableDialog::kResultNone, "ABBA CAB"},
      {"a text instead of a byte", 1, std::string("B"), TCharTableDialog::kResultNone, "ABBA CAB"},
      {"the character itself", 1, int64_t{'A'}, TCharTableDialog::kResultPicked, "ABBA CAB"},
      {"B", 1, int64_t{'B'}, TCharTableDialog::kResultPicked, "BAAB CBA"},
  };
  for (const auto& c : cases) {
    TWidgetAnswer answer;
    answer.result = c.result;
    answer.value = c.value;
    EXPECT_EQ(TCharTableDialog::Apply(answer, t.emu), c.expected) << c.what;
    EXPECT_EQ(t.Cells(1, 2, 8), c.row1) << c.what;
  }
}

TEST(CharTable, OpensOnlyOnACharacterAboveTheBlank) {
  test::TEmu t;
  t.Screen({{1, 2, 10, test::kProt, "! A"}});
  struct Case {
    int col;
    bool opens;
  };
  for (const Case c : {Case{2, true}, Case{3, false}, Case{4, true}, Case{8, false}}) {
    t.At(1, c.col);
    EXPECT_EQ(TCharTableDialog::CanOpen(t.emu), c.opens) << c.col;
  }
}

}  // namespace
}  // namespace zeb
