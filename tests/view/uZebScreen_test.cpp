#include "view/uZebScreen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uZebCanvas.h"
#include "view/ScreenBuilder.h"

namespace zeb {
namespace {

using test::BuildScreen;
using test::EabColour;
using test::FieldSpec;
using test::kEabBlink;
using test::kEabReverse;
using test::kEabSeparator;
using test::kEabUnderline;
using test::kInput;
using test::kInputHidden;
using test::kInputHigh;
using test::kProt;
using test::kProtHigh;

// A 3270-sized screen on its own field list, 840 x 420 pixels: cells of
// 10 x 17 with margins 20 (left) and 6 (top).
struct Screen : TZebScreen {
  explicit Screen(int rows = 24, int cols = 80) : rows(rows), cols(cols) {
    SetSessionKind("TN3270");
    SetRows(rows);
    SetCols(cols);
    SetBounds(840, 420);
    SetSink({.Invalidate = [this] { ++invalidates; },
             .LayoutChanged = [this] { ++layouts; },
             .CaretChanged = nullptr,
             .SelectionChanged = [this] { ++selections; },
             .Clipboard = [this](const std::string& s) { clipboard = s; }});
  }
  void Build(const std::vector<FieldSpec>& specs, int cursor = 1) {
    BuildScreen(OwnFields(), nullptr, rows, cols, specs, cursor);
    RefreshScreen();
  }
  bool CellClick(int32_t col, int32_t row) override {
    clicks.push_back({col, row});
    return true;
  }
  std::vector<TCanvasOp> Full() {
    TZebCanvas c;
    PaintFull(c);
    return c.Ops();
  }
  std::vector<TCanvasOp> Dirty() {
    TZebCanvas c;
    PaintDirty(c);
    return c.Ops();
  }
  // The centre of a cell in pixels.
  int X(int col) const { return LeftMargin() + col * ColWidthNow() + ColWidthNow() / 2; }
  int Y(int row) const { return TopMargin() + row * RowHeightNow() + RowHeightNow() / 2; }

