// zebpack: packs the web files into the "Data" blob that zebsrv carries.
//
//   zebpack --ext "xml xsl htm ..." SOURCE_DIR [SOURCE_DIR...] OUTPUT_FILE
//
// Files are taken recursively from every source folder (the web files and
// the pictures the build draws), sorted by relative path (byte order) and
// stored as "{modulepath}" + the path with '\' separators. A file's time is
// min(mtime, SOURCE_DATE_EPOCH) as a DOS date-time in UTC, so two builds of
// one commit give the same bytes. The build fails on an unreadable file, a
// non-ASCII name, a path found in two source folders, two paths equal but
// for letter case, a name over 255 bytes, or a text file that links to the
// old "zeb://" scheme.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/uZebPaths.h"
#include "webserver/uEwFileData.h"
#include "webserver/uEwMime.h"
#include "webserver/uEwText.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "zebpack: %s\n", message.c_str());
  return 1;
}

bool IsTextExtension(std::string_view ext) {
  static const std::set<std::string> kText = {".xml", ".xsl", ".htm",  ".html", ".js",
                                              ".css", ".txt", ".json", ".svg"};
  return kText.count(zeb::LowerAscii(ext)) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> extensions;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--ext" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      std::string ext;
      while (list >> ext) extensions.push_back("." + zeb::LowerAscii(ext));
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2 || extensions.empty())
    return Fail("usage: zebpack --ext \"xml htm ...\" SOURCE_DIR [SOURCE_DIR...] OUTPUT_FILE");
  fs::path output = positional.back();
  positional.pop_back();

  int64_t epoch = -1;
  if (const char* sde = std::getenv("SOURCE_DATE_EPOCH")) {
    auto value = zeb::ParseDecimal(sde);
    if (!value) return Fail("SOURCE_DATE_EPOCH is not a number");
    epoch = static_cast<int64_t>(*value);
  }

  std::vector<std::pair<std::string, fs::path>> files;  // relative path with '/', full path
  for (const fs::path source : positional) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      std::string ext = zeb::LowerAscii(it->path().extension().string());
      // A licence file goes with the files it covers (the fonts).
      bool licence = it->path().filename() == "LICENSE";
      if (!licence && std::find(extensions.begin(), extensions.end(), ext) == extensions.end())
        continue;
      files.emplace_back(fs::relative(it->path(), source).generic_string(), it->path());
    }
    if (ec) return Fail("cannot read " + source.string() + ": " + ec.message());
  }
  std::sort(files.begin(), files.end());

  std::map<std::string, std::string> seen;  // lower-cased name -> name
  std::vector<zeb::TFileRecord> records;
  for (const auto& [relative, full] : files) {
    for (unsigned char c : relative)
      if (c < 0x20 || c > 0x7E) return Fail("non-ASCII file name: " + relative);
    std::string name = "{modulepath}" + relative;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.size() > zeb::kMaxStoredNameLength)
      return Fail("name longer than 255 bytes: " + relative);
    auto [it, inserted] = seen.emplace(zeb::LowerAscii(name), relative);
    if (!inserted && it->second == relative) return Fail("in two source folders: " + relative);
    if (!inserted) return Fail("names differ only in letter case: " + it->second + ", " + relative);

    std::ifstream in(full, std::ios::binary);
    if (!in) return Fail("cannot read " + full.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + full.string());
    if (IsTextExtension(zeb::FileExtension(relative)) && bytes.find("zeb://") != std::string::npos)
      return Fail(relative + " still links to a zeb:// address");
    if (bytes.size() > 0x7FFFFFFF) return Fail("file too large: " + relative);

    struct stat st {};
    if (stat(full.c_str(), &st) != 0) return Fail("cannot stat " + full.string());
    int64_t mtime = st.st_mtim.tv_sec;
    if (epoch >= 0 && epoch < mtime) mtime = epoch;

    zeb::TFileRecord record;
    record.name = std::move(name);
    record.dosTime = zeb::UnixToDosTime(mtime);
    record.bytes = std::make_shared<const std::string>(std::move(bytes));
    records.push_back(std::move(record));
  }

  std::string blob = zeb::WriteFileData(records);
  try {
    zeb::AtomicWriteFile(
        output,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()), 0644);
  } catch (const std::exception& e) {
    return Fail(std::string("cannot write ") + output.string() + ": " + e.what());
  }
  return 0;
}
