#include "controls/uVxPrevPrinter.h"

#include <cairo.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zeb {

int PreviewPictureWidth(int requested) {
  if (requested <= kPreviewMinPictureWidth) return kPreviewMinPictureWidth;
  if (requested >= kPreviewMaxPictureWidth) return kPreviewMaxPictureWidth;
  return (requested + kPreviewPictureStep - 1) / kPreviewPictureStep * kPreviewPictureStep;
}

std::shared_ptr<const TPreviewPrinter> TPreviewPrinter::Make(TOptions options,
                                                             TPrinterSnapshot dests) {
  std::shared_ptr<TPreviewPrinter> preview(new TPreviewPrinter());
  preview->text_ = std::make_shared<const std::string>(std::move(options.text));
  options.text.clear();
  preview->options_ = std::move(options);
  const TOptions& o = preview->options_;
  TZebPrinter printer(dests);
  printer.SetTitle(o.title);
  printer.SetCharset(o.charset);
  ApplyPrinterLayout(printer, o.layout);
  preview->doc_ = LayOutText(printer, preview->text_);
  preview->printEnabled_ = dests && FindPrinter(*dests, o.layout.setup.Device) != nullptr;
  return preview;
}

TPreviewPrinter::~TPreviewPrinter() = default;

std::shared_ptr<const std::string> TPreviewPrinter::CachedPng(int page, int width) const {
  width = PreviewPictureWidth(width);
  std::lock_guard lock(mutex_);
  for (auto it = pictures_.begin(); it != pictures_.end(); ++it) {
    if (it->page == page && it->width == width) {
      pictures_.splice(pictures_.begin(), pictures_, it);
      return it->png;
    }
  }
  return nullptr;
}

std::shared_ptr<const std::string> TPreviewPrinter::Png(int page, int width) const {
  if (page < 1 || page > PageCount()) return nullptr;
  width = PreviewPictureWidth(width);
  if (auto kept = CachedPng(page, width)) return kept;
  auto png = std::make_shared<const std::string>(RenderPng(page - 1, width));
  std::lock_guard lock(mutex_);
  pictures_.push_front({page, width, png});
  if (pictures_.size() > kPicturesKept) pictures_.pop_back();
  return png;
}

namespace {

void PutBigEndian(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                         static_cast<char>(v >> 8), static_cast<char>(v)};
  out.append(bytes, 4);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                          static_cast<uInt>(out.size() - start));
  PutBigEndian(out, static_cast<uint32_t>(crc));
}

// An RGB24 image surface's pixels as a PNG (8-bit RGB, each row with the
// Sub filter, deflated fast). cairo's own writer compresses harder and takes
// several times longer; a page of text is mostly white either way.
std::string EncodePng(cairo_surface_t* image) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* pixels = cairo_image_surface_get_data(image);
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
  std::string raw(rowBytes * height, '\0');
  for (int y = 0; y < height; ++y) {
    unsigned char* out = reinterpret_cast<unsigned char*>(raw.data()) + rowBytes * y;
    *out++ = 1;  // Sub: each byte less the byte of the pixel before
    uint8_t pr = 0, pg = 0, pb = 0;
    for (int x = 0; x < width; ++x) {
      uint32_t px;
      std::memcpy(&px, pixels + static_cast<size_t>(y) * stride + 4 * x, 4);
      const uint8_t r = px >> 16, g = px >> 8, b = px;
      *out++ = static_cast<uint8_t>(r - pr);
      *out++ = static_cast<uint8_t>(g - pg);
      *out++ = static_cast<uint8_t>(b - pb);
      pr = r, pg = g, pb = b;
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK)
    throw EPrinter("The page picture cannot be made: compression failed");
  packed.resize(packedSize);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", std::string());
  return png;
}

}  // namespace

std::string TPreviewPrinter::RenderPng(int index, int width) const {
  const double wPt = doc_->WidthPt(), hPt = doc_->HeightPt();
  const int height =
      std::clamp(static_cast<int>(std::lround(width * hPt / std::max(wPt, 1.0))), 1, 4 * 4096);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, width / std::max(wPt, 1.0), height / std::max(hPt, 1.0));
  doc_->DrawPage(cr, index);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    throw EPrinter(std::string("The page picture cannot be made: ") +
                   cairo_status_to_string(status));
  }
  cairo_surface_flush(image);
  try {
    std::string out = EncodePng(image);
    cairo_surface_destroy(image);
    return out;
  } catch (...) {
    cairo_surface_destroy(image);
    throw;
  }
}

std::string TPreviewPrinter::Pdf(int first, int last) const {
  return RenderPdf(*doc_, options_.title, first, last);
}

}  // namespace zeb
