// Export and import of configuration items as files:
// - GET /exportitem.cgi?Type=&Id= answers a download "<Name>.xml" holding
//   the plural root with a copy of the item, without anything of this user
//   or this machine (Url, Owner, passwords, running connections, Response),
//   so the file is itself a configuration file of that kind;
// - POST /importitem.cgi (Type, FileName, XML) reads such a file (or one
//   with a single item as its root) with the safe parser, checks every item
//   (name rules, duplicates in the document and in the file, the kind), and
//   adds them all with new Ids as the user's own, or none.
#include <memory>
#include <string>
#include <vector>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigLog.h"
#include "config/uZebItemRules.h"
#include "config/uZebXmlParse.h"
#include "platform/uZebAscii.h"
#include "uISvrConfigPages.h"
#include "uISvrFrameNav.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

struct TTransferKind {
  const char* type;  // the FileType, also the plural root's tag
  const char* itemTag;
  TXmlNode (*document)(TZebConfig&);
  const char* noun;
  const char* listPage;
  bool checksKind;      // Kind must be TN3270 or TN5250
  bool exactDuplicate;  // names compare exactly (printer layouts)
};

const TTransferKind kTransferKinds[] = {
    {"Connections", "Connection", [](TZebConfig& c) { return c.GetConnections().Node(); },
     "connection", "listcnxs", true, false},
    {"ScreenLayouts", "ScreenLayout", [](TZebConfig& c) { return c.GetScreenLayouts().Node(); },
     "screen style", "listscrs", false, false},
    {"KeyboardMaps", "KeyboardMap", [](TZebConfig& c) { return c.GetKeyboardMaps().Node(); },
     "keyboard map", "listkeyb", true, false},
    {"PrinterLayouts", "PrinterLayout", [](TZebConfig& c) { return c.GetPrinterLayouts().Node(); },
     "printer layout", "listprnt", false, true},
};

const TTransferKind* KindOfType(std::string_view type) {
  for (const TTransferKind& kind : kTransferKinds)
    if (EqualsNoCase(kind.type, type)) return &kind;
  return nullptr;
}

// Removes what belongs to one user or one machine from an item: the Url and
// Owner of the item, every Password attribute, the running connections and
// any Response.
void StripForTransfer(const TXmlNode& item) {
  item.RemoveAttribute("Url");
  item.RemoveAttribute("Owner");
  std::vector<TXmlNode> pending{item};
  while (!pending.empty()) {
    TXmlNode node = pending.back();
    pending.pop_back();
    node.RemoveAttribute("Password");
    for (const TXmlNode& child : node.ElementChildren()) {
      if (child.NameIs("EstabConnections") || child.NameIs("Response"))
        child.Detach();
      else
        pending.push_back(child);
    }
  }
}

void Export(TWebAppModule& module, TWebContext& ctx) {
  const TTransferKind* kind = KindOfType(ctx.request.QueryFields().Value("Type"));
  if (!kind) return module.SendError(ctx.response, 400, "No such kind of item");
  TZebConfig& config = module.Config(ctx.session);
  TXmlNode item =
      FindItemById(kind->document(config), kind->itemTag, ctx.request.QueryFields().Value("Id"));
  if (!item) return module.SendError(ctx.response, 404, "This item no longer exists.");
  XmlDocPtr doc = TXmlDoc::New();
  xmlNodePtr rootNode =
      xmlNewDocNode(doc->Get(), nullptr, reinterpret_cast<const xmlChar*>(kind->type), nullptr);
  xmlDocSetRootElement(doc->Get(), rootNode);
  TXmlNode copy = TXmlNode(doc, rootNode).AppendCopyOf(item);
  StripForTransfer(copy);
  ctx.response.content = NodeToXmlText(TXmlNode(doc, rootNode), Audience::Browser);
  ctx.response.contentType = "application/xml";
  // The server keeps only [A-Za-z0-9._-] of the name in the header.
  std::string name = item.AttributeText("Name");
  ctx.response.attachmentName = (name.empty() ? "item" : name) + ".xml";
}

// What the import refuses, with the message for the user.
struct ERefused {
  std::string message;
};

std::string ItemLabel(size_t number, const TXmlNode& item) {
  return "Item " + std::to_string(number) + " (\"" + item.AttributeText("Name") + "\"): ";
}

