// Printed output as others read it: the PDF through poppler and qpdf, and
// jobs on a private cupsd (tests/printing/cupsd_fixture.py) through the
// print service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printing/uZebPrintService.h"
#include "printing/uZebPrinter.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReference =
    R"(<PrinterLayout Name="ref" Printer="" Orientation="poLandscape" Lines="50" Columns="132" )"
    R"(Space="2"><Font Name="Courier New" Size="8"/>)"
    R"(<Margins Left="1" Top="1" Right="0" Bottom="0"/></PrinterLayout>)";

std::string Capture(const std::string& command) {
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const fs::path& p, std::string_view data) {
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TTempDir {
  fs::path path;
  TTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zebpdf-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TTempDir() { fs::remove_all(path); }
};

// 130 printed lines: 129 document lines, line 60 of 140 characters (wrapped
// at 132). Words stand at known columns.
std::vector<std::string> ReferenceLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 129; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%03d", i);
    std::string line = std::string(head) + " alpha  beta" + std::string(i % 7, ' ') + " gamma";
    if (i == 60) {
      line = std::string(head) + " ";
      while (line.size() < 140) line += static_cast<char>('a' + line.size() % 26);
    }
    lines.push_back(line);
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string RenderReference(const std::function<void(TPrinterLayoutValues&)>& edit,
                            const std::string& text) {
  TZebPrinter p;
  auto v = PrinterLayoutValuesFromXml(kReference);
  edit(v);
  ApplyPrinterLayout(p, v);
  auto doc = LayOutText(p, text);
  return RenderPdf(*doc, "Halvern Printer");
}

// pdftotext -layout of one page, with columns of the cell's width (4.8 pt
// for Courier New 8) so that runs of blanks come out as printed; without
// the form feed at its end, trailing blank lines, and the blanks of the left
// margin (the word positions are checked with -bbox).
std::vector<std::string> PageText(const fs::path& pdf, int page, double pitch = 4.8) {
  char options[96];
  std::snprintf(options, sizeof options, "pdftotext -layout -fixed %.2f -f %d -l %d ", pitch, page,
                page);
  auto lines = SplitLines(Capture(options + ("'" + pdf.string() + "' - 2>/dev/null")));
  for (auto& l : lines)
    if (!l.empty() && l[0] == '\f') l.erase(0, 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  size_t indent = std::string::npos;
  for (const auto& l : lines)
    if (!l.empty()) indent = std::min(indent, l.find_first_not_of(' '));
  for (auto& l : lines)
    if (!l.empty()) l.erase(0, indent);
  return lines;
}

TEST(PrinterPdf, ReferenceLayoutAsPopplerAndQpdfReadIt) {
  TTempDir dir;
  auto lines = ReferenceLines();
  auto pdf = dir.path / "ref.pdf";
  WriteFile(pdf, RenderReference([](TPrinterLayoutValues&) {}, Join(lines)));

  std::string info = Capture("pdfinfo '" + pdf.string() + "'");
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts \(A4\))")))
      << info;
  EXPECT_NEAR(std::stod(m[1]), 842, 0.5);
  EXPECT_NEAR(std::stod(m[2]), 595, 0.5);
  EXPECT_NE(info.find("Page rot:        0\n"), std::string::npos) << info;

  auto fonts = SplitLines(Capture("pdffonts '" + pdf.string() + "'"));
  ASSERT_EQ(fonts.size(), 3u) << "one font";
  EXPECT_TRUE(
      std::regex_search(fonts[2], std::regex(R"(^[A-Z]{6}\+LiberationMono\s.*\byes yes yes\b)")))
      << fonts[2];

  // The document's lines with line 60 wrapped at 132.
  std::vector<std::string> printed;
  for (const auto& l : lines) {
    if (l.size() > 132) {
      printed.push_back(l.substr(0, 132));
      printed.push_back(l.substr(132));
    } else {
      printed.push_back(l);
    }
  }
  std::vector<std::string> got;
  std::vector<size_t> perPage;
  for (int page = 1; page <= 3; ++page) {
    auto text = PageText(pdf, page);
    perPage.push_back(text.size());
    for (auto& l : text) {
      while (!l.empty() && l.back() == ' ') l.pop_back();
      got.push_back(l);
    }
  }
  EXPECT_EQ(perPage, (std::vector<size_t>{50, 50, 30}));
  for (auto& l : printed)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  EXPECT_EQ(got, printed);

  // Every word at 28.32 + 4.80 x (column - 1); lines 9.36 pt apart.
  std::string bbox = Capture("pdftotext -bbox -f 1 -l 1 '" + pdf.string() + "' -");
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re");
  // Words grouped by line (pdftotext orders them by its own text flow).
  std::map<long, std::vector<std::pair<double, std::string>>> rows;
  for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it)
    rows[std::lround(std::stod((*it)[2]) * 100)].emplace_back(std::stod((*it)[1]), (*it)[3]);
  ASSERT_EQ(rows.size(), 50u);
  int checked = 0;
  size_t row = 0;
  long lastTop = 0;
  for (auto& [top, words] : rows) {
    if (row > 0) {
      EXPECT_NEAR((top - lastTop) / 100.0, 9.36, 0.011);
    }
    lastTop = top;
    std::sort(words.begin(), words.end());
    EXPECT_NEAR(words.front().first, 28.32, 0.02);
    const std::string& line = printed[row++];
    size_t from = 0;
    for (const auto& [x, w] : words) {
      size_t col = line.find(w, from);
      ASSERT_NE(col, std::string::npos) << w << " on " << line;
      from = col + w.size();
      EXPECT_NEAR(x, 28.32 + 4.80 * static_cast<double>(col), 0.02) << w << " on " << line;
      ++checked;
    }
  }
  EXPECT_GT(checked, 150);

  std::string qpdf = Capture("qpdf --check '" + pdf.string() + "' 2>&1; echo rc=$?");
  EXPECT_NE(qpdf.find("No syntax or stream encoding errors"), std::string::npos) << qpdf;
  EXPECT_NE(qpdf.find("rc=0"), std::string::npos) << qpdf;
}

