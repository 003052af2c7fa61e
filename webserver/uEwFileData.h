// The "Data" format of the embedded web files: a version, a count, then per
// file a flag, a DOS date-time, the stored name, the size and the raw bytes,
// each number and text as a tagged value.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

struct TFileRecord {
  std::string name;  // stored name, "{modulepath}" + relative path with '\'
  int32_t dosTime = 0;
  std::shared_ptr<const std::string> bytes;
};

class EBadFileData : public std::runtime_error {
 public:
  EBadFileData(size_t offset, const std::string& what);
  size_t Offset() const { return offset_; }

 private:
  size_t offset_;
};

inline constexpr size_t kMaxFileDataCount = 100000;
inline constexpr size_t kMaxStoredNameLength = 255;

// Reads a whole blob. Any version is accepted; the count, sizes and names
// are checked and the blob must be consumed exactly. Throws EBadFileData
// naming the offset of the fault. Names get '/' turned into '\' and each
// pair of '\' turned into one.
std::vector<TFileRecord> ReadFileData(std::string_view blob);

// Writes a blob of version 1.
std::string WriteFileData(const std::vector<TFileRecord>& records);

// DOS date-time (local fields read as UTC) to Unix seconds and back. A
// Unix time before 1980 gives 1980-01-01 00:00:00; odd seconds round down.
int64_t DosTimeToUnix(int32_t dos);
int32_t UnixToDosTime(int64_t unixSeconds);

}  // namespace zeb
