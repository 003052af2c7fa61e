// The item editor routes of the screen styles, keyboard maps and printer
// layouts (Teditscrs, Teditkeyb, Teditprnt): one show-and-store routine
// driven by a table of the three kinds, each kind's editor adding its page
// state and its posted item through TItemEditorHooks (uISvrItemEditor.h).
//
// Show (any method but POST): the kind's sheet over a copy of the session's
// document, whose Response names the operation and the item (a new printer
// layout shows the built-in "baseprinter.xml" instead); the editor's state
// replaces the page's <#EditorState> tag.
//
// Store (POST): rqType "Delete" removes the item; "Modify" replaces it (same
// Id, Owner and file, moved to the end of the list: a shared item stays in
// the shared file); "Copy" adds a new item of the user's; printer layouts
// take any other type as a new layout, the other kinds store nothing new.
// A Modify of an Id the document no longer holds is refused (the item was
// removed since the page showed it), but for the default printer layout
// from a page that showed the built-in one; a Modify without an Id adds the
// item.
// The editor posts the version mark of the item it showed ("ItemVersion"):
// a Modify or Delete from a page shown before another window or session
// changed the item is refused, and nothing is written. Every check comes
// first, the new item is built in a scratch document, and the document
// changes in one TConfigEdit: a refused or failed request leaves the
// document and the file as they were.
//
// The routes are asynchronous actions, as the printer editor's hook waits
// for the print pool. Nothing found in the document is held across that
// wait: another request of the session may change the document meanwhile,
// so every lookup is made after it.
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebConfigHome.h"
#include "config/uZebConfigKinds.h"
#include "config/uZebConfigLog.h"
#include "config/uZebItemRules.h"
#include "config/uZebTransform.h"
#include "config/uZebXmlFingerprint.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uISvrConfigPages.h"
#include "uISvrFrameNav.h"
#include "uISvrItemEditor.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

constexpr char kNotAvailable[] = "This page is not available yet";
constexpr char kUnreadableItem[] = "The item could not be read; nothing was saved.";
constexpr char kBadKind[] = "The keyboard map's kind must be TN3270 or TN5250.";
// The frame's state block; the tag in it becomes the editor's JSON.
constexpr std::string_view kStateMark =
    "<script type=\"application/json\" id=\"EditorState\"><#EditorState></script>";
constexpr std::string_view kStateTag = "<#EditorState>";

enum class TKindOf { Screen, Keyboard, Printer };

struct TItemKind {
  TKindOf of;
  const char* page;  // the route: "/" + page
  TXmlNode (*document)(TZebConfig&);
  const char* itemTag;
  const char* fileType;  // the store's file type of the document
  const char* idKey;
  const char* oriKey;
  const char* nameKey;
  const char* sheet;
  const char* listPage;
  const char* gone;  // the answer to an Id the document does not hold
  TItemEditorHooks (*hooks)();
  TXmlNode (*scratch)();  // the root of a new empty document of the kind
};

const TItemKind kItemKinds[] = {
    {TKindOf::Screen, "editscrs", [](TZebConfig& c) { return c.GetScreenLayouts().Node(); },
     "ScreenLayout", "ScreenLayouts", "SCRID", "SCRIDORI", "SCRNAME", "editscrn.xsl", "listscrs",
     "This screen style no longer exists.", ScreenStylesHooks,
     [] { return NewScreenLayouts().Node(); }},
    {TKindOf::Keyboard, "editkeyb", [](TZebConfig& c) { return c.GetKeyboardMaps().Node(); },
     "KeyboardMap", "KeyboardMaps", "KBDID", "KBDIDORI", "KBDNAME", "editkeyb.xsl", "listkeyb",
     "This keyboard map no longer exists.", KeyboardMapHooks,
     [] { return NewKeyboardMaps().Node(); }},
    {TKindOf::Printer, "editprnt", [](TZebConfig& c) { return c.GetPrinterLayouts().Node(); },
     "PrinterLayout", "PrinterLayouts", "PRNID", "PRNIDORI", "PRNNAME", "editprnlayout.xsl",
     "listprnt", "This printer layout no longer exists.", PrinterLayoutHooks,
     [] { return NewPrinterLayouts().Node(); }},
};

