// zebsrv: the per-user terminal emulation server.
#include <string_view>

#include "app/uZebWebBlob.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwMain.h"

namespace {

// The web application's entry until its own module arrives: the root
// address leads to the start page.
void InstallRootModule(zeb::TWebDispatcher& dispatcher, zeb::TSessionService&,
                       const zeb::FileStore&) {
  dispatcher.AddAction(
      "root", "/",
      [](zeb::TWebContext& ctx, bool& handled) {
        if (ctx.request.PathInfo() == "/")
          ctx.response.SendRedirect("default.htm");
        else
          handled = false;
      },
      true);
}

}  // namespace

int main(int argc, char** argv) {
  return zeb::ZebServerMain(argc, argv, zeb::EmbeddedWebData(), InstallRootModule);
}
