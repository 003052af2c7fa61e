#include "uZebFontCatalog.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "platform/uZebAscii.h"

namespace zeb {

namespace {

std::atomic<int> gBuilds{0};

// What one family gathers over its fonts.
struct TGather {
  TCatalogFace face;
  bool anyScalable = false;  // outlines of any format (Type 1 too)
  uint32_t scriptBits = 0;
  std::vector<double> pixelSizes;
};

bool IsOutlineFormat(FcPattern* font) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format) return false;
  std::string_view f = reinterpret_cast<const char*>(format);
  return f == "TrueType" || f == "CFF";
}

uint32_t ScriptBits(FcPattern* font) {
  FcCharSet* coverage = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &coverage) != FcResultMatch || !coverage) return 0;
  const auto& probes = CatalogScriptProbes();
  uint32_t bits = 0;
  for (size_t i = 0; i < probes.size(); ++i) {
    bool all = true;
    for (char32_t c : probes[i].sample)
      if (!FcCharSetHasChar(coverage, static_cast<FcChar32>(c))) {
        all = false;
        break;
      }
    if (all) bits |= 1u << i;
  }
  return bits;
}

}  // namespace

const std::vector<TScriptProbe>& CatalogScriptProbes() {
  // Each script is served when a face covers the letters that set it apart
  // from its neighbours (the characters its Windows code page adds).
  static const std::vector<TScriptProbe> probes = {
      {"Western", 0, U"AZaz\u00C9\u00E9\u00DF\u00F1"},
      {"Central European", 238, U"\u010C\u0150\u0171\u0142"},
      {"Cyrillic", 204, U"\u0416\u0436\u042F\u0451"},
      {"Greek", 161, U"\u03A9\u03B1\u03C9\u0386"},
      {"Turkish", 162, U"\u011E\u0130\u0131\u015F"},
      {"Hebrew", 177, U"\u05D0\u05E9\u05EA"},
      {"Arabic", 178, U"\u0627\u0644\u064A\u060C"},
      {"Baltic", 186, U"\u0116\u012E\u0172\u0101"},
      {"Vietnamese", 163, U"\u01A1\u01B0\u0111\u20AB"},
      {"Thai", 222, U"\u0E01\u0E2D\u0E50"},
      {"Japanese", 128, U"\u3042\u30A2\u65E5"},
      {"Hangul", 129, U"\uAC00\uD55C"},
      {"CHINESE_GB2312", 134, U"\u4E2D\u8FD9\u56FD"},
      {"CHINESE_BIG5", 136, U"\u4E2D\u9019\u570B"},
      {"OEM/DOS", 255, U"\u2554\u2592\u00C7"},
  };
  return probes;
}

std::vector<int> PointSizesOfPixels(const std::vector<double>& pixelSizes) {
  std::vector<int> sizes;
  for (double px : pixelSizes) {
    if (!(px > 0) || px > 10000) continue;
    int pt = static_cast<int>(std::lround(px * 72.0 / 96.0));
    if (pt <= 0) continue;
    auto at = std::lower_bound(sizes.begin(), sizes.end(), pt);
    if (at == sizes.end() || *at != pt) sizes.insert(at, pt);
  }
  return sizes;
}

TFontCatalog TFontCatalog::Build() {
  ++gBuilds;
  TFontCatalog catalog;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return catalog;
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> configHolder(config, FcConfigDestroy);
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                  FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_FONTFORMAT, FC_CHARSET, FC_SCALABLE, FC_PIXEL_SIZE,
                       nullptr),
      FcObjectSetDestroy);
  if (!pattern || !objects) return catalog;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
      FcFontList(config, pattern.get(), objects.get()), FcFontSetDestroy);
  if (!set) return catalog;

  std::map<std::string, TGather> byKey;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    const bool fixed = spacing == FC_MONO || spacing == FC_CHARCELL;
    const bool outline = IsOutlineFormat(font);
    FcBool scalableFlag = FcFalse;
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalableFlag);
    const uint32_t bits = ScriptBits(font);
    std::vector<double> pixels;
    double px = 0;
    for (int k = 0; FcPatternGetDouble(font, FC_PIXEL_SIZE, k, &px) == FcResultMatch; ++k)
      pixels.push_back(px);
    FcChar8* family = nullptr;
    for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
      std::string name = reinterpret_cast<const char*>(family);
      if (name.empty()) continue;
      TGather& g = byKey[LowerAscii(name)];
      if (g.face.name.empty()) g.face.name = name;
      g.face.fixed = g.face.fixed || fixed;
      g.face.scalable = g.face.scalable || outline;
      g.anyScalable = g.anyScalable || outline || scalableFlag;
      g.scriptBits |= bits;
      g.pixelSizes.insert(g.pixelSizes.end(), pixels.begin(), pixels.end());
    }
  }
  const auto& probes = CatalogScriptProbes();
  catalog.faces_.reserve(byKey.size());
  for (auto& [key, g] : byKey) {
    TCatalogFace face = std::move(g.face);
    for (size_t i = 0; i < probes.size(); ++i)
      if (g.scriptBits & (1u << i)) face.scripts.push_back({probes[i].name, probes[i].charset});
    if (g.anyScalable)
      face.sizes.assign(std::begin(kScalableSizes), std::end(kScalableSizes));
    else
      face.sizes = PointSizesOfPixels(g.pixelSizes);
    catalog.faces_.push_back(std::move(face));
  }
  // std::map keeps the lower-case keys in order: the faces are sorted.
  return catalog;
}

const TFontCatalog& TFontCatalog::Get() {
  static std::once_flag once;
  static TFontCatalog* catalog = nullptr;
  std::call_once(once, [] { catalog = new TFontCatalog(Build()); });
  return *catalog;
}

int TFontCatalog::BuildCount() {
  return gBuilds.load();
}

const TCatalogFace* TFontCatalog::Find(std::string_view name) const {
  for (const TCatalogFace& f : faces_)
    if (EqualsNoCase(f.name, name)) return &f;
  return nullptr;
}

}  // namespace zeb
