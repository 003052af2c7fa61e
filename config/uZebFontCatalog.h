// TFontCatalog: the font faces fontconfig knows, listed once per process.
//
// One FcFontList over family, spacing, format, character coverage, scalable
// flag and pixel size gives every face (each family name of a font counts
// as a face; letter case is ignored): whether it is fixed-pitch (mono or
// character-cell spacing), whether it is scalable (TrueType or CFF
// outlines), the scripts its coverage serves (name and the Windows
// character-set number the screen layouts store) and the point sizes it
// offers: the sixteen standard sizes of a face with outlines (TrueType, CFF
// or Type 1), else the sizes of its bitmap strikes at 96 pixels per inch.
//
// The list is built on first use under std::call_once and never changes
// afterwards; every later call reads it without touching fontconfig. Any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// A script of a face: its name ("Western", "Cyrillic"...) and character set.
struct TCatalogScript {
  std::string name;
  int charset = 0;
  bool operator==(const TCatalogScript&) const = default;
};

struct TCatalogFace {
  std::string name;
  bool fixed = false;                   // a style of the face has mono or character-cell spacing
  bool scalable = false;                // TrueType or CFF outlines
  std::vector<TCatalogScript> scripts;  // in the order of CatalogScriptProbes()
  std::vector<int> sizes;               // points, ascending
};

// The scripts the catalogue can name, with a sample of characters a face
// must cover for each (see uZebFontCatalog.cpp), in list order.
struct TScriptProbe {
  const char* name;
  int charset;
  std::u32string_view sample;
};
const std::vector<TScriptProbe>& CatalogScriptProbes();

// The sixteen standard point sizes of a scalable face.
inline constexpr int kScalableSizes[16] = {8,  9,  10, 11, 12, 14, 16, 18,
                                           20, 22, 24, 26, 28, 36, 48, 72};

class TFontCatalog {
 public:
  // The process's catalogue (built on first call).
  static const TFontCatalog& Get();

  // Faces sorted by name (letter case ignored).
  const std::vector<TCatalogFace>& Faces() const { return faces_; }
  // The face of that name (any letter case), or nullptr.
  const TCatalogFace* Find(std::string_view name) const;

  // Builds a catalogue now, with its own fontconfig configuration (for the
  // benchmark's cold build; Get() builds through this once).
  static TFontCatalog Build();

  // How many catalogues were built in this process (the warm path's check).
  static int BuildCount();

 private:
  std::vector<TCatalogFace> faces_;
};

// Point sizes of bitmap strikes given in pixels at 96 pixels per inch,
// rounded, ascending and without duplicates.
std::vector<int> PointSizesOfPixels(const std::vector<double>& pixelSizes);

}  // namespace zeb
