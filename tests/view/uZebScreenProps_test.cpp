#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/uZebProfiles.h"
#include "engine/uZebValueStream.h"
#include "view/uZebScreen.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;

// Hand-made records: the items of one version, in order.
struct Record {
  std::vector<uint8_t> bytes;
  TValueWriter w{bytes};
  Record& I(int32_t v) {
    w.WriteInteger(v);
    return *this;
  }
  Record& B(bool v) {
    w.WriteBoolean(v);
    return *this;
  }
  Record& S(const char* v) {
    w.WriteString(v);
    return *this;
  }
  // Items 2 to 7.
  Record& Head(int32_t version) { return I(version).I(0x11).I(0x22).I(2).I(2).I(1).I(1); }
  // Basic colours with bold on the two high ones.
  Record& Basic() { return I(0x31).I(0x32).I(0x33).I(0x34).B(false).B(true).B(false).B(true); }
  Record& Fores() {
    for (int i = 0; i < 7; ++i) I(0x40 + i);
    return *this;
  }
  Record& Backs() {
    for (int i = 0; i < 7; ++i) I(0x50 + i);
    return *this;
  }
  Record& Bolds() {
    for (int i = 0; i < 7; ++i) B(i == 3);  // red
    return *this;
  }
};

TScreenProps Marked() {
  TScreenProps p;
  p.Font = {"Other", 14, 5, 1, fsItalic};
  p.CharSpacing = 7;
  p.FontAutoSize = false;
  p.Mono = false;
  for (int code = 1; code <= 7; ++code) *p.ExtendedColors.Back(code) = 0x99;
  return p;
}

TEST(ScreenProps, RecordVersions) {
  struct Case {
    int version;
    TZebFont font;
    int32_t charSpacing;
    bool autoSize, mono;
  } cases[] = {
      {1, {"Halvern", 10, 0, 2, fsItalic}, 7, false, false},
      {2, {"Face", 12, 5, 2, fsItalic}, 7, false, false},
      {3, {"Face", 12, 3, 2, fsItalic}, 7, false, false},
      {4, {"Face", 12, 3, 2, fsItalic}, 9, false, false},
      {5, {"Face", 12, 3, 2, fsItalic}, 9, true, false},
      {6, {"Face", 12, 3, 2, fsItalic}, 9, true, true},
      {7, {"Face", 12, 3, 2, fsItalic}, 9, true, true},  // read as 6
  };
  for (const Case& c : cases) {
    Record r;
    r.Head(c.version);
    if (c.version >= 2) r.S("Face").I(12);
    if (c.version >= 3) r.I(3);
    if (c.version >= 4) r.I(9);
    if (c.version >= 5) r.B(true);
    if (c.version >= 6) r.B(true);
    r.Basic().I(1).Fores().Backs().Bolds();
    TScreenProps p = Marked();
    TValueReader reader(r.bytes);
    p.ReadProps(reader);
    EXPECT_TRUE(reader.AtEnd()) << c.version;
    EXPECT_EQ(p.Font, c.font) << c.version;
    EXPECT_EQ(p.CharSpacing, c.charSpacing) << c.version;
    EXPECT_EQ(p.FontAutoSize, c.autoSize) << c.version;
    EXPECT_EQ(p.Mono, c.mono) << c.version;
    EXPECT_EQ(p.EditBackColor, 0x11u);
    EXPECT_EQ(p.BackColor, 0x22u);
    EXPECT_EQ(p.EditBorderStyle, ebs3D);
    EXPECT_EQ(p.ReverseStyle, ebsPlain);
    EXPECT_EQ(p.CursorKind, 1);
    EXPECT_EQ(p.BasicColors, (THostBasicColors{0x31, 0x32, 0x33, 0x34, 0, fsBold, 0, fsBold}));
    EXPECT_EQ(p.ExtendedColors.MapToLime, 0x40u);
    EXPECT_EQ(p.ExtendedColors.MapToWhite, 0x46u);
    EXPECT_EQ(p.ExtendedColors.MapToAquaBack, 0x52u);
    EXPECT_EQ(p.ExtendedColors.MapToRedStyle, fsBold);
    EXPECT_EQ(p.ExtendedColors.MapToLimeStyle, 0);
  }
}