TEST(PrinterPdf, LinesZeroAndSmallFontsFillTheSheet) {
  struct Case {
    int lines, size;
    std::vector<size_t> perPage;
  } cases[] = {
      {0, 8, {59, 59, 12}},
      {75, 6, {75, 55}},
  };
  TTempDir dir;
  auto text = Join(ReferenceLines());
  for (const Case& c : cases) {
    auto pdf = dir.path / "p.pdf";
    WriteFile(pdf, RenderReference(
                       [&](TPrinterLayoutValues& v) {
                         v.Lines = c.lines;
                         v.setup.Font.Size = c.size;
                       },
                       text));
    std::vector<size_t> perPage;
    for (int page = 1; page <= static_cast<int>(c.perPage.size()) + 1; ++page) {
      auto t = PageText(pdf, page, c.size * 0.6);
      if (t.empty()) break;
      perPage.push_back(t.size());
    }
    EXPECT_EQ(perPage, c.perPage) << "Lines " << c.lines << " size " << c.size;
  }
}

TEST(PrinterPdf, PageRangesAndNationalCharacters) {
  TTempDir dir;
  TZebPrinter p;
  ApplyPrinterLayout(p, PrinterLayoutValuesFromXml(kReference));
  p.SetCharset("windows-1252");
  auto doc = LayOutText(p,
                        "Gr\xFC\xDF"
                        "e [x] {y} \xAC \xA2\fpage 2\fpage 3");
  ASSERT_EQ(doc->PageCount(), 3);
  auto pdf = dir.path / "r.pdf";
  WriteFile(pdf, RenderPdf(*doc, "t", 2, 3));
  EXPECT_NE(Capture("pdfinfo '" + pdf.string() + "'").find("Pages:           2\n"),
            std::string::npos);
  EXPECT_EQ(PageText(pdf, 1), std::vector<std::string>{"page 2"});
  WriteFile(pdf, RenderPdf(*doc, "t", 1, 1));
  EXPECT_EQ(PageText(pdf, 1), std::vector<std::string>{"Grüße [x] {y} ¬ ¢"});
}

// The private cupsd of cupsd_fixture.py, for the tests of this program:
// started once, stopped (stdin closed) at the end.
class TCupsd {
 public:
  static TCupsd& Get() {
    static TCupsd cupsd;
    return cupsd;
  }
  bool ok() const { return !server.empty(); }
  std::string server, capture, error;

