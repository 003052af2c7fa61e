// Export and import of configuration items as files:
// - GET /exportitem.cgi?Type=&Id= answers a download "<Name>.xml" holding
//   the plural root with a copy of the item, without anything of this user
//   or this machine (Url, Owner, passwords, running connections, Response),
//   so the file is itself a configuration file of that kind;
// - POST /importitem.cgi (Type, FileName, XML) reads such a file (or one
//   with a single item as its root) with the safe parser, checks every item
//   (name rules, the kind), and adds them all with new Ids as the user's
//   own, or none. An item whose name the document or an earlier item of the
//   file holds already is renamed "Name (2)", "Name (3)", ... ("Name (4)"
//   goes on as "Name (5)"), as a keyboard file's map is, and the answer
//   names each renamed item before the list shows them.
#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigLog.h"
#include "config/uZebItemRules.h"
#include "config/uZebXmlParse.h"
#include "config/uZebXmlPrinterLayouts.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "printing/uZebPrinter.h"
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

// A free name for an item whose name is taken: "Name (2)", "Name (3)", ...;
// a name that ends in " (n)" goes on from n + 1. The name stays within the
// name rules' 64 characters (all of its characters are one byte each).
class TRenamer {
 public:
  TRenamer(TNameIndex& names, bool exact) : names_(names), exact_(exact) {}

  std::string FreeName(std::string_view taken) {
    std::string_view base = taken;
    int next = 2;
    if (base.size() > 4 && base.back() == ')') {
      const size_t open = base.rfind(" (");
      if (open != std::string_view::npos) {
        std::string_view digits = base.substr(open + 2, base.size() - open - 3);
        int number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (!digits.empty() && digits.size() <= 4 && error == std::errc() &&
            end == digits.data() + digits.size()) {
          next = number + 1;
          base = base.substr(0, open);
        }
      }
    }
    // Each base goes on where its last free name was found.
    const std::string key = exact_ ? std::string(base) : LowerAscii(base);
    int& from = next_[key];
    if (from < next) from = next;
    for (;; ++from) {
      std::string suffix = " (" + std::to_string(from) + ")";
      std::string_view head =
          base.substr(0, kMaxNameChars - std::min(kMaxNameChars, suffix.size()));
      head = TrimRight(head);
      std::string name = std::string(head) + suffix;
      if (names_.Add(name)) {
        ++from;
        return name;
      }
    }
  }

 private:
  static constexpr size_t kMaxNameChars = 64;
  TNameIndex& names_;
  bool exact_;
  std::unordered_map<std::string, int> next_;
};

// The file's items, checked and made into the user's own in place (the
// parsed document holds them), and the lines that name the renamed ones;
// throws ERefused.
struct TImported {
  XmlDocPtr doc;
  std::vector<TXmlNode> items;
  std::vector<std::string> renamed;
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
  TRenamer renamer(names, kind.exactDuplicate);
  std::vector<std::string> renamed;
  for (size_t i = 0; i < items.size(); ++i) {
    const TXmlNode& item = items[i];
    std::string label = ItemLabel(i + 1, item);
    std::string posted = item.AttributeText("Name");
    TNameCheck name = CheckItemName(posted);
    if (!name.error.empty()) throw ERefused{label + name.error};
    // One index of the document's and the file's names, so a large file
    // costs one pass.
    std::string stored = name.name;
    if (!names.Add(stored)) {
      stored = renamer.FreeName(name.name);
      renamed.push_back(label + "a " + std::string(kind.noun) + " named \"" + name.name +
                        "\" exists already: it is imported as \"" + stored + "\".");
    }
    if (kind.checksKind) {
      std::string itemKind = item.AttributeText("Kind");
      if (itemKind != "TN3270" && itemKind != "TN5250")
        throw ERefused{label + "The kind must be TN3270 or TN5250."};
    }
    if (item.NameIs("PrinterLayout"))
      if (std::string error = PrinterLayoutRangeError(TXMLPrinterLayout(item)); !error.empty())
        throw ERefused{label + error};
    StripForTransfer(item);
    item.SetAttribute("Name", stored);
    item.SetAttribute("Id", NewGuidString());
    item.SetAttribute("Owner", "User");
    if (!url.empty()) item.SetAttribute("Url", url);
  }
  return {parsed, std::move(items), std::move(renamed)};
}

// The message of an import that renamed items: one line each ("\\n" is the
// frame message's line break), the first ten and a count of the others.
std::string RenamedMessage(const std::vector<std::string>& lines) {
  constexpr size_t kShown = 10;
  std::string out;
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) {
    if (!out.empty()) out += "\\n";
    out += lines[i];
  }
  if (lines.size() > kShown)
    out += "\\n... and " + std::to_string(lines.size() - kShown) + " more renamed the same way.";
  return out;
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
  const std::string renamed = RenamedMessage(built.renamed);
  // The file's document is not needed any more: its memory goes back
  // before the save needs its own.
  built = {};
  std::string error;
  TConfigEdit::TResult result = edit.Commit(error);
  if (result == TConfigEdit::TResult::Saved && !renamed.empty())
    return SendFrameAnswer(module.Store(), ctx.response, renamed, kind->listPage);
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
