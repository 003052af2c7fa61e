// Reading the configuration model's web files (the built-in base documents,
// the default machine settings and the XSL sheets) from the web file store.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "webserver/uEwCache.h"

namespace zeb {

// The content of a file of the store, or null. The same buffer comes back
// while the file is unchanged.
std::shared_ptr<const std::string> FindWebFile(const TFileStore& store, std::string_view name);
// The key under which a file's derived data is cached: its normalised name
// in lower case.
std::string WebFileKey(std::string_view name);

}  // namespace zeb
