#include "uZebGlbl.h"

#include "platform/uZebPaths.h"
#include "uZebEngineSettings.h"
#include "uZebIntfLogg.h"
#include "uZebLogg.h"

namespace zeb {

TEngineGlobals::TEngineGlobals()
    : logDir(DefaultLogDir().string()), logPrefix(SectionName(kModuleFileName) + "_") {}

TEngineGlobals& EngineGlobals() noexcept {
  static TEngineGlobals* const globals = new TEngineGlobals();
  return *globals;
}

std::string SectionName(std::string_view moduleFileName) {
  std::string_view core = moduleFileName.substr(std::min<size_t>(2, moduleFileName.size()));
  core.remove_suffix(std::min<size_t>(4, core.size()));
  std::string section(core);
  for (char& c : section)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return section;
}

std::filesystem::path DefaultLogDir() {
  return StateHome() / "log";
}

void ApplyLogSettings(const TEngineSettings& settings) {
  LogSetDir(settings.logDir.empty() ? DefaultLogDir().string() : settings.logDir);
  LogSetLevel(settings.logLevel);
}

}  // namespace zeb
