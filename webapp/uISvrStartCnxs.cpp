// The connection start page "startcnxs": opens, resumes, duplicates and
// closes the browser session's connections, and shows the start page or
// the connection bar.
#include <memory>
#include "platform/uZebAscii.h"

#include "config/uZebConfig.h"
#include "config/uZebConfigAttr.h"
#include "config/uZebConfigKinds.h"
#include "config/uZebPageHelpers.h"
#include "uISvrConnections.h"
#include "uISvrFrameNav.h"
#include "uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

void FillCommon(TConnection& c, const TXmlNode& profile) {
  TXmlNode host = ConfigChild(profile, "Host");
  c.ProfileName = profile.AttributeText("Name");
  c.ProfileId = profile.AttributeText("Id");
  c.StartedAt = std::chrono::system_clock::now();
  c.Active = false;
  c.EmulationKind = GetConfigAttr(ConfigChild(profile, "ConnPrefs"), "EmulationKind", "ActiveX");
  c.Kind = GetConfigAttr(profile, "Kind", "TN5250");
  c.SSL = GetConfigAttrBool(host, "SSL", false);
  c.GatewayIP = GetConfigAttr(host, "GatewayIP", "");
  c.GatewayPort = GetConfigAttrInt(host, "GatewayPort", 24);
}

void ChooseLayouts(TZebConfig& config, TConnection& c, const TXmlNode& profile) {
  TXmlNode prefs = ConfigChild(profile, "ConnPrefs");
  TXmlNode globalPrefs = ConfigChild(config.GetGlobals().Node(), "ConnPrefs");
  auto screen = [&](const TXmlNode& p) {
    std::string id = GetConfigAttr(p, "ScreenLayout", "");
    return !id.empty() && config.FindScreenLayoutById(id, false) ? id : std::string();
  };
  auto printer = [&](const TXmlNode& p) {
    std::string id = GetConfigAttr(p, "PrinterLayout", "");
    return !id.empty() && config.FindPrinterLayoutById(id, false) ? id : std::string();
  };
  c.ScrId = screen(prefs);
  if (c.ScrId.empty()) c.ScrId = screen(globalPrefs);
  if (c.ScrId.empty()) c.ScrId = kBuiltInScreenLayoutId;
  c.PrnId = printer(prefs);
  if (c.PrnId.empty()) c.PrnId = printer(globalPrefs);
  if (c.PrnId.empty()) c.PrnId = kBuiltInPrinterLayoutId;
}

void ChooseKeyboard(TZebConfig& config, TConnection& c, const TXmlNode& profile) {
  auto exists = [&](const std::string& id) {
    return !id.empty() && config.FindKeyboardMapById(id, c.Kind, false);
  };
  std::string id = GetConfigAttr(ConfigChild(profile, "ConnPrefs"), "KeyboardMap", "");
  if (exists(id)) {
    c.KbdId = id;
    return;
  }
  TXmlNode globalPrefs = ConfigChild(config.GetGlobals().Node(), "ConnPrefs");
  bool is5250 = EqualsNoCase(c.Kind, "TN5250");
  id = GetConfigAttr(globalPrefs, is5250 ? "KeyboardMap5250" : "KeyboardMap3270", "");
  c.KbdId = exists(id) ? id : (is5250 ? kBuiltInKeyboardMap5250Id : kBuiltInKeyboardMap3270Id);
}

class Tstartcnxs : public TPageModule {
 public:
  explicit Tstartcnxs(TWebAppModule& module) : module_(module) {}

  void BeforeDispatchPage(TWebContext& ctx, bool& handled) override {
    std::string op = GetRequestParam(ctx.request, "Op", true);
    std::string mode = GetRequestParam(ctx.request, "Mode", true);
    int session = LenientNumber(GetRequestParam(ctx.request, "SessionID", true), -1);
    producer.htmlDoc.clear();
    module_.Config(ctx.session).RetryUnreadable();
    if (EqualsNoCase(op, "new")) {
      OpenConnection(module_, ctx, GetRequestParam(ctx.request, "CnxId", true),
                     GetRequestParam(ctx.request, "ConType", true), true, handled);
    } else if (EqualsNoCase(op, "resume")) {
      module_.Connections(ctx.session).SetActive(session);
      ctx.response.content = SameOriginRefreshPage("emulation.cgi");
      ctx.response.contentType = "text/html";
      handled = true;
    } else if (EqualsNoCase(op, "close")) {
      Close(ctx, session, mode, handled);
    } else if (EqualsNoCase(op, "dupl")) {
      Duplicate(ctx, session, mode, handled);
    } else {
      module_.Connections(ctx.session).SetActive(session);
      ShowList(ctx, EqualsNoCase(mode, "tab"));
    }
  }

