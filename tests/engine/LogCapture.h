// Sends the engine's logs to a fresh folder for the life of the object, so
// a test can read back what was written.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/uZebIntfLogg.h"

namespace zebtest {

class LogCapture {
 public:
  explicit LogCapture(int level) {
    char tmpl[] = "/tmp/zeblog.XXXXXX";
    dir_ = mkdtemp(tmpl);
    zeb::LogSetDir(dir_.string());
    zeb::LogSetLevel(level);
  }
  ~LogCapture() {
    zeb::LogSetLevel(0);
    std::filesystem::remove_all(dir_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything in the log files of one extension (".SYS" or ".DMP").
  std::string Text(const std::string& extension) const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (entry.path().extension() != extension) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
  // The text log's lines, without their CR LF.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string text = Text(".SYS");
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace zebtest
