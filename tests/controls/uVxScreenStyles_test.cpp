// The screen styles editor's model: a layout shown in the form and written
// back, the refusals of a post, and the sample screen the preview paints.
#include "controls/uVxScreenStyles.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/uVxPoolImpl.h"
#include "controls/uVxScreenPreview.h"
#include "controls/uZebLoadConfig.h"
#include "view/uZebColors.h"
#include "view/uZebEmulator.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {
namespace {

namespace json = boost::json;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TXmlNode Layout(const std::string& text) {
  return ConfigDocumentRoot(text, "ScreenLayout");
}

// A layout of the built-in file, as its own document.
std::string BuiltInText(const std::string& name) {
  std::string all = ReadFile(std::string(ZEB_SOURCE_DIR) + "/web/basescrn.xml");
  size_t from = all.find("<ScreenLayout Name=\"" + name + "\"");
  if (from == std::string::npos) return {};
  size_t to = all.find("</ScreenLayout>", from);
  return all.substr(from, to + 15 - from);
}

std::string ClassicText() {
  return BuiltInText("Classic");
}

// Everything a layout can set, system colours and odd styles included.
const char* kRich = R"(<ScreenLayout Name="Rich">
  <FieldMapping>
    <FieldMap><Input ExtColor="Lime"/><Output Color="-16777201" BackColor="536870911" Attribute="bold italic"/></FieldMap>
    <FieldMap><Input ExtColor="Blue"/><Output Color="255" BackColor="-16777211" Attribute="underline"/></FieldMap>
    <FieldMap><Input ExtColor="Aqua"/><Output Color="#FFFF00" Attribute="bold"/></FieldMap>
    <FieldMap><Input ExtColor="Red"/><Output Color="red" BackColor="12345678"/></FieldMap>
    <FieldMap><Input ExtColor="Yellow"/><Output Color="yellow" Attribute="italic underline"/></FieldMap>
    <FieldMap><Input ExtColor="Fuchsia"/><Output Color="Purple"/></FieldMap>
    <FieldMap><Input ExtColor="White"/><Output Color="-16777198"/></FieldMap>
    <FieldMap><Input High="true" Unprotected="true"/><Output Color="-16777203" Attribute="bold"/></FieldMap>
    <FieldMap><Input High="false" Unprotected="true"/><Output Color="536870912"/></FieldMap>
    <FieldMap><Input High="true" Unprotected="false"/><Output Color="navy" Attribute="Bold italic"/></FieldMap>
    <FieldMap><Input High="false" Unprotected="false"/><Output Color="65280"/></FieldMap>
    <FieldMap><Input Unprotected="true"/><Output BackColor="-16777192"/></FieldMap>
    <FieldMap><Input Unprotected="false"/><Output BackColor="536870912"/></FieldMap>
  </FieldMapping>
  <General>
    <Font Auto="false" ChSpacing="7" Encoding="Cyrillic" Mono="false" Name="DejaVu Sans Mono" Size="14"/>
    <Screen Cursor="I-Beam" ReverseVideo="3D" UnprotectedField="3D"/>
  </General>
</ScreenLayout>)";

TEST(ScreenStyles, WrittenLayoutReadsBackToTheSameFormAndSettings) {
  for (const std::string& text : {std::string(kRich), ClassicText()}) {
    TScreenStyles first;
    first.SetLayout(Layout(text));
    const std::string written = first.BuildLayout();
    TScreenStyles second;
    second.SetLayout(Layout(written));
    EXPECT_EQ(second.Form(), first.Form()) << written;
    EXPECT_EQ(second.LayoutName(), first.LayoutName());
    // The settings too (the form has no face-less state of its own).
    const TScreenProps& a = first.Props();
    const TScreenProps& b = second.Props();
    EXPECT_EQ(a.BasicColors, b.BasicColors);
    EXPECT_EQ(a.ExtendedColors, b.ExtendedColors);
    EXPECT_EQ(a.BackColor, b.BackColor);
    EXPECT_EQ(a.EditBackColor, b.EditBackColor);
    EXPECT_EQ(a.Font, b.Font);
    EXPECT_EQ(a.CharSpacing, b.CharSpacing);
    EXPECT_EQ(a.CursorKind, b.CursorKind);
    EXPECT_EQ(a.ReverseStyle, b.ReverseStyle);
    EXPECT_EQ(a.EditBorderStyle, b.EditBorderStyle);
    // Written again, the text is the same.
    EXPECT_EQ(second.BuildLayout(), written);
  }
}