 private:
  void ShowList(TWebContext& ctx, bool tab, std::string_view beforeBody = {}) {
    TZebConfig& config = module_.Config(ctx.session);
    TXMLConnections doc = config.GetConnections();
    const TConnections& running = module_.Connections(ctx.session);
    // A session whose connection was deleted is listed on the start page
    // while it runs, also when no connection is left.
    bool any = doc.Node().FindChild("Connection") || running.GetCount() > 0;
    const char* sheet = tab ? "tablist.xsl" : (any ? "startcnx.xsl" : "zeblistconnections.xsl");
    AddEstabConnections(running, doc.Node());
    std::string page;
    try {
      page = config.TransformNode(doc.Node(), sheet);
    } catch (...) {
      ClearEstabConnections(doc.Node());
      throw;
    }
    ClearEstabConnections(doc.Node());
    if (!beforeBody.empty()) {
      size_t at = page.find("</body>");
      page.insert(at == std::string::npos ? 0 : at, beforeBody);
    }
    producer.htmlDoc = std::move(page);
  }

  // What the bar's page carries for scripts/frameanswer.js to do once it
  // is shown: attribute (data-message, data-reload) with value.
  static std::string FrameAction(std::string_view attribute, std::string_view value) {
    return "<script src=\"scripts/frameanswer.js\"></script><span hidden " +
           std::string(attribute) + "=\"" + HtmlAttr(value) + "\"></span>";
  }

  void TopToIndex(TWebContext& ctx) {
    ctx.response.contentType = "text/html";
    ctx.response.content =
        "<!DOCTYPE html><html><head><script src=\"scripts/frameanswer.js\"></script></head>"
        "<body data-top=\"index.htm\"></body></html>";
  }

  void Close(TWebContext& ctx, int number, const std::string& mode, bool& handled) {
    TConnections& list = module_.Connections(ctx.session);
    bool printerRemoved = false, removed = false;
    for (int i = 0; i < list.GetCount();) {
      const TConnection& c = *list.GetItem(i);
      if (c.Id == number || (number == -1 && c.ConnType == 1)) {
        printerRemoved = c.ConnType == 1;
        removed = true;
        list.Delete(i);
      } else {
        ++i;
      }
    }
    (void)removed;
    if (list.GetCount() == 0 || EqualsNoCase(mode, "main")) {
      TopToIndex(ctx);
      handled = true;
      return;
    }
    if (!printerRemoved) {
      list.SetActive(list.GetItem(0)->Id);
    } else {
      TZebConfig& config = module_.Config(ctx.session);
      int found = -1;
      for (int i = 0; i < list.GetCount() && found < 0; ++i) {
        TXMLConnection p = config.FindConnectionById(list.GetItem(i)->ProfileId);
        if (p && EqualsNoCase(p.Node().AttributeText("Types"), "Printer"))
          found = list.GetItem(i)->Id;
      }
      if (found >= 0) {
        list.SetActive(found);
      } else {
        list.SetActive(list.GetItem(0)->Id);
        ctx.response.contentType = "text/html";
        ctx.response.content =
            "<!DOCTYPE html><html><head><script src=\"scripts/frameanswer.js\"></script></head>"
            "<body data-reload=\"connbar toolbar\"></body></html>";
        handled = true;
        return;
      }
    }
    bool tab = EqualsNoCase(mode, "tab");
    ShowList(ctx, tab, tab ? FrameAction("data-reload", "toolbar") : "");
  }

