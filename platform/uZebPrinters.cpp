#include "uZebPrinters.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace zeb {

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<double> ParseMm(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !(v > 0) || v > 10000)
    return std::nullopt;
  return v;
}

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '<':
        out += "\\u003c";
        break;  // safe inside a script element too
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendNumber(std::string& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  out += s;
}

const char* KindName(TPrinterKind k) {
  switch (k) {
    case TPrinterKind::Cups:
      return "cups";
    case TPrinterKind::Folder:
      return "folder";
    default:
      return "download";
  }
}

TMediaChoice MediaOf(const cups_size_t& size) {
  TMediaChoice m;
  m.media = size.media;
  m.widthPt = size.width / 100.0 * kPtPerMm;
  m.heightPt = size.length / 100.0 * kPtPerMm;
  m.marginLeftPt = size.left / 100.0 * kPtPerMm;
  m.marginRightPt = size.right / 100.0 * kPtPerMm;
  m.marginTopPt = size.top / 100.0 * kPtPerMm;
  m.marginBottomPt = size.bottom / 100.0 * kPtPerMm;
  return m;
}

// The keywords of an option the queue supports, and its default.
void KeywordChoices(cups_dest_t* dest, cups_dinfo_t* info, const char* option,
                    std::vector<std::string>& values, std::string& fallback) {
  ipp_attribute_t* supported = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, option);
  if (supported &&
      (ippGetValueTag(supported) == IPP_TAG_KEYWORD || ippGetValueTag(supported) == IPP_TAG_NAME)) {
    for (int i = 0; i < ippGetCount(supported); ++i)
      if (const char* v = ippGetString(supported, i, nullptr); v && *v) values.emplace_back(v);
  }
  ipp_attribute_t* def = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, option);
  if (def && (ippGetValueTag(def) == IPP_TAG_KEYWORD || ippGetValueTag(def) == IPP_TAG_NAME))
    if (const char* v = ippGetString(def, 0, nullptr)) fallback = v;
  // One value is no choice.
  if (values.size() < 2) values.clear();
}

// What the queue lets a job choose.
void DestChoices(cups_dest_t* dest, cups_dinfo_t* info, TDestChoices& out) {
  int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, info, 0);
  for (int i = 0; i < count && i < 200; ++i) {
    cups_size_t size{};
    if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, info, i, 0, &size)) continue;
    if (size.width <= 0 || size.length <= 0) continue;
    TMediaChoice m = MediaOf(size);
    // The name a job asks for: the queue's "media" keyword of the same size
    // (a listed "_borderless" variant names the same paper).
    if (pwg_media_t* pwg = pwgMediaForSize(size.width, size.length); pwg && pwg->pwg)
      if (cupsCheckDestSupported(CUPS_HTTP_DEFAULT, dest, info, "media", pwg->pwg))
        m.media = pwg->pwg;
    bool seen = false;
    for (const auto& have : out.media) seen = seen || have.media == m.media;
    if (!seen) out.media.push_back(std::move(m));
  }
  if (out.media.size() < 2) out.media.clear();
  std::vector<std::string> none;
  KeywordChoices(dest, info, "media", none, out.mediaDefault);
  KeywordChoices(dest, info, "media-source", out.mediaSource, out.mediaSourceDefault);
  KeywordChoices(dest, info, "sides", out.sides, out.sidesDefault);
  ipp_attribute_t* copies = cupsFindDestSupported(CUPS_HTTP_DEFAULT, dest, info, "copies");
  if (copies && ippGetValueTag(copies) == IPP_TAG_RANGE) {
    int upper = 0;
    int lower = ippGetRange(copies, 0, &upper);
    if (lower <= 1 && upper > 1) out.copiesMax = std::min(upper, 99);
  }
}

// The paper, hardware margins and choices of a CUPS destination: the media
// default the server reports, else its "media" option, else the
// configured paper.
void DestPaper(cups_dest_t* dest, const std::pair<double, double>& fallback, TPrinterDest& out) {
  out.paperWidthPt = fallback.first;
  out.paperHeightPt = fallback.second;
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  cups_size_t size{};
  bool found = false;
  if (info) {
    found = cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) != 0;
    DestChoices(dest, info, out.choices);
    cupsFreeDestInfo(info);
  }
  if (found && size.width > 0 && size.length > 0) {
    TMediaChoice m = MediaOf(size);
    out.media = m.media;
    out.paperWidthPt = m.widthPt;
    out.paperHeightPt = m.heightPt;
    out.marginLeftPt = m.marginLeftPt;
    out.marginRightPt = m.marginRightPt;
    out.marginTopPt = m.marginTopPt;
    out.marginBottomPt = m.marginBottomPt;
    return;
  }
  const char* media = cupsGetOption("media", dest->num_options, dest->options);
  if (!media) media = cupsGetOption("media-default", dest->num_options, dest->options);
  if (media) {
    pwg_media_t* pwg = pwgMediaForPWG(media);
    if (!pwg) pwg = pwgMediaForLegacy(media);
    if (pwg && pwg->width > 0 && pwg->length > 0) {
      out.media = pwg->pwg ? pwg->pwg : media;
      out.paperWidthPt = pwg->width / 100.0 * kPtPerMm;
      out.paperHeightPt = pwg->length / 100.0 * kPtPerMm;
    }
  }
}

