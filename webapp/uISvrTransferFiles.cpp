// The file-transfer upload and download actions (not built yet).
#include "webapp/uISvrWebApp.h"

namespace zeb {

void InstallTransferFiles(TWebDispatcher&, std::shared_ptr<TWebAppModule>) {}

}  // namespace zeb
