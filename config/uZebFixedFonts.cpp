#include <algorithm>

#include "uZebConfig2.h"
#include "uZebFontCatalog.h"

namespace zeb {

std::vector<TFixedPitchFont> GetFixedPitchFonts() {
  std::vector<TFixedPitchFont> fonts;
  for (const TCatalogFace& face : TFontCatalog::Get().Faces()) {
    if (!face.fixed) continue;
    // A printed page is Western text: that is the script its layouts name.
    fonts.push_back({face.name, {{"", face.scalable ? 1 : 0}, {"Western", 0}}});
  }
  return fonts;
}

}  // namespace zeb
