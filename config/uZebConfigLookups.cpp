#include <algorithm>
#include <future>
#include <optional>
#include <stdexcept>
#include "platform/uZebAscii.h"
#include "webserver/uEwEscape.h"

#include "uZebConfig.h"
#include "uZebConfigKinds.h"
#include "uZebConfigLog.h"

namespace zeb {
namespace {

constexpr const char* kBasePrinter = "baseprinter.xml";

// The first item (in document order) whose attribute equals text without
// regard to ASCII case. An empty text names nothing.
template <class Item>
Item FindItem(const TXmlNode& root, const char* attribute, std::string_view text) {
  if (text.empty() || !root) return Item();
  for (Item item : TItemSet<Item>(root)) {
    auto value = item.Node().AttributeView(attribute);
    if (value && EqualsNoCase(*value, text)) return item;
  }
  return Item();
}

std::string PrefOf(TXMLGlobals globals, const char* name) {
  TXmlNode prefs = globals.Node().FindChild("ConnPrefs");
  return prefs ? prefs.AttributeText(name) : std::string();
}

// Item 0 of the built-in printer layouts, in a document of its own.
TXMLPrinterLayout BuiltInPrinterLayout(const TZebConfigHome& home) {
  XmlDocPtr copy = TXmlNode::RootOf(home.BaseDocument(kBasePrinter)).CopyToNewDocument();
  return GetPrinterLayoutsOf(copy).PrinterLayout().Get_Item(0);
}

}  // namespace

TXmlNode TZebConfig::EmptyDocument(std::string_view kind) {
  for (const TXmlNode& d : emptyDocuments_)
    if (d.Name() == kind) return d;
  const TDocKind* k = KindOf(kind);
  XmlDocPtr doc = TXmlDoc::New();
  xmlNodePtr n =
      xmlNewDocNode(doc->Get(), nullptr, reinterpret_cast<const xmlChar*>(k->root), nullptr);
  xmlDocSetRootElement(doc->Get(), n);
  if (k->base) InsertBuiltIns(k->base, TXmlNode(doc, n));
  emptyDocuments_.emplace_back(doc, n);
  return emptyDocuments_.back();
}

TXmlNode TZebConfig::WorkingDocument(std::string_view kind) {
  AssertOnStrand();
  if (TConfigFileGroup* group = FindGroup(kind))
    if (TXmlNode doc = group->GetDocument()) return doc;
  return EmptyDocument(kind);
}

TXMLConnections TZebConfig::GetConnections() {
  return As<TXMLConnections>(WorkingDocument("Connections"));
}

TXMLScreenLayouts TZebConfig::GetScreenLayouts() {
  auto doc = As<TXMLScreenLayouts>(WorkingDocument("ScreenLayouts"));
  doc.Default().Set(PrefOf(GetGlobals(), "ScreenLayout"));
  doc.Current().Set(CurrentScreenLayout);
  return doc;
}

TXMLPrinterLayouts TZebConfig::GetPrinterLayouts() {
  auto doc = As<TXMLPrinterLayouts>(WorkingDocument("PrinterLayouts"));
  doc.Default().Set(PrefOf(GetGlobals(), "PrinterLayout"));
  return doc;
}

TXMLKeyboardMaps TZebConfig::GetKeyboardMaps() {
  auto doc = As<TXMLKeyboardMaps>(WorkingDocument("KeyboardMaps"));
  doc.Default3270().Set(PrefOf(GetGlobals(), "KeyboardMap3270"));
  doc.Default5250().Set(PrefOf(GetGlobals(), "KeyboardMap5250"));
  doc.Current().Set(CurrentKeyboardMap);
  return doc;
}

TXMLMacros TZebConfig::GetMacros() {
  return As<TXMLMacros>(WorkingDocument("Macros"));
}

TXMLScreenLayout TZebConfig::GetDefaultScreenLayout() {
  TXmlNode root = WorkingDocument("ScreenLayouts");
  if (auto found = FindItem<TXMLScreenLayout>(root, "Id", PrefOf(GetGlobals(), "ScreenLayout")))
    return found;
  return FindItem<TXMLScreenLayout>(root, "Id", kBuiltInScreenLayoutId);
}

TXMLScreenLayout TZebConfig::FindScreenLayoutByName(std::string_view name, bool fallback) {
  auto found = FindItem<TXMLScreenLayout>(WorkingDocument("ScreenLayouts"), "Name", name);
  return found || !fallback ? found : GetDefaultScreenLayout();
}

TXMLScreenLayout TZebConfig::FindScreenLayoutById(std::string_view id, bool fallback) {
  auto found = FindItem<TXMLScreenLayout>(WorkingDocument("ScreenLayouts"), "Id", id);
  return found || !fallback ? found : GetDefaultScreenLayout();
}

TXMLPrinterLayout TZebConfig::GetDefaultPrinterLayout() {
  if (auto found = FindItem<TXMLPrinterLayout>(WorkingDocument("PrinterLayouts"), "Id",
                                               PrefOf(GetGlobals(), "PrinterLayout")))
    return found;
  return BuiltInPrinterLayout(*home_);
}

TXMLPrinterLayout TZebConfig::FindPrinterLayoutById(std::string_view id, bool fallback) {
  auto found = FindItem<TXMLPrinterLayout>(WorkingDocument("PrinterLayouts"), "Id", id);
  return found || !fallback ? found : GetDefaultPrinterLayout();
}

TXMLPrinterLayout TZebConfig::FindPrinterLayoutByName(std::string_view name, bool fallback) {
  auto found = FindItem<TXMLPrinterLayout>(WorkingDocument("PrinterLayouts"), "Name", name);
  return found || !fallback ? found : GetDefaultPrinterLayout();
}

TXMLKeyboardMap TZebConfig::GetDefaultKeyboardMap(std::string_view kind) {
  bool is5250 = EqualsNoCase(kind, "TN5250");
  TXmlNode root = WorkingDocument("KeyboardMaps");
  std::string wanted = PrefOf(GetGlobals(), is5250 ? "KeyboardMap5250" : "KeyboardMap3270");
  if (auto found = FindItem<TXMLKeyboardMap>(root, "Id", wanted)) return found;
  return FindItem<TXMLKeyboardMap>(root, "Id",
                                   is5250 ? kBuiltInKeyboardMap5250Id : kBuiltInKeyboardMap3270Id);
}

TXMLKeyboardMap TZebConfig::FindKeyboardMapByName(std::string_view name, std::string_view kind,
                                                  bool fallback) {
  auto found = FindItem<TXMLKeyboardMap>(WorkingDocument("KeyboardMaps"), "Name", name);
  return found || !fallback ? found : GetDefaultKeyboardMap(kind);
}

TXMLKeyboardMap TZebConfig::FindKeyboardMapById(std::string_view id, std::string_view kind,
                                                bool fallback) {
  auto found = FindItem<TXMLKeyboardMap>(WorkingDocument("KeyboardMaps"), "Id", id);
  return found || !fallback ? found : GetDefaultKeyboardMap(kind);
}

TXMLConnection TZebConfig::FindConnectionById(std::string_view id) {
  return FindItem<TXMLConnection>(WorkingDocument("Connections"), "Id", id);
}

TXMLConnection TZebConfig::FindConnectionByName(std::string_view name) {
  return FindItem<TXMLConnection>(WorkingDocument("Connections"), "Name", name);
}

TXMLKeyboardMaps TZebConfig::GetKeyboardMapsOfKind(std::string_view kind) {
  TXMLKeyboardMaps all = GetKeyboardMaps();
  TXMLKeyboardMaps out = NewKeyboardMaps();
  for (TXMLKeyboardMap map : all.KeyboardMap())
    if (EqualsNoCase(map.Kind().Get(), kind)) out.Node().AppendCopyOf(map.Node());
  out.Current().Set(CurrentKeyboardMap);
  out.Default3270().Set(all.Default3270().Get());
  out.Default5250().Set(all.Default5250().Get());
  return out;
}

void TZebConfig::RebuildContentIndex() {
  for (TXMLConfigFile entry : GetGlobals().ConfigFile()) {
    std::string type = entry.FileType().Get();
    TXmlNode root;
    if (type == "Connections")
      root = GetConnections().Node();
    else if (type == "ScreenLayouts")
      root = GetScreenLayouts().Node();
    else if (type == "PrinterLayouts")
      root = GetPrinterLayouts().Node();
    else if (type == "KeyboardMaps")
      root = GetKeyboardMaps().Node();
    else
      continue;
    std::string url = entry.Url().Get();
    std::string owner = entry.Owner().Get();
    for (TXmlNode child = root.FirstElement(); child; child = child.NextElement()) {
      auto childUrl = child.AttributeView("Url");
      auto childOwner = child.AttributeView("Owner");
      if (!childUrl || !childOwner || *childUrl != url || *childOwner != owner) continue;
      std::string id;
      if (auto value = child.AttributeView("Id")) {
        id = std::string(*value);
      } else {
        id = NewGuidString();
        child.SetAttribute("Id", id);
      }
      TXMLConfigFileContent content = entry.Add();
      content.Name().Set(child.AttributeText("Name"));
      content.Id().Set(id);
    }
  }
}

void TZebConfig::ClearContentIndex() {
  for (TXMLConfigFile entry : GetGlobals().ConfigFile()) entry.Clear();
}

int TZebConfig::SessionTimeoutMinutes() {
  auto prefs = GetGlobals().FindChild<TXMLConnPrefsGlobals>();
  int minutes = prefs ? prefs.SessionTimeout().GetOr(30) : 30;
  return std::clamp(minutes, 1, 1440);
}

std::string TZebConfig::RevealPassword(const TXMLSocks& socks) {
  return home_->Secrets().Reveal(socks.Password().Get(), TXMLSocks::kTag);
}

std::string TZebConfig::RevealPassword(const TXMLDisplayTerminal& terminal) {
  return home_->Secrets().Reveal(terminal.Password().Get(), TXMLDisplayTerminal::kTag);
}

std::string TZebConfig::TransformNode(const TXmlNode& node, std::string_view xslName) {
  AssertOnStrand();
  XmlDocPtr prepared = TdmTransform::PrepareNode(node, CanWriteMachineSettings());
  // The lists offer editing shared items to one who may write them.
  if (CanWriteShared())
    TXmlNode::RootOf(prepared).Child("Response").SetAttribute("SharedWrite", "true");
  // A whole document shows what of it could not be read, so that the sheet
  // never shows an empty list in place of an unreadable one.
  if (node && !node.Parent()) {
    std::string problems = ReadProblems(node.Name());
    if (!problems.empty())
      TXmlNode::RootOf(prepared).Child("Response").SetAttribute("Unreadable", problems);
  }
  return home_->Transform().Apply(prepared, xslName);
}

// ---------------------------------------------------------------- texts

std::string NodeToXmlText(const TXmlNode& node, Audience audience) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  if (audience == Audience::Browser && HasPasswordAttribute(node)) {
    TXmlNode copy = TXmlNode::RootOf(node.CopyToNewDocument());
    BlankPasswords(copy);
    return text + NodeXml(copy);
  }
  return text + NodeXml(node);
}

