// The printer page and its actions: the list of the browser session's
// printer connections with the documents each has queued, printing a
// document (on a destination, or as a PDF download), deleting it, its text,
// the print-directly switch and the poll image, the printer layout XML, the
// printer setup's save, the destination list, and the default printer
// layouts of a new user.
//
// Rendering and printing never run on a request strand: they are awaited on
// the print service's pool.
#include <algorithm>
#include <memory>

#include <string>
#include <string_view>
#include <unordered_map>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebConfigKinds.h"
#include "config/uZebPageHelpers.h"
#include "config/uZebXmlPageDocs.h"
#include "config/uZebXmlPrinterLayouts.h"
#include "controls/uVxPoolImpl.h"
#include "controls/uVxPrintEditor.h"
#include "platform/uZebAscii.h"
#include "platform/uZebStrandAsio.h"
#include "platform/uZebText.h"
#include "printing/uZebPrintService.h"
#include "printing/uZebPrinter.h"
#include "uISvrConnections.h"
#include "uISvrFrameNav.h"
#include "uISvrHtmlEmu.h"
#include "uISvrItemEditor.h"
#include "uISvrPrinterObject.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwFileData.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr std::string_view kTitle3270 = "Halvern Printer";
constexpr std::string_view kTitle5250 = "Halvern 3812";
constexpr size_t kMaxPostedLayout = 1024 * 1024;

std::string StateText(const TPrinterObject::TStatus& status) {
  switch (status.link) {
    case TPrinterObject::TLink::Connected:
      return "connected";
    case TPrinterObject::TLink::Connecting:
      return "connecting";
    case TPrinterObject::TLink::NotConnected:
      break;
  }
  return status.error.empty() ? "not connected" : "not connected: " + status.error;
}

// The request's connection number: the posted hCNXID, else the query's
// CnxId; a strict number.
int RequestCnxId(const TWebRequest& request) {
  std::string_view text = request.ContentFields().Value("hCNXID");
  if (text.empty()) text = request.QueryFields().Value("CnxId");
  return StrictNumber(text);
}

int RequestDocId(const TWebRequest& request) {
  return StrictNumber(request.QueryFields().Value("DocId"));
}

// The layout a printer connection prints with: the one its PrnId names,
// falling back to the user's default.
TPrinterLayoutValues LayoutOf(TZebConfig& config, const std::string& prnId) {
  TXMLPrinterLayout layout = config.FindPrinterLayoutById(prnId, true);
  if (!layout) return {};
  return PrinterLayoutValues(layout);
}

std::string PrinterNameOf(TZebConfig& config, const std::string& prnId) {
  TXMLPrinterLayout layout = config.FindPrinterLayoutById(prnId, true);
  return layout ? GetConfigAttr(layout.Node(), "Printer", "") : std::string();
}

bool IsDownload(std::string_view printer) {
  return printer == kDownloadPdfPrinter;
}

// The LU an associated printer of this profile attaches to: the one the
// host assigned to the first connected screen connection of the profile in
// this browser session.
std::string DisplayLuOf(const TConnections& list, const std::string& profileId) {
  for (int i = 0; i < list.GetCount(); ++i) {
    const TConnection& c = *list.GetItem(i);
    if (c.ConnType != 0 || c.ProfileId != profileId || !c.IsConnected) continue;
    // The HTML emulation's session, or the emulator widget's form.
    std::string lu = c.EmulationObject ? c.EmulationObject->PublishedDeviceName()
                     : c.Form          ? c.Form->PublishedDeviceName()
                                       : std::string();
    if (!lu.empty()) return lu;
  }
  return {};
}

TPrinterOpenSettings OpenSettingsOf(TWebAppModule& module, const TConnections& list,
                                    const TConnection& record, const TXmlNode& profile) {
  TPrinterOpenSettings s = TPrinterOpenSettings::From(profile);
  s.dumpAllowed = module.Settings().config.allowHostDump;
  s.engine = module.Settings().engine;
  s.eojTimeoutMs = module.Settings().printing.EojTimeoutMs;
  s.maxDocumentBytes = module.Settings().printing.MaxDocumentBytes;
  s.maxHeldBytes = module.Settings().printing.MaxHeldBytes;
  s.maxHeldDocuments = module.Settings().printing.MaxHeldDocuments;
  if (s.associated && s.deviceName.empty()) s.associateName = DisplayLuOf(list, record.ProfileId);
  return s;
}