// The file's items, checked and made into the user's own in place (the
// parsed document holds them); throws ERefused.
struct TImported {
  XmlDocPtr doc;
  std::vector<TXmlNode> items;
};
TImported BuildImport(TZebConfig& config, const TTransferKind& kind, const TXmlNode& working,
                      std::string_view fileName, std::string_view text) {
  std::string file = "The file \"" + std::string(fileName) + "\" ";
  // A file past a size or shape limit is logged for the operator too.
  auto refuse = [&](const std::string& why) {
    ConfigLog(1, "Import refused: " + why);
    return ERefused{why};
  };
  if (text.size() > kMaxPostedXmlBytes) throw refuse(file + "is larger than 1 MiB.");
  XmlDocPtr parsed;
  try {
    parsed = ParseXmlText(text, kMaxPostedXmlBytes);
  } catch (const EXmlError& e) {
    std::string where = e.Line() > 0 ? " (line " + std::to_string(e.Line()) + ")" : "";
    throw refuse(file + "is not readable XML: " + e.Reason() + where);
  }
  TXmlNode root = TXmlNode::RootOf(parsed);
  std::vector<TXmlNode> items;
  if (root && root.NameIs(kind.itemTag)) {
    items.push_back(root);
  } else if (root && root.NameIs(kind.type)) {
    for (const TXmlNode& child : root.ElementChildren())
      if (child.NameIs(kind.itemTag)) items.push_back(child);
  }
  if (items.empty()) throw ERefused{file + "holds no " + kind.noun + "."};

  std::string url;
  config.GetFileUrl(kind.type, "User", url);
  TNameIndex names(working, kind.exactDuplicate);
  for (size_t i = 0; i < items.size(); ++i) {
    const TXmlNode& item = items[i];
    std::string label = ItemLabel(i + 1, item);
    std::string posted = item.AttributeText("Name");
    TNameCheck name = CheckItemName(posted);
    if (!name.error.empty()) throw ERefused{label + name.error};
    // One index of the document's and the file's names, so a large file
    // costs one pass.
    if (!names.Add(name.name)) throw ERefused{label + DuplicateMessage(posted)};
    if (kind.checksKind) {
      std::string itemKind = item.AttributeText("Kind");
      if (itemKind != "TN3270" && itemKind != "TN5250")
        throw ERefused{label + "The kind must be TN3270 or TN5250."};
    }
    StripForTransfer(item);
    item.SetAttribute("Name", name.name);
    item.SetAttribute("Id", NewGuidString());
    item.SetAttribute("Owner", "User");
    if (!url.empty()) item.SetAttribute("Url", url);
  }
  return {parsed, std::move(items)};
}

void Import(TWebAppModule& module, TWebContext& ctx, bool& handled) {
  if (!EqualsNoCase(ctx.request.Method(), "POST"))
    throw EHttpError(405, "Items are imported with a form");
  const TFormFields& fields = ctx.request.ContentFields();
  const TTransferKind* kind = KindOfType(fields.Value("Type"));
  handled = true;
  if (!kind)
    return SendFrameAnswer(module.Store(), ctx.response, "This kind of item cannot be imported.",
                           "");
  TZebConfig& config = module.Config(ctx.session);
  TXmlNode working = kind->document(config);
  TImported built;
  try {
    built = BuildImport(config, *kind, working, fields.Value("FileName"), fields.Value("XML"));
  } catch (const ERefused& refused) {
    return SendFrameAnswer(module.Store(), ctx.response, refused.message, "");
  }
  TConfigEdit edit(config, working);
  for (const TXmlNode& item : built.items) edit.Append(item);
  // The file's document is not needed any more: its memory goes back
  // before the save needs its own.
  built = {};
  std::string error;
  TConfigEdit::TResult result = edit.Commit(error);
  AnswerStore(module, ctx, result, error, kind->listPage, kind->listPage, handled);
}

}  // namespace

void InstallItemTransfer(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAction("exportitem", "/exportitem.cgi",
                       [m](TWebContext& ctx, bool&) { Export(*m, ctx); });
  dispatcher.AddAction("importitem", "/importitem.cgi",
                       [m](TWebContext& ctx, bool& handled) { Import(*m, ctx, handled); });
}

}  // namespace zeb
