// The printer's fonts: a face and size resolved through fontconfig and
// measured with pango the way the page is printed (resolution 72, no hinting,
// unrounded glyph positions), and the glyphs of its characters.
//
// Threads: pango objects stay on the thread that made them (each thread has
// a context of its own on its own font map); what is measured is kept in a
// process-wide cache of plain numbers and cairo font faces, which any thread
// may use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

typedef struct _cairo_font_face cairo_font_face_t;
typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace zeb {

class TPrinterFace {
 public:
  TPrinterFace(cairo_font_face_t* face, double sizePt);
  ~TPrinterFace();
  TPrinterFace(const TPrinterFace&) = delete;
  TPrinterFace& operator=(const TPrinterFace&) = delete;

  std::string family;     // the face fontconfig chose ("Liberation Mono")
  bool replaced = false;  // the asked face was proportional: "monospace" instead
  double sizePt = 0;
  double widthPt = 0, heightPt = 0;  // logical extent of "W"
  double ascentPt = 0;               // top of the cell to the baseline

  cairo_font_face_t* Face() const { return face_; }
  // The glyph of a character (0 when the face has none).
  uint32_t Glyph(char32_t ch) const;

 private:
  cairo_font_face_t* face_ = nullptr;
  cairo_scaled_font_t* scaled_ = nullptr;
  uint32_t ascii_[128];
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, uint32_t> others_;
  uint32_t Lookup(char32_t ch) const;
};

// The face of a font name and size in points, measured once per process.
// Never null: when nothing can be loaded the face has estimated metrics and
// no glyphs.
std::shared_ptr<const TPrinterFace> PrinterFace(std::string_view name, int sizePt);

}  // namespace zeb