// Prints the documents of a connection with print-directly on, on the
// print pool; a failed print queues the document and logs why.
TPrinterObject::TDirectPrint DirectPrinter(TWebAppModule& module, TPrinterLayoutValues layout,
                                           std::string title) {
  TPrintService* service = &module.PrintService();
  return [service, layout = std::move(layout), title = std::move(title)](
             std::shared_ptr<TPrinterObject> printer, TPrinterDocumentPtr doc) {
    service->Strand().Post([service, layout, title, printer, doc] {
      TPrintRequest request;
      request.text = doc->Text();
      request.charset = doc->charset;
      request.title = title;
      request.layout = layout;
      std::string why;
      try {
        if (IsDownload(layout.setup.Device))
          why = "\"Download PDF\" cannot print without a browser";
        else
          service->Print(request);
      } catch (const std::exception& e) {
        why = e.what();
      }
      if (why.empty()) return;
      WebLog("Printer connection " + std::to_string(printer->CnxId()) + ": document " +
             std::to_string(doc->id) + " not printed directly (" + why + "); it stays queued");
      if (!printer->Closed()) printer->Requeue(doc);
    });
  };
}

void RefreshDirectPrinter(TWebAppModule& module, TZebConfig& config, TConnection& record) {
  if (!record.Printer) return;
  std::string title(EqualsNoCase(record.Kind, "TN3270") ? kTitle3270 : kTitle5250);
  record.Printer->SetDirectPrint(DirectPrinter(module, LayoutOf(config, record.PrnId), title));
}

std::shared_ptr<TPrinterObject> OpenPrinterObject(TWebAppModule& module, TWebContext& ctx,
                                                  const std::shared_ptr<TConnection>& record,
                                                  const TXmlNode& profile) {
  TConnections& list = module.Connections(ctx.session);
  TZebConfig& config = module.Config(ctx.session);
  TPrinterOpenSettings settings = OpenSettingsOf(module, list, *record, profile);
  if (!record->Printer) {
    auto printer =
        std::make_shared<TPrinterObject>(module.Pool(), record->Id, record->PrnId,
                                         PrinterStateOf(ctx.session), module.HostSessions());
    printer->OnConnection([weak = std::weak_ptr<TConnection>(record)](bool up) {
      if (auto r = weak.lock()) r->IsConnected = up;
    });
    record->Printer = printer;
    RefreshDirectPrinter(module, config, *record);
    printer->Open(std::move(settings));
  } else {
    RefreshDirectPrinter(module, config, *record);
    record->Printer->Reconnect(std::move(settings));
  }
  return record->Printer;
}

struct TPageEntry {
  std::shared_ptr<TConnection> record;
  std::shared_ptr<TPrinterObject> printer;
  std::string name, luName, prnId, printerName;
  TPrinterObject::TStatus status;
};

}  // namespace

// ---------------------------------------------------------------------------
// The printer page

