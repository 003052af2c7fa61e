#include "view/uZebAbout.h"

#include <algorithm>

namespace zeb {

std::string VersionText(int major, int minor, int release, int build) {
  major = std::max(major, 0);
  minor = std::max(minor, 0);
  release = std::max(release, 0);
  build = std::max(build, 0);
  std::string text = std::to_string(major) + "." + std::to_string(minor);
  if (release != 0) text += "." + std::to_string(release);
  if (build != 0) text += " Build " + std::to_string(build);
  return text;
}

std::string ProductVersionText() {
#if defined(ZEB_VERSION_MAJOR) && defined(ZEB_VERSION_MINOR)
#ifndef ZEB_VERSION_PATCH
#define ZEB_VERSION_PATCH 0
#endif
#ifndef ZEB_VERSION_TWEAK
#define ZEB_VERSION_TWEAK 0
#endif
  return VersionText(ZEB_VERSION_MAJOR, ZEB_VERSION_MINOR, ZEB_VERSION_PATCH, ZEB_VERSION_TWEAK);
#else
  return kUnknownVersion;
#endif
}

std::string AboutText(const std::string& version) {
  return "NimbEm V " + version +
         "\r\n3270 and 5250 terminal emulation in the browser"
         "\r\nServed by zebsrv";
}

}  // namespace zeb
