#include "uVxScreenStyles.h"

#include <boost/json.hpp>
#include <charconv>
#include <cstdio>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebFontCatalog.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uZebLoadConfig.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

namespace json = boost::json;

namespace {

using TForm = TScreenStylesForm;

// A colour box: its form field and the setting it edits.
struct TColorBox {
  const char* name;
  int32_t TForm::*field;
  TColor& (*prop)(TScreenProps&);
};

// A bold box: its form field and the style it edits.
struct TBoldBox {
  const char* name;
  TStyleBox TForm::*field;
  TFontStyles& (*prop)(TScreenProps&);
};

#define ZEB_PROP(expr)            \
  [](TScreenProps & p) -> auto& { \
    return p.expr;                \
  }

const TColorBox kColorBoxes[] = {
    {"colBack", &TForm::colBack, ZEB_PROP(BackColor)},
    {"colEditBack", &TForm::colEditBack, ZEB_PROP(EditBackColor)},
    {"colU", &TForm::colU, ZEB_PROP(BasicColors.UnprotectedNormal)},
    {"colUH", &TForm::colUH, ZEB_PROP(BasicColors.UnprotectedHigh)},
    {"colP", &TForm::colP, ZEB_PROP(BasicColors.ProtectedNormal)},
    {"colPH", &TForm::colPH, ZEB_PROP(BasicColors.ProtectedHigh)},
    {"colBlue", &TForm::colBlue, ZEB_PROP(ExtendedColors.MapToBlue)},
    {"colbBlue", &TForm::colbBlue, ZEB_PROP(ExtendedColors.MapToBlueBack)},
    {"colRed", &TForm::colRed, ZEB_PROP(ExtendedColors.MapToRed)},
    {"colbRed", &TForm::colbRed, ZEB_PROP(ExtendedColors.MapToRedBack)},
    {"colPink", &TForm::colPink, ZEB_PROP(ExtendedColors.MapToFuchsia)},
    {"colbPink", &TForm::colbPink, ZEB_PROP(ExtendedColors.MapToFuchsiaBack)},
    {"colGreen", &TForm::colGreen, ZEB_PROP(ExtendedColors.MapToLime)},
    {"colbGreen", &TForm::colbGreen, ZEB_PROP(ExtendedColors.MapToLimeBack)},
    {"colTurquoise", &TForm::colTurquoise, ZEB_PROP(ExtendedColors.MapToAqua)},
    {"colbTurquoise", &TForm::colbTurquoise, ZEB_PROP(ExtendedColors.MapToAquaBack)},
    {"colYellow", &TForm::colYellow, ZEB_PROP(ExtendedColors.MapToYellow)},
    {"colbYellow", &TForm::colbYellow, ZEB_PROP(ExtendedColors.MapToYellowBack)},
    {"colWhite", &TForm::colWhite, ZEB_PROP(ExtendedColors.MapToWhite)},
    {"colbWhite", &TForm::colbWhite, ZEB_PROP(ExtendedColors.MapToWhiteBack)},
};

const TBoldBox kBoldBoxes[] = {
    {"chkUStyle", &TForm::chkUStyle, ZEB_PROP(BasicColors.UnprotectedNormalStyle)},
    {"chkUHStyle", &TForm::chkUHStyle, ZEB_PROP(BasicColors.UnprotectedHighStyle)},
    {"chkPstyle", &TForm::chkPstyle, ZEB_PROP(BasicColors.ProtectedNormalStyle)},
    {"chkPHStyle", &TForm::chkPHStyle, ZEB_PROP(BasicColors.ProtectedHighStyle)},
    {"chkBlueStyle", &TForm::chkBlueStyle, ZEB_PROP(ExtendedColors.MapToBlueStyle)},
    {"chkRedStyle", &TForm::chkRedStyle, ZEB_PROP(ExtendedColors.MapToRedStyle)},
    {"chkPinkStyle", &TForm::chkPinkStyle, ZEB_PROP(ExtendedColors.MapToFuchsiaStyle)},
    {"chkGreenStyle", &TForm::chkGreenStyle, ZEB_PROP(ExtendedColors.MapToLimeStyle)},
    {"chkTurquoiseStyle", &TForm::chkTurquoiseStyle, ZEB_PROP(ExtendedColors.MapToAquaStyle)},
    {"chkYellowStyle", &TForm::chkYellowStyle, ZEB_PROP(ExtendedColors.MapToYellowStyle)},
    {"chkWhiteStyle", &TForm::chkWhiteStyle, ZEB_PROP(ExtendedColors.MapToWhiteStyle)},
};

#undef ZEB_PROP

// The words of a style other than bold, in a fixed order.
std::string RestWords(TFontStyles style) {
  std::string words;
  if (style & fsItalic) words = "italic";
  if (style & fsUnderline) words += words.empty() ? "underline" : " underline";
  return words;
}

// The text of an Attribute: "bold" first, then the other words.
std::string AttributeText(TFontStyles style) {
  std::string rest = RestWords(style);
  if (!(style & fsBold)) return rest;
  return rest.empty() ? "bold" : "bold " + rest;
}

TFontStyles StyleOf(const TStyleBox& box) {
  TFontStyles style = ParseFontStyle(SplitWords(box.rest, 2)) & (fsItalic | fsUnderline);
  if (box.bold) style |= fsBold;
  return style;
}

std::optional<int64_t> Whole(std::string_view text) {
  if (text.empty() || text.size() > 11) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

bool Check(const TFormFields& fields, std::string_view name) {
  if (!fields.Has(name)) return false;
  std::string_view v = fields.Value(name);
  if (EqualsNoCase(v, "on") || EqualsNoCase(v, "true") || v == "1") return true;
  if (EqualsNoCase(v, "off") || EqualsNoCase(v, "false") || v == "0") return false;
  throw EFormRefused(std::string(name) + ": not a check box value");
}

bool Radio(const TFormFields& fields, std::string_view name, std::string_view off,
           std::string_view on) {
  std::string_view v = fields.Value(name);
  if (EqualsNoCase(v, off)) return false;
  if (EqualsNoCase(v, on)) return true;
  throw EFormRefused(std::string(name) + ": choose " + std::string(off) + " or " + std::string(on));
}

std::string HexRgb(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

}  // namespace

TScreenStylesForm ReadForm(const TFormFields& fields) {
  TForm form;
  for (const TColorBox& box : kColorBoxes) {
    auto v = Whole(fields.Value(box.name));
    if (!v || *v < INT32_MIN || *v > INT32_MAX)
      throw EFormRefused(std::string(box.name) + ": not a colour value");
    form.*box.field = static_cast<int32_t>(*v);
  }
  for (const TBoldBox& box : kBoldBoxes) {
    TStyleBox& b = form.*box.field;
    b.bold = Check(fields, box.name);
    const std::string restName = std::string(box.name) + "Rest";
    std::string_view rest = fields.Value(restName);
    if (rest.size() > 32) throw EFormRefused(restName + ": not a style");
    for (const std::string& word : SplitWords(rest, 3)) {
      if (!EqualsNoCase(word, "italic") && !EqualsNoCase(word, "underline"))
        throw EFormRefused(restName + ": not a style");
    }
    b.rest = RestWords(ParseFontStyle(SplitWords(rest, 3)));
  }
  std::string_view face = fields.Value("cbFont");
  if (face.size() > 64) throw EFormRefused("The font name is too long");
  if (!PlainTextOk(face, 64))
    throw EFormRefused("The font name is not valid text or holds a control character");
  form.cbFont = std::string(Trim(face));
  form.chMonoSpaced = Check(fields, "chMonoSpaced");
  std::string_view charset = fields.Value("cbCharSet");
  if (charset.empty()) {
    form.cbCharSet = -1;
  } else {
    auto v = Whole(charset);
    if (!v || *v < 0 || *v > 255) throw EFormRefused("cbCharSet: not a character set");
    form.cbCharSet = static_cast<int32_t>(*v);
  }
  auto size = Whole(Trim(fields.Value("cbFontSize")));
  if (!size || *size < 1 || *size > 999) throw EFormRefused("The font size must be a number");
  form.cbFontSize = static_cast<int32_t>(*size);
  form.chkAutoSize = Check(fields, "chkAutoSize");
  auto spacing = Whole(Trim(fields.Value("eSpacing")));
  if (!spacing || *spacing < 0 || *spacing > kMaxCharSpacing)
    throw EFormRefused("Character spacing must be between 0 and 10");
  form.eSpacing = static_cast<int32_t>(*spacing);
  form.rbReverse3D = Radio(fields, "rbReverse", "Normal", "3D");
  form.rbEdit3D = Radio(fields, "rbEdit", "Normal", "3D");
  form.rbCursorIBeam = Radio(fields, "rbCursor", "Block", "IBeam");
  return form;
}

namespace {

json::object FormObject(const TForm& form) {
  json::object o;
  for (const TColorBox& box : kColorBoxes) o[box.name] = form.*box.field;
  for (const TBoldBox& box : kBoldBoxes) {
    o[box.name] = (form.*box.field).bold;
    o[std::string(box.name) + "Rest"] = (form.*box.field).rest;
  }
  o["cbFont"] = form.cbFont;
  o["chMonoSpaced"] = form.chMonoSpaced;
  o["cbCharSet"] = form.cbCharSet;
  o["cbFontSize"] = form.cbFontSize;
  o["chkAutoSize"] = form.chkAutoSize;
  o["eSpacing"] = form.eSpacing;
  o["rbReverse"] = form.rbReverse3D ? "3D" : "Normal";
  o["rbEdit"] = form.rbEdit3D ? "3D" : "Normal";
  o["rbCursor"] = form.rbCursorIBeam ? "IBeam" : "Block";
  return o;
}

// The face and colour lists of the page, serialised once.
const std::string& StaticLists() {
  static const std::string text = [] {
    json::array fonts;
    const TFontCatalog& catalog = TFontCatalog::Get();
    for (const TFaceCharsets& f : EnumFontCharsets()) {
      const TCatalogFace* face = catalog.Find(f.face);
      const bool embedded = !face && EqualsNoCase(f.face, kEmbeddedFace);
      json::object o;
      o["name"] = f.face;
      o["fixed"] = embedded || (face && face->fixed);
      o["scalable"] = embedded || (face && face->scalable);
      json::array scripts;
      for (size_t i = 1; i < f.scripts.size(); ++i)
        scripts.push_back(json::array{json::string(f.scripts[i].name), f.scripts[i].value});
      o["scripts"] = std::move(scripts);
      json::array sizes;
      if (embedded)
        for (int s : kScalableSizes) sizes.push_back(s);
      else if (face)
        for (int s : face->sizes) sizes.push_back(s);
      o["sizes"] = std::move(sizes);
      fonts.push_back(std::move(o));
    }
    json::array colors;
    for (const TColorEntry& e : ColorBoxEntries()) {
      json::object o;
      o["name"] = std::string(e.name);
      o["value"] = static_cast<int32_t>(e.color);
      o["rgb"] = HexRgb(ToRgb(e.color));
      colors.push_back(std::move(o));
    }
    return "\"fonts\":" + JsonForScript(fonts) + ",\"colors\":" + JsonForScript(colors);
  }();
  return text;
}

}  // namespace

std::string FormJson(const TScreenStylesForm& form) {
  return JsonForScript(FormObject(form));
}

std::string ScreenStylesState(const TScreenStylesForm& form) {
  std::string out = "{\"form\":";
  out += FormJson(form);
  out += ',';
  out += StaticLists();
  out += '}';
  return out;
}

void FormToProps(const TScreenStylesForm& form, TScreenProps& props) {
  for (const TColorBox& box : kColorBoxes)
    box.prop(props) = static_cast<TColor>(static_cast<uint32_t>(form.*box.field));
  for (const TBoldBox& box : kBoldBoxes) box.prop(props) = StyleOf(form.*box.field);
  props.EditBorderStyle = form.rbEdit3D ? ebs3D : ebsNone;
  props.ReverseStyle = form.rbReverse3D ? ebs3D : ebsNone;
  props.SetCursorKind(form.rbCursorIBeam ? 1 : 0);
  if (!form.cbFont.empty()) props.Font.Name = form.cbFont;
  props.Font.Size = form.cbFontSize;
  props.CharSpacing = form.eSpacing;
  props.FontAutoSize = form.chkAutoSize;
  props.Mono = form.chMonoSpaced;
  if (form.cbCharSet >= 0) props.Font.Charset = form.cbCharSet;
}

TScreenStyles::TScreenStyles() {
  props_.SelectStyle(0);
  PropsToControls();
}

void TScreenStyles::SetLayout(const TXmlNode& layout) {
  props_.SelectStyle(0);
  layoutName_.clear();
  if (layout) {
    layoutName_ = layout.AttributeText("Name");
    ApplyScreenLayout(layout, props_);
  }
  PropsToControls();
}

void TScreenStyles::PropsToControls() {
  for (const TColorBox& box : kColorBoxes)
    form_.*box.field = static_cast<int32_t>(box.prop(props_));
  for (const TBoldBox& box : kBoldBoxes) {
    const TFontStyles style = box.prop(props_);
    form_.*box.field = {(style & fsBold) != 0, RestWords(style)};
  }
  form_.rbEdit3D = props_.EditBorderStyle == ebs3D;
  form_.rbReverse3D = props_.ReverseStyle == ebs3D;
  form_.cbFont = props_.Font.Name;
  form_.cbCharSet = props_.Font.Charset;
  form_.chkAutoSize = props_.FontAutoSize;
  form_.chMonoSpaced = props_.Mono;
  form_.rbCursorIBeam = props_.CursorKind != 0;
  form_.cbFontSize = props_.Font.Size;
  form_.eSpacing = std::clamp(props_.CharSpacing, 0, kMaxCharSpacing);
}

void TScreenStyles::ControlsToProps() {
  FormToProps(form_, props_);
}

std::string TScreenStyles::BuildLayout() {
  ControlsToProps();
  TXMLScreenLayout doc = NewScreenLayout();
  TXmlNode root = doc.Node();
  root.SetAttribute("Name", layoutName_);
  TXmlNode general = root.AppendElement("General");
  TXmlNode font = general.AppendElement("Font");
  font.SetAttribute("Mono", props_.Mono ? "true" : "false");
  font.SetIntAttribute("Size", props_.Font.Size);
  font.SetAttribute("Auto", props_.FontAutoSize ? "true" : "false");
  font.SetAttribute("Name", props_.Font.Name);
  font.SetIntAttribute("ChSpacing", props_.CharSpacing);
  std::string encoding;
  for (const TFaceCharsets& f : EnumFontCharsets()) {
    if (!EqualsNoCase(f.face, props_.Font.Name)) continue;
    for (size_t i = 1; i < f.scripts.size(); ++i)
      if (f.scripts[i].value == props_.Font.Charset) encoding = f.scripts[i].name;
  }
  if (!encoding.empty()) font.SetAttribute("Encoding", encoding);
  TXmlNode screen = general.AppendElement("Screen");
  screen.SetAttribute("UnprotectedField", props_.EditBorderStyle == ebs3D ? "3D" : "None");
  screen.SetAttribute("ReverseVideo", props_.ReverseStyle == ebs3D ? "3D" : "None");
  screen.SetAttribute("Cursor", props_.CursorKind != 0 ? "I-Beam" : "Block");

  TXmlNode mapping = root.AppendElement("FieldMapping");
  auto decimal = [](TColor c) { return std::to_string(static_cast<int32_t>(c)); };
  auto map = [&mapping](auto&& input, auto&& output) {
    TXmlNode m = mapping.AppendElement("FieldMap");
    input(m.AppendElement("Input"));
    output(m.AppendElement("Output"));
  };
  struct TExt {
    const char* name;
    TColor THostExtendedColors::*fore;
    TColor THostExtendedColors::*back;
    TFontStyles THostExtendedColors::*style;
  };
  using E = THostExtendedColors;
  static constexpr TExt kExt[] = {
      {"Lime", &E::MapToLime, &E::MapToLimeBack, &E::MapToLimeStyle},
      {"Blue", &E::MapToBlue, &E::MapToBlueBack, &E::MapToBlueStyle},
      {"Aqua", &E::MapToAqua, &E::MapToAquaBack, &E::MapToAquaStyle},
      {"Red", &E::MapToRed, &E::MapToRedBack, &E::MapToRedStyle},
      {"Yellow", &E::MapToYellow, &E::MapToYellowBack, &E::MapToYellowStyle},
      {"Fuchsia", &E::MapToFuchsia, &E::MapToFuchsiaBack, &E::MapToFuchsiaStyle},
      {"White", &E::MapToWhite, &E::MapToWhiteBack, &E::MapToWhiteStyle},
  };
  const E& e = props_.ExtendedColors;
  for (const TExt& x : kExt)
    map([&](TXmlNode in) { in.SetAttribute("ExtColor", x.name); },
        [&](TXmlNode out) {
          out.SetAttribute("Color", decimal(e.*x.fore));
          out.SetAttribute("BackColor", decimal(e.*x.back));
          out.SetAttribute("Attribute", AttributeText(e.*x.style));
        });
  const THostBasicColors& b = props_.BasicColors;
  struct TBasic {
    bool high, unprotected;
    TColor color;
    TFontStyles style;
  };
  const TBasic basics[] = {
      {true, true, b.UnprotectedHigh, b.UnprotectedHighStyle},
      {false, true, b.UnprotectedNormal, b.UnprotectedNormalStyle},
      {true, false, b.ProtectedHigh, b.ProtectedHighStyle},
      {false, false, b.ProtectedNormal, b.ProtectedNormalStyle},
  };
  for (const TBasic& x : basics)
    map(
        [&](TXmlNode in) {
          in.SetAttribute("High", x.high ? "true" : "false");
          in.SetAttribute("Unprotected", x.unprotected ? "true" : "false");
        },
        [&](TXmlNode out) {
          out.SetAttribute("Color", decimal(x.color));
          out.SetAttribute("Attribute", AttributeText(x.style));
        });
  map([](TXmlNode in) { in.SetAttribute("Unprotected", "true"); },
      [&](TXmlNode out) { out.SetAttribute("BackColor", decimal(props_.EditBackColor)); });
  map([](TXmlNode in) { in.SetAttribute("Unprotected", "false"); },
      [&](TXmlNode out) { out.SetAttribute("BackColor", decimal(props_.BackColor)); });

  std::string text = NodeToXmlText(root, Audience::Server);
  if (text.starts_with("<?xml")) {
    size_t end = text.find("?>");
    text.erase(0, end == std::string::npos ? 0 : end + 2);
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.erase(0, 1);
  }
  return text;
}

}  // namespace zeb
