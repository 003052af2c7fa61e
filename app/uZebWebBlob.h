// The packed web files linked into the program (see web_data.S.in).
#pragma once

#include <string_view>

extern "C" const char zeb_web_data[];
extern "C" const char zeb_web_data_end[];

namespace zeb {

inline std::string_view EmbeddedWebData() {
  return std::string_view(zeb_web_data, static_cast<size_t>(zeb_web_data_end - zeb_web_data));
}

}  // namespace zeb