bool Listed(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& v : list)
    if (v == value) return true;
  return false;
}

// A value as it may stand in a sentence.
std::string Quoted(std::string_view value) {
  std::string out = "\"";
  for (unsigned char c : value.substr(0, 60))
    out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  return out + "\"";
}

}  // namespace

std::optional<std::pair<double, double>> PaperSizePt(std::string_view name) {
  if (SameNoCase(name, "A4")) return std::pair{210 * kPtPerMm, 297 * kPtPerMm};
  if (SameNoCase(name, "Letter")) return std::pair{612.0, 792.0};
  if (SameNoCase(name, "Legal")) return std::pair{612.0, 1008.0};
  if (name.size() > 2 && SameNoCase(name.substr(name.size() - 2), "mm")) {
    std::string_view dims = name.substr(0, name.size() - 2);
    size_t x = dims.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = ParseMm(dims.substr(0, x));
    auto h = ParseMm(dims.substr(x + 1));
    if (!w || !h) return std::nullopt;
    double a = *w * kPtPerMm, b = *h * kPtPerMm;
    if (a > b) std::swap(a, b);
    return std::pair{a, b};
  }
  return std::nullopt;
}

const TMediaChoice* ChosenMedia(const TPrinterDest& dest, const TJobOptions& options) {
  if (options.media.empty()) return nullptr;
  for (const auto& m : dest.choices.media)
    if (m.media == options.media) return &m;
  return nullptr;
}

std::string JobOptionsRefusal(const TPrinterDest& dest, const TJobOptions& options) {
  const std::string on = " is not offered by " + Quoted(dest.name) + ".";
  if (!options.media.empty() && !ChosenMedia(dest, options))
    return "The paper " + Quoted(options.media) + on;
  if (!options.mediaSource.empty() && !Listed(dest.choices.mediaSource, options.mediaSource))
    return "The paper source " + Quoted(options.mediaSource) + on;
  if (!options.sides.empty() && !Listed(dest.choices.sides, options.sides))
    return "The sides " + Quoted(options.sides) + on;
  if (options.copies != 0 &&
      (options.copies < 1 || options.copies > std::max(1, dest.choices.copiesMax)))
    return "Copies must be a whole number from 1 to " +
           std::to_string(std::max(1, dest.choices.copiesMax)) + " on " + Quoted(dest.name) + ".";
  return {};
}

std::vector<std::pair<std::string, std::string>> CupsJobOptions(const TPrinterDest& dest,
                                                                const TJobOptions& options,
                                                                std::string* dropped) {
  std::vector<std::pair<std::string, std::string>> out;
  auto drop = [&](const char* name, std::string_view value) {
    if (!dropped) return;
    if (!dropped->empty()) *dropped += ", ";
    *dropped += std::string(name) + "=" + Quoted(value);
  };
  if (!options.media.empty()) {
    if (ChosenMedia(dest, options))
      out.emplace_back("media", options.media);
    else
      drop("media", options.media);
  }
  if (!options.mediaSource.empty()) {
    if (Listed(dest.choices.mediaSource, options.mediaSource))
      out.emplace_back("media-source", options.mediaSource);
    else
      drop("media-source", options.mediaSource);
  }
  if (!options.sides.empty()) {
    if (Listed(dest.choices.sides, options.sides))
      out.emplace_back("sides", options.sides);
    else
      drop("sides", options.sides);
  }
  if (options.copies > 1) {
    if (options.copies <= dest.choices.copiesMax)
      out.emplace_back("copies", std::to_string(options.copies));
    else
      drop("copies", std::to_string(options.copies));
  }
  return out;
}