TAwait<void> BuildPrinterPage(TWebAppModule& module, TWebContext& ctx) {
  TConnections& list = module.Connections(ctx.session);
  TZebConfig& config = module.Config(ctx.session);
  std::vector<TPageEntry> entries;
  std::unordered_map<std::string, int> perProfile;
  for (int i = 0; i < list.GetCount(); ++i) {
    std::shared_ptr<TConnection> record = list.GetItem(i);
    if (record->ConnType != 1) continue;
    TPageEntry e;
    e.record = record;
    TXMLConnection profile = config.FindConnectionById(record->ProfileId);
    std::string key = LowerAscii(record->ProfileName);
    int n = ++perProfile[key];
    e.name = n == 1 ? record->ProfileName : record->ProfileName + " (" + std::to_string(n) + ")";
    if (profile) {
      e.luName = GetConfigAttr(ConfigChild(profile.Node(), "PrinterTerminal"), "LUName", "");
      e.printer = OpenPrinterObject(module, ctx, record, profile.Node());
    } else {
      e.status.error = "the connection profile no longer exists";
    }
    // The layout: the connection's, else the user's default, else the
    // built-in one.
    e.prnId = record->PrnId;
    if (e.prnId.empty() || !config.FindPrinterLayoutById(e.prnId, false)) {
      std::string global =
          GetConfigAttr(ConfigChild(config.GetGlobals().Node(), "ConnPrefs"), "PrinterLayout", "");
      e.prnId = !global.empty() && config.FindPrinterLayoutById(global, false)
                    ? global
                    : std::string(kBuiltInPrinterLayoutId);
    }
    e.printerName = PrinterNameOf(config, e.prnId);
    entries.push_back(std::move(e));
  }
  // The states, read from each session on its own strand.
  for (auto& e : entries)
    if (e.printer) e.status = co_await e.printer->LiveStatus();
  auto state = PrinterStateOf(ctx.session);
  TXMLActivePrinters doc = NewActivePrinters();
  doc.DocCount().Set(static_cast<int>(state->Counter() & 0x7fffffff));
  for (auto& e : entries) {
    TXMLActivePrinter item = doc.Add();
    item.PrnId().Set(e.prnId);
    item.CnxId().Set(e.record->Id);
    item.Name().Set(e.name);
    item.PrinterName().Set(e.printerName);
    std::string lu = e.luName.empty() ? e.status.deviceName : e.luName;
    item.LUName().Set(lu);
    item.PrintDirectly().Set(e.printer && e.printer->PrintDirectly());
    item.Node().SetAttribute("State", StateText(e.status));
    if (!e.printer) continue;
    for (int id : e.printer->DocumentIds()) item.PrnJobs().Add().DocId().Set(id);
  }
  ctx.response.content = config.TransformNode(doc.Node(), "PrinterEmulation.xsl");
  ctx.response.contentType = "text/html";
}

// ---------------------------------------------------------------------------
// Default layouts

std::string DefaultLayoutName(std::string_view device) {
  std::string name(Trim(device, " \t"));
  std::string server;
  if (size_t at = name.find("\\\\"); at != std::string::npos) {
    name.erase(at, 2);
    if (size_t slash = name.find('\\'); slash != std::string::npos) {
      server = name.substr(0, slash);
      name.erase(0, slash + 1);
    }
  }
  if (size_t first = name.find('\\'); first != std::string::npos) {
    size_t last = name.rfind('\\');
    name = name.substr(0, first) + name.substr(last + 1);
  }
  for (int bad; (bad = FindInvalidNameChar(name)) != 0;) {
    // bad counts characters from 1; find its bytes.
    size_t pos = 0;
    for (int k = 1; k < bad; ++k) {
      ++pos;
      while (pos < name.size() && (static_cast<uint8_t>(name[pos]) & 0xC0) == 0x80) ++pos;
    }
    size_t end = pos + 1;
    while (end < name.size() && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) ++end;
    name.erase(pos, end - pos);
  }
  if (!server.empty()) name += " (" + server + ")";
  return name;
}

namespace {

// The Encoding of a default layout: the script of the font's face among
// the fixed-pitch faces that matches the Western character set, else
// "Western".
std::string FontEncodingOf(const std::string& face) {
  constexpr int kWesternCharset = 0;
  std::string encoding;
  const TFixedPitchFont* found = nullptr;
  static const std::vector<TFixedPitchFont> fonts = GetFixedPitchFonts();
  for (const auto& f : fonts)
    if (EqualsNoCase(f.face, face)) found = &f;
  if (found)
    for (size_t i = 1; i < found->scripts.size(); ++i)
      if (found->scripts[i].value == kWesternCharset) encoding = found->scripts[i].name;
  return encoding.empty() ? "Western" : encoding;
}

}  // namespace

