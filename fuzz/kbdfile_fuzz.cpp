// Keyboard (.kbd) files: whatever the text, the reader either takes it or
// raises its one error and leaves the keyboard as it was; a keyboard it took
// has at most 512 functions of at most 256 combinations each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "view/uZebKbdMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zeb::TZeb3270KeyboardMap map;
  map.SetNamePrompt([](const std::string& p) -> std::optional<std::string> { return p + " (2)"; });
  zeb::TZebKeyboard* k = map.AddKeyboard("import");
  if (k == nullptr) std::abort();
  const std::vector<uint8_t> before = map.SaveToStream();
  try {
    if (!k->LoadFromKbdText(text, "file.kbd")) {
      if (map.SaveToStream() != before) std::abort();
      return 0;
    }
  } catch (const std::runtime_error& e) {
    if (std::string_view(e.what()) != "\"file.kbd\" is not a valid Halvern keyboard file")
      std::abort();
    if (map.SaveToStream() != before) std::abort();
    return 0;
  }
  if (k->FunctionCount() > static_cast<size_t>(zeb::TZebKeyboard::kMaxKbdFunctions)) std::abort();
  for (const zeb::TZebKeybFunction& f : k->Functions().Items())
    if (f.KeyMaps().Count() > static_cast<size_t>(zeb::TZebKeyboard::kMaxKbdCombinations))
      std::abort();
  (void)k->KeySet();
  (void)map.SaveToStream();
  return 0;
}