TEST(ScreenStyles, FormShowsSignedDecimalsAndTheStylesBesideBold) {
  TScreenStyles s;
  s.SetLayout(Layout(kRich));
  const TScreenStylesForm& f = s.Form();
  EXPECT_EQ(f.colGreen, -16777201);   // clBtnFace
  EXPECT_EQ(f.colbGreen, 536870911);  // clNone
  EXPECT_EQ(f.colBlue, 255);
  EXPECT_EQ(f.colbBlue, -16777211);
  EXPECT_EQ(f.colU, 536870912);  // clDefault
  EXPECT_EQ(f.colBack, 536870912);
  EXPECT_EQ(f.colP, 0x00FF00);
  EXPECT_EQ(f.chkGreenStyle, (TStyleBox{true, "italic"}));
  EXPECT_EQ(f.chkBlueStyle, (TStyleBox{false, "underline"}));
  EXPECT_EQ(f.chkYellowStyle, (TStyleBox{false, "italic underline"}));
  EXPECT_EQ(f.chkPHStyle, (TStyleBox{true, "italic"}));
  EXPECT_EQ(f.chkUHStyle, (TStyleBox{true, ""}));
  EXPECT_EQ(f.eSpacing, 7);
  EXPECT_EQ(f.cbFontSize, 14);
  EXPECT_FALSE(f.chkAutoSize);
  EXPECT_FALSE(f.chMonoSpaced);
  EXPECT_TRUE(f.rbCursorIBeam);
  EXPECT_TRUE(f.rbEdit3D);
  EXPECT_TRUE(f.rbReverse3D);
  EXPECT_EQ(f.cbCharSet, 204);
}