constexpr char kBasePrinter[] = "baseprinter.xml";

bool HooksReady(const TItemEditorHooks& hooks) {
  return hooks.editorState && hooks.postedItem;
}

// What a store request asks for.
enum class TStoreType { Delete, Modify, Copy, Add, None };

TStoreType StoreTypeOf(const TItemKind& kind, std::string_view rqType) {
  if (EqualsNoCase(rqType, "Delete")) return TStoreType::Delete;
  if (EqualsNoCase(rqType, "Modify")) return TStoreType::Modify;
  if (EqualsNoCase(rqType, "Copy")) return TStoreType::Copy;
  // A new printer layout comes as "Add"; any other type is one too.
  return kind.of == TKindOf::Printer ? TStoreType::Add : TStoreType::None;
}

// The version mark of an item as its editor shows it: its fingerprint, in
// 32 hexadecimal digits.
std::string ItemVersion(const TXmlNode& item) {
  if (!item) return {};
  const TXmlFingerprint print = ElementFingerprint(item);
  std::string text;
  for (uint64_t half : {print.a, print.b})
    for (int shift = 60; shift >= 0; shift -= 4)
      text += HexDigit(static_cast<unsigned>(half >> shift), THexCase::Lower);
  return text;
}

// The request's fields a store reads (before any document lookup).
struct TStoreRequest {
  TStoreType type;
  std::string id;       // trimmed
  std::string version;  // the mark of the item the page showed, or empty
  std::string ori;      // trimmed
  std::string posted;   // the name as posted
  std::string name;     // trimmed, checked
  std::string kind;     // keyboard maps: TN3270 or TN5250
};

class TItemEditor {
 public:
  TItemEditor(TWebAppModule& module, const TItemKind& kind)
      : module_(module), kind_(kind), hooks_(kind.hooks()) {}

  TAwait<void> Handle(TWebContext& ctx, bool& handled) {
    handled = true;
    if (!EqualsNoCase(ctx.request.Method(), "POST")) {
      Show(ctx);
      co_return;
    }
    co_await Store(ctx);
  }

 private:
  // ------------------------------------------------------------ showing

  void Show(TWebContext& ctx) {
    if (!HooksReady(hooks_)) throw EHttpError(501, kNotAvailable);
    TZebConfig& config = module_.Config(ctx.session);
    std::string id(Trim(GetRequestParam(ctx.request, kind_.idKey, true)));
    std::string operation = GetRequestParam(ctx.request, "rqType", true);
    bool admin = config.CanWriteMachineSettings();
    XmlDocPtr prepared;
    TXmlNode item;
    if (kind_.of == TKindOf::Printer && id.empty()) {
      // A new layout: the built-in template, whose own Response names its
      // layout with the operation "New".
      XmlDocPtr base = module_.Home().BaseDocument(kBasePrinter);
      TXmlNode root = TXmlNode::RootOf(base);
      prepared = TdmTransform::PrepareNode(root, admin);
      TXmlNode edit = TXmlNode::RootOf(prepared)
                          .FindChild("Response")
                          .FindChild("Data")
                          .FindChild("EditConnection");
      item = FindItemById(root, kind_.itemTag, edit ? edit.AttributeText("ConnName") : "");
      if (!item) item = root.FindChild(kind_.itemTag);
    } else {
      TXmlNode root = kind_.document(config);
      item = FindItemById(root, kind_.itemTag, id);
      if (!item && id.empty() && kind_.of == TKindOf::Screen)
        item = config.GetDefaultScreenLayout().Node();
      // The sheet selects the item by its Id as stored. It gets the
      // document's root (its attributes name the default item) with the
      // item shown only: the other items are no part of the page.
      if (item && !id.empty()) id = item.AttributeText("Id");
      TXmlNode shown = kind_.scratch();
      for (const auto& [attr, value] : root.Attributes()) shown.SetAttribute(attr.c_str(), value);
      if (item) shown.AppendCopyOf(item);
      prepared = TdmTransform::PrepareNode(shown, admin);
      TXmlNode response = TXmlNode::RootOf(prepared).Child("Response");
      response.Child("RetCode").SetSingleText("0");
      TXmlNode edit = response.Child("Data").Child("EditConnection");
      edit.SetAttribute("Operation", operation);
      if (!id.empty()) edit.SetAttribute("ConnName", id);
      if (item && !id.empty()) edit.SetAttribute("Version", ItemVersion(item));
      std::string problems = config.ReadProblems(kind_.fileType);
      if (!problems.empty()) response.SetAttribute("Unreadable", problems);
    }
    std::string page = module_.Home().Transform().Apply(prepared, kind_.sheet);
    size_t mark = page.find(kStateMark);
    if (mark != std::string::npos) {
      std::string state = hooks_.editorState(module_, ctx, item);
      // The block is a script element: its JSON must not be able to end it.
      if (state.find('<') != std::string::npos)
        throw std::logic_error("The editor state of " + std::string(kind_.page) +
                               " is not escaped for a script block");
      size_t tag = mark + kStateMark.find(kStateTag);
      page.replace(tag, kStateTag.size(), state);
    }
    ctx.response.contentStream.reset();
    ctx.response.content = std::move(page);
    ctx.response.contentType = "text/html";
  }

