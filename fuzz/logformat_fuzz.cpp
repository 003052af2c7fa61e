// Host bytes reach the logs as text lines and as dumps. Whatever they hold,
// a text line stays one line, and a dump frame keeps its shape: every line
// ends in CR LF, holds no other CR or LF, and the rows count the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/uZebLogg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string line;
  zeb::CLogg::AppendEscaped(line, text);
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) std::abort();

  // The input is both the dumped data and, rotated, the EBCDIC table.
  zeb::TEbcdicToAnsi table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = size ? data[(i * 7) % size] : 0;
  const zeb::TEbcdicToAnsi* tables[] = {nullptr, &table};
  for (const zeb::TEbcdicToAnsi* t : tables) {
    std::string frame;
    zeb::CLogg::AppendDumpFrame(frame, "T:00.00.00.000 I:00000 " + line, {data, size}, t);
    size_t lines = 0;
    for (size_t start = 0; start < frame.size(); ++lines) {
      size_t end = frame.find("\r\n", start);
      if (end == std::string::npos) std::abort();
      std::string_view body(frame.data() + start, end - start);
      if (body.find_first_of("\r\n") != std::string_view::npos) std::abort();
      if (lines >= 5 && !body.empty() && body[0] != '=' && body.size() != 77) std::abort();
      start = end + 2;
    }
    if (lines != 7 + (size + 15) / 16) std::abort();
  }
  return 0;
}
