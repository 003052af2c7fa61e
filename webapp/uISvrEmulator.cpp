// The emulator pages: "emulator.cgi" (HTML emulation, control page, printer
// page), "emulation.cgi" (the frameset) and the status images of a
// connection.
#include <boost/json.hpp>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"

#include "config/uZebConfig.h"
#include "config/uZebConfigAttr.h"
#include "uISvrConnections.h"
#include "uISvrHtmlEmu.h"
#include "uISvrPrinterObject.h"
#include "uISvrProfileSecrets.h"
#include "uISvrWebApp.h"
#include "webserver/uEwCache.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwFileLimit.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwLogThrottle.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

constexpr int kOpenWaitMs = 2000;

// The log lines of host sessions refused for want of descriptors: one for
// each while a few hundred come at once, then a count every few minutes,
// so that a script reopening them without end cannot fill the disk.
TLogThrottle& RefusalLog() {
  static TLogThrottle log(std::chrono::minutes(10), 1000);
  return log;
}

void InvalidConnection(TWebContext& ctx) {
  ctx.response.status = 404;
  ctx.response.contentType = "text/html";
  ctx.response.content = "<b>Invalid conection... </b>";
}

std::string ToAnsi(std::string_view utf8, std::string_view charset) {
  std::string bad;
  auto ansi = HtmlPostedToAnsi(utf8, bad, charset);
  if (ansi) return *ansi;
  if (bad.empty()) throw EHttpError(400, "The posted text is not valid UTF-8");
  throw EHttpError(400, "The host code page has no character " + bad);
}

THtmlPost ReadPost(const TWebRequest& request, std::string_view charset) {
  THtmlPost post;
  const TFormFields& form = request.ContentFields();
  for (const auto& [name, raw] : form.Items()) {
    if (!StartsWithNoCase(name, "hr")) continue;
    post.fields.emplace_back(name.substr(1), ToAnsi(HtmlPostedLine(raw), charset));
  }
  post.aid = std::string(form.Value("hAID"));
  std::string button(Trim(form.Value("bAID"), " "));
  if (!button.empty()) post.aid = button;
  post.keys = ToAnsi(Trim(form.Value("hKEYS"), " "), charset);
  post.cursor = ParseConfigInt(form.Value("hCSR")).value_or(0);
  if (auto sid = ParseConfigInt(form.Value("hSID"))) {
    post.hasScreenId = true;
    post.screenId = *sid;
  }
  return post;
}

std::shared_ptr<TConnection> FindConnection(TWebAppModule& module, TWebContext& ctx,
                                            std::string_view text) {
  return module.Connections(ctx.session).FindById(LenientNumber(text));
}

// The control page's element name: letters and "-" only.
bool IsAttributeName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// The element of the emulator widget: the page's own attributes (the class
// and name become data attributes, no event handler passes), stretched over
// the frame.
std::string ControlElement(const TTagParams& params) {
  std::string out = "<div";
  std::string classes = "nimbem";
  for (const auto& [name, value] : params) {
    if (!IsAttributeName(name) || StartsWithNoCase(name, "on") || EqualsNoCase(name, "style") ||
        EqualsNoCase(name, "width") || EqualsNoCase(name, "height"))
      continue;
    std::string attr = name;
    if (EqualsNoCase(name, "name")) attr = "data-name";
    if (EqualsNoCase(name, "classid")) attr = "data-classid";
    if (EqualsNoCase(name, "class")) {
      classes += " " + value;
      continue;
    }
    out += " " + attr + "=\"" + HtmlAttr(value) + "\"";
  }
  out += " class=\"" + HtmlAttr(classes) + "\" style=\"width:100%;height:100%\">";
  return out;
}