  // ------------------------------------------------------------ storing

  void Answer(TWebContext& ctx, std::string_view message, std::string_view target = {}) {
    SendFrameAnswer(module_.Store(), ctx.response, message, target);
  }

  TAwait<void> Store(TWebContext& ctx) {
    TStoreRequest rq;
    rq.type = StoreTypeOf(kind_, GetRequestParam(ctx.request, "rqType", true));
    rq.id = std::string(Trim(GetRequestParam(ctx.request, kind_.idKey, true)));
    rq.version = GetRequestParam(ctx.request, "ItemVersion", true);
    if (rq.type == TStoreType::Delete) {
      Delete(ctx, rq);
      co_return;
    }
    if (!HooksReady(hooks_)) throw EHttpError(501, kNotAvailable);

    rq.ori = std::string(Trim(GetRequestParam(ctx.request, kind_.oriKey, true)));
    rq.posted = GetRequestParam(ctx.request, kind_.nameKey, true);
    TNameCheck name = CheckItemName(rq.posted);
    if (!name.error.empty()) co_return Answer(ctx, name.error);
    rq.name = std::move(name.name);
    if (kind_.of == TKindOf::Keyboard) {
      std::string kind = GetRequestParam(ctx.request, "Kind", true);
      if (EqualsNoCase(kind, "TN3270")) rq.kind = "TN3270";
      if (EqualsNoCase(kind, "TN5250")) rq.kind = "TN5250";
      if (rq.kind.empty() && rq.type != TStoreType::None) co_return Answer(ctx, kBadKind);
    }

    TZebConfig& config = module_.Config(ctx.session);
    if (rq.type == TStoreType::None) {
      // Nothing to add: the document is saved as it is.
      TConfigEdit edit(config, kind_.document(config));
      std::string error;
      TConfigEdit::TResult result = edit.Commit(error);
      bool handled = true;
      co_return AnswerStore(module_, ctx, result, error, kind_.listPage, kind_.listPage, handled);
    }

    // The checks, once before the editor reads its fields (so that the
    // user learns of a taken name first) and once after, on the document
    // as it is then.
    if (std::optional<TRefusal> refused = Check(config, rq))
      co_return Answer(ctx, refused->message, refused->target);
    std::string xml;
    std::optional<std::string> refusedItem;
    try {
      xml = co_await hooks_.postedItem(module_, ctx);
    } catch (const EItemRefused& e) {
      refusedItem = e.what();
    }
    if (refusedItem) co_return Answer(ctx, *refusedItem);
    if (std::optional<TRefusal> refused = Check(config, rq))
      co_return Answer(ctx, refused->message, refused->target);
    StoreItem(ctx, config, rq, xml);
  }