bool HasOwnPrinterLayouts(TZebConfig& config) {
  for (const TXmlNode& item : config.GetPrinterLayouts().Node().ElementChildren())
    if (item.NameIs("PrinterLayout") && config.MayChange(item) &&
        item.AttributeText("Id") != kBuiltInPrinterLayoutId)
      return true;
  return false;
}

void CreateDefaultPrinterLayouts(TWebAppModule& module, TZebConfig& config) {
  TPrintService& service = module.PrintService();
  // A fresh server may still be asking CUPS: wait a little for it, so that
  // a new user's layouts name the queues.
  service.Catalog().WaitLoaded(std::chrono::seconds(2));
  TPrinterSnapshot dests = service.Destinations();
  if (!dests) return;
  TXMLPrinterLayouts layouts = config.GetPrinterLayouts();
  std::string url;
  config.GetFileUrl("PrinterLayouts", "User", url);
  // All or nothing: each layout is built on its own and appended whole; a
  // failed save puts the document back.
  TConfigEdit edit(config, layouts.Node());
  int added = 0;
  for (const TPrinterDest& dest : *dests) {
    try {
      // An installed face and the destination's margins, as a new layout
      // in the editor starts with.
      TPrintEditorForm form;
      form.cbPrinter = dest.name;
      form = NewLayoutForm(std::move(form), dests, PrinterFaces());
      TZebPrinter printer(dests);
      printer.SetDevice(dest.name);
      TPrinterFont font = printer.Font();
      font.Name = form.cbFont;
      font.Size = std::max(font.Size, 8);
      printer.SetFont(font);
      const double margin = NewLayoutMarginCm(dest);
      printer.SetLeftMargin(margin);
      printer.SetRightMargin(margin);
      printer.SetTopMargin(margin);
      printer.SetBottomMargin(margin);
      printer.RefreshMetrics();
      TXMLPrinterLayout layout = NewPrinterLayout();
      layout.Printer().Set(printer.Device());
      layout.Orientation().Set(
          printer.Orientation() == TPrinterOrientation::poLandscape ? "poLandscape" : "poPortrait");
      TXMLFontGeneral f = layout.Font();
      f.Name().Set(font.Name);
      f.Size().Set(font.Size);
      f.Encoding().Set(FontEncodingOf(font.Name));
      layout.Lines().Set(printer.Lines() > 0 ? printer.Lines() : printer.MaxLines());
      layout.Columns().Set(printer.Cols() > 0 ? printer.Cols() : printer.MaxCols());
      layout.Space().Set(printer.LineSpacing());
      TXMLMargins m = layout.Margins();
      m.Left().Set(MarginText(printer.LeftMargin()));
      m.Right().Set(MarginText(printer.RightMargin()));
      m.Top().Set(MarginText(printer.TopMargin()));
      m.Bottom().Set(MarginText(printer.BottomMargin()));
      layout.Id().Set(NewGuidString());
      layout.Name().Set(DefaultLayoutName(dest.name));
      layout.Owner().Set("User");
      layout.Url().Set(url);
      edit.Append(layout.Node());
      ++added;
    } catch (const std::exception& e) {
      WebLog("Default printer layout for " + dest.name + " not made: " + e.what());
    }
  }
  if (added == 0) return;
  std::string why;
  if (edit.Commit(why) != TConfigEdit::TResult::Saved)
    WebLog("Default printer layouts not saved: " + why);
}

