// Fuzz targets build their log lines and dumps but write them nowhere: the
// log folder they name does not exist.
#pragma once

#include "engine/uZebIntfLogg.h"

namespace zeb::fuzz {

inline void LogNowhere() {
  static const bool once = [] {
    LogSetDir("/nonexistent/zebsrv-fuzz");
    return true;
  }();
  (void)once;
}

}  // namespace zeb::fuzz