  // The Delete routine: an Id the document does not hold, an item that is
  // not the user's, or one changed since the page showed it, changes
  // nothing.
  void Delete(TWebContext& ctx, const TStoreRequest& rq) {
    TZebConfig& config = module_.Config(ctx.session);
    TXmlNode root = kind_.document(config);
    TXmlNode item = FindItemById(root, kind_.itemTag, rq.id);
    if (!item) return Answer(ctx, kind_.gone, kind_.listPage);
    if (!config.MayChange(item)) return Answer(ctx, kNotChangeable);
    if (ChangedSinceShown(config, item, rq)) return Answer(ctx, kReloaded, kind_.listPage);
    TConfigEdit edit(config, root);
    edit.Remove(item);
    std::string error;
    TConfigEdit::TResult result = edit.Commit(error);
    bool handled = true;
    AnswerStore(module_, ctx, result, error, kind_.listPage, kind_.listPage, handled);
  }

  // The name of the item shown (the one the editor opened), for the rules
  // of a change; printer layouts fall back to the default layout.
  std::string FormerName(TZebConfig& config, const TXmlNode& root, const std::string& ori) {
    if (ori.empty()) return {};
    if (TXmlNode shown = FindItemById(root, kind_.itemTag, ori)) return shown.AttributeText("Name");
    if (kind_.of == TKindOf::Printer)
      return config.GetDefaultPrinterLayout().Node().AttributeText("Name");
    return {};
  }

  // Whether the page showed the built-in printer layout, the default one
  // while the document holds no layout of its Id (that page carries no
  // version mark): a change of it is stored under its Id. A page that showed
  // a layout stored under that Id, since removed, did not.
  bool ShowedBuiltInPrinterLayout(const TStoreRequest& rq) const {
    return kind_.of == TKindOf::Printer && EqualsNoCase(rq.id, kBuiltInPrinterLayoutId) &&
           rq.version.empty();
  }

  // Whether the stored item differs from the one the page showed (a page
  // that posts no mark is not asked); such a request is refused and logged.
  bool ChangedSinceShown(TZebConfig& config, const TXmlNode& stored, const TStoreRequest& rq) {
    if (rq.version.empty() || rq.version == ItemVersion(stored)) return false;
    ConfigLog(1, "The " + std::string(kind_.fileType) + " document of " + config.User().folderKey +
                     " was not saved: \"" + stored.AttributeText("Name") +
                     "\" was changed in another window or session since the editor showed it");
    return true;
  }

  // The answer that refuses a request: its message and the page it leads
  // to (none: the editor stays).
  struct TRefusal {
    std::string message;
    std::string_view target;
  };

