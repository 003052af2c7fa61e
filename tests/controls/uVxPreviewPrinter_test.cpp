// The preview's pages: laid out by the printer output's engine, so the
// preview has the printed PDF's page count and page breaks; the page
// pictures (size rule, RGB, caching) show the page's own lines; the print
// actions are offered only for a known destination.
#include "controls/uVxPrevPrinter.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/uZebPrinters.h"
#include "printing/uZebPrinter.h"

namespace zeb {
namespace {

// Bytes the allocator has handed out and not had back (0 where it does not
// say).
size_t HeapInUse() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

TPrinterSnapshot Destinations() {
  auto list = std::make_shared<TPrinterList>();
  TPrinterDest a4;
  a4.name = "ZebCap";
  a4.kind = TPrinterKind::Cups;
  a4.isDefault = true;
  list->push_back(a4);
  TPrinterDest letter = a4;
  letter.name = "ZebLetter";
  letter.isDefault = false;
  letter.paperWidthPt = 612;
  letter.paperHeightPt = 792;
  list->push_back(letter);
  TPrinterDest download;
  download.name = std::string(kDownloadPdfPrinter);
  list->push_back(download);
  return list;
}

// The reference layout: A4 landscape, Courier New 8, Space 2, Lines 50,
// Columns 132, margins left 1 and top 1.
TPrinterLayoutValues Reference(std::string printer = "ZebCap") {
  TPrinterLayoutValues v;
  v.setup.Device = std::move(printer);
  v.setup.Orientation = TPrinterOrientation::poLandscape;
  v.setup.Font = {"Courier New", 8};
  v.setup.LineSpacing = 2;
  v.setup.LeftCm = 1;
  v.setup.TopCm = 1;
  v.Cols = 132;
  v.Lines = 50;
  return v;
}

// 130 lines "LINE nnn", line 70 140 characters long, CR LF line ends.
std::string Document130() {
  std::string text;
  for (int i = 1; i <= 130; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "LINE %03d", i);
    std::string line = head;
    if (i == 70) {
      while (line.size() < 140) line += static_cast<char>('A' + line.size() % 26);
    }
    text += line + "\r\n";
  }
  return text;
}

std::shared_ptr<const TPreviewPrinter> MakePreview(const std::string& text,
                                                   const TPrinterLayoutValues& layout) {
  TPreviewPrinter::TOptions o;
  o.text = text;
  o.layout = layout;
  return TPreviewPrinter::Make(o, Destinations());
}

// The PDF that printing the text with the layout gives, made on its own
// printer object as a print does.
std::string PrintedPdf(const std::string& text, const TPrinterLayoutValues& layout) {
  TZebPrinter printer(Destinations());
  ApplyPrinterLayout(printer, layout);
  return RenderPdf(*LayOutText(printer, text), "Halvern Printer");
}

bool HavePdftotext() {
  return std::system("pdftotext -v >/dev/null 2>&1") == 0;
}

// pdftotext -layout of each page of a PDF, page by page, until a page has
// no text.
std::vector<std::string> PdfPages(const std::string& pdf, int pages) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto in = dir / ("zebprev-" + std::to_string(::getpid()) + ".pdf");
  const auto out = dir / ("zebprev-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(in, std::ios::binary) << pdf;
  std::vector<std::string> texts;
  for (int p = 1; p <= pages; ++p) {
    const std::string cmd = "pdftotext -layout -f " + std::to_string(p) + " -l " +
                            std::to_string(p) + " " + in.string() + " " + out.string();
    if (std::system(cmd.c_str()) != 0) break;
    std::ifstream f(out, std::ios::binary);
    texts.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return texts;
}

int PdfPageCount(const std::string& pdf) {
  // cairo writes one "/Type /Pages" tree with "/Count n".
  const size_t at = pdf.find("/Count ");
  return at == std::string::npos ? -1 : std::atoi(pdf.c_str() + at + 7);
}

std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\n\f", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos) lines.push_back(line.substr(lead));
    start = end + 1;
  }
  return lines;
}

