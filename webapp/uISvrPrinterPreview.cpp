// The print preview of a queued printer document, in a popup window the
// printer page opens:
//   preview.cgi   the window (preview.xsl over an ActivePreview document);
//   prevpages.cgi lays the document out with its printer layout and keeps
//                 the pages as a preview of the browser session: JSON
//                 {pv, pages, widthPt, heightPt, landscape, printer,
//                 printEnabled};
//   prevpage.cgi  one page as a PNG (pv, page from 1, width in pixels);
//   prevsave.cgi  the document text as "Document.txt" (UTF-8);
//   prevprint.cgi (POST) prints pages of the preview on a destination, one
//                 job per copy ("Download PDF" answers the PDF), then takes
//                 the document off its queue.
//
// Each browser session keeps at most four previews; one unused for ten
// minutes, or whose document left its queue, is dropped. Laying out,
// pictures, PDFs and CUPS run on the print pool: the handlers await it and
// resume on the browser session's strand.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebXmlPageDocs.h"
#include "config/uZebXmlPrinterLayouts.h"
#include "controls/uVxPrevPrinter.h"
#include "platform/uZebAscii.h"
#include "platform/uZebPrinters.h"
#include "platform/uZebStrandAsio.h"
#include "platform/uZebStrandAwait.h"
#include "printing/uZebPrintService.h"
#include "printing/uZebPrinter.h"
#include "uISvrConnections.h"
#include "uISvrPrinterObject.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr size_t kPreviewsKept = 4;
constexpr auto kPreviewIdle = std::chrono::minutes(10);
constexpr std::string_view kPreviewsValue = "zeb.previews";

using TClock = std::chrono::steady_clock;

struct TPreviewEntry {
  int pv = 0;
  int cnxId = 0;
  int docId = 0;
  std::weak_ptr<TPrinterObject> printer;
  std::shared_ptr<const TPreviewPrinter> preview;
  TClock::time_point used;
  bool printing = false;
};

// The previews of one browser session, touched on its strand only.
class TPreviewCache {
 public:
  int Add(TPreviewEntry entry) {
    Sweep();
    entry.pv = ++last_;
    entry.used = TClock::now();
    if (entries_.size() >= kPreviewsKept) {
      // The least recently used one gives way.
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->used < oldest->used) oldest = it;
      entries_.erase(oldest);
    }
    entries_.push_back(std::move(entry));
    return last_;
  }

  // The preview pv, still fresh and with its document still queued.
  TPreviewEntry* Find(int pv) {
    Sweep();
    for (auto& e : entries_) {
      if (e.pv == pv) {
        e.used = TClock::now();
        return &e;
      }
    }
    return nullptr;
  }

  void Drop(int pv) {
    std::erase_if(entries_, [pv](const TPreviewEntry& e) { return e.pv == pv; });
  }

 private:
  void Sweep() {
    const auto now = TClock::now();
    std::erase_if(entries_, [now](const TPreviewEntry& e) {
      if (e.printing) return false;
      if (now - e.used > kPreviewIdle) return true;
      auto printer = e.printer.lock();
      return !printer || printer->Closed() || !printer->FindDocument(e.docId);
    });
  }

  std::vector<TPreviewEntry> entries_;
  int last_ = 0;
};

std::shared_ptr<TPreviewCache> PreviewsOf(TWebSession& session) {
  return SessionValueOf<TPreviewCache>(session, kPreviewsValue);
}

// Blocking work runs on the print pool; the request resumes on its own
// executor with the result.
template <class F>
auto OnPrintPool(TPrintService& service, F f) {
  return AwaitOnStrand(service.Strand(), std::move(f));
}

// What a job on the pool gives back: its result, or the error's text.
struct TMade {
  std::shared_ptr<const TPreviewPrinter> preview;
  std::string error;
};
struct TSubmitted {
  TPrintResult result;
  std::string error;
};

std::string_view Field(const TFormFields& fields, const char* key) {
  return fields.Value(key);
}

std::string DocumentNotFound(int docId) {
  return "Document " + std::to_string(docId) + " Can\u00b4t be found. Retry later. Sorry.";
}

// The connection's printer object and its document, or 404.
std::pair<std::shared_ptr<TPrinterObject>, TPrinterDocumentPtr> FindDocument(TWebAppModule& module,
                                                                             TWebContext& ctx,
                                                                             int cnxId, int docId) {
  auto printer = FindPrinterObject(module, ctx.session, cnxId);
  auto doc = printer->FindDocument(docId);
  if (!doc) throw EHttpError(404, DocumentNotFound(docId));
  return {printer, doc};
}

TPreviewEntry& FindPreview(TWebContext& ctx, std::string_view pvText) {
  const int pv = StrictNumber(pvText);
  TPreviewEntry* entry = PreviewsOf(ctx.session)->Find(pv);
  if (!entry)
    throw EHttpError(404, "Preview " + std::to_string(pv) +
                              " is no longer available: its document was printed or deleted, "
                              "or it was left unused. Open the preview again.");
  return *entry;
}

