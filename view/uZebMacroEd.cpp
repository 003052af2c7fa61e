#include "view/uZebMacroEd.h"

#include <exception>

#include "engine/uZebProfiles.h"
#include "platform/uZebAscii.h"
#include "view/uZebMacro.h"

namespace zeb {

std::vector<std::string> TZebMacroEditor::List() const {
  return macro_.ListMacros();
}

bool TZebMacroEditor::Exists(const std::vector<std::string>& names, const std::string& name,
                             bool anyCase) const {
  for (const std::string& n : names)
    if (anyCase ? EqualsNoCase(n, name) : n == name) return true;
  return false;
}

bool TZebMacroEditor::Rename(const std::string& from, const std::string& to) {
  if (to.empty()) return false;
  const EMacroError refused{std::string(kRenameError)};
  if (!MacroNameError(to).empty() || !MacroNameError(from).empty()) throw refused;
  std::vector<std::string> names;
  try {
    names = List();
  } catch (const std::exception&) {
    throw refused;
  }
  if (!Exists(names, from, false)) throw refused;
  // The store compares names without regard to case; only a change of case
  // of the macro's own name may meet itself.
  if (from == to) return true;
  if (!EqualsNoCase(from, to) && Exists(names, to, true)) throw refused;
  try {
    macro_.ZebProfiles()->RenameProfile(macro_.SubKey(), from, to);
  } catch (const std::exception&) {
    throw refused;
  }
  if (macro_.MacroName() == from && macro_.State() == msIdle) {
    try {
      macro_.SetMacroName(to);
    } catch (const std::exception&) {
    }
  }
  return true;
}

bool TZebMacroEditor::Delete(const std::string& name) {
  if (!MacroNameError(name).empty()) return false;
  try {
    if (!Exists(List(), name, false)) return false;
    macro_.ZebProfiles()->DeleteProfile(macro_.SubKey(), name);
    return !Exists(List(), name, false);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> TZebMacroEditor::Export(const std::string& name) const {
  std::vector<uint8_t> bytes = macro_.StoredBytes(name);
  TTMMacro check;
  try {
    check.LoadFromStream(bytes);
  } catch (const std::exception& e) {
    throw EMacroError("The macro \"" + name + "\" is damaged: " + e.what());
  }
  return bytes;
}

void TZebMacroEditor::Import(const std::string& name, std::span<const uint8_t> bytes) {
  const EMacroError refused{std::string(kImportError)};
  if (bytes.size() > kMaxImportBytes || !MacroNameError(name).empty()) throw refused;
  TTMMacro read;
  try {
    read.LoadFromStream(bytes);
    macro_.StoreMacro(name, read);
  } catch (const std::exception&) {
    throw refused;
  }
}

}  // namespace zeb
