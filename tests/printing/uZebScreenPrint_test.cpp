// A screen on paper as poppler reads it: every row in order with its inner
// spacing, on one page, inside the sheet, for the screen sizes of both
// terminal kinds.
#include "printing/uZebScreenPrint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/uZebText.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;

// Runs the command through the shell and returns everything it wrote to standard output; the exit
// status is ignored and an empty string comes back if popen fails.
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

// Writes the PDF bytes to a temp file and removes it when the object dies, ignoring removal
// errors; the name joins the process id and the object's address so parallel test processes and
// several live objects never share a path.
struct TTempPdf {
  fs::path path;
  explicit TTempPdf(const std::string& pdf) {
    path = fs::temp_directory_path() / ("zeb-screenprint-" + std::to_string(getpid()) + "-" +
                                        std::to_string(reinterpret_cast<uintptr_t>(this)) + ".pdf");
    std::ofstream(path, std::ios::binary)
        .write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  }
  ~TTempPdf() {
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// A screen whose rows tell their number, hold runs of blanks of several
// widths, and reach the last column.
TScreenText Screen(int rows, int cols) {
  // Row 1 of 80 columns reads "ROW01   A B    C   D" then blanks up to "E0EN" in columns 76 to 79,
  // giving six words per row.
  TScreenText s;
  s.Cols = cols;
  for (int r = 0; r < rows; ++r) {
    std::string row(static_cast<size_t>(cols), ' ');
    char head[16];
    std::snprintf(head, sizeof head, "ROW%02d", r + 1);
    row.replace(0, 5, head);
    row.replace(8, 3, "A B");
    row.replace(15, 5, "C   D");
    // The five-character tail replaces four characters, so the row grows by one; the resize below
    // cuts it back so the row ends "EnEN" exactly in the last column.
    row.replace(static_cast<size_t>(cols) - 4, 4, "E" + std::to_string(r % 10) + "END");
    row.resize(static_cast<size_t>(cols));
    s.Rows.push_back(row);
  }
  return s;
}

// Undoes pdftotext's layout: drops the form feed that opens each page, trailing blanks and empty
// lines, then strips the smallest leading indent common to all lines; with no lines the indent
// stays npos and nothing is erased.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '\f') line.erase(0, 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  size_t indent = std::string::npos;
  for (const auto& l : lines) indent = std::min(indent, l.find_first_not_of(' '));
  for (auto& l : lines) l.erase(0, indent);
  return lines;
}

TEST(ScreenPrint, EveryScreenSizeFitsOnePageRowByRow) {
  struct Case {
    const char* name;
    int rows, cols;
    int landscape;  // 1 landscape, 0 portrait, -1 either (near a tie)
  };
  const Case cases[] = {
      {"3270 model 2", 24, 80, 1},
      {"3270 model 3", 32, 80, 1},
      {"3270 model 4", 43, 80, -1},
      {"3270 model 5", 27, 132, 1},
      {"5250 27x132 with its message line", 28, 132, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenText screen = Screen(c.rows, c.cols);
    TScreenPrintLayout layout;
    layout.Setup.LeftCm = layout.Setup.RightCm = layout.Setup.TopCm = layout.Setup.BottomCm = 1;
    const TScreenPlacement place = PlaceScreen(c.rows, c.cols, layout, nullptr);
    // A landscape value of -1 skips the orientation check.
    if (c.landscape >= 0) {
      EXPECT_EQ(place.Metrics.PaperWidthPt > place.Metrics.PaperHeightPt, c.landscape == 1);
    }
    // The grid fills the printable area less the margins one way and stays
    // inside it the other.
    const double unit = 72.0 / kPrinterDpi, margin = 1 / 2.54 * 72;
    const double right = (place.Metrics.OffsetX + place.Metrics.PageWidth) * unit - margin;
    const double bottom = (place.Metrics.OffsetY + place.Metrics.PageHeight) * unit - margin;
    const double gridRight = place.LeftPt + c.cols * place.CellWidthPt;
    const double gridBottom = place.TopPt + c.rows * place.CellHeightPt;
    EXPECT_LE(gridRight, right + 1e-6);
    EXPECT_LE(gridBottom, bottom + 1e-6);
    // Within 0.01 pt on at least one axis shows the cells are scaled until one dimension is full.
    EXPECT_TRUE(std::abs(gridRight - right) < 0.01 || std::abs(gridBottom - bottom) < 0.01)
        << gridRight << " of " << right << ", " << gridBottom << " of " << bottom;
    EXPECT_GT(place.FontPt, 5.0);

    // The quotes in the title check that the title survives into the PDF metadata as given.
    TTempPdf pdf(RenderScreenPdf(screen, "Host \"A\"", layout, nullptr));
    const std::string info = Capture("pdfinfo '" + pdf.path.string() + "' 2>&1");
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Host \"A\"\n"), std::string::npos) << info;
    // Passing the cell width as pdftotext's fixed pitch makes each screen cell one text column, so
    // runs of blanks come back with their widths.
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "%.3f", place.CellWidthPt);
    auto got = Lines(Capture("pdftotext -layout -fixed " + std::string(fixed) + " '" +
                             pdf.path.string() + "' - 2>/dev/null"));
    std::vector<std::string> want;
    for (const auto& row : screen.Rows)
      want.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    EXPECT_EQ(got, want);
    // Every word inside the sheet.
    const std::string bbox = Capture("pdftotext -bbox '" + pdf.path.string() + "' - 2>/dev/null");
    std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)")re");
    int words = 0;
    // Counts every word while checking that its right and bottom edges stay within the paper size.
    for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it, ++words) {
      EXPECT_LE(std::stod((*it)[3]), place.Metrics.PaperWidthPt);
      EXPECT_LE(std::stod((*it)[4]), place.Metrics.PaperHeightPt);
    }
    EXPECT_EQ(words, c.rows * 6);  // ROWnn A B C D EnEN
  }
}