  void Duplicate(TWebContext& ctx, int number, const std::string& mode, bool& handled) {
    TConnections& list = module_.Connections(ctx.session);
    if (number == -1) return ShowList(ctx, EqualsNoCase(mode, "tab"));
    auto from = list.FindById(number);
    if (!from) {
      ctx.response.status = 404;
      ctx.response.contentType = "text/html";
      ctx.response.content = "<b>ERROR \"" + std::to_string(number) + "\" no existe</b>";
      handled = true;
      return;
    }
    // A new session needs the connection's settings: a session whose
    // connection was deleted (or whose connections document cannot be read)
    // runs on until it is closed, but gives no duplicate. The bar stays as it
    // is, on the session asked for, and says why.
    TZebConfig& config = module_.Config(ctx.session);
    if (!config.FindConnectionById(from->ProfileId)) {
      std::string why = config.ReadProblems("Connections");
      if (why.empty())
        why = "\"" + from->ProfileName +
              "\" cannot be duplicated: its connection was deleted. This session stays open "
              "until you close it.";
      list.SetActive(number);
      return ShowList(ctx, EqualsNoCase(mode, "tab"), FrameAction("data-message", why));
    }
    auto c = list.Add();
    // A duplicate of a printer connection is a printer connection.
    c->ConnType = from->ConnType;
    c->ProfileName = from->ProfileName;
    c->ProfileId = from->ProfileId;
    c->PrnId = from->PrnId;
    c->ScrId = from->ScrId;
    c->KbdId = from->KbdId;
    c->EmulationKind = from->EmulationKind;
    c->Kind = from->Kind;
    c->SSL = from->SSL;
    c->GatewayIP = from->GatewayIP;
    c->GatewayPort = from->GatewayPort;
    c->StartedAt = std::chrono::system_clock::now();
    config.CurrentKeyboardMap = from->KbdId;
    config.CurrentScreenLayout = from->ScrId;
    list.SetActive(c->Id);
    ShowList(ctx, EqualsNoCase(mode, "tab"));
  }

  TWebAppModule& module_;
};

}  // namespace

bool OpenConnection(TWebAppModule& module, TWebContext& ctx, std::string_view profileId,
                    std::string_view conType, bool interactive, bool& handled) {
  TZebConfig& config = module.Config(ctx.session);
  TConnections& list = module.Connections(ctx.session);
  TXMLConnection found = config.FindConnectionById(profileId);
  TXmlNode profile = found ? found.Node() : TXmlNode();
  bool wantsPrinter = conType.find("Printer") != std::string_view::npos;
  bool wantsScreen = conType.find("Screen") != std::string_view::npos;
  bool taken = false;
  if (profile && wantsPrinter) {
    std::string lu = GetConfigAttr(ConfigChild(profile, "PrinterTerminal"), "LUName", "");
    for (int i = 0; !lu.empty() && i < list.GetCount() && !taken; ++i) {
      const TConnection& c = *list.GetItem(i);
      if (c.ConnType != 1) continue;
      TXMLConnection other = config.FindConnectionById(c.ProfileId);
      if (!other) continue;
      TXmlNode terminal = ConfigChild(other.Node(), "PrinterTerminal");
      taken = terminal && EqualsNoCase(GetConfigAttr(terminal, "LUName", ""), lu);
    }
  }
  if (!profile || taken) {
    if (interactive) {
      std::string message = "ERROR when openning \"";
      message += profile ? profile.AttributeText("Name") : std::string(profileId);
      message += profile ? "\" - Can not open two conections with the same LUName"
                         : "\" - Connection does not exists";
      // The profile may be in a document that could not be read.
      if (std::string problems = profile ? "" : config.ReadProblems("Connections");
          !problems.empty())
        message = problems;
      SendFrameMessage(module.Store(), ctx.response, message);
      handled = true;
    }
    return false;
  }
  int last = -1;
  bool screenAdded = false;
  if (wantsPrinter) {
    auto c = list.Add();
    FillCommon(*c, profile);
    c->ConnType = 1;
    ChooseLayouts(config, *c, profile);
    last = c->Id;
  }
  if (wantsScreen) {
    auto c = list.Add();
    FillCommon(*c, profile);
    c->ConnType = 0;
    ChooseLayouts(config, *c, profile);
    ChooseKeyboard(config, *c, profile);
    config.CurrentKeyboardMap = c->KbdId;
    config.CurrentScreenLayout = c->ScrId;
    last = c->Id;
    screenAdded = true;
  }
  // A type that names neither kind opens nothing; the main frame shows the
  // list all the same.
  if (last >= 0) list.SetActive(last);
  SendFrameNavigate(module.Store(), ctx.response,
                    interactive && screenAdded ? "emulation.cgi" : "startcnxs");
  handled = true;
  return last >= 0;
}

void InstallStartPage(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.pages.Register("startcnxs", [m] { return std::make_unique<Tstartcnxs>(*m); });
}

}  // namespace zeb