std::string MediaLabel(std::string_view media) {
  std::string name(media);
  pwg_media_t* pwg = pwgMediaForPWG(name.c_str());
  if (!pwg || pwg->width <= 0 || pwg->length <= 0) return name;
  // The self-describing part of the PWG name: "iso_a5_148x210mm" -> "a5"
  // and "148x210mm".
  std::string_view rest = media;
  if (size_t u = rest.find('_'); u != std::string_view::npos) rest.remove_prefix(u + 1);
  std::string_view shortName = rest.substr(0, rest.find('_'));
  std::string_view dims;
  if (size_t u = rest.find('_'); u != std::string_view::npos) dims = rest.substr(u + 1);
  std::string label;
  for (char c : shortName) label += c == '-' ? ' ' : c;
  if (!label.empty())
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
  std::string size;
  bool inches = dims.size() > 2 && dims.substr(dims.size() - 2) == "in";
  if (!dims.empty()) {
    std::string_view n = dims.substr(0, dims.size() - 2);
    size_t x = n.find('x');
    if (x != std::string_view::npos)
      size = std::string(n.substr(0, x)) + " x " + std::string(n.substr(x + 1)) +
             (inches ? " in" : " mm");
  }
  if (label.empty()) return name;
  return size.empty() ? label : label + " (" + size + ")";
}

std::string KeywordLabel(std::string_view option, std::string_view keyword) {
  if (option == "sides") {
    if (keyword == "one-sided") return "One-sided";
    if (keyword == "two-sided-long-edge") return "Two-sided, long edge";
    if (keyword == "two-sided-short-edge") return "Two-sided, short edge";
  }
  std::string out;
  for (char c : keyword) out += c == '-' || c == '_' ? ' ' : c;
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

const TPrinterDest* FindPrinter(const TPrinterList& list, std::string_view name) {
  for (const auto& d : list)
    if (d.name == name) return &d;
  return nullptr;
}

const TPrinterDest* DefaultPrinter(const TPrinterList& list) {
  for (const auto& d : list)
    if (d.kind == TPrinterKind::Cups && d.isDefault) return &d;
  for (const auto& d : list)
    if (d.kind == TPrinterKind::Download) return &d;
  return list.empty() ? nullptr : &list.front();
}

std::string PrinterListJson(const TPrinterList& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& d = list[i];
    if (i) out += ',';
    out += "{\"name\":";
    AppendJsonString(out, d.name);
    out += ",\"isDefault\":";
    out += d.isDefault ? "true" : "false";
    out += ",\"kind\":\"";
    out += KindName(d.kind);
    out += "\",\"paperPt\":[";
    AppendNumber(out, d.paperWidthPt);
    out += ',';
    AppendNumber(out, d.paperHeightPt);
    out += "],\"landscape\":";
    out += d.landscape ? "true" : "false";
    out += '}';
  }
  out += ']';
  return out;
}

TPrinterCatalog::TPrinterCatalog(TOptions options)
    : options_(std::move(options)),
      snapshot_(std::make_shared<const TPrinterList>(FixedDestinations(options_))) {}

TPrinterList TPrinterCatalog::FixedDestinations(const TOptions& options) {
  auto paper = PaperSizePt(options.paper).value_or(*PaperSizePt("A4"));
  TPrinterList list;
  TPrinterDest download;
  download.name = kDownloadPdfPrinter;
  download.kind = TPrinterKind::Download;
  download.paperWidthPt = paper.first;
  download.paperHeightPt = paper.second;
  list.push_back(download);
  if (!options.folderSink.empty()) {
    TPrinterDest folder = download;
    folder.name = kFolderPrinter;
    folder.kind = TPrinterKind::Folder;
    list.push_back(folder);
  }
  return list;
}

TPrinterSnapshot TPrinterCatalog::Snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

bool TPrinterCatalog::Loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

bool TPrinterCatalog::WaitLoaded(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return loadedCv_.wait_for(lock, timeout, [&] { return loaded_; });
}

std::chrono::steady_clock::time_point TPrinterCatalog::LoadedAt() const {
  std::lock_guard lock(mutex_);
  return loadedAt_;
}

