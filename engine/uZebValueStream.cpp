#include "engine/uZebValueStream.h"

#include <bit>
#include <cstring>
#include <limits>

#include "engine/uZebAnsiCharset.h"

namespace zeb {

namespace {

constexpr uint8_t Byte(TValueType type) {
  return static_cast<uint8_t>(type);
}

bool IsIntegerTag(uint8_t tag) {
  return tag == Byte(TValueType::Int8) || tag == Byte(TValueType::Int16) ||
         tag == Byte(TValueType::Int32);
}

bool NeedsUtf8(std::string_view ansi) {
  for (char c : ansi)
    if (static_cast<uint8_t>(c) >= 0x80) return true;
  return false;
}

// Sets text to source. Kept out of line: with the length unknown the copy is
// a plain memcpy call, much faster for the short texts of records than the
// inline block copy the compiler makes when it can bound the length.
[[gnu::noinline]] void CopyBytes(std::string& text, std::string_view source) {
  text.resize(source.size());
  if (!source.empty()) std::memcpy(text.data(), source.data(), source.size());
}

constexpr uint64_t kMantissaTop = uint64_t{1} << 63;
constexpr uint64_t kDoubleFraction = (uint64_t{1} << 52) - 1;
constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;

// Rounds q + rem / 2^shift to nearest, ties to even; shift is 1..64.
uint64_t RoundShifted(uint64_t m, int shift) {
  if (shift == 64) return m > kMantissaTop ? 1 : 0;
  const uint64_t q = m >> shift;
  const uint64_t rem = m & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  return (rem > half || (rem == half && (q & 1))) ? q + 1 : q;
}

}  // namespace

EReadError::EReadError(TKind kind)
    : std::runtime_error(kind == TKind::InvalidValue ? "Invalid property value"
                                                     : "Stream read error"),
      kind_(kind) {}

std::array<uint8_t, 10> EncodeExtended(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & kDoubleFraction;
  uint64_t mantissa = 0;
  int biased = 0;
  if (exponent == 0x7FF) {  // infinity or NaN (quiet bit lands on bit 62)
    biased = 0x7FFF;
    mantissa = kMantissaTop | (fraction << 11);
  } else if (exponent != 0) {
    biased = exponent - kDoubleBias + kExtendedBias;
    mantissa = kMantissaTop | (fraction << 11);
  } else if (fraction != 0) {  // a double denormal is a normal extended number
    const int shift = std::countl_zero(fraction);
    mantissa = fraction << shift;
    biased = (63 - 1074 - shift) + kExtendedBias;
  }
  std::array<uint8_t, 10> out{};
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  const uint16_t top = sign | static_cast<uint16_t>(biased);
  out[8] = static_cast<uint8_t>(top);
  out[9] = static_cast<uint8_t>(top >> 8);
  return out;
}

double DecodeExtended(std::span<const uint8_t, 10> bytes) {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t{bytes[i]} << (8 * i);
  const uint16_t top = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
  const uint64_t sign = static_cast<uint64_t>(top >> 15) << 63;
  const int biased = top & 0x7FFF;

  if (biased == 0x7FFF) {
    const uint64_t payload = mantissa & ~kMantissaTop;
    if (payload == 0) return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52));
    uint64_t fraction = (payload >> 11) & kDoubleFraction;
    if (fraction == 0) fraction = uint64_t{1} << 51;  // keep it a NaN
    return std::bit_cast<double>(sign | (uint64_t{0x7FF} << 52) | fraction);
  }
  if (mantissa == 0) return std::bit_cast<double>(sign);

  // Value = (mantissa / 2^63) * 2^exponent after normalising the mantissa;
  // extended denormals and unnormals take the same path.
  const int shift = std::countl_zero(mantissa);
  mantissa <<= shift;
  const int exponent = (biased == 0 ? 1 : biased) - kExtendedBias - shift;
  const uint64_t infinity = sign | (uint64_t{0x7FF} << 52);
  if (exponent > kDoubleBias) return std::bit_cast<double>(infinity);

  if (exponent >= 1 - kDoubleBias) {
    uint64_t significand = RoundShifted(mantissa, 11);  // 53 bits, maybe carried to 54
    int e = exponent;
    if (significand >> 53) {
      significand >>= 1;
      ++e;
    }
    if (e > kDoubleBias) return std::bit_cast<double>(infinity);
    return std::bit_cast<double>(sign | (uint64_t(e + kDoubleBias) << 52) |
                                 (significand & kDoubleFraction));
  }
  // Denormal result: the fraction counts units of 2^-1074. A carry into bit
  // 52 yields the smallest normal number, which the same bits encode.
  const int denormalShift = -1011 - exponent;  // at least 12
  if (denormalShift > 64) return std::bit_cast<double>(sign);
  return std::bit_cast<double>(sign | RoundShifted(mantissa, denormalShift));
}