std::string NodeToXmlWithStylesheet(const TXmlNode& node, std::string_view xsl) {
  std::string text = NodeToXmlText(node, Audience::Browser);
  const size_t declaration = text.find("\r\n") + 2;
  std::string pi = "<?xml-stylesheet type = \"text/xsl\" href = \"";
  AppendXmlAttr(pi, xsl);
  pi += "\"?>";
  text.insert(declaration, pi);
  return text;
}

TPrinterLayoutSettings PrinterLayoutSettingsOf(const TXMLPrinterLayout& layout) {
  TPrinterLayoutSettings s;
  if (!layout) return s;
  s.id = layout.Id().Get();
  s.name = layout.Name().Get();
  s.orientation = layout.Orientation().Get();
  s.printer = layout.Printer().Get();
  s.lines = layout.Lines().GetOr(0);
  s.columns = layout.Columns().GetOr(0);
  s.space = layout.Space().GetOr(0);
  if (auto margins = layout.FindChild<TXMLMargins>()) {
    s.marginLeft = margins.Left().Get();
    s.marginRight = margins.Right().Get();
    s.marginTop = margins.Top().Get();
    s.marginBottom = margins.Bottom().Get();
  }
  if (auto font = layout.FindChild<TXMLFontGeneral>()) {
    s.fontName = font.Name().Get();
    s.fontSize = font.Size().GetOr(0);
    s.fontEncoding = font.Encoding().Get();
  }
  return s;
}

