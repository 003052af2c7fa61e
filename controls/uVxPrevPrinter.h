// A printer document ready to be looked at: the text laid out into pages by
// the printer output's own engine with the connection's printer layout, so
// the pages shown are the pages printed (same lines per page, same breaks,
// same paper). The preview keeps the laid-out document (its text and where
// each page begins), not drawings of its pages: a page is drawn when its
// picture (PNG, for the browser) is asked for, and the last few pictures
// are kept; the PDF for printing draws the same pages.
//
// Threads: Make lays out with pango and cairo and blocks: run it on the
// print pool. A made preview is immutable apart from its picture cache
// (behind a mutex): pictures may be rendered on any thread, several at once.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

typedef struct _cairo_surface cairo_surface_t;

namespace zeb {

// The smallest and largest picture widths, and their step.
inline constexpr int kPreviewMinPictureWidth = 256;
inline constexpr int kPreviewMaxPictureWidth = 4096;
inline constexpr int kPreviewPictureStep = 128;

// A requested width rounded up to a multiple of 128 and kept to 256..4096.
int PreviewPictureWidth(int requested);

class TPreviewPrinter {
 public:
  struct TOptions {
    std::string text;     // the document, bytes in charset (the preview keeps it)
    std::string charset;  // CodePageCharset name; empty = Windows-1252
    TPrinterLayoutValues layout;
    std::string title = "Halvern Printer";  // the print job's title
  };

  // Lays the text out with the layout over the destinations. Throws
  // EPrinter when the layout does not fit its paper (the printer output's
  // messages). A document with more pages than the printer's bound is cut
  // (Document().CutMessage()). Blocking.
  static std::shared_ptr<const TPreviewPrinter> Make(TOptions options, TPrinterSnapshot dests);
  ~TPreviewPrinter();
  TPreviewPrinter(const TPreviewPrinter&) = delete;
  TPreviewPrinter& operator=(const TPreviewPrinter&) = delete;

  int PageCount() const { return doc_->PageCount(); }
  // The sheet as printed, in points (landscape: the wide side first).
  double WidthPt() const { return doc_->WidthPt(); }
  double HeightPt() const { return doc_->HeightPt(); }
  bool Landscape() const { return doc_->Landscape(); }
  // The layout's printer, and whether it is one of the destinations (the
  // print actions are offered only then).
  const std::string& PrinterName() const { return options_.layout.setup.Device; }
  bool PrintEnabled() const { return printEnabled_; }
  const std::string& Text() const { return *text_; }
  const std::string& Charset() const { return options_.charset; }
  const std::string& Title() const { return options_.title; }
  const TPrintedDocument& Document() const { return *doc_; }
  const TPrinterLayoutValues& Layout() const { return options_.layout; }

  // Page `page` (1-based) as a PNG (RGB24, white sheet) PreviewPictureWidth
  // (width) pixels wide, the height in proportion. Pictures already made are
  // kept (a few per preview) and given again. Empty for a page that does not
  // exist.
  std::shared_ptr<const std::string> Png(int page, int width) const;
  // The picture Png would give when it is already made, else null (does
  // not render).
  std::shared_ptr<const std::string> CachedPng(int page, int width) const;
  // Pages first..last (1-based, inclusive) as one PDF, the printer output's
  // own rendering of the same pages.
  std::string Pdf(int first, int last) const;

 private:
  TPreviewPrinter() = default;
  std::string RenderPng(int index, int width) const;

  TOptions options_;  // all but the text
  std::shared_ptr<const std::string> text_;
  std::shared_ptr<const TPrintedDocument> doc_;
  bool printEnabled_ = false;

  struct TPicture {
    int page, width;
    std::shared_ptr<const std::string> png;
  };
  static constexpr size_t kPicturesKept = 8;
  mutable std::mutex mutex_;
  mutable std::list<TPicture> pictures_;  // most recently used first
};

}  // namespace zeb