// preview.cgi?CnxId&DocId&PrnId&LoadXML: the window.
void Preview(TWebAppModule& module, TWebContext& ctx) {
  const auto& q = ctx.request.QueryFields();
  const int cnxId = StrictNumber(Field(q, "CnxId"));
  const int docId = StrictNumber(Field(q, "DocId"));
  FindDocument(module, ctx, cnxId, docId);
  TXMLActivePreview doc = NewActivePreview();
  doc.DocId().Set(docId);
  doc.CnxId().Set(cnxId);
  doc.PrnId().Set(Field(q, "PrnId"));
  doc.LoadXML().Set(EqualsNoCase(Field(q, "LoadXML"), "true"));
  ctx.response.content = module.Config(ctx.session).TransformNode(doc.Node(), "preview.xsl");
  ctx.response.contentType = "text/html";
}

// The layout the preview uses: with LoadXML "true" the layout PrnId (the
// default one when there is none), else the layout the connection's
// printer setup posted, or PrnId's when it posted none.
TPrinterLayoutValues PreviewLayout(TWebAppModule& module, TWebContext& ctx,
                                   const TPrinterObject& printer, std::string_view prnId,
                                   bool loadXml) {
  if (!loadXml) {
    const std::string posted = printer.LayoutXml();
    if (!posted.empty()) {
      try {
        return PrinterLayoutValuesFromXml(posted);
      } catch (const std::exception&) {
        // A posted layout is checked when stored; fall back to PrnId's.
      }
    }
  }
  TXMLPrinterLayout layout =
      module.Config(ctx.session)
          .FindPrinterLayoutById(prnId.empty() ? printer.PrnId() : prnId, true);
  if (!layout) return TPrinterLayoutValues{};
  return PrinterLayoutValues(layout);
}

