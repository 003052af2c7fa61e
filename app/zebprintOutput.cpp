#include "zebprintOutput.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "printing/uZebPrintService.h"

namespace zeb {

namespace {

// One service for the program's life: its pool renders and submits, its
// catalogue knows the CUPS queues (CUPS_SERVER is honoured).
TPrintService& Service() {
  static TPrintService service;
  static bool waited = service.Catalog().WaitLoaded(std::chrono::seconds(10));
  (void)waited;
  return service;
}

std::string ReadLayout(const std::string& file, TPrinterLayoutValues& layout) {
  if (file.empty()) {
    // The reference layout: A4 landscape (the destination's paper), Courier
    // New 8, Space 2, 50 lines of 132 columns, 1 cm left and top.
    layout = PrinterLayoutValuesFromXml(
        R"(<PrinterLayout Lines="50" Columns="132" Space="2"><Font Name="Courier New" Size="8"/>)"
        R"(<Margins Left="1" Top="1" Right="0" Bottom="0"/></PrinterLayout>)");
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return "cannot read the layout file " + file;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    layout = PrinterLayoutValuesFromXml(text.str());
  } catch (const std::exception& e) {
    return file + ": " + e.what();
  }
  return {};
}

std::string WriteFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return out ? std::string() : "cannot write " + path;
}

}  // namespace

std::string WriteDocumentOutput(const TZebprintOutput& output, int number, std::string_view text,
                                std::string_view charset, std::string_view title) {
  if (!output.Wanted()) return {};
  TPrintRequest request;
  request.text = text;
  request.charset = charset;
  request.title = title;
  if (auto error = ReadLayout(output.layoutFile, request.layout); !error.empty()) return error;
  try {
    TPrintService& service = Service();
    std::string pdf;
    if (!output.printer.empty()) {
      request.destination = output.printer;
      TPrintResult r = service.PrintWait(request);
      pdf = std::move(r.pdf);
    } else {
      auto doc = service.LayOut(request);
      pdf = RenderPdf(*doc, title);
    }
    if (!output.pdfDir.empty())
      return WriteFile(output.pdfDir + "/doc-" + std::to_string(number) + ".pdf", pdf);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

}  // namespace zeb
