// The item editor routes of the screen styles, keyboard maps and printer
// layouts (Teditscrs, Teditkeyb, Teditprnt), one implementation driven by a
// table of the three kinds.
//
// For now they do what the list pages need: a POST with rqType "delete"
// (any letter case) removes the item of the posted Id, when it is the
// user's own, saves the document and moves "mainscreen" to the list. The
// editor pages themselves, and every other request, answer 501 until they
// are written.
#include <memory>

#include "config/uZebConfig.h"
#include "config/uZebItemRules.h"
#include "platform/uZebAscii.h"
#include "uISvrConfigPages.h"
#include "uISvrFrameNav.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

struct TItemKind {
  const char* page;
  TXmlNode (*document)(TZebConfig&);
  const char* itemTag;
  const char* idKey;
  const char* listPage;
  const char* gone;  // the answer to an Id the document does not hold
};

const TItemKind kItemKinds[] = {
    {"editscrs", [](TZebConfig& c) { return c.GetScreenLayouts().Node(); }, "ScreenLayout", "SCRID",
     "listscrs", "This screen style no longer exists."},
    {"editkeyb", [](TZebConfig& c) { return c.GetKeyboardMaps().Node(); }, "KeyboardMap", "KBDID",
     "listkeyb", "This keyboard map no longer exists."},
    {"editprnt", [](TZebConfig& c) { return c.GetPrinterLayouts().Node(); }, "PrinterLayout",
     "PRNID", "listprnt", "This printer layout no longer exists."},
};

class TItemEditor : public TPageModule {
 public:
  TItemEditor(TWebAppModule& module, const TItemKind& kind) : module_(module), kind_(kind) {}

  void BeforeDispatchPage(TWebContext& ctx, bool& handled) override {
    bool post = EqualsNoCase(ctx.request.Method(), "POST");
    if (!post || !EqualsNoCase(GetRequestParam(ctx.request, "rqType", true), "delete"))
      throw EHttpError(501, "This page is not available yet");
    Delete(ctx, handled);
  }

 private:
  void Delete(TWebContext& ctx, bool& handled) {
    TZebConfig& config = module_.Config(ctx.session);
    TXmlNode root = kind_.document(config);
    TXmlNode item =
        FindItemById(root, kind_.itemTag, GetRequestParam(ctx.request, kind_.idKey, true));
    handled = true;
    if (!item) return SendFrameAnswer(module_.Store(), ctx.response, kind_.gone, kind_.listPage);
    if (!config.MayChange(item))
      return SendFrameAnswer(module_.Store(), ctx.response, kNotChangeable, "");
    TConfigEdit edit(config, root);
    edit.Remove(item);
    std::string error;
    TConfigEdit::TResult result = edit.Commit(error);
    AnswerStore(module_, ctx, result, error, kind_.listPage, kind_.listPage, handled);
  }

  TWebAppModule& module_;
  const TItemKind& kind_;
};

}  // namespace

void InstallEditItems(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  for (const TItemKind& kind : kItemKinds)
    dispatcher.pages.Register(kind.page,
                              [m, &kind] { return std::make_unique<TItemEditor>(*m, kind); });
}

}  // namespace zeb