TEST(ScreenProps, ExtendedColourForms) {
  struct Case {
    const char* name;
    int32_t first;  // marker, or the older form's first colour
    bool backs;     // background colours follow
    TColor lime, white, limeBack;
  } cases[] = {
      {"marker 1", 1, true, 0x40, 0x46, 0x50},
      {"marker 9", 9, true, 0x40, 0x46, 0x50},
      {"marker 10: no backgrounds", 10, false, 0x40, 0x46, 0x99},
      {"0 is a black lime of the older form", 0, false, 0, 0x45, 0x99},
      {"a colour of the older form", 0xFF, false, 0xFF, 0x45, 0x99},
  };
  for (const Case& c : cases) {
    Record r;
    r.Head(6).S("F").I(10).I(0).I(0).B(true).B(true).Basic().I(c.first);
    for (int i = c.first >= 1 && c.first <= 10 ? 0 : 1; i < 7; ++i)
      r.I(0x40 + i - (c.first >= 1 && c.first <= 10 ? 0 : 1));
    if (c.backs) r.Backs();
    r.Bolds();
    TScreenProps p = Marked();
    TValueReader reader(r.bytes);
    p.ReadProps(reader);
    EXPECT_TRUE(reader.AtEnd()) << c.name;
    EXPECT_EQ(p.ExtendedColors.MapToLime, c.lime) << c.name;
    EXPECT_EQ(p.ExtendedColors.MapToWhite, c.white) << c.name;
    EXPECT_EQ(p.ExtendedColors.MapToLimeBack, c.limeBack) << c.name;
  }
}

TEST(ScreenProps, TruncatedRecordRaisesAndKeepsWhatWasRead) {
  Record r;
  r.Head(6).S("Face").I(12);
  TScreenProps p;
  TValueReader reader(r.bytes);
  EXPECT_THROW(p.ReadProps(reader), EReadError);
  EXPECT_EQ(p.Font.Name, "Face");
  EXPECT_EQ(p.BackColor, 0x22u);
}

TEST(ScreenProps, WriteThenReadKeepsBoldOnly) {
  TScreenProps a;
  a.ApplyBuiltInStyle(spWindows);
  a.Font = {"Face", 11, 2, 2, fsBold};
  a.BasicColors.ProtectedNormalStyle = fsItalic | fsUnderline;
  a.BasicColors.ProtectedHighStyle = fsBold | fsStrikeOut;
  a.ExtendedColors.MapToBlueStyle = fsBold | fsItalic;
  a.ExtendedColors.MapToRedBack = 0x123;
  a.CharSpacing = -3;
  TMemoryStream stream;
  a.SaveToStream(stream);
  TScreenProps b;
  b.LoadFromStream(stream);
  EXPECT_EQ(b.BasicColors.ProtectedNormalStyle, 0);
  EXPECT_EQ(b.BasicColors.ProtectedHighStyle, fsBold);
  EXPECT_EQ(b.ExtendedColors.MapToBlueStyle, fsBold);
  EXPECT_EQ(b.ExtendedColors.MapToRedBack, 0x123u);
  EXPECT_EQ(b.BackColor, clBtnFace);  // a system colour survives the integer
  EXPECT_EQ(b.Font.Name, "Face");
  EXPECT_EQ(b.Font.Pitch, 2);
  EXPECT_EQ(b.Font.Style, 0);  // the font style is not stored
  EXPECT_EQ(b.CharSpacing, -3);
}

TEST(ScreenProps, BuiltInStyles) {
  TScreenProps p;
  p.BasicColors.ProtectedNormalStyle = fsItalic;
  p.BasicColors.UnprotectedNormalStyle = fsUnderline;
  p.ExtendedColors.MapToAquaStyle = fsBold;
  p.ReverseStyle = ebs3D;
  p.ApplyBuiltInStyle(spWindows);
  EXPECT_EQ(p.BackColor, clBtnFace);
  EXPECT_EQ(p.EditBackColor, clWhite);
  EXPECT_EQ(p.BasicColors.ProtectedNormal, clNavy);
  EXPECT_EQ(p.BasicColors.ProtectedNormalStyle, fsItalic);  // unchanged
  EXPECT_EQ(p.BasicColors.UnprotectedNormalStyle, fsUnderline);
  EXPECT_EQ(p.BasicColors.UnprotectedHighStyle, fsBold);
  EXPECT_EQ(p.ExtendedColors.MapToAquaStyle, fsBold);
  EXPECT_EQ(p.ExtendedColors.MapToBlue, clNavy);
  EXPECT_EQ(p.ExtendedColors.MapToBlueBack, clNone);
  EXPECT_EQ(p.CursorKind, 1);
  p.ApplyBuiltInStyle(spWhite);
  EXPECT_EQ(p.BackColor, clWhite);
  p.ApplyBuiltInStyle(spStandard);
  EXPECT_EQ(p.BasicColors.ProtectedNormal, clAqua);
  EXPECT_EQ(p.BasicColors.ProtectedNormalStyle, 0);
  EXPECT_EQ(p.ExtendedColors.MapToAquaStyle, 0);
  EXPECT_EQ(p.CursorKind, 0);
  EXPECT_EQ(p.ReverseStyle, ebs3D);  // never touched by a style
  const TScreenProps before = [&] {
    TScreenProps q;
    q.Assign(p);
    return q;
  }();
  p.ApplyBuiltInStyle(3);
  EXPECT_EQ(p.BasicColors, before.BasicColors);
}

