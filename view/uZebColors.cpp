#include "view/uZebColors.h"

#include <array>
#include <cctype>
#include <iterator>

#include "platform/uZebAscii.h"

namespace zeb {

namespace {

// The Windows default scheme, 0xRRGGBB by system colour index.
constexpr std::array<uint32_t, 31> kSystemRgb = {
    0xC8C8C8,  // 0 scroll bar
    0x000000,  // 1 desktop
    0x99B4D1,  // 2 active caption
    0xBFCDDB,  // 3 inactive caption
    0xF0F0F0,  // 4 menu
    0xFFFFFF,  // 5 window
    0x646464,  // 6 window frame
    0x000000,  // 7 menu text
    0x000000,  // 8 window text
    0x000000,  // 9 caption text
    0xB4B4B4,  // 10 active border
    0xF4F7FC,  // 11 inactive border
    0xABABAB,  // 12 application workspace
    0x0078D7,  // 13 highlight
    0xFFFFFF,  // 14 highlight text
    0xF0F0F0,  // 15 button face
    0xA0A0A0,  // 16 button shadow
    0x6D6D6D,  // 17 grey text
    0x000000,  // 18 button text
    0x000000,  // 19 inactive caption text
    0xFFFFFF,  // 20 button highlight
    0x696969,  // 21 3-D dark shadow
    0xE3E3E3,  // 22 3-D light
    0x000000,  // 23 tooltip text
    0xFFFFE1,  // 24 tooltip background
    0x000000,  // 25 (unused)
    0x0066CC,  // 26 hot-tracked item
    0xB9D1EA,  // 27 active caption gradient
    0xD7E4F2,  // 28 inactive caption gradient
    0x3399FF,  // 29 menu highlight
    0xF0F0F0,  // 30 menu bar
};

// Every named colour. The colour box's list comes first; after it the
// second names of silver and gray, then None and Default. When a colour is
// named, the first name of its value wins.
constexpr TColorEntry kNames[] = {
    {"Black", clBlack},
    {"Maroon", clMaroon},
    {"Green", clGreen},
    {"Olive", clOlive},
    {"Navy", clNavy},
    {"Purple", clPurple},
    {"Teal", clTeal},
    {"Gray", clGray},
    {"Silver", clSilver},
    {"Red", clRed},
    {"Lime", clLime},
    {"Yellow", clYellow},
    {"Blue", clBlue},
    {"Fuchsia", clFuchsia},
    {"Aqua", clAqua},
    {"White", clWhite},
    {"MoneyGreen", clMoneyGreen},
    {"SkyBlue", clSkyBlue},
    {"Cream", clCream},
    {"MedGray", clMedGray},
    {"ScrollBar", clScrollBar},
    {"Background", clBackground},
    {"ActiveCaption", clActiveCaption},
    {"InactiveCaption", clInactiveCaption},
    {"Menu", clMenu},
    {"Window", clWindow},
    {"WindowFrame", clWindowFrame},
    {"MenuText", clMenuText},
    {"WindowText", clWindowText},
    {"CaptionText", clCaptionText},
    {"ActiveBorder", clActiveBorder},
    {"InactiveBorder", clInactiveBorder},
    {"AppWorkSpace", clAppWorkSpace},
    {"Highlight", clHighlight},
    {"HighlightText", clHighlightText},
    {"BtnFace", clBtnFace},
    {"BtnShadow", clBtnShadow},
    {"GrayText", clGrayText},
    {"BtnText", clBtnText},
    {"InactiveCaptionText", clInactiveCaptionText},
    {"BtnHighlight", clBtnHighlight},
    {"3DDkShadow", cl3DDkShadow},
    {"3DLight", cl3DLight},
    {"InfoText", clInfoText},
    {"InfoBk", clInfoBk},
    {"HotLight", clHotLight},
    {"GradientActiveCaption", clGradientActiveCaption},
    {"GradientInactiveCaption", clGradientInactiveCaption},
    {"MenuHighlight", clMenuHighlight},
    {"MenuBar", clMenuBar},
    {"LtGray", clLtGray},
    {"DkGray", clDkGray},
    {"None", clNone},
    {"Default", clDefault},
};
constexpr size_t kBoxCount = std::size(kNames) - 4;
static_assert(kNames[kBoxCount - 1].color == clMenuBar);

}  // namespace

std::span<const TColorEntry> ColorBoxEntries() {
  return std::span(kNames).first(kBoxCount);
}

uint32_t SystemColorRgb(uint32_t index) {
  return index < kSystemRgb.size() ? kSystemRgb[index] : 0;
}

uint32_t ToRgb(TColor c) {
  if (IsSystemColor(c)) return SystemColorRgb(c & 0xFF);
  if (c == clNone || c == clDefault || (c & 0xFF000000) != 0) return 0;
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

std::optional<TColor> ColorFromName(std::string_view name) {
  if (name.size() > 2 && EqualsNoCase(name.substr(0, 2), "cl")) {
    for (const TColorEntry& n : kNames)
      if (EqualsNoCase(name.substr(2), n.name)) return n.color;
  }
  for (const TColorEntry& n : kNames)
    if (EqualsNoCase(name, n.name)) return n.color;
  return std::nullopt;
}

std::optional<std::string> ColorToName(TColor c) {
  for (const TColorEntry& n : kNames)
    if (n.color == c) return std::string("cl").append(n.name);
  return std::nullopt;
}

}  // namespace zeb