  fs::path WaitJob(int id) const {
    fs::path p = fs::path(capture) / ("job-" + std::to_string(id) + ".pdf");
    for (int i = 0; i < 600 && !fs::exists(p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return p;
  }
  std::string Lp(const std::string& args) const {
    return Capture("CUPS_SERVER='" + server + "' " + args + " 2>&1");
  }

 private:
  TCupsd() {
    dir_ = fs::temp_directory_path() / ("zebcups-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string script = std::string(ZEB_SOURCE_DIR) + "/tests/printing/cupsd_fixture.py";
      execlp("python3", "python3", script.c_str(), "--dir", dir_.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    if (std::regex_search(line, m,
                          std::regex(R"re("CUPS_SERVER": "([^"]+)", "capture": "([^"]+)")re"))) {
      server = m[1];
      capture = m[2];
      setenv("CUPS_SERVER", server.c_str(), 1);
      unsetenv("PRINTER");
      unsetenv("LPDEST");
    } else {
      error = "fixture said: " + line;
    }
  }
  ~TCupsd() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
};

class PrinterCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TCupsd::Get().ok()) GTEST_SKIP() << "no private cupsd: " << TCupsd::Get().error;
  }
  static TPrintRequest Request(const std::string& destination, const std::string& text) {
    TPrintRequest r;
    r.layout = PrinterLayoutValuesFromXml(kReference);
    r.destination = destination;
    r.text = text;
    return r;
  }
};

TEST_F(PrinterCups, CatalogueListsTheQueuesWithTheirPaper) {
  TPrinterCatalog catalog;
  EXPECT_EQ(catalog.Load(), "");
  auto list = catalog.Snapshot();
  std::vector<std::string> names;
  for (const auto& d : *list) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ZebCap", "ZebLetter", "Download PDF"}));
  EXPECT_NEAR((*list)[0].paperWidthPt, 595.28, 0.01);
  EXPECT_NEAR((*list)[0].paperHeightPt, 841.89, 0.01);
  EXPECT_NEAR((*list)[1].paperWidthPt, 612, 0.01);
  EXPECT_NEAR((*list)[1].paperHeightPt, 792, 0.01);
  EXPECT_TRUE((*list)[0].landscape);
  EXPECT_EQ((*list)[0].kind, TPrinterKind::Cups);
  std::string json = PrinterListJson(*list);
  EXPECT_EQ(
      json.rfind(
          R"([{"name":"ZebCap","isDefault":false,"kind":"cups","paperPt":[595.28,841.89],"landscape":true},)",
          0),
      0u)
      << json;
}

TEST_F(PrinterCups, JobsArriveWithTheirTitleDigestAndText) {
  TPrintService service;
  ASSERT_TRUE(service.Catalog().WaitLoaded(std::chrono::seconds(10)));
  struct Case {
    const char* queue;
    const char* title;
    const char* orientation;
    const char* size;
  } cases[] = {
      {"ZebCap", "Halvern Printer", "poLandscape", "842 x 595"},
      {"ZebCap", "Halvern 3812", "poPortrait", "595 x 842"},
      {"ZebLetter", "Halvern Printer", "poLandscape", "792 x 612"},
  };
  for (const Case& c : cases) {
    auto request = Request(c.queue, "first line\r\nsecond line\r\n");
    request.title = c.title;
    if (std::string(c.orientation) == "poPortrait") {
      request.layout.setup.Orientation = TPrinterOrientation::poPortrait;
      request.layout.Cols = 100;  // 117 fit
    }
    TPrintResult r = service.PrintWait(request);
    ASSERT_EQ(r.jobIds.size(), 1u);
    EXPECT_EQ(r.destination, c.queue);
    auto pdf = TCupsd::Get().WaitJob(r.jobIds[0]);
    ASSERT_TRUE(fs::exists(pdf)) << c.queue;
    EXPECT_EQ(ReadFile(pdf), r.pdf);
    EXPECT_EQ(Capture("sha256sum '" + pdf.string() + "'").substr(0, 64), r.sha256);
    auto title = pdf;
    EXPECT_EQ(ReadFile(title.replace_extension(".title")), c.title);
    EXPECT_EQ(PageText(pdf, 1), (std::vector<std::string>{"first line", "second line"}));
    std::string info = Capture("pdfinfo '" + pdf.string() + "'");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")));
    char size[32];
    std::snprintf(size, sizeof size, "%.0f x %.0f", std::stod(m[1]), std::stod(m[2]));
    EXPECT_EQ(std::string(size), c.size) << c.queue << " " << c.orientation;
  }
}

TEST_F(PrinterCups, TwoConcurrentJobsBothComplete) {
  TPrintService service;
  ASSERT_TRUE(service.Catalog().WaitLoaded(std::chrono::seconds(10)));
  TPrintResult a, b;
  std::thread ta([&] { a = service.PrintWait(Request("ZebCap", "job A\r\n")); });
  std::thread tb([&] { b = service.PrintWait(Request("ZebCap", "job B\r\n")); });
  ta.join();
  tb.join();
  ASSERT_EQ(a.jobIds.size(), 1u);
  ASSERT_EQ(b.jobIds.size(), 1u);
  EXPECT_NE(a.jobIds[0], b.jobIds[0]);
  EXPECT_EQ(PageText(TCupsd::Get().WaitJob(a.jobIds[0]), 1), std::vector<std::string>{"job A"});
  EXPECT_EQ(PageText(TCupsd::Get().WaitJob(b.jobIds[0]), 1), std::vector<std::string>{"job B"});
}

TEST_F(PrinterCups, ARejectingQueueGivesTheWriteErrorWithItsReasonAndOthersFallBack) {
  TPrintService service;
  ASSERT_TRUE(service.Catalog().WaitLoaded(std::chrono::seconds(10)));
  TCupsd::Get().Lp("cupsreject ZebCap");
  try {
    service.PrintWait(Request("ZebCap", "refused\r\n"));
    ADD_FAILURE() << "no EPrinter";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "There was an error writing to the printer");
    // CUPS's own words come along for the user.
    EXPECT_STREQ(e.Reason(), "Destination \"ZebCap\" is not accepting jobs.");
  }
  TCupsd::Get().Lp("cupsaccept ZebCap");

  // No CUPS default here: an unknown queue gives "Download PDF".
  TPrintResult r = service.PrintWait(Request("NoSuchQueue", "to the browser\r\n"));
  EXPECT_EQ(r.destination, "Download PDF");
  EXPECT_EQ(r.kind, TPrinterKind::Download);
  EXPECT_TRUE(r.jobIds.empty());
  EXPECT_EQ(r.pdf.rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace zeb
