// Compound files come from users (profile files, fetched copies): reading one
// must never crash, whatever its bytes. The input is opened as a file image,
// walked the way the profile store walks it, and written back; what was
// written must read again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "platform/uZebCD.h"

namespace {

void ReadStream(zeb::TStorage& dir, const char* name) {
  try {
    zeb::TStorageStream s(name, &dir, zeb::TStgAccess::Read, false);
    int64_t size = s.Size();
    std::vector<uint8_t> buf(size > 0 ? static_cast<size_t>(size) : 0);
    s.Read(buf.data(), size);
    s.Seek(-1, zeb::TSeekOrigin::End);
    s.Read(buf.data(), 1);
  } catch (const zeb::ECompDocError&) {
  }
}

void Walk(zeb::TStorage& dir, int depth) {
  ReadStream(dir, "Current");
  ReadStream(dir, "Data");
  if (depth == 0) return;
  std::vector<std::string> names;
  try {
    dir.ListStorages(names);
  } catch (const zeb::ECompDocError&) {
    return;
  }
  if (names.size() > 64) names.resize(64);
  for (const std::string& name : names) {
    try {
      zeb::TStorage sub(name, &dir, zeb::TStgAccess::Read, false, false);
      Walk(sub, depth - 1);
    } catch (const zeb::ECompDocError&) {
    }
  }
}

}  // namespace

// libgsf leaks parts of a directory it rejects while parsing. That leak is
// its own: keep it out of the report, but find it by its real stack (glib and
// libgsf have no frame pointers, so the fast unwinder stops at g_malloc).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgsf-1.so\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<zeb::TRootStorage> root;
  try {
    root = std::make_unique<zeb::TRootStorage>(std::span<const uint8_t>(data, size));
  } catch (const zeb::ECompDocError&) {
    return 0;
  }
  Walk(*root, 4);
  std::vector<uint8_t> again;
  try {
    again = root->SaveToBytes();
  } catch (const zeb::ECompDocError&) {
    return 0;
  }
  try {
    zeb::TRootStorage copy(again);
    Walk(copy, 4);
  } catch (const zeb::ECompDocError&) {
    std::abort();  // a file this layer wrote must read back
  }
  return 0;
}