  // What refuses the request, if anything.
  std::optional<TRefusal> Check(TZebConfig& config, const TStoreRequest& rq) {
    TXmlNode root = kind_.document(config);
    switch (rq.type) {
      case TStoreType::Modify: {
        TXmlNode stored = FindItemById(root, kind_.itemTag, rq.id);
        // An item removed since the page showed it is not stored again.
        if (!stored && !rq.id.empty() && !ShowedBuiltInPrinterLayout(rq))
          return TRefusal{kind_.gone, kind_.listPage};
        if (stored && !config.MayChange(stored)) return TRefusal{kNotChangeable, {}};
        if (stored && ChangedSinceShown(config, stored, rq))
          return TRefusal{kReloaded, kind_.listPage};
        // The item may keep the name it was shown with in any letter case;
        // another name (or any, when no item has the name shown) must not
        // be another item's.
        std::string former = FormerName(config, root, rq.ori);
        bool renamed = !EqualsNoCase(rq.name, former);
        bool formerGone = former.empty() || !FindDuplicateName(root, former);
        if ((renamed || formerGone) && FindDuplicateName(root, rq.name, stored))
          return TRefusal{DuplicateMessage(rq.posted), {}};
        return std::nullopt;
      }
      case TStoreType::Copy:
        if (FindDuplicateName(root, rq.name)) return TRefusal{DuplicateMessage(rq.posted), {}};
        return std::nullopt;
      case TStoreType::Add:
        // A new printer layout: only the exact name is taken.
        if (FindDuplicateName(root, rq.name, {}, true))
          return TRefusal{DuplicateMessage(rq.posted), {}};
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  // Reads the editor's item, builds the stored one in a scratch document,
  // then changes the document in one step.
  void StoreItem(TWebContext& ctx, TZebConfig& config, const TStoreRequest& rq,
                 const std::string& xml) {
    TXmlNode posted = ReadPostedItem(xml);
    if (!posted) return Answer(ctx, kUnreadableItem);
    TXmlNode root = kind_.document(config);
    TXmlNode stored;
    std::string id, owner = "User", url;
    if (rq.type == TStoreType::Modify) {
      stored = FindItemById(root, kind_.itemTag, rq.id);
      if (stored) {
        // The item stays in its file: the user's, or the shared one.
        id = stored.AttributeText("Id");
        owner = stored.AttributeText("Owner");
        if (owner.empty()) owner = "User";
        url = stored.AttributeText("Url");
      } else if (ShowedBuiltInPrinterLayout(rq)) {
        id = kBuiltInPrinterLayoutId;
      }
    }
    if (id.empty()) id = NewGuidString();
    if (url.empty()) config.GetFileUrl(kind_.fileType, owner, url);

    TXmlNode built = kind_.scratch().AppendElement(kind_.itemTag);
    switch (kind_.of) {
      case TKindOf::Screen:
        built.SetAttribute("Name", rq.name);
        built.SetAttribute("Id", id);
        break;
      case TKindOf::Keyboard:
        built.SetAttribute("Id", id);
        built.SetAttribute("Kind", rq.kind);
        built.SetAttribute("Name", rq.name);
        break;
      case TKindOf::Printer:
        built.SetAttribute("Id", id);
        built.SetAttribute("Name", rq.name);
        for (const char* attr : {"Orientation", "Printer", "Lines", "Columns", "Space"})
          if (std::optional<std::string_view> value = posted.AttributeView(attr))
            built.SetAttribute(attr, *value);
        break;
    }
    built.SetAttribute("Owner", owner);
    built.SetAttribute("Url", url);
    // The editor's elements, in the order it wrote them.
    for (TXmlNode child : posted.ElementChildren()) built.AppendCopyOf(child);

    TConfigEdit edit(config, root);
    if (stored) edit.Remove(stored);
    edit.Append(built);
    std::string error;
    TConfigEdit::TResult result = edit.Commit(error);
    bool handled = true;
    AnswerStore(module_, ctx, result, error, kind_.listPage, kind_.listPage, handled);
  }

  // The editor's item element, or a null node when the text is not one.
  TXmlNode ReadPostedItem(const std::string& xml) {
    try {
      TXmlNode item = TXmlNode::RootOf(ParseXmlText(xml, kMaxPostedXmlBytes));
      if (item && item.NameIs(kind_.itemTag)) return item;
    } catch (const EXmlError&) {
    }
    return {};
  }

  TWebAppModule& module_;
  const TItemKind& kind_;
  TItemEditorHooks hooks_;
};

}  // namespace

void InstallEditItems(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  for (const TItemKind& kind : kItemKinds) {
    auto editor = std::make_shared<TItemEditor>(*m, kind);
    dispatcher.AddAsyncAction(
        kind.page, std::string("/") + kind.page,
        [editor](TWebContext& ctx, bool& handled) { return editor->Handle(ctx, handled); });
  }
  InstallScreenStylesActions(dispatcher, module);
  InstallPrinterLayoutActions(dispatcher, module);
}

}  // namespace zeb
