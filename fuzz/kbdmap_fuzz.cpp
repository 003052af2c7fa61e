// Keyboard map streams: whatever the bytes, reading one into a map either
// takes it whole or leaves the map exactly as it was; a map that took it
// writes a stream that reads back the same, and its key set and lookups
// hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "view/uZebKbdMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  zeb::TZeb5250KeyboardMap map;
  // Name clashes get a fresh name, so that streams naming "Default" are read.
  int asked = 0;
  map.SetNamePrompt([&asked](const std::string& p) -> std::optional<std::string> {
    return p + " " + std::to_string(++asked);
  });
  const std::vector<uint8_t> before = map.SaveToStream();
  if (!map.LoadFromStream(bytes)) {
    if (map.SaveToStream() != before) std::abort();
    return 0;
  }
  const std::vector<uint8_t> written = map.SaveToStream();
  zeb::TZeb5250KeyboardMap again;
  again.SetNamePrompt([](const std::string& p) -> std::optional<std::string> { return p + "+"; });
  if (!again.LoadFromStream(written) || again.SaveToStream() != written) std::abort();
  const zeb::TZebKeyboard* k = map.GetActiveKeyboard();
  if (k == nullptr) std::abort();
  for (const zeb::TKeySetEntry& e : map.KeySet())
    if (!k->FindKeyMap(e.Scan, zeb::KeyStateOf(e.Mods, e.NumLock == 1))) std::abort();
  return 0;
}
