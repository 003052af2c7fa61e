// A posted form value of the HTML emulation: the UTF-8 to host character
// conversion in the code page the last byte picks, and the form rendered back
// from fields holding the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/uZebSessionCharset.h"
#include "webapp/uISvrHtmlScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static constexpr const char* kCharsets[] = {
      "", "windows-1250", "windows-1251", "windows-1252", "windows-1253", "IBM850"};
  const char* charset = size ? kCharsets[data[size - 1] % 6] : "";
  std::string bad;
  auto ansi = zeb::HtmlPostedToAnsi(text, bad, charset);
  if (ansi) {
    // A converted text holds only bytes the code page defines.
    const auto& cs = zeb::TSessionCharset::Of(charset);
    for (char c : *ansi)
      if (static_cast<uint8_t>(c) >= 0x80 && cs.ToUnicode(static_cast<uint8_t>(c)) == 0)
        __builtin_trap();
  }
  zeb::THtmlSnapshot s;
  s.charset = charset;
  s.connected = true;
  s.state = 2;
  s.rows = 24;
  s.cols = 80;
  // Fields placed by the input's first bytes, with its text.
  for (size_t i = 0; i + 3 < size && s.fields.size() < 16; i += 4) {
    zeb::THtmlField f;
    f.row = data[i] % 30;
    f.col = data[i + 1] % 90;
    f.len = data[i + 2] % 100;
    f.pos = (f.row - 1) * 80 + f.col;
    f.editable = data[i + 3] & 1;
    f.visible = data[i + 3] & 2;
    f.name = std::string(text.substr(i, 4));
    f.data = ansi ? *ansi : std::string(text);
    s.fields.push_back(std::move(f));
  }
  std::string form = zeb::HtmlEmuRenderScreen(s, 1);
  // Nothing of the input may open a tag inside the screen.
  size_t pre = form.find("<pre>");
  if (pre != std::string::npos) {
    for (size_t at = form.find('<', pre + 5); at != std::string::npos;
         at = form.find('<', at + 1)) {
      std::string_view rest = std::string_view(form).substr(at);
      if (!(rest.starts_with("<a id=") || rest.starts_with("</a>") ||
            rest.starts_with("<INPUT TYPE=\"") || rest.starts_with("<i>") ||
            rest.starts_with("</i>") || rest.starts_with("</pre>") || rest.starts_with("</form>")))
        __builtin_trap();
    }
  }
  return 0;
}
