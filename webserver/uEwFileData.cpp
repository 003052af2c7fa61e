#include "uEwFileData.h"

#include <ctime>

namespace zeb {
namespace {

enum : uint8_t {
  kTagInt8 = 0x02,
  kTagInt16 = 0x03,
  kTagInt32 = 0x04,
  kTagString = 0x06,
  kTagLongString = 0x0C,
  kTagWideString = 0x12,
  kTagUtf8String = 0x14,
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  size_t pos() const { return pos_; }
  size_t left() const { return data_.size() - pos_; }

  int32_t Integer() {
    size_t at = pos_;
    uint8_t tag = Byte();
    switch (tag) {
      case kTagInt8:
        return static_cast<int8_t>(Byte());
      case kTagInt16:
        return static_cast<int16_t>(Little(2));
      case kTagInt32:
        return static_cast<int32_t>(Little(4));
      default:
        throw EBadFileData(at, "integer expected");
    }
  }

  // A string value; wide strings are accepted and must be ASCII.
  std::string String() {
    size_t at = pos_;
    uint8_t tag = Byte();
    uint32_t length;
    switch (tag) {
      case kTagString:
        length = Byte();
        break;
      case kTagLongString:
      case kTagUtf8String:
        length = Little(4);
        break;
      case kTagWideString: {
        length = Little(4);
        if (length > left() / 2) throw EBadFileData(at, "string longer than the data");
        std::string out;
        for (uint32_t i = 0; i < length; ++i) {
          uint32_t unit = Little(2);
          if (unit > 0x7F) throw EBadFileData(at, "non-ASCII name");
          out += static_cast<char>(unit);
        }
        return out;
      }
      default:
        throw EBadFileData(at, "string expected");
    }
    return std::string(Raw(length, at));
  }

  std::string_view Raw(size_t length, size_t at) {
    if (length > left()) throw EBadFileData(at, "size larger than the bytes left");
    std::string_view out = data_.substr(pos_, length);
    pos_ += length;
    return out;
  }

 private:
  uint8_t Byte() {
    if (pos_ >= data_.size()) throw EBadFileData(pos_, "data ends early");
    return static_cast<uint8_t>(data_[pos_++]);
  }
  uint32_t Little(int n) {
    if (left() < static_cast<size_t>(n)) throw EBadFileData(pos_, "data ends early");
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_++])) << (8 * i);
    return v;
  }
  std::string_view data_;
  size_t pos_ = 0;
};

void PutInteger(std::string& out, int32_t v) {
  if (v >= -128 && v <= 127) {
    out += static_cast<char>(kTagInt8);
    out += static_cast<char>(static_cast<int8_t>(v));
  } else if (v >= -32768 && v <= 32767) {
    out += static_cast<char>(kTagInt16);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
  } else {
    out += static_cast<char>(kTagInt32);
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
  }
}

void PutString(std::string& out, std::string_view text) {
  if (text.size() <= 255) {
    out += static_cast<char>(kTagString);
    out += static_cast<char>(text.size());
  } else {
    out += static_cast<char>(kTagLongString);
    auto u = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
  }
  out.append(text);
}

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

std::vector<TFileRecord> ReadFileData(std::string_view blob) {
  Reader in(blob);
  in.Integer();  // version: any value is accepted
  size_t countAt = in.pos();
  int32_t count = in.Integer();
  if (count < 0 || static_cast<size_t>(count) > kMaxFileDataCount)
    throw EBadFileData(countAt, "file count out of range");
  std::vector<TFileRecord> records;
  records.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    size_t flagAt = in.pos();
    if (in.String().size() != 1) throw EBadFileData(flagAt, "flag is not one character");
    TFileRecord record;
    record.dosTime = in.Integer();
    size_t nameAt = in.pos();
    std::string name = in.String();
    if (name.empty() || name.size() > kMaxStoredNameLength)
      throw EBadFileData(nameAt, "stored name empty or longer than 255 bytes");
    record.name = NormaliseStoredName(std::move(name));
    size_t sizeAt = in.pos();
    int32_t size = in.Integer();
    if (size < 0) throw EBadFileData(sizeAt, "negative size");
    record.bytes = std::make_shared<const std::string>(in.Raw(static_cast<size_t>(size), sizeAt));
    records.push_back(std::move(record));
  }
  if (in.left() != 0) throw EBadFileData(in.pos(), "bytes after the last file");
  return records;
}

std::string WriteFileData(const std::vector<TFileRecord>& records) {
  std::string out;
  PutInteger(out, 1);
  PutInteger(out, static_cast<int32_t>(records.size()));
  for (const TFileRecord& record : records) {
    PutString(out, std::string_view("\x01", 1));
    PutInteger(out, record.dosTime);
    PutString(out, record.name);
    size_t size = record.bytes ? record.bytes->size() : 0;
    PutInteger(out, static_cast<int32_t>(size));
    if (size) out.append(*record.bytes);
  }
  return out;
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
