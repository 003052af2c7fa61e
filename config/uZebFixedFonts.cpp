#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

#include "uZebConfig2.h"

namespace zeb {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool IsTrueTypeFormat(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) return false;
  std::string f = reinterpret_cast<const char*>(format);
  return f == "TrueType" || f == "CFF";
}

// Adds the families of every font of the given spacing to fonts, keyed by
// their lower-case names.
void Collect(FcConfig* config, int spacing, std::vector<TFixedPitchFont>& fonts) {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                  FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr), FcObjectSetDestroy);
  if (!pattern || !objects) return;
  FcPatternAddInteger(pattern.get(), FC_SPACING, spacing);
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
      FcFontList(config, pattern.get(), objects.get()), FcFontSetDestroy);
  if (!set) return;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    int trueType = IsTrueTypeFormat(font) ? 1 : 0;
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      std::string name = reinterpret_cast<const char*>(family);
      std::string key = Lower(name);
      auto it = std::find_if(fonts.begin(), fonts.end(),
                             [&](const TFixedPitchFont& f) { return Lower(f.face) == key; });
      if (it == fonts.end()) {
        fonts.push_back({name, {{"", trueType}, {"Western", 0}}});
      } else if (trueType) {
        it->scripts[0].value = 1;
      }
    }
  }
}

}  // namespace

std::vector<TFixedPitchFont> GetFixedPitchFonts() {
  std::vector<TFixedPitchFont> fonts;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return fonts;
  Collect(config, FC_MONO, fonts);
  Collect(config, FC_CHARCELL, fonts);
  FcConfigDestroy(config);
  std::sort(fonts.begin(), fonts.end(), [](const TFixedPitchFont& a, const TFixedPitchFont& b) {
    return Lower(a.face) < Lower(b.face);
  });
  return fonts;
}

}  // namespace zeb
