#include "uZebUserIdentity.h"
#include "platform/uZebText.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace zeb {

std::string TUserIdentity::FolderKeyOf(std::string_view name) {
  std::string key;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || (c == '.' && i > 0);
    if (keep) {
      key += static_cast<char>(c);
    } else {
      AppendPercent(key, c);
    }
  }
  return key;
}

bool TUserIdentity::IsReservedKey(std::string_view key) {
  return key.empty() || key == "All Users" || key == "." || key == ".." || key == "globals.xml";
}

TUserIdentity TUserIdentity::ForName(std::string_view name, bool isAdmin) {
  if (name.empty()) throw std::invalid_argument("The user name is empty");
  TUserIdentity id;
  id.name = std::string(name);
  id.folderKey = FolderKeyOf(name);
  id.isAdmin = isAdmin;
  if (IsReservedKey(id.folderKey))
    throw std::invalid_argument("The user name \"" + id.name + "\" cannot have a folder");
  return id;
}

TUserIdentity TUserIdentity::FromProcess(bool isAdmin) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  int rc;
  while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result)) == ERANGE)
    buf.resize(buf.size() * 2);
  if (rc != 0 || !result || !pw.pw_name || !*pw.pw_name)
    throw std::runtime_error("The user of this process has no entry in the password database");
  try {
    return ForName(pw.pw_name, isAdmin);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(e.what());
  }
}

}  // namespace zeb
