// Test helpers without GoogleTest: files, and a web file store made of the
// source tree's web/ folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "webserver/uEwCache.h"

namespace zeb::testing {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// A web file store holding the files of the folder web, and extra files
// (name, content) that take the place of files of the same name.
inline std::shared_ptr<const TFileStore> WebStoreFrom(
    const std::filesystem::path& web,
    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::vector<TFileRecord> records;
  for (auto& [name, text] : extra)
    records.push_back({"{modulepath}" + name, 0, std::make_shared<const std::string>(text)});
  for (auto& e : std::filesystem::recursive_directory_iterator(web)) {
    if (!e.is_regular_file()) continue;
    std::string name = std::filesystem::relative(e.path(), web).string();
    for (char& c : name)
      if (c == '/') c = '\\';
    records.push_back(
        {"{modulepath}" + name, 0, std::make_shared<const std::string>(ReadFile(e.path()))});
  }
  return std::make_shared<TFileStore>(std::make_shared<const TFileList>(std::move(records)));
}

#ifdef ZEB_SOURCE_DIR
// The same over the source tree's web/ folder.
inline std::shared_ptr<const TFileStore> WebStore(
    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  return WebStoreFrom(std::filesystem::path(ZEB_SOURCE_DIR) / "web", extra);
}
#endif

}  // namespace zeb::testing
