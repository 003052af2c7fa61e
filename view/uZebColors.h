// Colour values of the view layer and their names.
//
// A colour is the Windows layout 0x00BBGGRR, with two kinds of special value:
// clNone (0x1FFFFFFF, "no colour") and 0xFF0000nn, the system colour of
// index nn (clBtnFace is 0xFF00000F). The browser widget only ever gets
// 0xRRGGBB integers: ToRgb resolves system colours through a fixed table of
// the Windows default scheme.
//
// Pure functions and constants; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zeb {

using TColor = uint32_t;

inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The standard colours.
inline constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000,
                        clOlive = 0x008080, clNavy = 0x800000, clPurple = 0x800080,
                        clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                        clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000,
                        clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF,
                        clLtGray = 0xC0C0C0, clDkGray = 0x808080;
// The extra colours.
inline constexpr TColor clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF,
                        clMedGray = 0xA4A0A0;

// Host colours of the built-in styles that read at a contrast of 4.5:1 or
// more on those styles' backgrounds: blue on black, red and yellow on white
// and the button face.
// rgb(120, 144, 240), rgb(192, 0, 0), rgb(107, 107, 0)
inline constexpr TColor clHostBlueOnDark = 0xF09078;
inline constexpr TColor clHostRedOnLight = 0x0000C0;
inline constexpr TColor clHostYellowOnLight = 0x006B6B;

// System colours (0xFF000000 + the system colour index).
inline constexpr TColor kSystemColorFlag = 0xFF000000;
inline constexpr TColor clScrollBar = 0xFF000000, clBackground = 0xFF000001,
                        clActiveCaption = 0xFF000002, clInactiveCaption = 0xFF000003,
                        clMenu = 0xFF000004, clWindow = 0xFF000005, clWindowFrame = 0xFF000006,
                        clMenuText = 0xFF000007, clWindowText = 0xFF000008,
                        clCaptionText = 0xFF000009, clActiveBorder = 0xFF00000A,
                        clInactiveBorder = 0xFF00000B, clAppWorkSpace = 0xFF00000C,
                        clHighlight = 0xFF00000D, clHighlightText = 0xFF00000E,
                        clBtnFace = 0xFF00000F, clBtnShadow = 0xFF000010, clGrayText = 0xFF000011,
                        clBtnText = 0xFF000012, clInactiveCaptionText = 0xFF000013,
                        clBtnHighlight = 0xFF000014, cl3DDkShadow = 0xFF000015,
                        cl3DLight = 0xFF000016, clInfoText = 0xFF000017, clInfoBk = 0xFF000018,
                        clHotLight = 0xFF00001A, clGradientActiveCaption = 0xFF00001B,
                        clGradientInactiveCaption = 0xFF00001C, clMenuHighlight = 0xFF00001D,
                        clMenuBar = 0xFF00001E;

constexpr bool IsSystemColor(TColor c) {
  return (c & 0xFF000000) == kSystemColorFlag;
}

// The 0xRRGGBB value of a system colour index in the Windows default scheme
// (an unknown index gives black).
uint32_t SystemColorRgb(uint32_t index);

// clDefault as a text colour (window text) and as a background (window);
// any other colour as it is.
constexpr TColor DefaultAsText(TColor c) {
  return c == clDefault ? clWindowText : c;
}
constexpr TColor DefaultAsBack(TColor c) {
  return c == clDefault ? clWindow : c;
}

// 0x00BBGGRR (or a system colour) to 0xRRGGBB. clNone and clDefault have no
// value of their own: callers resolve them first; here they give black.
uint32_t ToRgb(TColor c);

// The colour of a name, with or without the "cl" prefix and in any letter
// case ("clBtnFace", "BtnFace", "red", "None"); nothing for an unknown name.
std::optional<TColor> ColorFromName(std::string_view name);

// One entry of a colour box: its shown name (without "cl") and value.
struct TColorEntry {
  std::string_view name;
  TColor color;
};
// The colours a colour box offers, in the platform's order: the 16
// standard colours, the 4 extra ones, then the system colours.
std::span<const TColorEntry> ColorBoxEntries();

// The name of a colour with the "cl" prefix ("clRed"), or nothing when the
// colour has no name. Where two names share a value the first standard one
// is given (clSilver, clGray).
std::optional<std::string> ColorToName(TColor c);

}  // namespace zeb
