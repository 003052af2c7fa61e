// The index page "index" (Tindex): the application's frameset, or, asked
// with op=open, the opening of a list of connections followed by the
// emulation frameset; and the help frame page "helpEDT" (ThelpEDT), which
// renders one of the configuration pages' help files.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "config/uZebConfigHome.h"
#include "config/uZebPageHelpers.h"
#include "config/uZebTransform.h"
#include "uISvrConfigPages.h"
#include "uISvrWebApp.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwDispatcher.h"

namespace zeb {

namespace {

// One request opens at most this many connections, as the automatic start
// does per profile.
constexpr int kMaxOpenPairs = 16;

// The help files the configuration pages embed; no other name is read.
constexpr std::array<std::string_view, 5> kHelpPages = {"helpedtgen", "helpedtcnx", "helpedtscr",
                                                        "helpedtkeyb", "helpedtprn"};

class Tindex : public TPageModule {
 public:
  explicit Tindex(TWebAppModule& module) : module_(module) {}

  // Never sets handled: the producer's text is the answer, also over the
  // frame pages the openings wrote.
  void BeforeDispatchPage(TWebContext& ctx, bool&) override {
    if (ctx.request.QueryFields().Value("op") != "open") {
      producer.htmlDoc = module_.Store().Text("index.htm");
      return;
    }
    OpenRequestedConnections(ctx);
    producer.htmlDoc = SameOriginRefreshPage("emulation.cgi");
  }

 private:
  // conn<n> and cntyp<n> from n = 0 up to the first empty conn<n>, at most
  // kMaxOpenPairs pairs; a type other than "Screen" or "Printer" opens
  // nothing, and an unknown profile opens nothing without a message.
  void OpenRequestedConnections(TWebContext& ctx) {
    const TFormFields& query = ctx.request.QueryFields();
    for (int n = 0; n < kMaxOpenPairs; ++n) {
      std::string number = std::to_string(n);
      std::string_view id = query.Value("conn" + number);
      if (id.empty()) break;
      std::string_view type = query.Value("cntyp" + number);
      if (type != "Screen" && type != "Printer") continue;
      bool dummyHandled = false;
      OpenConnection(module_, ctx, id, type, false, dummyHandled);
    }
  }

  TWebAppModule& module_;
};

class ThelpEDT : public TPageModule {
 public:
  explicit ThelpEDT(TWebAppModule& module) : module_(module) {}

  void BeforeDispatchPage(TWebContext& ctx, bool& handled) override {
    producer.htmlDoc.clear();
    std::string_view page = ctx.request.QueryFields().Value("page");
    bool known = false;
    for (std::string_view name : kHelpPages) known |= page == name;
    if (!known) {
      module_.SendError(ctx.response, 404, "No such help page");
      handled = true;
      return;
    }
    std::string file = std::string(page) + ".xml";
    producer.htmlDoc =
        module_.Home().Transform().TransformText(module_.Store().Text(file), "helpitem.xsl");
  }

 private:
  TWebAppModule& module_;
};

}  // namespace

void InstallIndexPages(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.pages.Register("index", [m] { return std::make_unique<Tindex>(*m); });
  dispatcher.pages.Register("helpEDT", [m] { return std::make_unique<ThelpEDT>(*m); });
}

}  // namespace zeb