TEST(PreviewPages, PageCountAndBreaksEqualThePrintedPdf) {
  if (!HavePdftotext()) GTEST_SKIP() << "pdftotext is not installed";
  const std::string text = Document130();
  struct Case {
    const char* name;
    TPrinterLayoutValues layout;
  };
  std::vector<Case> cases = {{"reference", Reference()}};
  {
    TPrinterLayoutValues noLimit = Reference();
    noLimit.Lines = 0;  // only the bottom of the sheet breaks pages
    cases.push_back({"Lines 0", noLimit});
    TPrinterLayoutValues portrait = Reference("ZebLetter");
    portrait.setup.Orientation = TPrinterOrientation::poPortrait;
    portrait.Lines = 45;
    portrait.Cols = 80;
    cases.push_back({"Letter portrait", portrait});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = MakePreview(text, c.layout);
    const std::string printed = PrintedPdf(text, c.layout);
    ASSERT_EQ(preview->PageCount(), PdfPageCount(printed));
    ASSERT_EQ(PdfPageCount(preview->Pdf(1, preview->PageCount())), preview->PageCount());
    const auto want = PdfPages(printed, preview->PageCount());
    const auto got = PdfPages(preview->Pdf(1, preview->PageCount()), preview->PageCount());
    ASSERT_EQ(got.size(), want.size());
    for (size_t p = 0; p < want.size(); ++p) {
      EXPECT_FALSE(NonEmptyLines(want[p]).empty()) << "page " << p + 1;
      EXPECT_EQ(NonEmptyLines(got[p]), NonEmptyLines(want[p])) << "page " << p + 1;
      // The page as the preview recorded it holds the same lines.
      std::vector<std::string> drawn;
      for (const std::string& l : preview->Document().PageLines(static_cast<int>(p))) {
        auto nl = NonEmptyLines(l);
        drawn.insert(drawn.end(), nl.begin(), nl.end());
      }
      EXPECT_EQ(drawn, NonEmptyLines(want[p])) << "page " << p + 1;
    }
  }
  // The reference layout gives 50 lines a page, the long line wrapped at 132.
  auto preview = MakePreview(text, Reference());
  ASSERT_EQ(preview->PageCount(), 3);
  EXPECT_NEAR(preview->WidthPt(), 841.89, 0.01);
  EXPECT_NEAR(preview->HeightPt(), 595.28, 0.01);
  EXPECT_TRUE(preview->Landscape());
  EXPECT_EQ(preview->Document().PageLines(0).size(), 50u);
  EXPECT_EQ(preview->Document().PageLines(1).size(), 50u);
  EXPECT_EQ(preview->Document().PageLines(2).size(), 31u);
}

TEST(PreviewPages, PrintIsOfferedOnlyForAKnownDestination) {
  const struct {
    const char* printer;
    bool enabled;
  } cases[] = {{"ZebCap", true}, {"Download PDF", true}, {"", false}, {"NoSuchQueue", false}};
  for (const auto& c : cases) {
    auto preview = MakePreview("ONE LINE\r\n", Reference(c.printer));
    EXPECT_EQ(preview->PrintEnabled(), c.enabled) << '"' << c.printer << '"';
    EXPECT_EQ(preview->PrinterName(), c.printer);
    EXPECT_EQ(preview->PageCount(), 1) << c.printer;
  }
}

TEST(PreviewPages, ALayoutThatDoesNotFitIsRefused) {
  TPrinterLayoutValues tooMany = Reference();
  tooMany.Lines = 500;
  EXPECT_THROW(MakePreview("X\r\n", tooMany), EPrinter);
}

TEST(PreviewPictures, WidthIsRoundedUpTo128WithinLimits) {
  const struct {
    int asked, given;
  } cases[] = {{-5, 256},    {0, 256},     {256, 256},   {257, 384},  {1123, 1152},
               {1152, 1152}, {4000, 4096}, {4096, 4096}, {9999, 4096}};
  for (const auto& c : cases) EXPECT_EQ(PreviewPictureWidth(c.asked), c.given) << c.asked;
}

struct TImage {
  int width = 0, height = 0;
  cairo_format_t format = CAIRO_FORMAT_INVALID;
  int inkTop = -1, inkBottom = -1;  // rows holding dark pixels
};

TImage Decode(const std::string& png) {
  struct Reader {
    const std::string* s;
    size_t at;
  } reader{&png, 0};
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->at + length > r->s->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->s->data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read, &reader);
  TImage img;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    img.width = cairo_image_surface_get_width(s);
    img.height = cairo_image_surface_get_height(s);
    img.format = cairo_image_surface_get_format(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = 0; x < img.width; ++x) {
        if ((row[x] & 0xFF) < 128) {  // dark blue channel: ink
          if (img.inkTop < 0) img.inkTop = y;
          img.inkBottom = y;
          break;
        }
      }
    }
  }
  cairo_surface_destroy(s);
  return img;
}