std::string TPrinterCatalog::Load() {
  auto paper = PaperSizePt(options_.paper).value_or(*PaperSizePt("A4"));
  TPrinterList list;
  std::string error;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING)
    error = cupsLastErrorString() ? cupsLastErrorString() : "CUPS is not reachable";
  for (int i = 0; i < count; ++i) {
    cups_dest_t* d = &dests[i];
    TPrinterDest dest;
    dest.kind = TPrinterKind::Cups;
    dest.name = d->name;
    if (d->instance) {
      dest.name += '/';
      dest.name += d->instance;
    }
    dest.isDefault = d->is_default != 0;
    DestPaper(d, paper, dest);
    const char* o = cupsGetOption("orientation-requested", d->num_options, d->options);
    dest.landscape = !(o && std::strcmp(o, "3") == 0);
    list.push_back(std::move(dest));
  }
  cupsFreeDests(count, dests);
  for (auto& f : FixedDestinations(options_)) list.push_back(std::move(f));
  {
    std::lock_guard lock(mutex_);
    snapshot_ = std::make_shared<const TPrinterList>(std::move(list));
    loaded_ = true;
    loadedAt_ = std::chrono::steady_clock::now();
  }
  loadedCv_.notify_all();
  return error;
}

TCupsSubmitResult CupsSubmitPdf(std::string_view destName, std::string_view title,
                                std::string_view pdf,
                                const std::vector<std::pair<std::string, std::string>>& options) {
  TCupsSubmitResult r;
  // what failed, with CUPS's last error string (also the user's reason).
  auto fail = [&r](std::string what) {
    r.error = std::move(what);
    if (const char* e = cupsLastErrorString(); e && *e) {
      r.error += std::string(": ") + e;
      r.reason = e;
    }
  };
  std::string name(destName), instance;
  if (auto slash = name.find('/'); slash != std::string::npos) {
    instance = name.substr(slash + 1);
    name.resize(slash);
  }
  std::string titleText(title);
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(),
                                       instance.empty() ? nullptr : instance.c_str());
  if (!dest) {
    fail("no CUPS destination " + std::string(destName));
    return r;
  }
  cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
  int jobId = 0;
  int numOptions = 0;
  cups_option_t* cupsOptions = nullptr;
  for (const auto& [name, value] : options)
    numOptions = cupsAddOption(name.c_str(), value.c_str(), numOptions, &cupsOptions);
  if (!info) {
    fail("cupsCopyDestInfo");
  } else if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &jobId, titleText.c_str(), numOptions,
                               cupsOptions) > IPP_STATUS_OK_CONFLICTING ||
             jobId <= 0) {
    fail("cupsCreateDestJob");
  } else if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, jobId, titleText.c_str(),
                                   CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
    fail("cupsStartDestDocument");
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, jobId);
  } else {
    bool ok = true;
    constexpr size_t kChunk = 64 * 1024;
    for (size_t at = 0; at < pdf.size() && ok; at += kChunk) {
      size_t n = std::min(kChunk, pdf.size() - at);
      ok = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data() + at, n) == HTTP_STATUS_CONTINUE;
    }
    ipp_status_t done = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, info);
    if (!ok) {
      fail("cupsWriteRequestData");
    } else if (done > IPP_STATUS_OK_CONFLICTING) {
      fail("cupsFinishDestDocument");
    } else {
      r.jobId = jobId;
    }
  }
  cupsFreeOptions(numOptions, cupsOptions);
  if (info) cupsFreeDestInfo(info);
  cupsFreeDests(1, dest);
  return r;
}

std::filesystem::path FolderWritePdf(const std::filesystem::path& dir, std::string_view title,
                                     std::string_view pdf) {
  std::string base;
  for (unsigned char c : title) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
      base += '_';
    else
      base += static_cast<char>(c);
  }
  while (!base.empty() && (base.front() == '.' || base.front() == ' ')) base.erase(0, 1);
  if (base.empty()) base = "document";
  if (base.size() > 100) base.resize(100);

  std::string tmpl = (dir / ".zebprint-XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "create in " + dir.string());
  auto cleanupFail = [&](const char* what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw std::system_error(e, std::generic_category(), what);
  };
  if (fchmod(fd, 0600) != 0) cleanupFail("chmod");
  size_t done = 0;
  while (done < pdf.size()) {
    ssize_t n = ::write(fd, pdf.data() + done, pdf.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      cleanupFail("write");
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) cleanupFail("fsync");
  ::close(fd);
  // link() never replaces an existing file: the first free number wins even
  // when two writers race.
  for (int n = 1; n < 100000; ++n) {
    auto target = dir / (base + "-" + std::to_string(n) + ".pdf");
    if (::link(tmpl.c_str(), target.c_str()) == 0) {
      ::unlink(tmpl.c_str());
      return target;
    }
    if (errno != EEXIST) {
      int e = errno;
      ::unlink(tmpl.c_str());
      throw std::system_error(e, std::generic_category(), "link " + target.string());
    }
  }
  ::unlink(tmpl.c_str());
  throw std::system_error(EEXIST, std::generic_category(), "no free name in " + dir.string());
}

}  // namespace zeb
