/*
 * Loads a font by name and size through pango, swaps in "monospace" when the face found is not
 * fixed-pitch, measures the logical extent of "W" in points, and wraps the cairo face in a
 * TPrinterFace that maps characters to glyph indices. PrinterFace caches faces twice under one
 * mutex: by the name asked and by the family actually loaded. Measuring runs one call at a time
 * under a second mutex, on a pango context owned by the calling thread. Glyphs for printable ASCII
 * are looked up when a face is made; any other character is looked up on first use and remembered.
 */
#include "uZebPrinterFonts.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <map>
#include <tuple>
#include <utility>

namespace zeb {

namespace {

// The set-up of every pango context that measures for the page: points as
// pixels (72 per inch), metrics not hinted, outlines not hinted, glyph
// positions not rounded to whole units.
cairo_font_options_t* PageFontOptions() {
  // The caller owns the options and destroys them; both the measuring context and TPrinterFace's
  // scaled font take them, so measured and drawn glyphs share one setting.
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  return o;
}

// This thread's context on this thread's font map.
PangoContext* ThreadContext() {
  struct Holder {
    PangoContext* context = nullptr;
    ~Holder() {
      if (context) g_object_unref(context);
    }
  };
  // Each thread creates its context on first use; Holder's destructor releases it when the thread
  // ends.
  thread_local Holder holder;
  if (!holder.context) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    holder.context = pango_font_map_create_context(map);
    // At resolution 72 one pango pixel is one point, so extents divided by PANGO_SCALE below are
    // in points.
    pango_cairo_context_set_resolution(holder.context, 72.0);
    cairo_font_options_t* o = PageFontOptions();
    pango_cairo_context_set_font_options(holder.context, o);
    cairo_font_options_destroy(o);
    pango_context_set_round_glyph_positions(holder.context, FALSE);
  }
  return holder.context;
}

struct Loaded {
  PangoFont* font = nullptr;
  PangoFontDescription* desc = nullptr;
  std::string family;
  bool mono = false;
  ~Loaded() {
    if (font) g_object_unref(font);
    if (desc) pango_font_description_free(desc);
  }
};

// out.font may stay null; when the face or family cannot be read, family stays empty and mono
// false, which Measure treats as not fixed-pitch.
void Load(PangoContext* ctx, const std::string& name, int sizePt, Loaded& out) {
  out.desc = pango_font_description_new();
  pango_font_description_set_family(out.desc, name.c_str());
  pango_font_description_set_size(out.desc, sizePt * PANGO_SCALE);
  out.font = pango_context_load_font(ctx, out.desc);
  if (!out.font) return;
  PangoFontFace* face = pango_font_get_face(out.font);
  PangoFontFamily* family = face ? pango_font_face_get_family(face) : nullptr;
  if (family) {
    out.family = pango_font_family_get_name(family);
    out.mono = pango_font_family_is_monospace(family);
  }
}

std::shared_ptr<const TPrinterFace> Measure(const std::string& name, int sizePt) {
  PangoContext* ctx = ThreadContext();
  Loaded font;
  Load(ctx, name, sizePt, font);
  bool replaced = false;
  // The swap hands the original font to mono, whose destructor frees it; if "monospace" fails to
  // load, the original face is kept and replaced stays false.
  if (font.font && !font.mono) {
    Loaded mono;
    Load(ctx, "monospace", sizePt, mono);
    if (mono.font) {
      std::swap(font.font, mono.font);
      std::swap(font.desc, mono.desc);
      std::swap(font.family, mono.family);
      replaced = true;
    }
  }
  cairo_font_face_t* face = nullptr;
  if (font.font) {
    // When no scaled font is found, face stays null and the TPrinterFace built from it maps every
    // character to glyph 0.
    cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font.font));
    if (sf) face = cairo_scaled_font_get_font_face(sf);
  }
  auto result = std::make_shared<TPrinterFace>(face, sizePt);
  result->family = font.family;
  result->replaced = replaced;
  if (font.font) {
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, font.desc);
    pango_layout_set_text(layout, "W", 1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    result->widthPt = static_cast<double>(logical.width) / PANGO_SCALE;
    result->heightPt = static_cast<double>(logical.height) / PANGO_SCALE;
    // The baseline is the distance from the layout's top to the baseline, i.e. the ascent.
    result->ascentPt = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    g_object_unref(layout);
  } else {
    // Nothing loads (no fonts at all): the proportions of a typical
    // fixed-pitch face, so that pages still break as expected.
    result->widthPt = sizePt * 0.6;
    // Size 8 gives 4.8 pt wide, 9.064 pt high, ascent 7.248 pt.
    result->heightPt = sizePt * 1.133;
    result->ascentPt = sizePt * 0.906;
  }
  return result;
}

}  // namespace

