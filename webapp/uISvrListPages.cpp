// The list pages of the configuration items (Tlistcnxs, Tlistscrs,
// Tlistkeyb, Tlistprnt) and the empty page Ttoolbar_nav.
//
// One table drives the four lists: each page transforms the session's
// working document of its kind with its sheet. The sheets hold the actions
// (view, edit, copy, remove, export, import; scripts/lists.js); nothing here
// changes the store, and the connection list does not add the running
// connections that the start page shows.
#include <memory>

#include "config/uZebConfig.h"
#include "uISvrConfigPages.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"

namespace zeb {

namespace {

struct TListPage {
  const char* page;
  TXmlNode (*document)(TZebConfig&);
  const char* sheet;
  const char* title;  // the sheet's own title; kept here as the table's record
};

const TListPage kListPages[] = {
    {"listcnxs", [](TZebConfig& c) { return c.GetConnections().Node(); }, "zeblistconnections.xsl",
     "administering connections"},
    {"listscrs", [](TZebConfig& c) { return c.GetScreenLayouts().Node(); }, "listscrn.xsl",
     "Managing Screen"},
    {"listkeyb", [](TZebConfig& c) { return c.GetKeyboardMaps().Node(); }, "listkeyb.xsl",
     "Managing Keyboard"},
    {"listprnt", [](TZebConfig& c) { return c.GetPrinterLayouts().Node(); }, "listprnlayout.xsl",
     "Managing Printers"},
};

class TListPageModule : public TPageModule {
 public:
  TListPageModule(TWebAppModule& module, const TListPage& list) : module_(module), list_(list) {}

  void BeforeDispatchPage(TWebContext& ctx, bool&) override {
    TZebConfig& config = module_.Config(ctx.session);
    config.RetryUnreadable();
    // TransformNode works on a copy: the working document keeps no Response.
    producer.htmlDoc = config.TransformNode(list_.document(config), list_.sheet);
  }

 private:
  TWebAppModule& module_;
  const TListPage& list_;
};

// Registered, and answers an empty page.
class Ttoolbar_nav : public TPageModule {};

}  // namespace

void InstallListPages(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  for (const TListPage& list : kListPages)
    dispatcher.pages.Register(list.page,
                              [m, &list] { return std::make_unique<TListPageModule>(*m, list); });
  dispatcher.pages.Register("toolbar_nav", [] { return std::make_unique<Ttoolbar_nav>(); });
}

}  // namespace zeb
