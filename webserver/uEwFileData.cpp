#include "uEwFileData.h"

#include <ctime>

#include "engine/uZebValueStream.h"

namespace zeb {
namespace {

std::string NormaliseStoredName(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    out += name[i];
    if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '\\') ++i;
  }
  return out;
}

}  // namespace

EBadFileData::EBadFileData(size_t offset, const std::string& what)
    : std::runtime_error("web file data, offset " + std::to_string(offset) + ": " + what),
      offset_(offset) {}

namespace {

// Runs one read, turning the value reader's failure into EBadFileData at the
// offset where the read started.
template <class Read>
auto At(TValueReader& in, const char* what, Read&& read) {
  size_t at = in.Position();
  try {
    return read();
  } catch (const EReadError& e) {
    throw EBadFileData(at, std::string(what) + ": " + e.what());
  }
}

}  // namespace

std::vector<TFileRecord> ReadFileData(std::string_view blob) {
  TValueReader in(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
  At(in, "version", [&] { return in.ReadInteger(); });  // any value is accepted
  size_t countAt = in.Position();
  int32_t count = At(in, "file count", [&] { return in.ReadInteger(); });
  if (count < 0 || static_cast<size_t>(count) > kMaxFileDataCount)
    throw EBadFileData(countAt, "file count out of range");
  std::vector<TFileRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    At(in, "flag", [&] { return in.ReadChar(); });
    TFileRecord record;
    record.dosTime = At(in, "file age", [&] { return in.ReadInteger(); });
    size_t nameAt = in.Position();
    std::string name = At(in, "name", [&] { return in.ReadString(); });
    if (name.empty() || name.size() > kMaxStoredNameLength)
      throw EBadFileData(nameAt, "stored name empty or longer than 255 bytes");
    record.name = NormaliseStoredName(std::move(name));
    size_t sizeAt = in.Position();
    int32_t size = At(in, "size", [&] { return in.ReadInteger(); });
    if (size < 0) throw EBadFileData(sizeAt, "negative size");
    if (static_cast<size_t>(size) > in.Remaining())
      throw EBadFileData(sizeAt, "size larger than the bytes left");
    auto raw = in.ReadRaw(static_cast<size_t>(size));
    record.bytes =
        std::make_shared<const std::string>(reinterpret_cast<const char*>(raw.data()), raw.size());
    records.push_back(std::move(record));
  }
  if (!in.AtEnd()) throw EBadFileData(in.Position(), "bytes after the last file");
  return records;
}

std::string WriteFileData(const std::vector<TFileRecord>& records) {
  std::vector<uint8_t> out;
  TValueWriter writer(out);
  writer.WriteInteger(1);
  writer.WriteInteger(static_cast<int32_t>(records.size()));
  for (const TFileRecord& record : records) {
    writer.WriteChar(1);
    writer.WriteInteger(record.dosTime);
    writer.WriteString(record.name);
    size_t size = record.bytes ? record.bytes->size() : 0;
    writer.WriteInteger(static_cast<int32_t>(size));
    if (size)
      writer.WriteRaw(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(record.bytes->data()), size));
  }
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

int64_t DosTimeToUnix(int32_t dos) {
  auto u = static_cast<uint32_t>(dos);
  struct tm tm {};
  tm.tm_year = static_cast<int>((u >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((u >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((u >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((u >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((u >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(u & 0x1F) * 2;
  return static_cast<int64_t>(timegm(&tm));
}

int32_t UnixToDosTime(int64_t unixSeconds) {
  if (unixSeconds < 315532800) unixSeconds = 315532800;  // 1980-01-01
  time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  uint32_t year = static_cast<uint32_t>(tm.tm_year - 80);
  if (year > 127) year = 127;
  uint32_t v = (year << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
               (static_cast<uint32_t>(tm.tm_mday) << 16) |
               (static_cast<uint32_t>(tm.tm_hour) << 11) | (static_cast<uint32_t>(tm.tm_min) << 5) |
               static_cast<uint32_t>(tm.tm_sec / 2);
  return static_cast<int32_t>(v);
}

}  // namespace zeb
