// zebsrv: the per-user terminal emulation server.
#include <string_view>

#include "app/uZebWebBlob.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwMain.h"

namespace {

void InstallModule(zeb::TWebDispatcher& dispatcher, zeb::TSessionService& sessions,
                   const zeb::FileStore& store) {
  zeb::InstallWebApplication(dispatcher, sessions, store);
}

}  // namespace

int main(int argc, char** argv) {
  return zeb::ZebServerMain(argc, argv, zeb::EmbeddedWebData(), InstallModule);
}
