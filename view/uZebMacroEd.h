// The macro manager's operations on the stored macros of a macro component:
// list, rename, delete, export of a macro's bytes and import of a macro file.
// The dialog itself lives in the page; these run on the component's strand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

class TZebMacro;

class TZebMacroEditor {
 public:
  static constexpr std::string_view kRenameError = "Invalid macro name or the name already exist!";
  static constexpr std::string_view kImportError = "Error importing macro file.";
  static constexpr std::string_view kNoSelection = "One macro must be selected.";
  static constexpr std::string_view kConfirm = "Are you sure?";
  static constexpr std::string_view kCaption = "Macros";
  // The largest macro file taken by Import.
  static constexpr size_t kMaxImportBytes = 1024 * 1024;

  explicit TZebMacroEditor(TZebMacro& macro) : macro_(macro) {}

  // The stored macros' names; the store's errors reach the caller.
  std::vector<std::string> List() const;
  // Renames a stored macro. An empty new name does nothing (false); a name
  // the rules refuse, a macro that is not there or a name that is taken
  // raise EMacroError with kRenameError.
  bool Rename(const std::string& from, const std::string& to);
  // Deletes a stored macro; false when it could not be (no message).
  bool Delete(const std::string& name);
  // The stored stream of the macro, byte for byte, once it reads as a macro.
  // Raises EMacroError when there is none.
  std::vector<uint8_t> Export(const std::string& name) const;
  // Stores the macro stream bytes under name, re-written. Raises EMacroError
  // with kImportError for a refused name, a file over kMaxImportBytes or
  // bytes that are no macro stream.
  void Import(const std::string& name, std::span<const uint8_t> bytes);

 private:
  bool Exists(const std::vector<std::string>& names, const std::string& name, bool anyCase) const;
  TZebMacro& macro_;
};

}  // namespace zeb
