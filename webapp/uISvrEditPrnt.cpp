// The printer layout editor's part of the item editor page (editprnt) and
// of the printer setup page beside a preview:
//   the editor state: the layout's form, the destinations and the faces;
//   the posted item: the form read and checked against the destination's
//     sheet on the print pool, then the PrinterLayout built from it;
//   prnmetrics.cgi (POST, on the print pool): what a form gives on its
//     destination, as JSON, for the page to set its maxima and marks.
//
// Each request has its own TPrintEditor and printer output object. The
// destinations are the print service's catalogue snapshot: no CUPS call on
// a session's strand.
#include <boost/json.hpp>
#include <memory>
#include <string>
#include <utility>

#include "controls/uVxPrintEditor.h"
#include "platform/uZebAscii.h"
#include "platform/uZebStrandAwait.h"
#include "platform/uZebText.h"
#include "printing/uZebPrintService.h"
#include "uISvrFrameNav.h"
#include "uISvrItemEditor.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

boost::json::array ChoicesJson(const std::vector<TChoice>& choices) {
  boost::json::array out;
  for (const TChoice& c : choices)
    out.push_back(boost::json::object{{"value", c.value}, {"label", c.label}});
  return out;
}

boost::json::object PrintFormJson(const TPrintEditorForm& f) {
  return {
      {"cbPrinter", f.cbPrinter},
      {"Orientation", f.rbLandscape ? "poLandscape" : "poPortrait"},
      {"eLines", f.eLines},
      {"eCols", f.eCols},
      {"eLineSpacing", f.eLineSpacing},
      {"eMLeft", f.eMLeft},
      {"eMRight", f.eMRight},
      {"eMTop", f.eMTop},
      {"eMBottom", f.eMBottom},
      {"cbFont", f.cbFont},
      {"cbCharSet", f.cbCharSet},
      {"cbFontSize", f.cbFontSize},
      {"cbMedia", f.cbMedia},
      {"cbMediaSource", f.cbMediaSource},
      {"cbSides", f.cbSides},
      {"eCopies", f.eCopies},
  };
}

// What a form gives on the pool: the metrics answer (when asked for; with
// the layout as "xml", or why there is none as "refusal", when built), the
// layout built, or the refusal's text.
struct TMetricsAnswer {
  std::string json;
  std::string xml;
  std::string refusal;
};

TAwait<TMetricsAnswer> OnPool(TWebAppModule& module, TPrintEditorForm form, bool metrics,
                              bool build) {
  TPrintService& service = module.PrintService();
  auto work = [&service, form = std::move(form), metrics, build]() -> TMetricsAnswer {
    TPrintEditor editor(service.Destinations());
    editor.SetForm(form);
    TMetricsAnswer answer;
    if (build) {
      try {
        answer.xml = editor.BuildLayout();
      } catch (const EPrintForm& e) {
        answer.refusal = e.what();
      }
    }
    if (metrics) {
      boost::json::object json = editor.MetricsObject();
      if (build) {
        if (answer.refusal.empty())
          json["xml"] = answer.xml;
        else
          json["refusal"] = answer.refusal;
      }
      answer.json = boost::json::serialize(json);
    }
    return answer;
  };
  return AwaitOnStrand(service.Strand(), std::move(work));
}

// GCC 12 pairs the coroutine frame's delete with the aligned allocation of
// Asio's frame allocator and warns about a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

TAwait<std::string> PostedLayout(TWebAppModule& module, TWebContext& ctx) {
  TPrintEditorForm form;
  std::string refusal;
  try {
    form = ReadPrintForm(ctx.request.ContentFields());
  } catch (const EPrintForm& e) {
    refusal = e.what();
  }
  if (!refusal.empty()) throw EItemRefused(refusal);
  // A store checks the values as posted: no maximum moves them.
  form.shownMaxLines = form.shownMaxCols = 0;
  TMetricsAnswer built = co_await OnPool(module, std::move(form), false, true);
  if (!built.refusal.empty()) throw EItemRefused(built.refusal);
  co_return built.xml;
}

// prnmetrics.cgi: the form's metrics as JSON; a field the user must fix
// answers 422 with {"field", "message"}.
TAwait<void> PrnMetrics(TWebAppModule& module, TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST"))
    throw EHttpError(405, "The printer metrics take a POST");
  ctx.response.contentType = "application/json";
  TPrintEditorForm form;
  std::string field, message;
  try {
    form = ReadPrintForm(ctx.request.ContentFields());
  } catch (const EPrintForm& e) {
    field = e.Field();
    message = e.what();
  }
  if (!message.empty()) {
    ctx.response.status = 422;
    ctx.response.content =
        boost::json::serialize(boost::json::object{{"field", field}, {"message", message}});
    co_return;
  }
  // With build=1 the answer holds the layout too ("xml"), or why there is
  // none ("refusal"): the setup page posts that layout.
  const bool build = EqualsNoCase(ctx.request.ContentFields().Value("build"), "1");
  TMetricsAnswer answer = co_await OnPool(module, std::move(form), true, build);
  ctx.response.content = std::move(answer.json);
}

#pragma GCC diagnostic pop

}  // namespace

std::string PrinterLayoutEditorState(TWebAppModule& module, const TXmlNode& item, bool isNew) {
  TPrinterSnapshot dests = module.PrintService().Destinations();
  TPrintEditorForm form;
  if (item && item.NameIs("PrinterLayout")) form = PrintFormOfLayout(TXMLPrinterLayout(item));
  if (form.cbPrinter.empty() && dests)
    if (const TPrinterDest* d = DefaultPrinter(*dests)) form.cbPrinter = d->name;
  // A new layout starts with an installed face, margins and as many lines
  // and columns as its sheet holds.
  if (isNew) form = NewLayoutForm(std::move(form), dests, PrinterFaces());
  TPrinterList none;
  const TPrinterList& list = dests ? *dests : none;
  boost::json::object state{
      {"form", PrintFormJson(form)},
      {"printers", ChoicesJson(PrinterChoices(list, form.cbPrinter))},
      {"faces", ChoicesJson(FaceChoices(PrinterFaces(), form.cbFont))},
      {"found", static_cast<bool>(item)},
  };
  return JsonForScript(state);
}

TItemEditorHooks PrinterLayoutHooks() {
  TItemEditorHooks hooks;
  hooks.editorState = [](TWebAppModule& module, TWebContext& ctx, const TXmlNode& item) {
    // The editor shows a new layout when it is asked for no layout.
    const bool isNew = Trim(GetRequestParam(ctx.request, "PRNID", true), " ").empty();
    return PrinterLayoutEditorState(module, item, isNew);
  };
  hooks.postedItem = [](TWebAppModule& module, TWebContext& ctx) {
    return PostedLayout(module, ctx);
  };
  return hooks;
}

void InstallPrinterLayoutActions(TWebDispatcher& dispatcher,
                                 std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAsyncAction("prnmetrics", "/prnmetrics.cgi",
                            [m](TWebContext& ctx, bool&) { return PrnMetrics(*m, ctx); });
}

}  // namespace zeb