// ---- writer -------------------------------------------------------------

void TValueWriter::Le(uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void TValueWriter::WriteInteger(int32_t value) {
  if (value >= -128 && value <= 127) {
    Tag(TValueType::Int8);
    Le(static_cast<uint8_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    Tag(TValueType::Int16);
    Le(static_cast<uint16_t>(value), 2);
  } else {
    Tag(TValueType::Int32);
    Le(static_cast<uint32_t>(value), 4);
  }
}

void TValueWriter::WriteInt64(int64_t value) {
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    WriteInteger(static_cast<int32_t>(value));
    return;
  }
  Tag(TValueType::Int64);
  Le(static_cast<uint64_t>(value), 8);
}

void TValueWriter::Counted32(TValueType type, std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<uint32_t>::max())
    throw std::length_error("value too long for the value stream");
  Tag(type);
  Le(bytes.size(), 4);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void TValueWriter::WriteString(std::string_view ansi) {
  if (NeedsUtf8(ansi)) {
    Counted32(TValueType::Utf8String, AnsiToUtf8(ansi));
  } else if (ansi.size() <= 255) {
    Tag(TValueType::String);
    out_.push_back(static_cast<uint8_t>(ansi.size()));
    out_.insert(out_.end(), ansi.begin(), ansi.end());
  } else {
    Counted32(TValueType::LString, ansi);
  }
}

void TValueWriter::WriteChar(uint8_t ansi) {
  const char c = static_cast<char>(ansi);
  WriteString(std::string_view(&c, 1));
}

void TValueWriter::WriteBoolean(bool value) {
  Tag(value ? TValueType::True : TValueType::False);
}

void TValueWriter::WriteListBegin() {
  Tag(TValueType::List);
}

void TValueWriter::WriteListEnd() {
  Tag(TValueType::Null);
}

void TValueWriter::WriteCollection(const IValueCollection& collection) {
  Tag(TValueType::Collection);
  for (size_t i = 0; i < collection.Count(); ++i) {
    WriteListBegin();
    collection.WriteItemProperties(*this, i);
    WriteListEnd();
  }
  WriteListEnd();
}

void TValueWriter::WriteFloat(double value) {
  Tag(TValueType::Extended);
  const auto bytes = EncodeExtended(value);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void TValueWriter::WriteBinary(std::span<const uint8_t> bytes) {
  Counted32(TValueType::Binary,
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TValueWriter::WriteRaw(std::span<const uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void TValueWriter::WritePropName(std::string_view name) {
  if (name.size() > 255) throw std::length_error("property name longer than 255 bytes");
  out_.push_back(static_cast<uint8_t>(name.size()));
  out_.insert(out_.end(), name.begin(), name.end());
}

// ---- reader -------------------------------------------------------------

TValueReader::TValueReader(std::span<const uint8_t> data, size_t position)
    : data_(data), pos_(position < data.size() ? position : data.size()) {}

void TValueReader::SetPosition(size_t position) {
  pos_ = position < data_.size() ? position : data_.size();
}

void TValueReader::Invalid() {
  throw EReadError(EReadError::TKind::InvalidValue);
}

void TValueReader::EndOfData() {
  throw EReadError(EReadError::TKind::EndOfData);
}

template <class Read>
auto TValueReader::Guarded(Read&& read) {
  const size_t pos = pos_;
  const int depth = depth_;
  try {
    return read();
  } catch (...) {
    pos_ = pos;
    depth_ = depth;
    throw;
  }
}

void TValueReader::Need(size_t count) const {
  if (count > Remaining()) EndOfData();
}

uint8_t TValueReader::PeekByte() const {
  Need(1);
  return data_[pos_];
}

uint8_t TValueReader::TakeByte() {
  const uint8_t b = PeekByte();
  ++pos_;
  return b;
}

uint64_t TValueReader::Le(int bytes) {
  Need(static_cast<size_t>(bytes));
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t{data_[pos_ + i]} << (8 * i);
  pos_ += static_cast<size_t>(bytes);
  return value;
}

void TValueReader::EnterNesting() {
  if (depth_ >= kMaxValueNesting) Invalid();
  ++depth_;
}

void TValueReader::LeaveNesting() {
  if (depth_ > 0) --depth_;
}

int64_t TValueReader::IntegerPayload(uint8_t tag, bool allow64) {
  switch (static_cast<TValueType>(tag)) {
    case TValueType::Int8:
      return static_cast<int8_t>(Le(1));
    case TValueType::Int16:
      return static_cast<int16_t>(Le(2));
    case TValueType::Int32:
      return static_cast<int32_t>(Le(4));
    case TValueType::Int64:
      if (allow64) return static_cast<int64_t>(Le(8));
      break;
    default:
      break;
  }
  Invalid();
}

int32_t TValueReader::ReadInteger() {
  return Guarded([&] { return static_cast<int32_t>(IntegerPayload(TakeByte(), false)); });
}

int64_t TValueReader::ReadInt64() {
  return Guarded([&] { return IntegerPayload(TakeByte(), true); });
}

std::string TValueReader::StringPayload(uint8_t tag) {
  // The payload bytes, checked against what remains before anything is
  // allocated for them.
  auto payload = [&](uint64_t count) {
    Need(count);
    const std::string_view bytes(reinterpret_cast<const char*>(data_.data() + pos_), count);
    pos_ += count;
    return bytes;
  };
  std::string text;  // the one return value, so it is built in place
  switch (static_cast<TValueType>(tag)) {
    case TValueType::String:
      CopyBytes(text, payload(TakeByte()));
      break;
    case TValueType::LString:
      CopyBytes(text, payload(Le(4)));
      break;
    case TValueType::Utf8String: {
      auto ansi = Utf8ToAnsi(payload(Le(4)));
      if (!ansi) Invalid();
      text.swap(*ansi);
      break;
    }
    case TValueType::WString: {
      auto ansi = Utf16LeToAnsi(payload(Le(4) * 2));
      if (!ansi) Invalid();
      text.swap(*ansi);
      break;
    }
    default:
      Invalid();
  }
  return text;
}

std::string TValueReader::ReadString() {
  return Guarded([&] { return StringPayload(TakeByte()); });
}

uint8_t TValueReader::ReadChar() {
  return Guarded([&] {
    const std::string text = StringPayload(TakeByte());
    if (text.size() != 1) Invalid();
    return static_cast<uint8_t>(text[0]);
  });
}

bool TValueReader::ReadBoolean() {
  return Guarded([&] {
    const uint8_t tag = TakeByte();
    if (tag == Byte(TValueType::True)) return true;
    SkipPayload(tag, 0);
    return false;
  });
}

double TValueReader::ReadFloat() {
  return Guarded([&] {
    if (TakeByte() != Byte(TValueType::Extended)) Invalid();
    Need(10);
    const double value = DecodeExtended(data_.subspan(pos_).first<10>());
    pos_ += 10;
    return value;
  });
}

std::vector<uint8_t> TValueReader::ReadBinary() {
  return Guarded([&] {
    if (TakeByte() != Byte(TValueType::Binary)) Invalid();
    const uint64_t count = Le(4);
    Need(count);
    std::vector<uint8_t> bytes(data_.begin() + pos_, data_.begin() + pos_ + count);
    pos_ += count;
    return bytes;
  });
}

std::span<const uint8_t> TValueReader::ReadRaw(size_t count) {
  Need(count);
  const auto bytes = data_.subspan(pos_, count);
  pos_ += count;
  return bytes;
}

void TValueReader::ReadListBegin() {
  Guarded([&] {
    if (TakeByte() != Byte(TValueType::List)) Invalid();
    EnterNesting();
  });
}

void TValueReader::ReadListEnd() {
  Guarded([&] {
    if (TakeByte() != Byte(TValueType::Null)) Invalid();
    LeaveNesting();
  });
}

bool TValueReader::EndOfList() const {
  return PeekByte() == Byte(TValueType::Null);
}

TValueType TValueReader::NextValue() const {
  return static_cast<TValueType>(PeekByte());
}

TValueType TValueReader::ReadValue() {
  return static_cast<TValueType>(TakeByte());
}

std::string TValueReader::ReadPropName() {
  return Guarded([&] {
    const size_t count = TakeByte();
    Need(count);
    std::string name;
    CopyBytes(name, std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), count));
    pos_ += count;
    return name;
  });
}

// Skips what follows tag. Tags outside the encoding have no known payload
// and are left as read; nested lists and collections count against the
// nesting limit together with the lists the caller has open.
void TValueReader::SkipPayload(uint8_t tag, int depth) {
  auto nest = [&] {
    if (depth_ + depth >= kMaxValueNesting) Invalid();
  };
  switch (static_cast<TValueType>(tag)) {
    case TValueType::Null:
    case TValueType::False:
    case TValueType::True:
      return;
    case TValueType::List:
      nest();
      while (true) {
        const uint8_t inner = TakeByte();
        if (inner == Byte(TValueType::Null)) return;
        SkipPayload(inner, depth + 1);
      }
    case TValueType::Int8:
    case TValueType::Int16:
    case TValueType::Int32:
    case TValueType::Int64:
      IntegerPayload(tag, true);
      return;
    case TValueType::Extended:
      Need(10);
      pos_ += 10;
      return;
    case TValueType::String:
    case TValueType::LString:
    case TValueType::Utf8String:
    case TValueType::WString:
      StringPayload(tag);
      return;
    case TValueType::Binary: {
      const uint64_t count = Le(4);
      Need(count);
      pos_ += count;
      return;
    }
    case TValueType::Collection:
      nest();
      while (!EndOfList()) {
        if (IsIntegerTag(PeekByte())) IntegerPayload(TakeByte(), false);
        if (TakeByte() != Byte(TValueType::List)) Invalid();
        if (depth_ + depth + 1 >= kMaxValueNesting) Invalid();
        while (!EndOfList()) {
          ReadPropName();
          SkipPayload(TakeByte(), depth + 2);
        }
        ++pos_;  // end of the item
      }
      ++pos_;  // end of the collection
      return;
    default:
      return;
  }
}

void TValueReader::SkipValue() {
  Guarded([&] {
    const uint8_t tag = TakeByte();
    switch (static_cast<TValueType>(tag)) {
      case TValueType::Null:
      case TValueType::List:
      case TValueType::Int8:
      case TValueType::Int16:
      case TValueType::Int32:
      case TValueType::Extended:
      case TValueType::String:
      case TValueType::False:
      case TValueType::True:
      case TValueType::Binary:
      case TValueType::LString:
      case TValueType::Collection:
      case TValueType::WString:
      case TValueType::Int64:
      case TValueType::Utf8String:
        SkipPayload(tag, 0);
        return;
    }
    Invalid();
  });
}

void TValueReader::ReadCollection(IValueCollection& collection) {
  Guarded([&] {
    if (TakeByte() != Byte(TValueType::Collection)) Invalid();
    EnterNesting();
    if (!EndOfList()) collection.Clear();
    while (!EndOfList()) {
      if (IsIntegerTag(PeekByte())) ReadInteger();  // the item's index, unused
      ReadListBegin();
      const size_t item = collection.AddItem();
      while (!EndOfList()) {
        const std::string name = ReadPropName();
        collection.ReadItemProperty(*this, item, name);
      }
      ReadListEnd();
    }
    ++pos_;  // end of the collection
    LeaveNesting();
  });
}

}  // namespace zeb