namespace {

// ---------------------------------------------------------------------------
// Actions

// "getprnxml.cgi": a layout by its Id, the connection's posted layout, or
// the built-in layouts file; never fails.
void GetPrnXml(TWebAppModule& module, TWebContext& ctx) {
  ctx.response.contentType = "text/xml";
  const TFormFields& query = ctx.request.QueryFields();
  TZebConfig& config = module.Config(ctx.session);
  try {
    std::string prnId(query.Value("prnid"));
    if (!prnId.empty()) {
      TXMLPrinterLayout layout = config.FindPrinterLayoutById(prnId, true);
      if (layout) {
        ctx.response.content = NodeToXmlText(layout.Node());
        return;
      }
    } else if (query.Has("CnxId")) {
      auto printer = FindPrinterObject(module, ctx.session, StrictNumber(query.Value("CnxId")));
      std::string xml = printer->LayoutXml();
      if (!StartsWithNoCase(xml, "<?xml"))
        xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + xml;
      ctx.response.content = std::move(xml);
      return;
    }
  } catch (const std::exception&) {
  }
  TXMLPrinterLayouts base = PrinterLayoutsFromXml(module.Store().Text("baseprinter.xml"));
  ctx.response.content = NodeToXmlText(base.Node());
}

// "getprinterid.cgi": toggles print-directly of CnxId when given, then the
// poll image: with Since, 2 when the printer state changed since the page's
// count, else 1.
void GetPrinterId(TWebAppModule& module, TWebContext& ctx) {
  const TFormFields& query = ctx.request.QueryFields();
  if (std::string_view cnx = query.Value("CnxId"); !cnx.empty()) {
    int id = StrictNumber(cnx);
    auto printer = FindPrinterObject(module, ctx.session, id);
    TZebConfig& config = module.Config(ctx.session);
    auto record = module.Connections(ctx.session).FindById(id);
    std::string name = PrinterNameOf(config, printer->PrnId());
    // A layout that prints nowhere, or only to the browser, has no switch.
    if (!name.empty() && !IsDownload(name)) {
      RefreshDirectPrinter(module, config, *record);
      printer->SetPrintDirectly(!printer->PrintDirectly());
    }
  }
  const uint32_t counter = PrinterStateOf(ctx.session)->Counter() & 0x7fffffff;
  if (std::string_view since = query.Value("Since"); !since.empty()) {
    int seen = StrictNumber(since);
    SendStatusImage(module, ctx.response, static_cast<uint32_t>(seen) == counter ? 1 : 2);
    return;
  }
  SendStatusImage(module, ctx.response, static_cast<int>(counter % 10) + 1);
}

// "getdoctext.cgi": the document's text as plain UTF-8 text; errors are
// plain text too.
void GetDocText(TWebAppModule& module, TWebContext& ctx) {
  ctx.response.contentType = "text/plain";
  try {
    // The refusals do not repeat what the request said.
    auto cnxNumber = ParseConfigInt(ctx.request.QueryFields().Value("CnxId"));
    auto docNumber = ParseConfigInt(ctx.request.QueryFields().Value("DocId"));
    if (!cnxNumber || !docNumber) throw EHttpError(400, "CnxId and DocId must be numbers");
    const int cnx = *cnxNumber, docId = *docNumber;
    auto printer = FindPrinterObject(module, ctx.session, cnx);
    auto doc = printer->FindDocument(docId);
    if (!doc)
      throw EHttpError(
          404, "Document " + std::to_string(docId) + " Can\u00B4t be found. Retry later. Sorry.");
    ctx.response.content = DocumentTextUtf8(doc->Text(), doc->charset);
  } catch (const EHttpError& e) {
    ctx.response.status = e.Status();
    ctx.response.content = e.what();
  }
}

std::string RefreshTo(int cnxId) {
  return SameOriginRefreshPage("emulator.cgi?CnxId=" + std::to_string(cnxId));
}

// "editdoclist.cgi": deletes a document, then the printer page again.
void EditDocList(TWebAppModule& module, TWebContext& ctx) {
  int cnx = StrictNumber(ctx.request.QueryFields().Value("CnxId"));
  if (EqualsNoCase(ctx.request.QueryFields().Value("Op"), "Delete")) {
    int docId = RequestDocId(ctx.request);
    FindPrinterObject(module, ctx.session, cnx)->DeleteDocument(docId);
  }
  ctx.response.contentType = "text/html";
  ctx.response.content = RefreshTo(cnx);
}

// "print.cgi": prints a document with its connection's layout, deletes it
// once printed, then the printer page again; "Download PDF" answers the PDF.
// A refusing destination answers 502 with its reason, which the printer page
// shows; the document stays.
// GCC 12 pairs the coroutine frame's delete with the aligned allocation of
// Asio's frame allocator and warns about a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
TAwait<void> Print(TWebAppModule& module, TWebContext& ctx) {
  const int cnx = RequestCnxId(ctx.request);
  const int docId = RequestDocId(ctx.request);
  auto printer = FindPrinterObject(module, ctx.session, cnx);
  auto doc = printer->FindDocument(docId);
  if (!doc)
    throw EHttpError(404, "Document " + std::to_string(docId) + " not found. Retry later. Sorry.");
  auto record = module.Connections(ctx.session).FindById(cnx);
  TZebConfig& config = module.Config(ctx.session);
  TPrintRequest request;
  request.text = doc->Text();
  request.charset = doc->charset;
  request.layout = LayoutOf(config, printer->PrnId());
  request.title = std::string(doc->kind == TPrinterDocKind::Scs5250 ? kTitle5250 : kTitle3270);
  const std::string profile = record ? record->ProfileName : std::string();
  TPrintResult result;
  std::string failure;
  try {
    result = co_await module.PrintService().PrintAsync(std::move(request));
  } catch (const EPrinter& e) {
    failure = e.Shown();  // the error page escapes it
  }
  if (!failure.empty()) throw EHttpError(502, failure);
  printer->DeleteDocument(docId);
  if (result.kind == TPrinterKind::Download) {
    ctx.response.contentType = "application/pdf";
    ctx.response.attachmentName = DocumentPdfName(profile, docId);
    ctx.response.content = std::move(result.pdf);
    co_return;
  }
  ctx.response.contentType = "text/html";
  ctx.response.content = RefreshTo(cnx);
}
#pragma GCC diagnostic pop

// "printers.cgi": the destinations as JSON.
void Printers(TWebAppModule& module, TWebContext& ctx) {
  ctx.response.contentType = "application/json";
  ctx.response.content = module.PrintService().PrintersJson();
}

// A posted printer layout, checked: at most 1 MiB, root PrinterLayout,
// Lines, Columns and Space whole numbers 0-999, margins numbers, a font
// name of at most 64 characters and a size of 1-72. The text stored is
// the binding's own serialisation.
std::string CheckedLayoutXml(std::string_view posted) {
  if (posted.size() > kMaxPostedLayout) throw EHttpError(400, "The printer layout is too large");
  TXMLPrinterLayout layout;
  try {
    layout = PrinterLayoutFromXml(posted);
  } catch (const std::exception&) {
    throw EHttpError(400, "The printer layout is not a PrinterLayout document");
  }
  if (!layout || !layout.Node().NameIs("PrinterLayout"))
    throw EHttpError(400, "The printer layout is not a PrinterLayout document");
  const TXmlNode node = layout.Node();
  for (const char* name : {"Lines", "Columns", "Space"}) {
    if (!node.HasAttribute(name)) continue;
    auto n = ParseConfigInt(node.AttributeText(name));
    if (!n || *n < 0 || *n > 999)
      throw EHttpError(400, std::string("The printer layout's ") + name +
                                " must be a whole number from 0 to 999");
  }
  if (TXmlNode margins = ConfigChild(node, "Margins")) {
    for (const char* side : {"Left", "Right", "Top", "Bottom"}) {
      if (!margins.HasAttribute(side)) continue;
      auto m = ParseMargin(margins.AttributeText(side));
      if (!m || *m < 0 || *m > 100)
        throw EHttpError(400, std::string("The printer layout's ") + side +
                                  " margin is not a number of centimetres");
    }
  }
  if (TXmlNode font = ConfigChild(node, "Font")) {
    std::string name = font.AttributeText("Name");
    size_t chars = 0;
    for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
    if (chars > 64) throw EHttpError(400, "The printer layout's font name is too long");
    if (font.HasAttribute("Size")) {
      auto size = ParseConfigInt(font.AttributeText("Size"));
      if (!size || *size < 1 || *size > 72)
        throw EHttpError(400, "The printer layout's font size must be 1 to 72");
    }
  }
  return NodeToXmlText(node);
}

// The printer setup page of a preview: the layout the connection's printer
// keeps (after the posted one, when the preview posted one), else the
// layout PrnId names; with "loadxml" true, PrnId's.
void PrinterSetupPage(TWebAppModule& module, TWebContext& ctx, const TFormFields& form) {
  const int cnx = StrictNumber(form.Value("tcnxid"));
  const int docId = StrictNumber(form.Value("tdocid"));
  std::string prnId(form.Value("tprnid"));
  auto printer = FindPrinterObject(module, ctx.session, cnx);
  if (std::string_view posted = form.Value("txml"); !posted.empty())
    printer->SetLayoutXml(CheckedLayoutXml(posted));
  TZebConfig& config = module.Config(ctx.session);
  TXMLPrinterLayout layout;
  const std::string kept = printer->LayoutXml();
  if (!EqualsNoCase(form.Value("loadxml"), "true") && !kept.empty()) {
    try {
      layout = PrinterLayoutFromXml(kept);
    } catch (const std::exception&) {
      // Checked when kept; fall back to PrnId's.
    }
  }
  if (!layout)
    layout = config.FindPrinterLayoutById(prnId.empty() ? printer->PrnId() : prnId, true);
  TXMLActivePreview doc = NewActivePreview();
  doc.DocId().Set(docId);
  doc.CnxId().Set(cnx);
  doc.PrnId().Set(prnId);
  std::string page = config.TransformNode(doc.Node(), "editprnlayoutprev.xsl");
  constexpr std::string_view kStateTag = "<#EditorState>";
  if (size_t at = page.find(kStateTag); at != std::string::npos)
    page.replace(at, kStateTag.size(),
                 PrinterLayoutEditorState(module, layout ? layout.Node() : TXmlNode()));
  ctx.response.contentType = "text/html";
  ctx.response.content = std::move(page);
}

// "showprnconfig.cgi" (POST): "setup" shows the printer setup page with
// the layout the preview shows; "save" keeps the posted layout for the
// connection and reloads the preview with it; any other type (the setup
// page's "cancel") only reloads the preview.
void ShowPrnConfig(TWebAppModule& module, TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST")) {
    ctx.response.contentType = "text/html";
    ctx.response.content.clear();
    return;
  }
  const TFormFields& form = ctx.request.ContentFields();
  std::string_view type = form.Value("rqType");
  if (EqualsNoCase(type, "setup")) return PrinterSetupPage(module, ctx, form);
  const int cnx = StrictNumber(form.Value("tcnxid"));
  const int docId = StrictNumber(form.Value("tdocid"));
  std::string prnId(form.Value("tprnid"));
  auto printer = FindPrinterObject(module, ctx.session, cnx);
  if (EqualsNoCase(type, "save")) printer->SetLayoutXml(CheckedLayoutXml(form.Value("txml")));
  SendFrameNavigatePreview(module.Store(), ctx.response,
                           "Preview.cgi?LoadXML=false&PrnId=" + UrlComponent(prnId) +
                               "&CnxId=" + std::to_string(cnx) + "&DocId=" + std::to_string(docId));
}

}  // namespace

void InstallPrinterActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  auto with = [m](void (*fn)(TWebAppModule&, TWebContext&)) {
    return [m, fn](TWebContext& ctx, bool&) { fn(*m, ctx); };
  };
  dispatcher.AddAction("getprnxml", "/getprnxml.cgi", with(GetPrnXml));
  dispatcher.AddAction("editdoclist", "/editdoclist.cgi", with(EditDocList));
  dispatcher.AddAction("getdoctext", "/getdoctext.cgi", with(GetDocText));
  dispatcher.AddAction("GetPrinterId", "/getprinterid.cgi", with(GetPrinterId));
  dispatcher.AddAsyncAction("print", "/print.cgi",
                            [m](TWebContext& ctx, bool&) { return Print(*m, ctx); });
  dispatcher.AddAction("showprnconfig", "/showprnconfig.cgi", with(ShowPrnConfig));
  dispatcher.AddAction("printers", "/printers.cgi", with(Printers));
}

}  // namespace zeb
