// The ANSI code pages a host session's text is in, as the browser shows it:
// byte to UTF-8 (escaped for HTML where a page needs it), and characters
// typed or posted back to bytes. The HTML emulation and the emulator widget
// both convert through it.
//
// Each code page is a table of 256 entries built once, so a render costs a
// table lookup per byte. Bytes a code page leaves undefined show as a blank
// and no posted character becomes them.
//
// Every byte shows as exactly one glyph of one cell: characters a browser
// draws with no width (controls, the soft hyphen, combining marks, zero-width
// and format characters) show as a visible stand-in.
//
// Threads: the tables are built once and never change; any thread may read
// them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

class TSessionCharset {
 public:
  // The code page of a charset name as CodePageCharset gives it
  // ("windows-1250", "windows-1251", "windows-1252", "windows-1253",
  // "IBM850"); Windows-1252 for an empty or unknown name.
  static const TSessionCharset& Of(std::string_view name);

  std::string_view Name() const { return name_; }
  // The Unicode character of a byte; 0 for a byte the code page leaves
  // undefined.
  char32_t ToUnicode(uint8_t byte) const { return unicode_[byte]; }
  // ANSI bytes as UTF-8 text; an undefined byte becomes a blank.
  std::string Utf8(std::string_view ansi) const;
  // The byte of a character, or nothing when the code page lacks it.
  std::optional<uint8_t> FromUnicode(char32_t ch) const;
  // The page text of a byte: UTF-8 with & < > " ' escaped; a control
  // character or an undefined byte is a blank, a soft hyphen a hyphen, any
  // other character of no width a blank.
  std::string_view Html(uint8_t byte) const {
    return std::string_view(html_[byte].text, html_[byte].size);
  }
  // The byte of the character the page shows for a byte: the byte itself,
  // or the ASCII stand-in of a character shown as another.
  uint8_t Shown(uint8_t byte) const { return shown_[byte]; }
  // Whether the page draws the byte's character in a box one cell wide of
  // its own: a symbol (punctuation, currency, box drawing, blocks, shapes)
  // that a client's monospace font may lack, whose glyph from another font
  // must not move the cells after it. The letters of Latin, Greek and
  // Cyrillic, which every monospace font has, stand as they are.
  bool OwnCell(uint8_t byte) const { return ownCell_[byte]; }

  TSessionCharset(std::string_view name, const std::array<char16_t, 128>& upper);

 private:
  struct Piece {
    char text[7];
    uint8_t size;
  };
  std::string_view name_;
  std::array<char32_t, 256> unicode_{};
  std::array<Piece, 256> html_{};
  std::array<uint8_t, 256> shown_{};
  std::array<bool, 256> ownCell_{};
  std::vector<std::pair<char32_t, uint8_t>> upper_;  // sorted by character
};

}  // namespace zeb
