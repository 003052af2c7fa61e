#include "uZebWebFiles.h"

namespace zeb {

std::shared_ptr<const std::string> FindWebFile(const TFileStore& store, std::string_view name) {
  TFileVersion version;
  if (store.Lookup(name, version) != TFileStore::Result::Found) return nullptr;
  return version.bytes;
}

std::string WebFileKey(std::string_view name) {
  std::string key = NormaliseStoreName(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return key;
}

}  // namespace zeb
