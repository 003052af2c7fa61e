// The keyboard map editor's posted state: whatever the text, reading it
// either refuses it with the map left exactly as it was, or takes it within
// the limits; a map that took it builds a KeyboardMap element that reads
// back, and shown again and posted again it builds the same element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/uZebConfig2.h"
#include "controls/uVxKeyboardMap.h"
#include "view/uZebKbdMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zeb::TKeyboardMap map;
  map.LoadEmpty("TN3270", "before");
  const std::string before = map.BuildMap();
  try {
    map.ReadState(text);
  } catch (const zeb::EKeyMapRefused&) {
    if (map.BuildMap() != before || !map.Is3270()) std::abort();
    return 0;
  }
  const zeb::TZebKeyboard& keyboard = map.Keyboard();
  if (keyboard.FunctionCount() > zeb::kMaxKeyMapFunctions) std::abort();
  for (const zeb::TZebKeybFunction& f : keyboard.Functions().Items()) {
    if (f.KeyMaps().Count() > zeb::kMaxKeyMapCombinations) std::abort();
    for (const zeb::TZebKeybMap& m : f.KeyMaps().Items())
      if (m.ScanCode < 0 || m.ScanCode > zeb::kMaxKeyMapScanCode) std::abort();
  }
  const std::string built = map.BuildMap();
  const zeb::TXMLKeyboardMap element = zeb::KeyboardMapFromXml(built);
  zeb::TKeyboardMap shown;
  shown.Load(element.Node());
  zeb::TKeyboardMap again;
  again.ReadState(shown.State());
  if (again.BuildMap() != built) std::abort();
  return 0;
}