std::string Json(bool b) {
  return b ? "true" : "false";
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

TAwait<void> PrevPages(TWebAppModule& module, TWebContext& ctx) {
  const auto& q = ctx.request.QueryFields();
  const int cnxId = StrictNumber(Field(q, "CnxId"));
  const int docId = StrictNumber(Field(q, "DocId"));
  auto [printer, doc] = FindDocument(module, ctx, cnxId, docId);
  TPreviewPrinter::TOptions options;
  options.text = doc->Text();
  options.charset = doc->charset;
  options.layout = PreviewLayout(module, ctx, *printer, Field(q, "PrnId"),
                                 EqualsNoCase(Field(q, "LoadXML"), "true"));
  TPrintService& service = module.PrintService();
  // The printer output's refusal of a layout comes back as text: no
  // co_await inside a try block (GCC 12 may destroy its locals twice).
  auto layOut = [&service, options = std::move(options)]() mutable -> TMade {
    try {
      return {TPreviewPrinter::Make(std::move(options), service.Destinations()), {}};
    } catch (const EPrinter& e) {
      return {nullptr, e.what()};
    }
  };
  TMade made = co_await OnPrintPool(service, std::move(layOut));
  if (!made.preview) throw EHttpError(422, made.error);
  std::shared_ptr<const TPreviewPrinter> preview = made.preview;
  TPreviewEntry entry;
  entry.cnxId = cnxId;
  entry.docId = docId;
  entry.printer = printer;
  entry.preview = preview;
  const int pv = PreviewsOf(ctx.session)->Add(std::move(entry));
  ctx.response.contentType = "application/json";
  ctx.response.content = "{\"pv\":" + std::to_string(pv) +
                         ",\"pages\":" + std::to_string(preview->PageCount()) +
                         ",\"widthPt\":" + Number(preview->WidthPt()) +
                         ",\"heightPt\":" + Number(preview->HeightPt()) +
                         ",\"landscape\":" + Json(preview->Landscape()) +
                         ",\"printer\":" + JsString(preview->PrinterName()) +
                         ",\"printEnabled\":" + Json(preview->PrintEnabled()) +
                         ",\"cut\":" + JsString(preview->Document().CutMessage()) + "}";
}

TAwait<void> PrevPage(TWebAppModule& module, TWebContext& ctx) {
  const auto& q = ctx.request.QueryFields();
  TPreviewEntry& entry = FindPreview(ctx, Field(q, "pv"));
  const int page = StrictNumber(Field(q, "page"));
  const int width = StrictNumber(Field(q, "width"));
  auto preview = entry.preview;
  if (page < 1 || page > preview->PageCount())
    throw EHttpError(404, "Page " + std::to_string(page) + " is not a page of this document");
  auto png = preview->CachedPng(page, width);
  if (!png) {
    auto draw = [preview, page, width] { return preview->Png(page, width); };
    png = co_await OnPrintPool(module.PrintService(), std::move(draw));
  }
  ctx.response.contentType = "image/png";
  ctx.response.contentStream = std::move(png);
}

void PrevSave(TWebContext& ctx) {
  TPreviewEntry& entry = FindPreview(ctx, Field(ctx.request.QueryFields(), "pv"));
  // The text byte for byte, its own line ends included, in UTF-8.
  ctx.response.content = DocumentTextUtf8(entry.preview->Text(), entry.preview->Charset());
  ctx.response.contentType = "text/plain; charset=utf-8";
  ctx.response.attachmentName = "Document.txt";
}

// The range of pages a print asks for, checked: first..last from 1.
std::pair<int, int> PrintRange(const TFormFields& f, int pages) {
  const std::string_view range = Field(f, "range");
  auto within = [pages](int n) {
    if (n < 1 || n > pages)
      throw EHttpError(
          400, "Page " + std::to_string(n) + " is not between 1 and " + std::to_string(pages));
    return n;
  };
  if (range == "all" || range.empty()) return {1, pages};
  if (range == "current") {
    const int page = within(StrictNumber(Field(f, "page")));
    return {page, page};
  }
  if (range == "pages") {
    const int from = within(StrictNumber(Field(f, "from")));
    const int to = within(StrictNumber(Field(f, "to")));
    if (from > to) throw EHttpError(400, "The first page comes after the last");
    return {from, to};
  }
  throw EHttpError(400, "The range must be all, current or pages");
}

// The PDF a download gives is named after the connection's profile.
std::string DownloadName(TWebAppModule& module, TWebContext& ctx, int cnxId, int docId) {
  std::string profile;
  if (auto record = module.Connections(ctx.session).FindById(cnxId)) profile = record->ProfileName;
  return DocumentPdfName(profile, docId);
}

TAwait<void> PrevPrint(TWebAppModule& module, TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST"))
    throw EHttpError(405, "Printing from the preview takes a POST");
  const auto& f = ctx.request.ContentFields();
  TPreviewEntry& entry = FindPreview(ctx, Field(f, "pv"));
  const int pv = entry.pv;
  auto preview = entry.preview;
  const auto [first, last] = PrintRange(f, preview->PageCount());
  const int copies = StrictNumber(Field(f, "copies").empty() ? "1" : Field(f, "copies"));
  if (copies < 1 || copies > 99) throw EHttpError(400, "Copies must be between 1 and 99");
  TPrintService& service = module.PrintService();
  const std::string destination(Field(f, "printer"));
  auto dests = service.Destinations();
  const TPrinterDest* dest = FindPrinter(*dests, destination);
  if (!dest) throw EHttpError(400, "There is no printer named " + destination);
  const bool download = dest->kind == TPrinterKind::Download;
  if (entry.printing) throw EHttpError(409, "This preview is being printed");
  entry.printing = true;
  const int cnxId = entry.cnxId, docId = entry.docId;
  std::weak_ptr<TPrinterObject> weakPrinter = entry.printer;
  auto print = [&service, preview, first = first, last = last, destination,
                copies = download ? 1 : copies]() -> TSubmitted {
    try {
      return {service.Submit(destination, preview->Title(), preview->Pdf(first, last),
                             last - first + 1, copies, preview->Layout().setup.Options),
              {}};
    } catch (const EPrinter& e) {
      return {{}, e.Shown()};
    } catch (const std::exception& e) {
      return {{}, e.what()};
    }
  };
  TSubmitted submitted = co_await OnPrintPool(service, std::move(print));
  if (!submitted.error.empty()) {
    if (auto* again = PreviewsOf(ctx.session)->Find(pv)) again->printing = false;
    throw EHttpError(502, submitted.error);
  }
  TPrintResult& result = submitted.result;
  // Printed: the document leaves its queue, and the preview with it.
  if (auto printer = weakPrinter.lock()) printer->DeleteDocument(docId);
  PreviewsOf(ctx.session)->Drop(pv);
  if (download) {
    ctx.response.contentType = "application/pdf";
    ctx.response.attachmentName = DownloadName(module, ctx, cnxId, docId);
    ctx.response.content = std::move(result.pdf);
    co_return;
  }
  std::string jobs;
  for (int id : result.jobIds) jobs += (jobs.empty() ? "" : ",") + std::to_string(id);
  ctx.response.contentType = "application/json";
  ctx.response.content = "{\"printed\":true,\"destination\":" + JsString(result.destination) +
                         ",\"pages\":" + std::to_string(last - first + 1) +
                         ",\"copies\":" + std::to_string(copies) + ",\"jobs\":[" + jobs + "]}";
}

}  // namespace

void InstallPreviewActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAction("preview", "/preview.cgi",
                       [m](TWebContext& ctx, bool&) { Preview(*m, ctx); });
  dispatcher.AddAsyncAction("prevpages", "/prevpages.cgi",
                            [m](TWebContext& ctx, bool&) { return PrevPages(*m, ctx); });
  dispatcher.AddAsyncAction("prevpage", "/prevpage.cgi",
                            [m](TWebContext& ctx, bool&) { return PrevPage(*m, ctx); });
  dispatcher.AddAction("prevsave", "/prevsave.cgi", [](TWebContext& ctx, bool&) { PrevSave(ctx); });
  dispatcher.AddAsyncAction("prevprint", "/prevprint.cgi",
                            [m](TWebContext& ctx, bool&) { return PrevPrint(*m, ctx); });
}

}  // namespace zeb