TEST(ScreenProps, DefaultSettingsAndAssign) {
  TScreenProps p;
  p.BackColor = 0x77;
  p.SelectStyle(0);  // nothing saved yet: saves first, so nothing changes
  EXPECT_EQ(p.BackColor, 0x77u);
  EXPECT_GT(p.DefaultSettings.Size(), 0u);
  p.SelectStyle(1);
  EXPECT_EQ(p.BackColor, clBtnFace);
  p.SelectStyle(0);
  EXPECT_EQ(p.BackColor, 0x77u);
  const size_t first = p.DefaultSettings.Size();
  p.BackColor = 0x66;
  p.SaveDefault();  // appends; a restore still reads the first record
  EXPECT_EQ(p.DefaultSettings.Size(), 2 * first);
  p.SelectStyle(2);
  EXPECT_EQ(p.BackColor, 0x77u);
  TScreenProps q;
  q.Assign(p);
  EXPECT_EQ(q.DefaultSettings.Bytes, p.DefaultSettings.Bytes);
  EXPECT_EQ(q.BackColor, p.BackColor);
  EXPECT_EQ(q.Font, p.Font);
}

class ScreenStyles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebstyle.XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    store_ = std::make_shared<TZebProfiles>();
    store_->SetFileName("styles.zpf");
    TScreenProps green;
    green.ApplyBuiltInStyle(spStandard);
    green.BackColor = clGreen;
    TMemoryStream s;
    green.SaveToStream(s);
    store_->SaveProfile("ZebScreen", "Green", s.Bytes);
    store_->SaveProfile("ZebScreen", "Broken", std::vector<uint8_t>{0x02, 0x06});
  }
  void TearDown() override { fs::remove_all(home_); }

  fs::path home_;
  std::shared_ptr<TZebProfiles> store_;
};

TEST_F(ScreenStyles, SelectByName) {
  TZebScreen s;
  s.Loaded();  // the current settings become "Default"
  s.SetStyleName("Green");
  EXPECT_EQ(s.StyleName(), "Default");  // no store: nothing happens
  EXPECT_EQ(s.ScreenProps().BackColor, clBlack);
  s.SetZebProfiles(store_);  // no current style in the store
  s.SetStyleName("Green");
  EXPECT_EQ(s.StyleName(), "Green");
  EXPECT_EQ(s.ScreenProps().BackColor, clGreen);
  s.ScreenProps().BackColor = 0x55;
  s.SetStyleName("Green");  // the same name is not loaded again
  EXPECT_EQ(s.ScreenProps().BackColor, 0x55u);
  s.SetStyleName("default gui");
  EXPECT_EQ(s.ScreenProps().BackColor, clBtnFace);
  EXPECT_EQ(s.StyleName(), "default gui");
  s.SetStyleName("Missing");  // failures are swallowed
  EXPECT_EQ(s.StyleName(), "default gui");
  s.SetStyleName("Broken");
  EXPECT_EQ(s.StyleName(), "default gui");
  s.SetStyleName("DEFAULT");
  EXPECT_EQ(s.ScreenProps().BackColor, clBlack);
  EXPECT_EQ(s.StyleName(), "DEFAULT");
}

TEST_F(ScreenStyles, NoStoreLeavesTheName) {
  TZebScreen s;
  s.SetStyleName("Green");
  EXPECT_EQ(s.StyleName(), "Default");
}

TEST_F(ScreenStyles, CurrentStyleOfTheStoreIsTaken) {
  store_->SetCurrentProfile("ZebScreen", "Green");
  TZebScreen s;
  s.Loaded();
  s.SetZebProfiles(store_);
  EXPECT_EQ(s.StyleName(), "Green");
  EXPECT_EQ(s.ScreenProps().BackColor, clGreen);
  // The emulator's section is its own.
  TZebScreen e("ZebEmulator");
  e.Loaded();
  e.SetZebProfiles(store_);
  EXPECT_EQ(e.StyleName(), "");
  EXPECT_EQ(e.ScreenProps().BackColor, clBlack);
}

}  // namespace
}  // namespace zeb
