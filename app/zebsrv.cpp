// zebsrv: the per-user terminal emulation server.
//
// The settings files (zebsrv.ini from --config or its default place, and
// Telnet.ini) are read here, once, and handed down: the server's part to
// the web server, the web application's and the engine's to the web
// application, which gives the engine's part to every host session.
#include <malloc.h>

#include <string_view>

#include "app/uZebWebBlob.h"
#include "controls/uVxWidgetSocket.h"
#include "engine/uZebEngineSettings.h"
#include "engine/uZebGlbl.h"
#include "platform/uZebSettings.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwMain.h"

namespace {

// Every answer builds and frees a few tens of KiB (a 27 x 132 page, its form,
// the screen copy) on the worker thread's heap. With glibc's defaults the
// heap's free top is given back to the kernel after each answer (trim at 128
// KiB) and the next answer pays a page fault for every 4 KiB it touches again.
// Keep up to 8 MiB free per heap instead, and serve blocks up to 1 MiB from
// the heaps (setting these also stops glibc from moving the thresholds on its
// own); larger blocks, such as a big request body, still go straight back.
constexpr int kKeptFreeHeap = 8 << 20;
constexpr int kLargestHeapBlock = 1 << 20;

void KeepAnswerMemory() {
  mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
}

}  // namespace

int main(int argc, char** argv) {
  KeepAnswerMemory();
  zeb::TServerOptions options;
  if (auto code = zeb::ParseServerCommandLine(argc, argv, options)) return *code;
  const zeb::TZebSettings files = zeb::TZebSettings::Load(options.config);
  const zeb::TWebAppSettings settings = zeb::TWebAppSettings::From(files);
  // Installed once this process is the user's only instance.
  // pool: the process's one worker pool, sized by Threads= of zebsrv.ini.
  auto install = [&settings](zeb::TWebDispatcher& dispatcher, zeb::TSessionService& sessions,
                             const zeb::TFileStore& store, zeb::TZebIoPool& pool) {
    zeb::ApplyLogSettings(settings.engine);
    zeb::InstallWebApplication(dispatcher, sessions, store, settings, pool);
  };
  return zeb::ZebServerMain(options, files, zeb::EmbeddedWebData(), install,
                            [](zeb::TEwServer& server) { zeb::RegisterWidgetSocket(server); });
}