TPrinterFace::TPrinterFace(cairo_font_face_t* face, double size) : sizePt(size) {
  // Zeroed first so that a face without a usable scaled font, and codes below 0x20 and 0x7F, map
  // to glyph 0.
  for (auto& g : ascii_) g = 0;
  if (!face) return;
  face_ = cairo_font_face_reference(face);
  cairo_matrix_t font, ctm;
  // Scaling by the size in points with an identity device matrix makes one user unit one point.
  cairo_matrix_init_scale(&font, size, size);
  cairo_matrix_init_identity(&ctm);
  cairo_font_options_t* o = PageFontOptions();
  scaled_ = cairo_scaled_font_create(face_, &font, &ctm, o);
  cairo_font_options_destroy(o);
  // A failed scaled font is dropped; face_ stays referenced and is released by the destructor.
  if (cairo_scaled_font_status(scaled_) != CAIRO_STATUS_SUCCESS) {
    cairo_scaled_font_destroy(scaled_);
    scaled_ = nullptr;
    return;
  }
  // Filled only here, so Glyph can read the table afterwards without locking.
  for (char32_t c = 0x20; c < 0x7F; ++c) ascii_[c] = Lookup(c);
}

TPrinterFace::~TPrinterFace() {
  if (scaled_) cairo_scaled_font_destroy(scaled_);
  if (face_) cairo_font_face_destroy(face_);
}

// Encodes the code point to UTF-8 by hand and takes the first glyph cairo returns; 0 when there is
// no scaled font, cairo fails, or no glyph comes back. U+00E9 becomes 0xC3 0xA9.
uint32_t TPrinterFace::Lookup(char32_t ch) const {
  if (!scaled_) return 0;
  char utf8[5];
  int n = 0;
  if (ch < 0x80) {
    utf8[n++] = static_cast<char>(ch);
  } else if (ch < 0x800) {
    utf8[n++] = static_cast<char>(0xC0 | (ch >> 6));
    utf8[n++] = static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    utf8[n++] = static_cast<char>(0xE0 | (ch >> 12));
    utf8[n++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    utf8[n++] = static_cast<char>(0xF0 | (ch >> 18));
    utf8[n++] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    utf8[n++] = static_cast<char>(0x80 | (ch & 0x3F));
  }
  cairo_glyph_t* glyphs = nullptr;
  int count = 0;
  uint32_t g = 0;
  if (cairo_scaled_font_text_to_glyphs(scaled_, 0, 0, utf8, n, &glyphs, &count, nullptr, nullptr,
                                       nullptr) == CAIRO_STATUS_SUCCESS &&
      count > 0)
    g = static_cast<uint32_t>(glyphs[0].index);
  cairo_glyph_free(glyphs);
  return g;
}

uint32_t TPrinterFace::Glyph(char32_t ch) const {
  if (ch < 0x80) return ascii_[ch];
  // Misses are stored as 0 too, so a character is looked up at most once per face.
  std::lock_guard lock(mutex_);
  auto it = others_.find(ch);
  if (it != others_.end()) return it->second;
  uint32_t g = Lookup(ch);
  others_.emplace(ch, g);
  return g;
}

std::shared_ptr<const TPrinterFace> PrinterFace(std::string_view name, int sizePt) {
  using TKey = std::pair<std::string, int>;
  // Names as asked (any text a layout or a form holds) map to the faces
  // loaded for them; the faces are kept once per family loaded, so names
  // that resolve alike share one measured font. Past kMaxNames the names
  // are no longer remembered, only the faces, whose number the installed
  // fonts bound.
  constexpr size_t kMaxNames = 512;
  static std::mutex mutex;
  static std::map<TKey, std::shared_ptr<const TPrinterFace>> byName;
  static std::map<std::tuple<std::string, bool, int>, std::shared_ptr<const TPrinterFace>> byFamily;
  TKey key{std::string(name), sizePt};
  {
    std::lock_guard lock(mutex);
    if (auto it = byName.find(key); it != byName.end()) return it->second;
  }
  // One measurement at a time: fontconfig's shared configuration is then
  // never walked by two threads at once.
  static std::mutex measuring;
  std::lock_guard one(measuring);
  {
    std::lock_guard lock(mutex);
    // Checked again after taking the measuring lock: another thread may have measured the same
    // name while this one waited.
    if (auto it = byName.find(key); it != byName.end()) return it->second;
  }
  std::shared_ptr<const TPrinterFace> face = Measure(key.first, sizePt);
  std::lock_guard lock(mutex);
  // try_emplace keeps the face already stored for this family, flag and size, so the fresh
  // measurement is dropped and both names share one face.
  auto it = byFamily.try_emplace({face->family, face->replaced, sizePt}, face).first;
  if (byName.size() < kMaxNames) byName.emplace(std::move(key), it->second);
  return it->second;
}

}  // namespace zeb