TEST(ScreenStyles, WrittenLayoutKeepsBoldItalicAndTheBuiltInSpacing) {
  TScreenStyles rich;
  rich.SetLayout(Layout(kRich));
  const std::string text = rich.BuildLayout();
  EXPECT_NE(
      text.find(
          R"(<Input ExtColor="Lime"/><Output Color="-16777201" BackColor="536870911" Attribute="bold italic"/>)"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          R"(<Input High="true" Unprotected="false"/><Output Color="8388608" Attribute="bold italic"/>)"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(Attribute="italic underline")"), std::string::npos);
  EXPECT_EQ(text.find("<?xml"), std::string::npos);
  EXPECT_EQ(text.find("Id="), std::string::npos);
  // Unticking the box drops bold only.
  TScreenStylesForm form = rich.Form();
  form.chkGreenStyle.bold = false;
  rich.SetForm(form);
  EXPECT_NE(rich.BuildLayout().find(R"(BackColor="536870911" Attribute="italic")"),
            std::string::npos);

  TScreenStyles classic;
  classic.SetLayout(Layout(ClassicText()));
  EXPECT_EQ(classic.Form().eSpacing, 10);
  const std::string copy = classic.BuildLayout();
  EXPECT_NE(copy.find(R"(ChSpacing="10")"), std::string::npos) << copy;
  EXPECT_NE(
      copy.find(
          R"(<Input High="false" Unprotected="false"/><Output Color="16776960" Attribute=""/>)"),
      std::string::npos)
      << copy;
}

TEST(ScreenStyles, FieldMapsComeInTheirOrderAndEncodingFollowsTheFace) {
  TScreenStyles s;
  s.SetLayout(Layout(kRich));
  TXmlNode root = Layout(s.BuildLayout());
  std::vector<std::string> inputs;
  for (const TXmlNode& map : root.Child("FieldMapping").ElementChildren()) {
    std::string in;
    for (const auto& [k, v] : map.Child("Input").Attributes()) in += k + "=" + v + " ";
    inputs.push_back(in);
  }
  const std::vector<std::string> expected = {"ExtColor=Lime ",
                                             "ExtColor=Blue ",
                                             "ExtColor=Aqua ",
                                             "ExtColor=Red ",
                                             "ExtColor=Yellow ",
                                             "ExtColor=Fuchsia ",
                                             "ExtColor=White ",
                                             "High=true Unprotected=true ",
                                             "High=false Unprotected=true ",
                                             "High=true Unprotected=false ",
                                             "High=false Unprotected=false ",
                                             "Unprotected=true ",
                                             "Unprotected=false "};
  EXPECT_EQ(inputs, expected);
  TXmlNode font = root.Child("General").Child("Font");
  std::vector<std::string> names;
  for (const auto& [k, v] : font.Attributes()) names.push_back(k);
  // Encoding is written when the face serves the character set.
  const bool hasCyrillic = [] {
    for (const TFaceCharsets& f : EnumFontCharsets())
      if (f.face == "DejaVu Sans Mono")
        for (const TFontScript& sc : f.scripts)
          if (sc.name == "Cyrillic") return true;
    return false;
  }();
  if (hasCyrillic) {
    EXPECT_EQ(names,
              (std::vector<std::string>{"Mono", "Size", "Auto", "Name", "ChSpacing", "Encoding"}));
    EXPECT_EQ(font.AttributeText("Encoding"), "Cyrillic");
  }
}

TEST(ScreenStyles, FaceWithoutSizesSavesWithItsOwnSize) {
  TScreenStyles s;
  s.SetLayout(Layout(kRich));
  TScreenStylesForm form = s.Form();
  form.cbFont = "No Such Face Anywhere";
  form.cbFontSize = 13;
  form.cbCharSet = -1;
  s.SetForm(form);
  TXmlNode font = Layout(s.BuildLayout()).Child("General").Child("Font");
  EXPECT_EQ(font.AttributeText("Name"), "No Such Face Anywhere");
  EXPECT_EQ(font.AttributeText("Size"), "13");
  EXPECT_FALSE(font.HasAttribute("Encoding"));
}

// A post of the form a layout shows, with some fields replaced.
TFormFields Post(const TScreenStylesForm& form,
                 std::vector<std::pair<std::string, std::string>> changes = {}) {
  std::vector<std::pair<std::string, std::string>> items;
  json::object o = json::parse(FormJson(form)).as_object();
  for (auto& [k, v] : o) {
    std::string key(k);
    if (v.is_bool()) {
      if (v.as_bool()) items.emplace_back(key, "on");
    } else if (v.is_string()) {
      items.emplace_back(key, std::string(v.as_string()));
    } else {
      items.emplace_back(key, json::serialize(v));
    }
  }
  for (auto& [k, v] : changes) {
    auto it = std::find_if(items.begin(), items.end(), [&](auto& p) { return p.first == k; });
    if (it != items.end()) items.erase(it);
    if (v != "<absent>") items.emplace(items.begin(), k, v);
  }
  return TFormFields(std::move(items));
}

TEST(ScreenStyles, ReadFormTakesWhatThePageSendsAndRefusesTheRest) {
  TScreenStyles s;
  s.SetLayout(Layout(kRich));
  EXPECT_EQ(ReadForm(Post(s.Form())), s.Form());
  EXPECT_EQ(ReadForm(Post(s.Form(), {{"eSpacing", "10"}})).eSpacing, 10);
  EXPECT_EQ(ReadForm(Post(s.Form(), {{"eSpacing", "0"}})).eSpacing, 0);
  EXPECT_EQ(ReadForm(Post(s.Form(), {{"cbCharSet", ""}})).cbCharSet, -1);
  EXPECT_EQ(ReadForm(Post(s.Form(), {{"chkGreenStyleRest", "Underline italic"}})).chkGreenStyle,
            (TStyleBox{true, "italic underline"}));
  EXPECT_FALSE(ReadForm(Post(s.Form(), {{"chkGreenStyle", "<absent>"}})).chkGreenStyle.bold);
  EXPECT_EQ(ReadForm(Post(s.Form(), {{"colP", "-2147483648"}})).colP, INT32_MIN);
  struct Case {
    const char* field;
    const char* value;
    const char* message;
  };
  const Case refused[] = {
      {"colP", "", "colP: not a colour value"},
      {"colP", "<absent>", "colP: not a colour value"},
      {"colP", "red", "colP: not a colour value"},
      {"colP", "#0000FF", "colP: not a colour value"},
      {"colP", "2147483648", "colP: not a colour value"},
      {"colbWhite", "12 ", "colbWhite: not a colour value"},
      {"cbFontSize", "", "The font size must be a number"},
      {"cbFontSize", "ten", "The font size must be a number"},
      {"cbFontSize", "0", "The font size must be a number"},
      {"cbFontSize", "1000", "The font size must be a number"},
      {"eSpacing", "11", "Character spacing must be between 0 and 10"},
      {"eSpacing", "-1", "Character spacing must be between 0 and 10"},
      {"eSpacing", "", "Character spacing must be between 0 and 10"},
      {"chkPstyle", "yes", "chkPstyle: not a check box value"},
      {"chkPstyleRest", "bold", "chkPstyleRest: not a style"},
      {"chkPstyleRest", "italic strikeout", "chkPstyleRest: not a style"},
      {"cbCharSet", "256", "cbCharSet: not a character set"},
      {"cbFont",
       "Bad\x01"
       "Face",
       "The font name is not valid text or holds a control character"},
      {"cbFont", "Courier\xEB", "The font name is not valid text or holds a control character"},
      {"cbFont", "Face\xC2\x85", "The font name is not valid text or holds a control character"},
      {"rbCursor", "Underscore", "rbCursor: choose Block or IBeam"},
      {"rbEdit", "<absent>", "rbEdit: choose Normal or 3D"},
  };
  for (const Case& c : refused) {
    try {
      ReadForm(Post(s.Form(), {{c.field, c.value}}));
      ADD_FAILURE() << c.field << "=" << c.value << " was taken";
    } catch (const EFormRefused& e) {
      EXPECT_STREQ(e.what(), c.message) << c.field << "=" << c.value;
    }
  }
}

// --------------------------------------------------------------- preview

struct TAnswer {
  json::object layout, frame, caret;
};

TAnswer Preview(const TScreenStylesForm& form) {
  TScreenProps props;
  props.SelectStyle(0);
  FormToProps(form, props);
  json::object o = json::parse(TScreenPreview::Answer(props, {})).as_object();
  return {o["layout"].as_object(), o["frame"].as_object(), o["caret"].as_object()};
}

// The first T op of the frame whose text starts with text.
json::array TextOp(const TAnswer& a, std::string_view text) {
  for (const json::value& op : a.frame.at("ops").as_array()) {
    const json::array& arr = op.as_array();
    if (arr[0] == "T" && std::string_view(arr[3].as_string()).starts_with(text)) return arr;
  }
  ADD_FAILURE() << "no op for " << text;
  return {};
}

TEST(ScreenPreview, PaintsTheSampleInTheWidgetsMessageShapes) {
  TScreenStyles classic;
  classic.SetLayout(Layout(ClassicText()));
  TAnswer a = Preview(classic.Form());
  EXPECT_EQ(a.layout.at("t"), "layout");
  EXPECT_EQ(a.layout.at("rows"), 9);
  EXPECT_EQ(a.layout.at("cols"), 40);
  EXPECT_EQ(a.layout.at("back"), 0x000000);
  EXPECT_EQ(a.frame.at("t"), "frame");
  EXPECT_EQ(a.frame.at("full"), true);
  EXPECT_EQ(a.caret.at("t"), "caret");
  EXPECT_EQ(a.caret.at("on"), true);
  // Classic: aqua protected text, white high, lime and red inputs.
  struct Case {
    const char* text;
    int64_t fg, bg;
  };
  const Case cases[] = {
      {"Protected normal", 0x00FFFF, 0},
      {"Protected high", 0xFFFFFF, 0},
      {"Input normal", 0x00FF00, 0},
      {"Input high", 0xFF0000, 0},
      {"Blue", 0x7890F0, 0},
      {"Aqua", 0x00FFFF, 0},
  };
  for (const Case& c : cases) {
    json::array op = TextOp(a, c.text);
    ASSERT_FALSE(op.empty());
    EXPECT_EQ(op[4], c.fg) << c.text;
    EXPECT_EQ(op[5], c.bg) << c.text;
  }
  // The reversed copy of each host colour: its colour as the background.
  int reversedYellow = 0;
  for (const json::value& op : a.frame.at("ops").as_array()) {
    const json::array& arr = op.as_array();
    if (arr[0] == "T" && std::string_view(arr[3].as_string()).starts_with("Yellow") &&
        arr[5] == 0xFFFF00)
      ++reversedYellow;
  }
  EXPECT_EQ(reversedYellow, 1);
}

TEST(ScreenPreview, FollowsTheFormsColoursStylesAndCaret) {
  TScreenStyles classic;
  classic.SetLayout(Layout(ClassicText()));
  TScreenStylesForm form = classic.Form();
  form.colP = 255;  // red
  form.chkPstyle.bold = true;
  form.rbCursorIBeam = true;
  form.colBack = 536870912;      // Default: the window colour
  form.colEditBack = -16777201;  // BtnFace
  form.colU = 536870912;         // Default text: window text
  TAnswer a = Preview(form);
  json::array p = TextOp(a, "Protected normal");
  EXPECT_EQ(p[4], 0xFF0000);
  EXPECT_EQ(p[5], 0xFFFFFF);
  EXPECT_EQ(p[6].as_int64() & 1, 1);  // bold
  EXPECT_EQ(TextOp(a, "Protected high")[4], 0xFFFFFF);
  EXPECT_EQ(TextOp(a, "Input normal")[4], 0x000000);
  EXPECT_EQ(TextOp(a, "Input normal")[5], 0xF0F0F0);
  EXPECT_EQ(a.layout.at("back"), 0xFFFFFF);
  EXPECT_EQ(a.caret.at("w"), 1);
  // Block caret: a whole cell.
  form.rbCursorIBeam = false;
  TAnswer b = Preview(form);
  EXPECT_EQ(b.caret.at("w"), b.layout.at("cw"));
  EXPECT_EQ(b.caret.at("h"), b.layout.at("ch"));
  // The 3-D input border draws sunken edges around both inputs.
  form.rbEdit3D = true;
  int sunken = 0;
  const TAnswer edged = Preview(form);
  for (const json::value& op : edged.frame.at("ops").as_array())
    if (op.as_array()[0] == "E" && op.as_array()[5] == "sunken") ++sunken;
  EXPECT_GE(sunken, 2);
}

TEST(ScreenPreview, CanvasFieldsAreCheckedBeforeUse) {
  auto fields = [](std::string w) {
    return TFormFields({{"w", w},
                        {"h", "216"},
                        {"dpr", "1"},
                        {"family", "Halvern"},
                        {"asc", "76"},
                        {"desc", "24"},
                        {"advX", "60.2"},
                        {"bold", "true"}});
  };
  TPreviewCanvas c = TScreenPreview::ReadCanvas(fields("480"));
  EXPECT_EQ(c.w, 480);
  EXPECT_DOUBLE_EQ(c.metrics.AdvX, 60.2);
  EXPECT_TRUE(c.metrics.Bold);
  for (const char* bad : {"", "0", "-5", "4097", "480px", "nan", "1e9"})
    EXPECT_THROW(TScreenPreview::ReadCanvas(fields(bad)), EFormRefused) << bad;
}

// WCAG 2 contrast ratio of two 0xRRGGBB colours.
double Contrast(uint32_t a, uint32_t b) {
  auto luminance = [](uint32_t rgb) {
    auto channel = [](uint32_t v) {
      const double c = v / 255.0;
      return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(rgb >> 16 & 0xFF) + 0.7152 * channel(rgb >> 8 & 0xFF) +
           0.0722 * channel(rgb & 0xFF);
  };
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Every built-in style (the product's documents, the styles built in code
// and the session form's own settings) draws what the host shows at a
// contrast of 4.5:1 at least: each field colour on its field's background,
// each colour the host asks for on both backgrounds (or on its own).
TEST(BuiltInStyles, HostColoursAreReadableOnTheirBackgrounds) {
  auto check = [](const std::string& style, const TScreenProps& p) {
    auto rgb = [](TColor c, TColor none) { return ToRgb(c == clNone ? none : c); };
    const TColor backs[2] = {DefaultAsBack(p.BackColor), DefaultAsBack(p.EditBackColor)};
    const char* kinds[2] = {"protected", "unprotected"};
    const THostBasicColors& b = p.BasicColors;
    const struct {
      const char* name;
      TColor fore;
      int kind;
    } fields[] = {{"normal", b.ProtectedNormal, 0},
                  {"high", b.ProtectedHigh, 0},
                  {"normal", b.UnprotectedNormal, 1},
                  {"high", b.UnprotectedHigh, 1}};
    for (const auto& f : fields) {
      const uint32_t back = rgb(backs[f.kind], clBlack);
      EXPECT_GE(Contrast(rgb(DefaultAsText(f.fore), clBlack), back), 4.5)
          << style << ": " << kinds[f.kind] << " " << f.name;
    }
    const char* hostNames[] = {"", "blue", "red", "pink", "green", "turquoise", "yellow", "white"};
    for (int code = kHostBlue; code <= kHostWhite; ++code) {
      for (int kind = 0; kind < 2; ++kind) {
        const uint32_t back = rgb(*p.ExtendedColors.Back(code), rgb(backs[kind], clBlack));
        const uint32_t fore = rgb(DefaultAsText(*p.ExtendedColors.Fore(code)), clBlack);
        EXPECT_GE(Contrast(fore, back), 4.5)
            << style << ": host " << hostNames[code] << " in a " << kinds[kind] << " field";
      }
    }
  };
  for (const char* name : {"Classic", "Windows GUI"}) {
    const std::string text = BuiltInText(name);
    ASSERT_FALSE(text.empty()) << name;
    TScreenProps p;
    ApplyScreenLayout(Layout(text), p);
    check(std::string("document ") + name, p);
  }
  for (TScreenStyle s : {spStandard, spWindows, spWhite}) {
    TScreenProps p;
    p.ApplyBuiltInStyle(s);
    check("built-in style " + std::to_string(s), p);
  }
  TZebEmulator e;
  e.BeginLoad();
  ApplyFormEmulatorSettings(e);
  e.Loaded();
  check("session form", e.ScreenProps());
}

}  // namespace
}  // namespace zeb