  int rows, cols;
  int invalidates = 0, layouts = 0, selections = 0;
  std::string clipboard;
  std::vector<TCell> clicks;
};

std::string Row(const std::vector<TCanvasOp>& ops, int row) {
  std::string s;
  for (const TCanvasOp& op : ops)
    if (op.Kind == 'T' && op.Row == row) s += op.Json();
  return s;
}

TEST(Screen, NewControlShowsTheFiveTwoFiftyMessageRow) {
  TZebScreen s;
  EXPECT_EQ(s.Rows(), 25);
  EXPECT_EQ(s.Columns(), 80);
  EXPECT_EQ(s.Viewport().BottomRow(), 25);
  EXPECT_EQ(s.StyleName(), "Default");
  EXPECT_EQ(s.StyleSection(), "ZebScreen");
  EXPECT_EQ(TZebScreen("ZebEmulator").StyleSection(), "ZebEmulator");
}

TEST(Screen, CellAttributes) {
  Screen s;
  TScreenProps& p = s.ScreenProps();
  p.BackColor = 0x01;
  p.EditBackColor = 0x02;
  p.BasicColors = {0x10, 0x11, 0x12, 0x13, 0, fsBold, 0, 0};
  THostExtendedColors& e = p.ExtendedColors;
  for (int code = 1; code <= 7; ++code) {
    *e.Fore(code) = 0x100u + static_cast<TColor>(code);
    *e.Back(code) = clNone;
  }
  e.MapToBlueBack = 0x200;
  e.MapToRedStyle = fsItalic;
  e.MapToBlueStyle = fsBold;
  const TZEBFieldAttribute bypass = AttrBit(attByPass), invisible = AttrBit(attInvisible);
  const TZEBFieldAttribute protNoIntensity = AttrSet({attProtected, attDisplay});
  const TZEBFieldAttribute protHidden =
      AttrSet({attProtected, attNormal, attNonDisplay, attNonModified});
  struct Case {
    const char* name;
    TZEBFieldAttribute attr;
    uint8_t eab;
    bool hotSpot;
    TColor fore, back;
    uint8_t marks;
    TFontStyles style;
    bool hidden;
  } cases[] = {
      {"protected normal", kProt, 0, false, 0x10, 0x01, 0, 0, false},
      {"protected high keeps its style", kProtHigh, 0, false, 0x11, 0x01, 0, fsBold, false},
      {"input normal", kInput, 0, false, 0x12, 0x02, 0, 0, false},
      {"input high", kInputHigh, 0, false, 0x13, 0x02, 0, 0, false},
      {"bypass input takes the screen background", kInput | bypass, 0, false, 0x12, 0x01, 0, 0,
       false},
      {"no intensity: foreground stays the background", protNoIntensity, 0, false, 0x01, 0x01, 0, 0,
       false},
      {"red on a protected high field keeps bold, clNone back", kProtHigh, EabColour(2), false,
       0x102, 0x01, 0, fsBold, false},
      {"red takes its own style when the basic one is not bold", kProt, EabColour(2), false, 0x102,
       0x01, 0, fsItalic, false},
      {"blue with its own back", kInput, EabColour(1), false, 0x101, 0x200, 0, fsBold, false},
      {"clNone back of an input is the edit background", kInput, EabColour(4), false, 0x104, 0x02,
       0, 0, false},
      {"clNone back of a bypass input is the screen background", kInput | bypass, EabColour(4),
       false, 0x104, 0x01, 0, 0, false},
      {"reverse red: background text on red", kProtHigh, EabColour(2) | kEabReverse, false, 0x01,
       0x102, cmReverse, fsBold, false},
      {"reverse input: edit background on the field colour", kInput, kEabReverse, false, 0x02, 0x12,
       cmReverse, 0, false},
      {"non-display input", kInputHidden, 0, false, 0x02, 0x02, 0, 0, true},
      {"non-display reversed stays one colour", kInputHidden, kEabReverse, false, 0x02, 0x02,
       cmReverse, 0, true},
      {"invisible (5250)", kProt | invisible, 0, false, 0x01, 0x01, 0, 0, true},
      {"underline on a shown field", kProt, kEabUnderline, false, 0x10, 0x01, cmUnderline, 0,
       false},
      {"no underline on a hidden protected field", protHidden, kEabUnderline, false, 0x01, 0x01, 0,
       0, true},
      {"blink and separator", kProt, kEabBlink | kEabSeparator, false, 0x10, 0x01,
       cmBlink | cmSeparator, 0, false},
      {"hot spot: blue underlined on the button face", kProt, kEabReverse | kEabBlink, true, clBlue,
       clBtnFace, cmUnderline, 0, false},
      {"hidden hot spot still hides", kInputHidden, 0, true, clBlue, clBtnFace, cmUnderline, 0,
       true},
  };
  std::vector<FieldSpec> specs;
  int row = 1;
  for (const Case& c : cases)
    specs.push_back(FieldSpec(row++, 3, 4, c.attr, "ABCD", c.eab).Hot(c.hotSpot));
  ASSERT_LE(specs.size(), 24u);
  s.Build(specs);
  row = 0;
  for (const Case& c : cases) {
    TCellAttributes a;
    s.GetCellAttributes(3, row, a);
    EXPECT_EQ(a.Field, &s.OwnFields()[row]) << c.name;
    EXPECT_EQ(a.Fore, c.fore) << c.name;
    EXPECT_EQ(a.Back, c.back) << c.name;
    EXPECT_EQ(a.Marks, c.marks) << c.name;
    EXPECT_EQ(a.Style, c.style) << c.name;
    EXPECT_EQ(a.Hidden, c.hidden) << c.name;
    // The attribute cell and a cell of no field are blanks in the screen colour.
    for (int col : {1, 10}) {
      s.GetCellAttributes(col, row, a);
      EXPECT_EQ(a.Field, nullptr) << c.name;
      EXPECT_EQ(a.Fore, 0x01u);
      EXPECT_EQ(a.Back, 0x01u);
    }
    ++row;
  }
}

TEST(Screen, GridBuildClaimsAttributeCells) {
  Screen s;
  s.Build({
      FieldSpec(1, 1, 3, kProt, "TOP"),            // 0: attribute at last cell
      FieldSpec(4, 71, 10, kInput, "ABCDEFGHIJ"),  // 1: to the row end
      FieldSpec(5, 1, 5, kProt, "ROW"),            // 2: its attribute cell is
                                                   // taken
      FieldSpec(6, 10, 4, kInput, "\x05X"),        // 3: short text, a control
                                                   // byte
  });
  struct Cell {
    int col, row;
    uint8_t ch;
    int16_t field;
  } cells[] = {
      {79, 23, TZebScreen::kAttributeCell, 0},
      {0, 0, 'T', 0},
      {2, 0, 'P', 0},
      {3, 0, 0, -1},
      {69, 3, TZebScreen::kAttributeCell, 1},
      {79, 3, 'J', 1},
      {0, 4, 'R', 2},
      {3, 4, 0, 2},
      {4, 4, 0, 2},
      {5, 4, 0, -1},
      {8, 5, TZebScreen::kAttributeCell, 3},
      {9, 5, ' ', 3},
      {10, 5, 'X', 3},
      {11, 5, 0, 3},
      {12, 5, 0, 3},
      {13, 5, 0, -1},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(s.CellChar(c.col, c.row), c.ch) << c.col << "," << c.row;
    EXPECT_EQ(s.CellField(c.col, c.row), c.field) << c.col << "," << c.row;
  }
  EXPECT_EQ(s.GetFieldAt(79, 23), &s.OwnFields()[0]);
  EXPECT_EQ(s.GetFieldAt(5, 4), nullptr);
}

TEST(Screen, MaxTabOrderCountsEditableFieldsOnly) {
  Screen s;
  s.Build({FieldSpec(1, 2, 2, kProt).Tab(9), FieldSpec(2, 2, 2, kInput).Tab(3),
           FieldSpec(3, 2, 2, kInput).Tab(5)},
          83);
  EXPECT_EQ(s.MaxTabOrder(), 5);
  EXPECT_EQ(s.RefreshCursor(), 83);
}

TEST(Screen, MessageLineReachesTheLastColumn) {
  struct Case {
    int col;
    const char* text;
    const char* shown;  // columns col .. 80
  } cases[] = {
      {71, "0123456789", "0123456789"},
      {75, "ABCDEFGHIJ", "ABCDEF"},
      {1, "SHORT", "SHORT"},
  };
  for (const Case& c : cases) {
    Screen s;
    BuildScreen(s.OwnFields(), nullptr, 24, 80, {FieldSpec(24, 1, 80, kProt, "OLD")});
    test::SetStatusField(s.OwnFields(), 24, c.col, 10, c.text);
    s.RefreshScreen();
    std::string shown;
    for (int col = c.col - 1; col < 80 && s.CellField(col, 23) == TZebScreen::kMessageLine; ++col)
      shown += static_cast<char>(s.CellChar(col, 23));
    EXPECT_EQ(shown, c.shown) << c.col;
    // The rest of the row is blank and belongs to no field.
    if (c.col > 1) {
      EXPECT_EQ(s.CellChar(0, 23), ' ');
      EXPECT_EQ(s.CellField(0, 23), TZebScreen::kNoField);
    }
    EXPECT_EQ(s.GetFieldAt(c.col - 1, 23), &s.OwnFields().StatusField());
  }
}

TEST(Screen, ClearMessageLineEmptiesItsCells) {
  Screen s;
  s.Build({});
  test::SetStatusField(s.OwnFields(), 24, 1, 5, "ERROR");
  s.RefreshMessageLine();
  s.ClearMessageLine();
  EXPECT_EQ(s.OwnFields().StatusField().Data(), "");
  for (int col = 0; col < 5; ++col) EXPECT_EQ(s.CellChar(col, 23), 0);
}

TEST(Screen, FullFrameDrawsRunsOfOneField) {
  Screen s;
  s.ScreenProps().BasicColors.ProtectedNormal = clAqua;  // the standard style: black back
  s.Build({FieldSpec(1, 2, 5, kProt, "LOGON"), FieldSpec(1, 8, 3, kInput, "A\xE4")});
  const auto ops = s.Full();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops[0].Json(), R"(["B",0])");
  EXPECT_EQ(Row(ops, 0), R"(["T",0,0," ",0,0,0])"
                         R"(["T",0,1,"LOGON",65535,0,0])"
                         R"(["T",0,6," ",0,0,0])"
                         "[\"T\",0,7,\"A\xC3\xA4 \",65280,0,0]"
                         R"(["T",0,10,")" +
                             std::string(70, ' ') + R"(",0,0,0])");
  // An empty row is one run of blanks.
  EXPECT_EQ(Row(ops, 5), R"(["T",5,0,")" + std::string(80, ' ') + R"(",0,0,0])");
  EXPECT_FALSE(s.HasDirty());
}