// The widget's parameters, in the order the control page gives them. A
// session whose connection was deleted keeps the settings it has: no
// location to load them from again.
std::string ControlParams(const TConnection& record, bool stored) {
  boost::json::array bag;
  auto row = [&bag](std::string_view name, const std::string& value) {
    bag.emplace_back(boost::json::array{boost::json::string(name), boost::json::string(value)});
  };
  row("ID", std::to_string(record.Id));
  if (stored) row("CnxXmlLocation", "getcnxxml.cgi?CnxId=" + UrlComponent(record.ProfileId));
  if (!record.ScrId.empty())
    row("ScrXmlLocation", "getscrxml.cgi?ScrId=" + UrlComponent(record.ScrId));
  if (!record.KbdId.empty())
    row("KbdXmlLocation",
        "GetKeyXml.cgi?KbdId=" + UrlComponent(record.KbdId) + "&Kind=" + UrlComponent(record.Kind));
  return "<script type=\"application/json\" class=\"nimbem-params\">" + JsonForScript(bag) +
         "</script>";
}

void AxEmProducer(TWebAppModule& module, TWebContext& ctx, const TConnection& record) {
  const bool stored =
      static_cast<bool>(module.Config(ctx.session).FindConnectionById(record.ProfileId));
  TPageProducer producer;
  producer.htmlDoc = module.Store().Text("AxEmulator.htm");
  producer.onHtmlTag = [&record, stored](std::string_view tag,
                                         const TTagParams& params) -> std::string {
    if (EqualsNoCase(tag, "object")) return ControlElement(params);
    if (EqualsNoCase(tag, "param")) return ControlParams(record, stored);
    return {};
  };
  ctx.response.content = producer.Content();
  ctx.response.contentType = "text/html";
}

void RenderScreen(TWebAppModule& module, TWebContext& ctx, const THtmlSnapshot& screen, int id) {
  TPageProducer producer;
  const auto page = module.Store().SharedText("HTMLEmulator.htm");
  std::string form = HtmlEmuRenderScreen(screen, id);
  producer.onHtmlTag = [&form](std::string_view, const TTagParams&) { return form; };
  ctx.response.content = producer.ContentFromString(*page, form.size());
  ctx.response.contentType = "text/html";
}

