// Keyboard (.kbd) files as the import reads them: a byte-order mark first
// (UTF-8, UTF-16 of either order) gives well-formed UTF-8 text without it;
// whatever the text, the reader either takes it or raises its one error and
// leaves the keyboard as it was; a keyboard it took has at most 512
// functions of at most 256 combinations each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/uZebText.h"
#include "platform/uZebTextBom.h"
#include "view/uZebKbdMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zeb::TBomText decoded =
      zeb::DecodeByteOrderMark(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view text = decoded.text;
  if (decoded.mark == zeb::TByteOrderMark::Utf16Le ||
      decoded.mark == zeb::TByteOrderMark::Utf16Be) {
    for (size_t i = 0; i < text.size();) {
      char32_t code = 0;
      const size_t n = zeb::DecodeUtf8(text, i, code);
      if (n == 0) std::abort();
      i += n;
    }
  }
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
