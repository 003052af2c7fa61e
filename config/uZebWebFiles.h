// The web files the configuration model reads by name: the built-in base
// documents, the default machine globals and the XSL sheets. Names may use
// "/" or "\" and may start with "{modulepath}"; letter case is ignored.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zeb {

class WebFileNotFound : public std::runtime_error {
 public:
  explicit WebFileNotFound(std::string name)
      : std::runtime_error("File not found: " + name), name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class IWebFiles {
 public:
  virtual ~IWebFiles() = default;
  // The content of a stored file, or null. The same buffer comes back for as
  // long as the file does not change, so its address tells versions apart.
  virtual std::shared_ptr<const std::string> Find(std::string_view name) const = 0;
  // The content as text, byte for byte. Throws WebFileNotFound.
  std::string Text(std::string_view name) const;
};

// The key of a stored name: "{modulepath}" and leading separators dropped,
// "\" made "/", ASCII letters in lower case.
std::string WebFileKey(std::string_view name);

// Web files read from a folder on disk (the source tree's web/ folder),
// confined beneath it, regular files of at most 16 MiB.
class TDiskWebFiles : public IWebFiles {
 public:
  explicit TDiskWebFiles(std::filesystem::path folder);
  std::shared_ptr<const std::string> Find(std::string_view name) const override;

 private:
  struct Cached {
    int64_t mtimeNs = 0;
    int64_t size = -1;
    std::shared_ptr<const std::string> bytes;
  };
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, Cached> cache_;
};

}  // namespace zeb
