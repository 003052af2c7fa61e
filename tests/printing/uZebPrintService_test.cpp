// The print service: [Printing] settings, the pool that request handlers
// await, the "Download PDF" and "Folder" destinations, and the job log line.
#include "printing/uZebPrintService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/uZebStrandAsio.h"
#include "webserver/uEwLog.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;

TEST(PrintingSettings, HeldBoundsReadFromThePrintingSection) {
  struct Case {
    const char* ini;
    size_t bytes, documents;
  } cases[] = {
      {"", 256u << 20, 500},
      {"[Printing]\nMaxHeldBytes=4194304\nMaxHeldDocuments=3\n", 4u << 20, 3},
      {"[Printing]\nMaxHeldBytes=0\nMaxHeldDocuments=-1\n", 256u << 20, 500},
      {"[Printing]\nMaxHeldBytes=1e9\nMaxHeldDocuments=ten\n", 256u << 20, 500},
  };
  for (const Case& c : cases) {
    auto s = ReadPrintingSettings(TZebIniFile::FromText(c.ini));
    EXPECT_EQ(s.MaxHeldBytes, c.bytes) << c.ini;
    EXPECT_EQ(s.MaxHeldDocuments, c.documents) << c.ini;
  }
}

TEST(PrintingSettings, ReadFromThePrintingSection) {
  struct Case {
    const char* ini;
    int eoj;
    size_t maxBytes;
    const char* paper;
    const char* folder;
  } cases[] = {
      {"", 5000, 64u << 20, "A4", ""},
      {"[Printing]\nEojTimeoutMs=0\nMaxDocumentBytes=1048576\nPaper=Letter\nFolderSink=/srv/pdf\n",
       0, 1u << 20, "Letter", "/srv/pdf"},
      {"[printing]\npaper=210x297mm\n", 5000, 64u << 20, "210x297mm", ""},
      // Malformed values keep their defaults.
      {"[Printing]\nEojTimeoutMs=-5\nMaxDocumentBytes=lots\nPaper=B5\n", 5000, 64u << 20, "A4", ""},
      {"[Printing]\nMaxDocumentBytes=0\n", 5000, 64u << 20, "A4", ""},
  };
  for (const Case& c : cases) {
    auto s = ReadPrintingSettings(TZebIniFile::FromText(c.ini));
    EXPECT_EQ(s.EojTimeoutMs, c.eoj) << c.ini;
    EXPECT_EQ(s.MaxDocumentBytes, c.maxBytes) << c.ini;
    EXPECT_EQ(s.Paper, c.paper) << c.ini;
    EXPECT_EQ(s.FolderSink, c.folder) << c.ini;
  }
}

// The lines the server's log receives while it lives.
struct TLogLines {
  std::mutex mutex;
  std::vector<std::string> lines;
  TLogLines() {
    SetWebLogSink([this](std::string_view l) {
      std::lock_guard lock(mutex);
      lines.emplace_back(l);
    });
  }
  ~TLogLines() { SetWebLogSink(nullptr); }
  bool Has(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TPrintRequest Request(std::string destination, std::string text) {
  TPrintRequest r;
  r.layout = PrinterLayoutValuesFromXml(R"(<PrinterLayout Lines="50" Columns="132"/>)");
  r.destination = std::move(destination);
  r.text = std::move(text);
  return r;
}

class PrintServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No CUPS server for these: the fixed destinations only.
    setenv("CUPS_SERVER", "/nonexistent/cups.sock", 1);
    char tmpl[] = "/tmp/zebsink.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The folder cannot take the PDF: the write error, with the system's words
// for the user and the folder only in the log.
TEST_F(PrintServiceTest, AFailedFolderWriteGivesTheWriteErrorAndTheSystemsReason) {
  TLogLines log;
  TPrintingSettings settings;
  settings.FolderSink = (dir_ / "missing").string();
  TPrintService service(settings);
  ASSERT_TRUE(service.Catalog().WaitLoaded(std::chrono::seconds(10)));
  try {
    service.PrintWait(Request("Folder", "page one"));
    ADD_FAILURE() << "no EPrinter";
  } catch (const EPrinter& e) {
    EXPECT_STREQ(e.what(), "There was an error writing to the printer");
    EXPECT_EQ(e.Reason(), std::generic_category().message(ENOENT));
  }
  EXPECT_TRUE(log.Has("printing on Folder failed: create in " + settings.FolderSink));
}

TEST_F(PrintServiceTest, FolderAndDownloadDestinationsLogEveryJob) {
  TLogLines log;
  TPrintingSettings settings;
  settings.FolderSink = dir_.string();
  TPrintService service(settings);
  ASSERT_TRUE(service.Catalog().WaitLoaded(std::chrono::seconds(10)));
  EXPECT_NE(service.PrintersJson().find(R"("name":"Folder")"), std::string::npos);

  auto request = Request("Folder", "page one\fpage two");
  request.title = "Halvern 3812";
  request.copies = 2;
  TPrintResult r = service.PrintWait(request);
  EXPECT_EQ(r.kind, TPrinterKind::Folder);
  EXPECT_EQ(r.pages, 2);
  for (const char* name : {"Halvern 3812-1.pdf", "Halvern 3812-2.pdf"}) {
    fs::path file = dir_ / name;
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<size_t>(st.st_size), r.pdf.size());
  }
  EXPECT_TRUE(log.Has("printed on Folder: job Halvern 3812-1.pdf,Halvern 3812-2.pdf, 2 pages, " +
                      std::to_string(r.pdf.size()) + " bytes, sha256 " + r.sha256));

  // Pages 2 to 2 of the same text; an unknown printer goes to the default.
  request = Request("No\nSuch", "page one\fpage two");
  request.firstPage = request.lastPage = 2;
  r = service.PrintWait(request);
  EXPECT_EQ(r.destination, "Download PDF");
  EXPECT_EQ(r.pages, 1);
  EXPECT_EQ(r.sha256.size(), 64u);
  EXPECT_TRUE(log.Has("printer No?Such not found; using Download PDF"));
}

TEST_F(PrintServiceTest, RequestHandlersAwaitThePool) {
  TPrintService service;
  TZebIoPool requests(1);
  TZebStrand strand(requests);
  auto work = [&]() -> TAwait<std::pair<bool, bool>> {
    bool loaded = co_await service.WaitCatalogAsync(5000);
    bool onRequestStrand = strand.RunningInThisThread();
    auto doc = co_await service.LayOutAsync(Request("", "a\r\nb\r\n"));
    TPrintResult r = co_await service.PrintAsync(Request("", "a\r\nb\r\n"));
    // Back on the request's strand after each wait.
    onRequestStrand = onRequestStrand && strand.RunningInThisThread();
    co_return std::pair{loaded && doc->PageCount() == 1 && r.pdf.rfind("%PDF-", 0) == 0,
                        onRequestStrand};
  };
  auto result =
      boost::asio::co_spawn(strand.Native().strand, work(), boost::asio::use_future).get();
  EXPECT_TRUE(result.first);
  EXPECT_TRUE(result.second);

  // A layout that does not fit comes back as the EPrinter it is.
  auto bad = [&]() -> TAwait<std::string> {
    auto request = Request("", "x");
    request.layout.Lines = 500;
    try {
      co_await service.PrintAsync(request);
    } catch (const EPrinter& e) {
      co_return e.what();
    }
    co_return "";
  };
  EXPECT_EQ(boost::asio::co_spawn(strand.Native().strand, bad(), boost::asio::use_future).get(),
            "Lines must be between 0 and 65");
}

}  // namespace
}  // namespace zeb