TEST(Screen, DirtyRangeIsAUnionUntilPainted) {
  Screen s;
  s.Build({FieldSpec(3, 1, 20, kInput, "ABCDEFGHIJKLMNOPQRST")});
  s.Full();
  s.InvalidateCell(10, 2);
  s.InvalidateCell(3, 2);  // left of the first: both stay in the range
  s.DrawCells();
  EXPECT_GT(s.invalidates, 0);
  EXPECT_EQ(s.DirtyCellCount(), 8);
  auto ops = s.Dirty();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Json(), R"(["T",2,3,"DEFGHIJK",65280,0,0])");
  EXPECT_TRUE(s.Dirty().empty());
  // Two rows: the first from its dirty column, the next from column 0, both
  // to the last column.
  s.InvalidateCell(15, 2);
  s.InvalidateCell(2, 3);
  ops = s.Dirty();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops.front().Row, 2);
  EXPECT_EQ(ops.front().Col, 2);
  EXPECT_EQ(ops.back().Row, 3);
  EXPECT_EQ(ops.back().Col + static_cast<int>(ops.back().Text.size()), 80);
}

TEST(Screen, HiddenFieldsGoOutAsBlanksButTheGridKeepsTheBytes) {
  Screen s;
  s.Build({FieldSpec(5, 11, 8, kInputHidden, "SECRET"), FieldSpec(4, 11, 8, kInput, "IBMUSER")});
  EXPECT_EQ(s.CellChar(10, 4), 'S');
  const auto ops = s.Full();
  std::string all;
  for (const TCanvasOp& op : ops) all += op.Json();
  EXPECT_EQ(all.find("SECRET"), std::string::npos);
  EXPECT_NE(all.find("IBMUSER"), std::string::npos);
  EXPECT_NE(Row(ops, 4).find(R"(["T",4,10,"        ",0,0,0])"), std::string::npos);
  // Selection text and copy: blanks too.
  s.MouseDown(s.X(10), s.Y(3));
  s.MouseMove(s.X(17), s.Y(4));
  s.MouseUp(s.X(17), s.Y(4));
  EXPECT_EQ(s.SelectionText(), "IBMUSER \r\n        \r\n");
  s.CopyToClipboard();
  EXPECT_EQ(s.clipboard, "IBMUSER \r\n        \r\n");
}

