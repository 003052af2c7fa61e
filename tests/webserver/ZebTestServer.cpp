// A zebsrv with a test web module: the same start-up, gate and file store,
// and actions that answer each case of the answer table (redirects, nothing,
// failures), and a WebSocket echo at /ws/echo, for the curl, browser and load
// tests.
#include <memory>
#include <stdexcept>
#include <string>

#include "app/uZebWebBlob.h"
#include "platform/uZebSettings.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwMain.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"

namespace {

class TStartPage : public zeb::TPageModule {
 public:
  TStartPage() {
    producer.htmlDoc = "<html><body><p>start page of <#who></p></body></html>";
    producer.onHtmlTag = [](std::string_view tag, const zeb::TTagParams&) -> std::string {
      return tag == "who" ? zeb::HtmlText("the <test> module") : "";
    };
  }
};

// Sends every message back, in order.
class TEcho : public zeb::IWsConnection {
 public:
  explicit TEcho(std::shared_ptr<zeb::TWsPeer> peer) : peer_(std::move(peer)) {}
  void OnMessage(std::string_view message) override { peer_->Send(std::string(message)); }
  void OnClose() override {}

 private:
  std::shared_ptr<zeb::TWsPeer> peer_;
};

void InstallTestModule(zeb::TWebDispatcher& d, zeb::TSessionService&, const zeb::TFileStore&,
                       zeb::TZebIoPool&) {
  using zeb::TWebContext;
  d.AddAction(
      "root", "/",
      [](TWebContext& ctx, bool& handled) {
        if (ctx.request.PathInfo() == "/")
          ctx.response.SendRedirect("default.htm");  // ShowSplash is on
        else
          handled = false;
      },
      true);
  d.AddAction("app", "/App.cgi", [](TWebContext&, bool&) {});
  d.AddAction("relative", "/x/y.cgi",
              [](TWebContext& ctx, bool&) { ctx.response.SendRedirect("a/b.htm"); });
  d.AddAction("markup", "/markup.cgi",
              [](TWebContext& ctx, bool&) { ctx.response.SendRedirect("x\"><script>"); });
  d.AddAction("offsite", "/offsite.cgi",
              [](TWebContext& ctx, bool&) { ctx.response.SendRedirect("//evil.example"); });
  d.AddAction("throw", "/throw.cgi", [](TWebContext&, bool&) {
    throw std::runtime_error("SecretExceptionText from the action");
  });
  d.AddAction("badcookie", "/badcookie.cgi", [](TWebContext& ctx, bool&) {
    ctx.response.SetCookie("good", "1");
    ctx.response.SetCookie("bad", "a;b");
    ctx.response.content = "never sent";
  });
  // The session's id and a counter kept in the session, to show that requests
  // of one session run one at a time.
  d.AddAction("count", "/count.cgi", [](TWebContext& ctx, bool&) {
    std::any* value = ctx.session.Value("count");
    long n = value ? std::any_cast<long>(*value) + 1 : 1;
    ctx.session.SetValue("count", n);
    ctx.response.contentType = "text/plain";
    ctx.response.content = std::to_string(n);
  });
  d.AddAction("echo", "/echo.cgi", [](TWebContext& ctx, bool&) {
    ctx.response.contentType = "text/plain";
    ctx.response.content = std::to_string(ctx.request.Content().size()) + " " +
                           std::string(ctx.request.ContentFields().Value("name"));
  });
  d.pages.Register("startcnxs", [] { return std::make_unique<TStartPage>(); });
}

}  // namespace

int main(int argc, char** argv) {
  zeb::TServerOptions options;
  if (auto code = zeb::ParseServerCommandLine(argc, argv, options)) return *code;
  auto installServer = [](zeb::TEwServer& server) {
    server.RegisterWebSocket("/ws/echo",
                             [](const zeb::TRequestHead&, std::shared_ptr<zeb::TWsPeer> peer) {
                               return std::make_shared<TEcho>(std::move(peer));
                             });
  };
  return zeb::ZebServerMain(options, zeb::TZebSettings::Load(options.config),
                            zeb::EmbeddedWebData(), InstallTestModule, installServer);
}