TAwait<void> Emulator(TWebAppModule& module, TWebContext& ctx) {
  std::string number(ctx.request.ContentFields().Value("hCNXID"));
  if (number.empty()) number = ctx.request.QueryFields().Value("CnxId");
  if (number.empty()) co_return co_await BuildPrinterPage(module, ctx);
  auto record = FindConnection(module, ctx, number);
  if (!record) co_return InvalidConnection(ctx);
  // A session whose connection was deleted while it runs is still shown and
  // takes keys; only a new host session needs the connection.
  if (record->ConnType == 1) co_return co_await BuildPrinterPage(module, ctx);
  if (!EqualsNoCase(record->EmulationKind, "HTML")) co_return AxEmProducer(module, ctx, *record);
  int id = record->Id;
  std::string notice;
  // A post's answer is the screen its session gave after applying it.
  std::shared_ptr<THtmlSession> applied;
  THtmlSnapshot screen;
  if (EqualsNoCase(ctx.request.Method(), "POST")) {
    if (auto session = record->EmulationObject) {
      const size_t keys = ctx.request.ContentFields().Value("hKEYS").size();
      if (keys > kHtmlMaxKeyString) {
        WebLog("HTML emulation: a key string of " + std::to_string(keys) +
               " bytes refused (at most " + std::to_string(kHtmlMaxKeyString) + "), connection " +
               std::to_string(id));
        notice = "Key string too long (" + std::to_string(keys) + " bytes, at most " +
                 std::to_string(kHtmlMaxKeyString) + "): nothing sent";
      } else {
        screen = co_await session->Apply(ReadPost(ctx.request, session->Charset()));
        applied = std::move(session);
      }
    }
  } else if (!record->EmulationObject) {
    TXMLConnection profile = module.Config(ctx.session).FindConnectionById(record->ProfileId);
    if (!profile) co_return InvalidConnection(ctx);
    THtmlOpenSettings settings = HtmlOpenSettingsOf(profile.Node());
    // The 5250 sign-on password, unsealed as for the emulator widget.
    if (settings.kind == "TN5250")
      settings.password = RevealProfileSecrets(module.Config(ctx.session), profile).terminal;
    settings.dumpAllowed = module.Settings().config.allowHostDump;
    settings.engine = module.Settings().engine;
    THtmlSession::Check(settings);
    // A host session that would leave the server without the descriptors
    // it needs for itself is not opened; the page says why, as for a
    // failed connect, and the next GET tries again.
    if (std::string why = HostConnectionRefusal(); !why.empty()) {
      const bool gateway = !settings.gatewayIp.empty();
      RefusalLog().Log("HTML emulation: the connection to " +
                       (gateway ? settings.gatewayIp : settings.host) + " port " +
                       std::to_string(gateway ? settings.gatewayPort : settings.port) +
                       " not opened: " + why);
      screen.message = "Can't establish the connection: " + why;
      screen.kind = settings.kind;
      co_return RenderScreen(module, ctx, screen, id);
    }
    // On the browser session's thread, where its requests are read: a post
    // and the host's answer to it take no thread hop.
    auto session =
        std::make_shared<THtmlSession>(TZebStrand::Beside(ctx.session.strand, module.Pool()),
                                       module.Settings().waitTimeoutMs, module.HostSessions());
    session->SetEmptyScreenDelay(module.Settings().emptyScreenDelayMs);
    // Kept before the first wait, so that the session's other requests
    // meanwhile find it instead of opening another.
    record->EmulationObject = session;
    // The connection list shows whether the host connection is up.
    session->OnConnection([weak = std::weak_ptr<TConnection>(record)](bool up) {
      if (auto r = weak.lock()) r->IsConnected = up;
    });
    std::exception_ptr failed;
    try {
      co_await session->Open(std::move(settings));
    } catch (...) {
      failed = std::current_exception();
    }
    if (failed) {
      // A session that could not be made is not kept: the next GET retries.
      if (auto again = module.Connections(ctx.session).FindById(id))
        if (again->EmulationObject == session) again->EmulationObject.reset();
      session->Close();
      std::rethrow_exception(failed);
    }
    co_await session->WaitFirstScreen(kOpenWaitMs);
  }
  // The record may have been closed while the host was awaited.
  record = module.Connections(ctx.session).FindById(id);
  if (!record || !record->EmulationObject) co_return InvalidConnection(ctx);
  auto session = record->EmulationObject;
  if (session != applied) {
    screen = co_await session->Snapshot();
    screen.notice = std::move(notice);
    record = module.Connections(ctx.session).FindById(id);
    if (!record || record->EmulationObject != session) co_return InvalidConnection(ctx);
  }
  record->IsConnected = screen.connected;
  RenderScreen(module, ctx, screen, id);
}

// The open host session of the connection named by CnxId.
std::shared_ptr<THtmlSession> SessionOf(TWebAppModule& module, TWebContext& ctx) {
  auto record = FindConnection(module, ctx, ctx.request.QueryFields().Value("CnxId"));
  if (!record || !record->EmulationObject || !record->EmulationObject->IsOpen())
    throw EHttpError(404, "Operation aborted");
  return record->EmulationObject;
}

// The polls read what the connection's strand published: an open page asks
// several times a second, and a trip to the strand for each would cost two
// thread hand-offs.
void ScreenId(TWebAppModule& module, TWebContext& ctx) {
  int count = SessionOf(module, ctx)->PublishedScreenCount();
  SendStatusImage(module, ctx.response, count % 10 + 1);
}

void StatusId(TWebAppModule& module, TWebContext& ctx) {
  SendStatusImage(module, ctx.response, SessionOf(module, ctx)->PublishedStatus());
}

}  // namespace

void InstallEmulatorActions(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAsyncAction("Emulator", "/emulator.cgi",
                            [m](TWebContext& ctx, bool&) { return Emulator(*m, ctx); });
  dispatcher.AddAction("emulation", "/emulation.cgi", [m](TWebContext& ctx, bool&) {
    ctx.response.content = m->Store().Text("emulation.htm");
    ctx.response.contentType = "text/html";
  });
  dispatcher.AddAction("GetScreenId", "/getscreenid.cgi",
                       [m](TWebContext& ctx, bool&) { ScreenId(*m, ctx); });
  dispatcher.AddAction("GetStatusId", "/GetStatusId",
                       [m](TWebContext& ctx, bool&) { StatusId(*m, ctx); });
}

}  // namespace zeb