TEST(Screen, StylesBitsAndMarks) {
  Screen s;
  s.SetScreenStyle(spWindows);  // bold high intensity, 3-D input borders
  s.ScreenProps().ReverseStyle = ebs3D;
  s.Build({FieldSpec(2, 5, 3, kProt, "SEP", kEabSeparator), FieldSpec(3, 10, 8, kInput, "IN"),
           FieldSpec(4, 1, 4, kProtHigh, "HIGH", kEabBlink | kEabUnderline),
           FieldSpec(5, 3, 2, kProt, "RV", kEabReverse)});
  auto ops = s.Full();
  auto find = [&ops](const std::string& json) {
    for (const TCanvasOp& op : ops)
      if (op.Json() == json) return true;
    return false;
  };
  // Separator dots: one per cell edge, on the bottom pixel row.
  EXPECT_TRUE(find(R"(["S",59,39,10,4,128])"));
  // Sunken border around the input: cells 9..16 of row 2, from 2 px left.
  EXPECT_TRUE(find(R"(["E",108,40,82,17,"sunken"])"));
  // Raised edge around the reversed field; its left edge stops at the grid.
  EXPECT_TRUE(find(R"(["E",38,74,22,17,"raised"])"));
  // Bold (bold face available), blink and underline bits.
  EXPECT_TRUE(find(R"(["T",3,0,"HIGH",0,15790320,13])"));
  TFontMetrics noBold;
  noBold.Bold = false;
  s.SetFontMetrics(noBold);
  ops = s.Full();
  EXPECT_TRUE(find(R"(["T",3,0,"HIGH",0,15790320,12])"));
}

