// The session-trace pages (not built yet).
#include "webapp/uISvrWebApp.h"

namespace zeb {

void InstallTraceActions(TWebDispatcher&, std::shared_ptr<TWebAppModule>) {}

}  // namespace zeb