// ---------------------------------------------------------------- link

TZebConfigLink::TZebConfigLink(std::weak_ptr<TZebConfig> store, TZebStrand strand,
                               std::shared_ptr<TZebConfigHome> home)
    : store_(std::move(store)), strand_(std::move(strand)), home_(std::move(home)) {}

TZebConfigLink::TPendingLayout TZebConfigLink::AskPrinterLayout(const std::string& id) const {
  TPendingLayout pending;
  pending.home_ = home_;
  if (!strand_ || store_.expired()) return pending;
  if (strand_.RunningInThisThread()) {
    if (auto store = store_.lock())
      pending.ready_ = PrinterLayoutSettingsOf(store->FindPrinterLayoutById(id, true));
    return pending;
  }
  auto promise = std::make_shared<std::promise<std::optional<TPrinterLayoutSettings>>>();
  pending.answer_ = promise->get_future();
  std::weak_ptr<TZebConfig> weak = store_;
  strand_.Post([weak, id, promise] {
    try {
      auto store = weak.lock();
      if (!store) {
        promise->set_value(std::nullopt);
        return;
      }
      promise->set_value(PrinterLayoutSettingsOf(store->FindPrinterLayoutById(id, true)));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  // Only the posted work may keep the promise: when the pool has ended and
  // drops it unrun, the answer breaks instead of waiting for ever.
  promise.reset();
  return pending;
}

TPrinterLayoutSettings TZebConfigLink::TPendingLayout::Get() {
  auto builtIn = [&] { return PrinterLayoutSettingsOf(BuiltInPrinterLayout(*home_)); };
  if (ready_) return *ready_;
  if (!answer_.valid()) return builtIn();
  // A pool thread waiting here could wait for its own context.
  if (TZebIoPool::InPoolThread())
    throw std::logic_error("a pool thread must not wait for a session strand; await it instead");
  try {
    auto settings = answer_.get();
    return settings ? *settings : builtIn();
  } catch (const std::exception& e) {
    // Dropped unrun: the session's pool ended first, which is no failure.
    auto* dropped = dynamic_cast<const std::future_error*>(&e);
    if (!dropped || dropped->code() != std::future_errc::broken_promise)
      ConfigLog(1, std::string("A printer layout could not be read: ") + e.what());
    return builtIn();
  }
}

}  // namespace zeb