TEST(Screen, FitAndLayout) {
  struct Case {
    int rows, cols, w, h;
    int cw, ch, ml, mt;
  } cases[] = {
      {24, 80, 1000, 600, 12, 25, 20, 0},
      {24, 80, 799, 408, 10, 17, 0, 0},  // 799 counts as 800: the grid overflows by 1
      {27, 132, 1400, 600, 10, 22, 40, 3},
  };
  for (const Case& c : cases) {
    Screen s(c.rows, c.cols);
    s.SetFontMetrics({"Halvern", 80, 20, 60, true});
    s.SetBounds(c.w, c.h);
    const TScreenLayout l = s.Layout();
    EXPECT_EQ(l.Rows, c.rows);
    EXPECT_EQ(l.Cols, c.cols);
    EXPECT_EQ(l.Cw, c.cw) << c.w;
    EXPECT_EQ(l.Ch, c.ch) << c.h;
    EXPECT_EQ(l.Ml, c.ml) << c.w;
    EXPECT_EQ(l.Mt, c.mt) << c.h;
    EXPECT_EQ(l.Family, "Halvern");
    EXPECT_EQ(l.Back, 0u);
  }
  Screen s;
  s.SetFontMetrics({"Halvern", 80, 20, 60, true});
  const int before = s.layouts;
  s.SetBounds(1000, 600);
  EXPECT_EQ(s.layouts, before + 1);
  EXPECT_DOUBLE_EQ(s.Layout().CssPx, 24);  // 18 pt
  EXPECT_DOUBLE_EQ(s.Layout().ScaleX, 12 / (60 * 24 / 100.0));
  s.SetBounds(1000, 600);
  EXPECT_EQ(s.layouts, before + 1);  // nothing changed
}

TEST(Screen, CellFromPointAndAddresses) {
  Screen s;  // cells 10 x 17, margins 20 / 6
  struct Point {
    int x, y;
    TCell cell;
  } points[] = {
      {20, 6, {0, 0}},      {29, 22, {0, 0}}, {30, 23, {1, 1}},
      {819, 413, {79, 23}}, {15, 6, {0, 0}},  // inside the margin: truncation toward zero
      {5, 6, {-1, 0}},
  };
  for (const Point& p : points) EXPECT_EQ(s.CellFromPoint(p.x, p.y), p.cell) << p.x << "," << p.y;
  EXPECT_EQ(s.CellRect(1, 1), (TRect{30, 23, 40, 40}));
  EXPECT_EQ(s.AddressToCell(0), (TCell{0, 0}));
  EXPECT_EQ(s.AddressToCell(1919), (TCell{79, 23}));
  EXPECT_EQ(s.AddressToCell(1920), (TCell{0, 0}));  // below the screen wraps to the top
}

