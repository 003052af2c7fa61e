// The tagged value encoding of every binary record the system stores or hands
// between its parts: each value is one tag byte and its payload, multi-byte
// numbers little-endian.
//
// Text inside the engine is ANSI bytes (see uZebAnsiCharset.h). The writer
// stores ASCII text as a short (tag 0x06) or long (0x0C) string and any text
// with a byte at or above 0x80 as UTF-8 (0x14); the reader turns UTF-8 and
// wide strings (0x12) back into ANSI bytes, so byte strings round-trip exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

enum class TValueType : uint8_t {
  Null = 0x00,  // end of list
  List = 0x01,  // list begin
  Int8 = 0x02,
  Int16 = 0x03,
  Int32 = 0x04,
  Extended = 0x05,  // 80-bit extended float
  String = 0x06,    // 1-byte length
  False = 0x08,
  True = 0x09,
  Binary = 0x0A,   // 4-byte length
  LString = 0x0C,  // 4-byte length
  Collection = 0x0E,
  WString = 0x12,  // 4-byte count of UTF-16 code units
  Int64 = 0x13,
  Utf8String = 0x14,  // 4-byte length in bytes
};

// Raised by the reader. The two messages are those of the component
// streaming: a tag the expected kind does not take (or a malformed payload)
// is "Invalid property value", data that ends inside a value is
// "Stream read error".
class EReadError : public std::runtime_error {
 public:
  enum class TKind { InvalidValue, EndOfData };
  explicit EReadError(TKind kind);
  TKind Kind() const { return kind_; }

 private:
  TKind kind_;
};

// Lists and collections nest at most this deep in what a reader accepts.
inline constexpr int kMaxValueNesting = 64;

// 80-bit extended precision (x87 layout: 64-bit mantissa with explicit
// integer bit, 15-bit exponent biased by 16383, sign), converted to and from
// double without relying on long double. Encoding is exact; decoding rounds
// to nearest even, overflowing to infinity and underflowing through the
// denormals to zero. NaNs keep their sign and quiet bit.
std::array<uint8_t, 10> EncodeExtended(double value);
double DecodeExtended(std::span<const uint8_t, 10> bytes);

class TValueWriter;
class TValueReader;

// What the streams need of a collection. Items are written as list begin,
// (name, value) pairs of their stored properties, list end; see
// uZebValueCollection.h for the descriptor-driven implementation.
class IValueCollection {
 public:
  virtual ~IValueCollection() = default;
  virtual size_t Count() const = 0;
  virtual void Clear() = 0;
  // Writes the stored properties of item index as name/value pairs.
  virtual void WriteItemProperties(TValueWriter& writer, size_t index) const = 0;
  // Appends a new item and returns its index.
  virtual size_t AddItem() = 0;
  // Reads the value of the named property into item index; an unknown name
  // raises the reader's "Invalid property value".
  virtual void ReadItemProperty(TValueReader& reader, size_t index, std::string_view name) = 0;
};

// Appends values to a byte vector.
class TValueWriter {
 public:
  explicit TValueWriter(std::vector<uint8_t>& out) : out_(out) {}

  // Smallest of tags 0x02, 0x03, 0x04 that holds the value.
  void WriteInteger(int32_t value);
  // Tag 0x13 only when the value does not fit in 32 bits.
  void WriteInt64(int64_t value);
  void WriteString(std::string_view ansi);
  void WriteChar(uint8_t ansi);
  void WriteBoolean(bool value);
  void WriteListBegin();
  void WriteListEnd();
  // Tag 0x0E, each item as list begin, its properties, list end, then end.
  void WriteCollection(const IValueCollection& collection);
  void WriteFloat(double value);
  // Tag 0x0A, a 4-byte length and the bytes.
  void WriteBinary(std::span<const uint8_t> bytes);
  // Bytes without a tag; the record itself knows their length.
  void WriteRaw(std::span<const uint8_t> bytes);
  // A property name inside a collection item: one length byte and the
  // characters, no tag. Names longer than 255 bytes raise std::length_error.
  void WritePropName(std::string_view name);

 private:
  void Tag(TValueType type) { out_.push_back(static_cast<uint8_t>(type)); }
  void Le(uint64_t value, int bytes);
  void Counted32(TValueType type, std::string_view bytes);

  std::vector<uint8_t>& out_;
};

// Reads values from a byte span. Every read checks the bytes that remain
// before it takes or allocates anything; a failed read raises EReadError and
// leaves the position where that read started.
class TValueReader {
 public:
  explicit TValueReader(std::span<const uint8_t> data, size_t position = 0);

  size_t Position() const { return pos_; }
  // Positions beyond the end are clamped to it.
  void SetPosition(size_t position);
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

  // Tags 0x02, 0x03, 0x04, sign-extended.
  int32_t ReadInteger();
  // Tags 0x02, 0x03, 0x04 and 0x13.
  int64_t ReadInt64();
  // Tags 0x06, 0x0C, 0x12, 0x14, as ANSI bytes.
  std::string ReadString();
  // A string of exactly one character.
  uint8_t ReadChar();
  // Tag 0x09 is True; any other tag is False without error. The payload of
  // any other tag of the encoding is skipped, so the next read stays in step.
  bool ReadBoolean();
  double ReadFloat();
  std::vector<uint8_t> ReadBinary();
  std::span<const uint8_t> ReadRaw(size_t count);
  void ReadListBegin();
  void ReadListEnd();
  // True when the next tag is end of list; the tag stays unread. Like
  // NextValue, raises the read error when no byte is left.
  bool EndOfList() const;
  // The next tag, unread.
  TValueType NextValue() const;
  // Consumes one tag byte only.
  TValueType ReadValue();
  // Skips one whole value (lists and collections with their content).
  void SkipValue();
  // Tag 0x0E and its items: the collection is cleared unless the value is
  // empty, an integer before an item (its index) is skipped, and each item's
  // properties are read by name.
  void ReadCollection(IValueCollection& collection);
  // A property name inside a collection item (length byte and characters).
  std::string ReadPropName();

 private:
  uint8_t PeekByte() const;
  uint8_t TakeByte();
  void Need(size_t count) const;
  uint64_t Le(int bytes);
  int64_t IntegerPayload(uint8_t tag, bool allow64);
  std::string StringPayload(uint8_t tag);
  void SkipPayload(uint8_t tag, int depth);
  void EnterNesting();
  void LeaveNesting();
  // Runs read, restoring position and nesting when it throws.
  template <class Read>
  auto Guarded(Read&& read);
  [[noreturn]] static void Invalid();
  [[noreturn]] static void EndOfData();

  std::span<const uint8_t> data_;
  size_t pos_;
  int depth_ = 0;  // open lists and collections
};

}  // namespace zeb
