#include "uZebPrintService.h"

#include <openssl/evp.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <charconv>
#include <system_error>
#include <vector>

#include "engine/uZebIntfLogg.h"
#include "platform/uZebStrandAsio.h"
#include "platform/uZebStrandAwait.h"
#include "uZebPrinterFonts.h"
#include "uZebPrinterLog.h"

namespace zeb {

namespace {

constexpr auto kRefreshEvery = std::chrono::seconds(30);

// A name from a layout or a host as it may stand in a log line.
std::string LogSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// A positive whole number of [Printing], else fallback.
size_t ReadCount(const TZebIniFile& ini, const char* key, size_t fallback) {
  std::string text = ini.ReadString("Printing", key, "");
  size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
    return fallback;
  return value;
}

}  // namespace

TPrintingSettings ReadPrintingSettings(const TZebIniFile& ini) {
  TPrintingSettings s;
  int eoj = ini.ReadInteger("Printing", "EojTimeoutMs", s.EojTimeoutMs);
  if (eoj >= 0) s.EojTimeoutMs = eoj;
  s.MaxDocumentBytes = ReadCount(ini, "MaxDocumentBytes", s.MaxDocumentBytes);
  s.MaxHeldBytes = ReadCount(ini, "MaxHeldBytes", s.MaxHeldBytes);
  s.MaxHeldDocuments = ReadCount(ini, "MaxHeldDocuments", s.MaxHeldDocuments);
  std::string paper = ini.ReadString("Printing", "Paper", s.Paper);
  if (PaperSizePt(paper)) s.Paper = paper;
  s.FolderSink = ini.ReadString("Printing", "FolderSink", "");
  return s;
}

struct TPrintService::Impl {
  explicit Impl(unsigned threads) : pool(threads) {
    for (unsigned i = 0; i < pool.ThreadCount(); ++i) strands.emplace_back(pool);
    timer = std::make_unique<boost::asio::steady_timer>(strands.front().Native().strand);
  }
  TZebIoPool pool;
  std::vector<TZebStrand> strands;
  std::atomic<size_t> next{0};
  // On strands.front().
  std::unique_ptr<boost::asio::steady_timer> timer;
  bool stopping = false;
};

TPrintService::TPrintService(TPrintingSettings settings, unsigned threads)
    : settings_(std::move(settings)),
      catalog_(std::make_unique<TPrinterCatalog>(
          TPrinterCatalogOptions{settings_.Paper, settings_.FolderSink})),
      impl_(std::make_unique<Impl>(threads < 1 ? 1 : threads)) {
  // Fontconfig and the fonts are warmed on every pool thread; the
  // catalogue loads on the first, then every 30 s.
  for (auto& s : impl_->strands) s.Post([] { PrinterFace("Courier New", 8); });
  impl_->strands.front().Post([this] { RefreshLoop(); });
}

TPrintService::~TPrintService() {
  WaitOnStrand(impl_->strands.front(), [this] {
    impl_->stopping = true;
    impl_->timer->cancel();
  });
  impl_->pool.Shutdown();
  impl_->timer.reset();
}

void TPrintService::RefreshLoop() {
  if (impl_->stopping) return;
  std::string error = catalog_->Load();
  if (!error.empty()) PrinterLog(1, "printer list: CUPS: " + LogSafe(error));
  impl_->timer->expires_after(kRefreshEvery);
  impl_->timer->async_wait([this](const boost::system::error_code& ec) {
    if (!ec) RefreshLoop();
  });
}

void TPrintService::RefreshCatalog() {
  impl_->strands.front().Post([this] {
    if (impl_->stopping) return;
    impl_->timer->cancel();  // the cancelled wait does not reload
    RefreshLoop();
  });
}

TZebStrand TPrintService::Strand() {
  auto& s = impl_->strands;
  return s[impl_->next.fetch_add(1, std::memory_order_relaxed) % s.size()];
}

std::string TPrintService::PrintersJson() const {
  return PrinterListJson(*Destinations());
}

std::shared_ptr<const TPrintedDocument> TPrintService::LayOut(const TPrintRequest& request) const {
  TZebPrinter printer(Destinations());
  printer.SetTitle(request.title);
  printer.SetCharset(request.charset);
  TPrinterLayoutValues layout = request.layout;
  if (!request.destination.empty()) layout.setup.Device = request.destination;
  ApplyPrinterLayout(printer, layout);
  return LayOutText(printer, request.text);
}

TPrintResult TPrintService::Print(const TPrintRequest& request) {
  auto doc = LayOut(request);
  int count = doc->PageCount();
  int first = std::max(1, request.firstPage);
  int last = request.lastPage <= 0 || request.lastPage > count ? count : request.lastPage;
  if (first > last) first = last = std::min(first, count);
  std::string pdf = RenderPdf(*doc, request.title, first, last);
  return Submit(doc->Metrics().Device, request.title, std::move(pdf), last - first + 1,
                request.copies, request.layout.setup.Options);
}

TPrintResult TPrintService::Submit(std::string_view destination, std::string_view title,
                                   std::string pdf, int pages, int copies,
                                   const TJobOptions& options) {
  auto dests = Destinations();
  const TPrinterDest* dest = FindPrinter(*dests, destination);
  if (!dest) {
    dest = DefaultPrinter(*dests);
    PrinterLog(1, "printer " + LogSafe(destination) + " not found; using " +
                      (dest ? LogSafe(dest->name) : std::string("nothing")));
    if (!dest) throw EPrinter(std::string(kPrinterWriteErrorText));
  }
  TPrintResult r;
  r.destination = dest->name;
  r.kind = dest->kind;
  r.pages = pages;
  r.sha256 = Sha256Hex(pdf);
  copies = std::clamp(copies, 1, 99);
  std::string ids;
  // why for the log; reason, the destination's own words, for the user.
  auto failed = [&](const std::string& why, const std::string& reason) {
    PrinterLog(1, "printing on " + LogSafe(dest->name) + " failed: " + LogSafe(why));
    RefreshCatalog();
    throw EPrinter(std::string(kPrinterWriteErrorText), reason);
  };
  switch (dest->kind) {
    case TPrinterKind::Cups: {
      std::string dropped;
      r.cupsOptions = CupsJobOptions(*dest, options, &dropped);
      if (!dropped.empty())
        PrinterLog(1, "printer " + LogSafe(dest->name) + " does not offer " + LogSafe(dropped) +
                          "; its default is used");
      for (int i = 0; i < copies; ++i) {
        auto sent = CupsSubmitPdf(dest->name, title, pdf, r.cupsOptions);
        if (sent.jobId <= 0) failed(sent.error, sent.reason);
        r.jobIds.push_back(sent.jobId);
        if (!ids.empty()) ids += ',';
        ids += std::to_string(sent.jobId);
      }
      break;
    }
    case TPrinterKind::Folder:
      for (int i = 0; i < copies; ++i) {
        // The system's words without the folder's path.
        try {
          r.path = FolderWritePdf(settings_.FolderSink, title, pdf);
        } catch (const std::system_error& e) {
          failed(e.what(), e.code().message());
        } catch (const std::exception& e) {
          failed(e.what(), "");
        }
        if (!ids.empty()) ids += ',';
        ids += r.path.filename().string();
      }
      break;
    case TPrinterKind::Download:
      ids = "download";
      break;
  }
  PrinterLog(1, "printed on " + LogSafe(dest->name) + ": job " + LogSafe(ids) + ", " +
                    std::to_string(pages) + " pages, " + std::to_string(pdf.size()) +
                    " bytes, sha256 " + r.sha256);
  r.pdf = std::move(pdf);
  return r;
}

namespace {

TAwait<bool> WaitLoaded(TZebStrand strand, TPrinterCatalog* catalog, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  boost::asio::steady_timer timer(strand.Native().strand);
  while (!catalog->Loaded() && std::chrono::steady_clock::now() < until) {
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return catalog->Loaded();
}

}  // namespace

TAwait<TPrintResult> TPrintService::PrintAsync(TPrintRequest request) {
  return AwaitOnStrand(Strand(), [this, request = std::move(request)] { return Print(request); });
}

TAwait<std::shared_ptr<const TPrintedDocument>> TPrintService::LayOutAsync(TPrintRequest request) {
  return AwaitOnStrand(Strand(), [this, request = std::move(request)] { return LayOut(request); });
}

TAwait<bool> TPrintService::WaitCatalogAsync(int timeoutMs) {
  TZebStrand strand = Strand();
  return boost::asio::co_spawn(strand.Native().strand,
                               WaitLoaded(strand, catalog_.get(), timeoutMs),
                               boost::asio::use_awaitable);
}

TPrintResult TPrintService::PrintWait(TPrintRequest request) {
  return WaitOnStrand(Strand(), [&] { return Print(request); });
}

}  // namespace zeb