TEST(Screen, ViewportClampsAndFreezesTheSize) {
  Screen s;
  s.Viewport().SetTopRow(2);
  EXPECT_TRUE(s.PartialViewport());
  EXPECT_EQ(s.Rows(), 23);
  s.SetRows(30);  // ignored while the viewport is partial
  EXPECT_EQ(s.Rows(), 23);
  int col = 100, row = -5;
  s.Viewport().ClampToViewport(col, row);
  EXPECT_EQ(col, 79);
  EXPECT_EQ(row, 1);
}

TEST(Screen, SelectionMachine) {
  Screen s;  // half a cell: 5 px across, 8 px down
  s.Build({FieldSpec(1, 1, 80, kProt, "0123456789ABCDEFGHIJ"),
           FieldSpec(2, 1, 80, kProt, "abcdefghijklmnopqrst"),
           FieldSpec(4, 11, 8, kInput, "IBMUSER")});
  struct Step {
    char e;  // d, m, u, 2
    int x, y;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool shown;
    TRect rect;
    const char* text;
  } cases[] = {
      {"a drag shorter than half a cell selects nothing",
       {{'d', 25, 14}, {'m', 30, 14}, {'m', 25, 22}, {'u', 30, 22}},
       false,
       {},
       "0\r\n"},
      {"the move that starts the selection places the corner",
       {{'d', 25, 14}, {'m', 116, 30}, {'u', 116, 30}},
       true,
       {20, 6, 120, 40},
       "0123456789\r\nabcdefghij\r\n"},
      {"half a cell down starts it",
       {{'d', 25, 14}, {'m', 25, 23}},
       true,
       {20, 6, 30, 40},
       "0\r\na\r\n"},
      {"a drag outside the grid stops at its edge",
       {{'d', 815, 14}, {'m', 5000, -300}, {'u', 5000, -300}},
       true,
       {810, 6, 820, 23},
       " \r\n"},
      {"a press far off the grid anchors at its edge",
       {{'d', -65535, -65535}, {'m', 116, 30}, {'u', 116, 30}},
       true,
       {20, 6, 120, 40},
       "0123456789\r\nabcdefghij\r\n"},
      {"corners work in any direction",
       {{'d', 45, 31}, {'m', 25, 14}},
       true,
       {20, 6, 50, 40},
       "012\r\nabc\r\n"},
      {"a double click selects the field",
       {{'d', 125, 65}, {'u', 125, 65}, {'d', 125, 65}, {'u', 125, 65}, {'2', 125, 65}},
       true,
       {120, 57, 200, 74},
       "IBMUSER \r\n"},
  };
  for (const Case& c : cases) {
    s.ClearSelection();
    s.clicks.clear();
    for (const Step& st : c.steps) {
      if (st.e == 'd') s.MouseDown(st.x, st.y);
      if (st.e == 'm') s.MouseMove(st.x, st.y);
      if (st.e == 'u') s.MouseUp(st.x, st.y);
      if (st.e == '2') s.DoubleClick(st.x, st.y);
    }
    EXPECT_EQ(s.SelectionShown(), c.shown) << c.name;
    EXPECT_EQ(s.SelectionRect(), c.rect) << c.name;
    EXPECT_EQ(s.SelectionText(), c.text) << c.name;
  }
  // Button up moves the cursor to the cell under it.
  s.ClearSelection();
  s.clicks.clear();
  s.MouseDown(125, 65);
  s.MouseUp(125, 65);
  ASSERT_EQ(s.clicks.size(), 1u);
  EXPECT_EQ(s.clicks[0], (TCell{10, 3}));
  // Editing a cell clears the selection.
  s.MouseDown(25, 14);
  s.MouseMove(116, 30);
  const int selections = s.selections;
  s.InvalidateCell(0, 0);
  EXPECT_TRUE(s.SelectionRect().IsEmpty());
  EXPECT_EQ(s.selections, selections + 1);
  // No selection when it is disabled.
  s.SetEnableSelection(false);
  s.MouseDown(25, 14);
  s.MouseMove(116, 30);
  EXPECT_FALSE(s.SelectionShown());
}

}  // namespace
}  // namespace zeb
