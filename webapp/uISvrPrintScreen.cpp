// "printscreen.cgi": the print of an emulator widget's screen, asked by the
// widget's print dialog (web/scripts/printscreen.js). POST, CnxId in the
// query and the chosen destination in the form field Destination (one of
// the print service's destinations: "printers.cgi" lists them). The screen
// is taken from the session form on its strand as it shows (a hidden
// field's cells blank), drawn to a PDF and handed to the destination on
// the print pool. "Download PDF" answers the PDF as an attachment named
// after the connection; another destination answers a line of text saying
// where it went. No such connection: 404; not connected: 409; an unknown
// destination: 400; the destination failed: 502, with the destination's
// reason when it gave one.
#include <memory>
#include <optional>
#include <string>

#include "controls/uVxPrintTool.h"
#include "platform/uZebStrandAwait.h"
#include "printing/uZebPrintService.h"
#include "printing/uZebScreenPrint.h"
#include "uISvrUserFiles.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr size_t kMaxDestinationName = 512;

TAwait<std::optional<TFormScreen>> TakeScreen(std::shared_ptr<THalvernForm> form) {
  if (form->Ended() || !form->ActionEnabled("actPrint")) co_return std::nullopt;
  co_return FormScreenOf(*form);
}

// The screen drawn and handed to its destination on the print pool. Not a
// coroutine: the work and what it holds are made here, outside the
// caller's co_await expression.
TAwait<TPrintResult> PrintOnPool(TPrintService& service, TScreenText text, std::string title,
                                 std::string destination) {
  return AwaitOnStrand(
      service.Strand(), [&service, text = std::move(text), title = std::move(title),
                         destination = std::move(destination)] {
        TScreenPrintLayout layout;
        layout.Setup.Device = destination;
        layout.Setup.LeftCm = layout.Setup.RightCm = layout.Setup.TopCm = layout.Setup.BottomCm = 1;
        std::string pdf = RenderScreenPdf(text, title, layout, service.Destinations());
        return service.Submit(destination, title, std::move(pdf), 1);
      });
}

TAwait<void> PrintScreen(TWebAppModule& module, TWebContext& ctx) {
  if (ctx.request.Method() != "POST") throw EHttpError(405, "The screen is printed with POST");
  std::string destination(ctx.request.ContentFields().Value("Destination"));
  TPrintService& service = module.PrintService();
  if (destination.empty() || destination.size() > kMaxDestinationName ||
      !FindPrinter(*service.Destinations(), destination))
    throw EHttpError(400, "No such printer");
  auto form = UserFileForm(module, ctx);
  auto screen = co_await OnFormStrand(form, TakeScreen(form));
  if (!screen) throw EHttpError(409, "The screen is printed while connected");
  std::string title = screen->connection.empty() ? std::string("Screen") : screen->connection;
  std::string failure;
  TPrintResult result;
  try {
    result = co_await PrintOnPool(service, std::move(screen->text), title, destination);
  } catch (const EPrinter& e) {
    // The sentence, and the destination's reason when it gave one (the
    // error page escapes both).
    failure = e.Shown();
  }
  if (!failure.empty()) throw EHttpError(502, failure);
  if (result.kind == TPrinterKind::Download) {
    ctx.response.contentType = "application/pdf";
    ctx.response.attachmentName = ScreenPdfFileName(screen->connection);
    ctx.response.content = std::move(result.pdf);
    co_return;
  }
  ctx.response.contentType = "text/plain";
  ctx.response.content = "The screen was printed on " + result.destination + ".";
}

}  // namespace

void InstallPrintScreen(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAsyncAction("printscreen", "/printscreen.cgi",
                            [m](TWebContext& ctx, bool&) { return PrintScreen(*m, ctx); });
}

}  // namespace zeb
