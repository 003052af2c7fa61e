// The packed web files are read once at start; a damaged blob must be
// refused cleanly, and whatever loads must be searchable.
#include <cstdint>
#include <string_view>

#include "webserver/uEwCache.h"
#include "webserver/uEwFileData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view blob(reinterpret_cast<const char*>(data), size);
  try {
    auto list = zeb::TFileList::FromBlob(blob);
    zeb::TFileStore store(list);
    for (size_t i = 0; i < list->Count() && i < 16; ++i) {
      const zeb::TFileEntry& entry = list->At(i);
      store.Find(entry.Name());
      store.Find(entry.Key());
    }
    store.Find("{modulepath}index.htm");
  } catch (const zeb::EBadFileData&) {
  }
  return 0;
}