TEST(PreviewPictures, APictureIsItsPageAtTheAskedWidth) {
  auto preview = MakePreview(Document130(), Reference());
  ASSERT_EQ(preview->PageCount(), 3);
  const int width = 1123;  // rounded up to 1152
  const double scale = 1152 / preview->WidthPt();
  const TPrinterMetrics& m = preview->Document().Metrics();
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    auto png = preview->Png(page, width);
    ASSERT_TRUE(png);
    if (const char* shots = std::getenv("ZEB_SHOTS_DIR"))  // pictures for a person to look at
      std::ofstream(std::filesystem::path(shots) / ("preview-page" + std::to_string(page) + ".png"),
                    std::ios::binary)
          << *png;
    const TImage img = Decode(*png);
    EXPECT_EQ(img.width, 1152);
    EXPECT_EQ(img.height,
              static_cast<int>(std::lround(1152 * preview->HeightPt() / preview->WidthPt())));
    EXPECT_EQ(img.format, CAIRO_FORMAT_RGB24);  // no alpha: a white sheet
    // The ink spans the page's runs: from the first line's cell to the last's.
    const auto runs = preview->Document().PageRuns(page - 1);
    ASSERT_FALSE(runs.empty());
    int top = runs.front().y, bottom = runs.front().y;
    for (const auto& r : runs) {
      top = std::min(top, r.y);
      bottom = std::max(bottom, r.y);
    }
    auto px = [&](int deviceY) { return (m.OffsetY + deviceY) * 72.0 / kPrinterDpi * scale; };
    EXPECT_GE(img.inkTop, static_cast<int>(px(top)) - 1);
    EXPECT_LE(img.inkTop, static_cast<int>(px(top + m.CharHeight)) + 1);
    EXPECT_GE(img.inkBottom, static_cast<int>(px(bottom)) - 1);
    EXPECT_LE(img.inkBottom, static_cast<int>(px(bottom + m.CharHeight)) + 1);
  }
  // The same picture again is the one kept; another width is another one.
  EXPECT_EQ(preview->Png(2, 1152).get(), preview->Png(2, 1100).get());
  EXPECT_NE(preview->Png(2, 1152).get(), preview->Png(2, 512).get());
  for (int bad : {0, 4, -1}) EXPECT_FALSE(preview->Png(bad, 512)) << bad;
}

TEST(PreviewPictures, PagesLaidOutOnOneThreadAreDrawnOnOthers) {
  // prevpages lays out on one pool thread, prevpage draws on any.
  std::shared_ptr<const TPreviewPrinter> preview;
  std::thread([&] { preview = MakePreview(Document130(), Reference()); }).join();
  ASSERT_EQ(preview->PageCount(), 3);
  std::vector<std::shared_ptr<const std::string>> pngs(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { pngs[i] = preview->Png(i + 1, 640); });
  for (auto& t : threads) t.join();
  for (const auto& png : pngs) {
    ASSERT_TRUE(png);
    EXPECT_EQ(Decode(*png).width, 640);
    EXPECT_GT(Decode(*png).inkBottom, 0);
  }
}

TEST(PreviewPages, ALongDocumentIsDrawnWhenAskedAndCutAtThePageBound) {
  // 2 MB of short lines make more pages than a document may have: the
  // preview holds the text and where its pages begin, draws the pages asked
  // for, and says the document was cut.
  if (HeapInUse() == 0) GTEST_SKIP() << "the allocator does not count its bytes";
  MakePreview("warm up", Reference())->Png(1, 1152);
  std::string text;
  for (int i = 0; text.size() < (2u << 20); ++i) text += std::to_string(i % 100) + "\r\n";
  const size_t before = HeapInUse();
  auto preview = MakePreview(text, Reference());
  ASSERT_EQ(preview->PageCount(), kPrinterMaxPagesDefault);
  EXPECT_TRUE(preview->Document().Cut());
  EXPECT_NE(preview->Document().CutMessage().find("cut after 10000 pages"), std::string::npos);
  // The last page shown ends with the last line laid out.
  const size_t kept = preview->Document().LaidOutText().size();
  EXPECT_EQ(preview->Document().PageLines(kPrinterMaxPagesDefault - 1).back(),
            std::to_string((kept / 4 - 1) % 100));
  for (int page : {1, kPrinterMaxPagesDefault})
    EXPECT_GT(Decode(*preview->Png(page, 1152)).inkBottom, 0);
  // Text, page starts and two pictures; not a drawing of every page.
  EXPECT_LT(HeapInUse() - before, 2 * text.size() + (2u << 20));
}

}  // namespace
}  // namespace zeb
