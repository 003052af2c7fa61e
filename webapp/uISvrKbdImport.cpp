// The keyboard-file import actions (not built yet).
#include "webapp/uISvrWebApp.h"

namespace zeb {

void InstallKbdImport(TWebDispatcher&, std::shared_ptr<TWebAppModule>) {}

}  // namespace zeb
