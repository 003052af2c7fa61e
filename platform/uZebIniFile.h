// Ini files read and written the way Windows private profiles behave.
//
// Section and key names match without regard to ASCII case; names and values
// are trimmed of blanks and tabs, and a value enclosed in a matching pair of
// quotes loses them. Lines may end in CR LF or LF. A line whose first
// non-blank character is ';' is a comment. Within a section the first line
// that names a key wins, and of two sections with the same name the first
// one is used. Writing a value changes only the line of that key (or adds
// one), so comments, blank lines, unknown lines and line endings of the rest
// of the file stay byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

class TZebIniFile {
 public:
  TZebIniFile() = default;

  // Parses ini text. Never fails: lines that are neither a section, a
  // key=value pair nor a comment are kept and ignored.
  static TZebIniFile FromText(std::string_view text);
  // Reads the file at path; a file that is missing or cannot be read gives an
  // empty ini, as the Windows profile functions treat it. One that exists but
  // cannot be read is marked LoadFailed, so it is never saved over.
  static TZebIniFile Load(const std::filesystem::path& path);
  bool LoadFailed() const { return loadFailed_; }

  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The keys of the first section of that name with their values (read as
  // ReadString reads them), in file order; a key named twice appears twice.
  std::vector<std::pair<std::string, std::string>> ReadSection(std::string_view section) const;
  // The value as a decimal number (optional sign) or as hexadecimal with a
  // "0x" or "$" prefix; a missing, empty or malformed value, or one out of
  // the int range, gives defaultValue.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

  // Sets key in section to value: the existing line of the key is replaced
  // (the key keeps its spelling), a new key goes after the last key of the
  // section, a new section goes at the end of the text. Names and values
  // that would break the line structure (CR, LF, NUL; '=' in a key; ']' in a
  // section name; names that are empty after trimming) raise
  // std::invalid_argument and change nothing.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  std::string Text() const;
  // Writes Text() to path atomically with mode 0600. Throws std::system_error
  // on failure, leaving the old file in place, and without writing when the
  // ini came from a file that failed to load.
  void Save(const std::filesystem::path& path) const;

 private:
  struct Line {
    std::string text;  // without its line ending
    std::string eol;   // "\r\n", "\n" or "" (last line without an ending)
  };

  // Index of the header line of the first section of that name, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the line of key within the section that starts at header, or npos.
  size_t FindKey(size_t header, std::string_view key) const;
  std::string DefaultEol() const;

  std::vector<Line> lines_;
  bool loadFailed_ = false;
};

}  // namespace zeb