// Uses the default layout, so the placement and the render share the same margins.
TEST(ScreenPrint, BlankAndForeignCellsKeepTheGrid) {
  // Leading blank rows and columns, characters outside ASCII, a control
  // character and characters past the last column.
  TScreenText screen;
  screen.Cols = 20;
  // The second row's leading blanks and the cell of the control character must still take grid
  // positions; each two-byte é counts as one cell, which puts x at column 6; the 23-character row
  // is cut to 20 and the empty row yields no word.
  screen.Rows = {"", "   left blank", "\xC3\xA9t\xC3\xA9 \x01 x", "12345678901234567890XYZ",
                 "                   z"};
  TScreenPrintLayout layout;
  const TScreenPlacement place = PlaceScreen(5, 20, layout, nullptr);
  TTempPdf pdf(RenderScreenPdf(screen, "t", layout, nullptr));
  const std::string bbox = Capture("pdftotext -bbox '" + pdf.path.string() + "' - 2>/dev/null");
  std::regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re");
  struct Where {
    std::string text;
    int col, row;
  };
  std::vector<Where> got;
  // Columns are rounded from the word's left edge; rows are truncated, taking the cell that
  // contains the word's top edge.
  for (std::sregex_iterator it(bbox.begin(), bbox.end(), word), end; it != end; ++it)
    got.push_back(
        {(*it)[3],
         static_cast<int>(std::lround((std::stod((*it)[1]) - place.LeftPt) / place.CellWidthPt)),
         static_cast<int>((std::stod((*it)[2]) - place.TopPt) / place.CellHeightPt)});
  const std::vector<std::tuple<std::string, int, int>> want = {{"left", 3, 1},
                                                               {"blank", 8, 1},
                                                               {"\xC3\xA9t\xC3\xA9", 0, 2},
                                                               {"x", 6, 2},
                                                               {"12345678901234567890", 0, 3},
                                                               {"z", 19, 4}};
  // Asserting the count first keeps the indexed loop below inside both vectors.
  ASSERT_EQ(got.size(), want.size()) << bbox;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, std::get<0>(want[i]));
    EXPECT_EQ(got[i].col, std::get<1>(want[i])) << got[i].text;
    EXPECT_EQ(got[i].row, std::get<2>(want[i])) << got[i].text;
  }
}

TEST(ScreenPrint, FileNamesAreSafeEverywhere) {
  // Separators, reserved characters and CR or LF each become '_', leading dots go, a name left
  // empty falls back to "screen.pdf", valid UTF-8 stays and an invalid byte becomes one '_'.
  const std::pair<const char*, const char*> cases[] = {
      {"Host A", "Host A.pdf"},
      {"../etc/passwd", "_etc_passwd.pdf"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i.pdf"},
      {"line\r\nbreak", "line__break.pdf"},
      {"", "screen.pdf"},
      {"...", "screen.pdf"},
      {"caf\xC3\xA9", "caf\xC3\xA9.pdf"},
      {"bad\xFFutf", "bad_utf.pdf"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ScreenPdfFileName(in), out) << in;
  // A 300-byte ASCII name keeps only its first 100 bytes.
  EXPECT_EQ(ScreenPdfFileName(std::string(300, 'x')), std::string(100, 'x') + ".pdf");
  // At most kMaxDownloadNameBytes before ".pdf", cut between characters.
  std::string emoji;
  // Each emoji is four bytes, 400 in all, so the expected cut at kMaxDownloadNameBytes lands
  // between emojis only when that limit is a multiple of four.
  for (int i = 0; i < 100; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(ScreenPdfFileName(emoji), emoji.substr(0, kMaxDownloadNameBytes) + ".pdf");
}

}  // namespace
}  // namespace zeb
