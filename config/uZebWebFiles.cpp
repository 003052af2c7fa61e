#include "uZebWebFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "uZebConfigFiles.h"

namespace zeb {

std::string IWebFiles::Text(std::string_view name) const {
  auto bytes = Find(name);
  if (!bytes) throw WebFileNotFound(std::string(name));
  return *bytes;
}

std::string WebFileKey(std::string_view name) {
  constexpr std::string_view kModulePath = "{modulepath}";
  if (name.size() >= kModulePath.size()) {
    std::string_view head = name.substr(0, kModulePath.size());
    bool same = true;
    for (size_t i = 0; i < head.size(); ++i) {
      char c = head[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != kModulePath[i]) same = false;
    }
    if (same) name.remove_prefix(kModulePath.size());
  }
  std::string key;
  for (char c : name) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    key += c;
  }
  size_t start = key.find_first_not_of('/');
  return start == std::string::npos ? std::string() : key.substr(start);
}

TDiskWebFiles::TDiskWebFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

namespace {

// The on-disk name of key (whose letters are lower case): each segment is
// matched against the folder's entries without regard to ASCII case.
std::string ResolveCase(const std::filesystem::path& folder, const std::string& key) {
  std::string result;
  std::filesystem::path dir = folder;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('/', start);
    if (end == std::string::npos) end = key.size();
    std::string segment = key.substr(start, end - start);
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (WebFileKey(e->d_name) == segment) {
          found = e->d_name;
          break;
        }
      }
      closedir(d);
    }
    if (found.empty()) return {};
    result += (result.empty() ? "" : "/") + found;
    dir /= found;
    start = end + 1;
  }
  return result;
}

}  // namespace

std::shared_ptr<const std::string> TDiskWebFiles::Find(std::string_view name) const {
  std::string key = WebFileKey(name);
  if (key.empty()) return nullptr;
  std::lock_guard lock(mutex_);
  std::string relative = ResolveCase(folder_, key);
  if (relative.empty()) return nullptr;
  int fd = OpenConfigBeneath(folder_, relative, O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (16 << 20)) {
    close(fd);
    return nullptr;
  }
  int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  Cached& c = cache_[key];
  if (c.bytes && c.mtimeNs == mtime && c.size == st.st_size) {
    close(fd);
    return c.bytes;
  }
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  data.resize(done);
  c.mtimeNs = mtime;
  c.size = st.st_size;
  c.bytes = std::make_shared<const std::string>(std::move(data));
  return c.bytes;
}

}  // namespace zeb
