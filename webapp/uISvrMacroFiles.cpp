// The macro export and import actions (not built yet).
#include "webapp/uISvrWebApp.h"

namespace zeb {

void InstallMacroFiles(TWebDispatcher&, std::shared_ptr<TWebAppModule>) {}

}  // namespace zeb
