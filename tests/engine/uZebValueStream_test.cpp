#include "engine/uZebValueStream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ByteHelpers.h"

namespace {

using zeb::EReadError;
using zeb::TValueReader;
using zeb::TValueType;
using zeb::TValueWriter;
using zeb::test::Concat;
using zeb::test::Hex;
using zeb::test::ToHex;
using Kind = EReadError::TKind;

std::vector<uint8_t> Written(const std::function<void(TValueWriter&)>& write) {
  std::vector<uint8_t> out;
  TValueWriter w(out);
  write(w);
  return out;
}

// Runs read on data and returns the error kind it raised, or nothing.
std::optional<Kind> ErrorOf(const std::vector<uint8_t>& data,
                            const std::function<void(TValueReader&)>& read) {
  TValueReader r(data);
  try {
    read(r);
  } catch (const EReadError& e) {
    return e.Kind();
  }
  return std::nullopt;
}

const std::string k256(256, 'a');
const std::string k255(255, 'b');

TEST(ValueStream, WritesTheGoldenBytes) {
  struct Case {
    const char* what;
    std::function<void(TValueWriter&)> write;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"127", [](auto& w) { w.WriteInteger(127); }, Hex("02 7F")},
      {"128", [](auto& w) { w.WriteInteger(128); }, Hex("03 80 00")},
      {"-128", [](auto& w) { w.WriteInteger(-128); }, Hex("02 80")},
      {"-129", [](auto& w) { w.WriteInteger(-129); }, Hex("03 7F FF")},
      {"32767", [](auto& w) { w.WriteInteger(32767); }, Hex("03 FF 7F")},
      {"-32769", [](auto& w) { w.WriteInteger(-32769); }, Hex("04 FF 7F FF FF")},
      {"40000", [](auto& w) { w.WriteInteger(40000); }, Hex("04 40 9C 00 00")},
      {"int64 fits", [](auto& w) { w.WriteInt64(-5); }, Hex("02 FB")},
      {"int64 2^31", [](auto& w) { w.WriteInt64(int64_t{1} << 31); },
       Hex("13 00 00 00 80 00 00 00 00")},
      {"abc", [](auto& w) { w.WriteString("abc"); }, Hex("06 03 61 62 63")},
      {"empty", [](auto& w) { w.WriteString(""); }, Hex("06 00")},
      {"255 ASCII", [](auto& w) { w.WriteString(k255); },
       Concat(Hex("06 FF"), std::vector<uint8_t>(255, 'b'))},
      {"256 ASCII", [](auto& w) { w.WriteString(k256); },
       Concat(Hex("0C 00 01 00 00"), std::vector<uint8_t>(256, 'a'))},
      {"accented char", [](auto& w) { w.WriteChar(0xE9); }, Hex("14 02 00 00 00 C3 A9")},
      {"euro char", [](auto& w) { w.WriteChar(0x80); }, Hex("14 03 00 00 00 E2 82 AC")},
      {"NUL char", [](auto& w) { w.WriteChar(0); }, Hex("06 01 00")},
      {"mixed", [](auto& w) { w.WriteString("a\xFC"); }, Hex("14 03 00 00 00 61 C3 BC")},
      {"booleans", [](auto& w) { w.WriteBoolean(false), w.WriteBoolean(true); }, Hex("08 09")},
      {"empty list", [](auto& w) { w.WriteListBegin(), w.WriteListEnd(); }, Hex("01 00")},
      {"float 1", [](auto& w) { w.WriteFloat(1.0); }, Hex("05 00 00 00 00 00 00 00 80 FF 3F")},
      {"float -2.5", [](auto& w) { w.WriteFloat(-2.5); }, Hex("05 00 00 00 00 00 00 00 A0 00 C0")},
      {"binary", [](auto& w) { w.WriteBinary(Hex("DE AD")); }, Hex("0A 02 00 00 00 DE AD")},
      {"raw", [](auto& w) { w.WriteRaw(Hex("DE AD")); }, Hex("DE AD")},
      {"prop name", [](auto& w) { w.WritePropName("Ab"); }, Hex("02 41 62")},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHex(Written(c.write)), ToHex(c.bytes)) << c.what;
}

TEST(ValueStream, ReadsEveryIntegerWidthSignExtended) {
  struct Case {
    const char* bytes;
    int64_t value;
    bool fitsInt32;
  } cases[] = {
      {"02 7F", 127, true},
      {"02 FF", -1, true},
      {"03 7F FF", -129, true},
      {"03 00 80", -32768, true},
      {"04 40 9C 00 00", 40000, true},
      {"04 00 00 00 80", std::numeric_limits<int32_t>::min(), true},
      {"13 00 00 00 80 00 00 00 00", int64_t{1} << 31, false},
      {"13 FF FF FF FF FF FF FF FF", -1, false},
  };
  for (const Case& c : cases) {
    const auto data = Hex(c.bytes);
    TValueReader r64(data);
    EXPECT_EQ(r64.ReadInt64(), c.value) << c.bytes;
    EXPECT_TRUE(r64.AtEnd());
    TValueReader r32(data);
    if (c.fitsInt32) {
      EXPECT_EQ(r32.ReadInteger(), c.value) << c.bytes;
    } else {
      EXPECT_THROW(r32.ReadInteger(), EReadError) << c.bytes;  // 0x13 is no 32-bit integer
    }
  }
}

TEST(ValueStream, ReadsEveryStringForm) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {Hex("06 03 61 62 63"), "abc"},
      {Hex("06 00"), ""},
      {Concat(Hex("0C 00 01 00 00"), std::vector<uint8_t>(256, 'a')), k256},
      {Hex("0C 02 00 00 00 C3 A9"), "\xC3\xA9"},  // a long string is taken as bytes
      {Hex("14 02 00 00 00 C3 A9"), "\xE9"},
      {Hex("14 03 00 00 00 E2 82 AC"), "\x80"},
      {Hex("14 02 00 00 00 C2 81"), "\x81"},  // spare byte through its C1 control
      {Hex("14 02 00 00 00 C4 80"), "?"},     // U+0100 has no ANSI byte
      {Hex("12 02 00 00 00 41 00 AC 20"), "A\x80"},
      {Hex("12 02 00 00 00 3D D8 00 DE"), "?"},  // a surrogate pair
      {Hex("12 00 00 00 00"), ""},
  };
  for (const Case& c : cases) {
    TValueReader r(c.bytes);
    EXPECT_EQ(r.ReadString(), c.text) << ToHex(c.bytes);
    EXPECT_TRUE(r.AtEnd()) << ToHex(c.bytes);
  }
}

TEST(ValueStream, StringsAndCharactersRoundTripEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& text : {all, k255, k256, std::string("\x80\x81\x8D\x8F\x90\x9D")}) {
    std::vector<uint8_t> out;
    TValueWriter(out).WriteString(text);
    TValueReader r(out);
    EXPECT_EQ(r.ReadString(), text);
  }
  for (int b = 0; b < 256; ++b) {
    std::vector<uint8_t> out;
    TValueWriter(out).WriteChar(static_cast<uint8_t>(b));
    TValueReader r(out);
    EXPECT_EQ(r.ReadChar(), b);
  }
}

TEST(ValueStream, RejectsWhatAKindDoesNotTake) {
  using Read = std::function<void(TValueReader&)>;
  const Read integer = [](TValueReader& r) { r.ReadInteger(); };
  const Read string = [](TValueReader& r) { r.ReadString(); };
  const Read character = [](TValueReader& r) { r.ReadChar(); };
  struct Case {
    const char* what;
    const char* bytes;
    Read read;
    std::optional<Kind> error;
  } cases[] = {
      {"Boolean as integer", "09", integer, Kind::InvalidValue},
      {"string as integer", "06 01 31", integer, Kind::InvalidValue},
      {"integer as string", "02 01", string, Kind::InvalidValue},
      {"binary as string", "0A 00 00 00 00", string, Kind::InvalidValue},
      {"two characters", "06 02 61 62", character, Kind::InvalidValue},
      {"no character", "06 00", character, Kind::InvalidValue},
      {"one UTF-8 character", "14 03 00 00 00 E2 82 AC", character, std::nullopt},
      {"bad UTF-8", "14 01 00 00 00 80", string, Kind::InvalidValue},
      {"unpaired surrogate", "12 01 00 00 00 3D D8", string, Kind::InvalidValue},
      {"list end expected", "02 00", [](TValueReader& r) { r.ReadListEnd(); }, Kind::InvalidValue},
      {"list begin expected", "00", [](TValueReader& r) { r.ReadListBegin(); }, Kind::InvalidValue},
      {"float expected", "02 01", [](TValueReader& r) { r.ReadFloat(); }, Kind::InvalidValue},
      {"binary expected", "0C 00 00 00 00", [](TValueReader& r) { r.ReadBinary(); },
       Kind::InvalidValue},
      {"unknown tag skipped", "07", [](TValueReader& r) { r.SkipValue(); }, Kind::InvalidValue},
      {"empty data", "", integer, Kind::EndOfData},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(Hex(c.bytes), c.read), c.error) << c.what;
}

TEST(ValueStream, TruncatedValuesRaiseTheReadErrorAndKeepThePosition) {
  // Every proper prefix of each value ends inside it.
  const std::vector<std::vector<uint8_t>> values = {
      Hex("03 80 00"),
      Hex("04 40 9C 00 00"),
      Hex("13 00 00 00 80 00 00 00 00"),
      Hex("06 03 61 62 63"),
      Hex("0C 04 00 00 00 61 62 63 64"),
      Hex("14 02 00 00 00 C3 A9"),
      Hex("12 02 00 00 00 41 00 42 00"),
      Hex("0A 02 00 00 00 DE AD"),
      Hex("05 00 00 00 00 00 00 00 80 FF 3F"),
  };
  for (const auto& value : values) {
    for (size_t cut = 1; cut < value.size(); ++cut) {
      const std::vector<uint8_t> data(value.begin(), value.begin() + cut);
      TValueReader r(data);
      try {
        r.SkipValue();
        ADD_FAILURE() << "no error for " << ToHex(data);
      } catch (const EReadError& e) {
        EXPECT_EQ(e.Kind(), Kind::EndOfData) << ToHex(data);
        EXPECT_STREQ(e.what(), "Stream read error");
        EXPECT_EQ(r.Position(), 0u);
      }
    }
  }
}

long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ValueStream, HugeLengthsFailBeforeAllocating) {
  const long before = PeakRssKiB();
  const char* cases[] = {
      "0C FF FF FF FF",       "14 FF FF FF FF 41", "12 FF FF FF FF 41 00",
      "0A FF FF FF FF 00 00", "12 01 00 00 00 41",  // one code unit is two bytes
  };
  for (const char* bytes : cases) {
    const auto data = Hex(bytes);
    EXPECT_EQ(ErrorOf(data, [](TValueReader& r) { r.SkipValue(); }), Kind::EndOfData) << bytes;
    EXPECT_EQ(ErrorOf(data, [](TValueReader& r) { r.ReadBoolean(); }), Kind::EndOfData) << bytes;
  }
  EXPECT_EQ(ErrorOf(Hex("0C FF FF FF FF"), [](TValueReader& r) { r.ReadString(); }),
            Kind::EndOfData);
  EXPECT_LT(PeakRssKiB() - before, 1024);
}

TEST(ValueStream, BooleansSkipTheValueTheyMeet) {
  // Each value read as a Boolean, followed by the marker integer 0x55: a
  // Boolean read never fails on a tag, and the marker is read in step.
  struct Case {
    const char* value;
    bool result;
  } cases[] = {
      {"09", true},
      {"08", false},
      {"02 01", false},
      {"03 01 00", false},
      {"04 01 00 00 00", false},
      {"13 01 00 00 00 00 00 00 00", false},
      {"05 00 00 00 00 00 00 00 80 FF 3F", false},
      {"06 02 09 09", false},
      {"0C 01 00 00 00 09", false},
      {"14 01 00 00 00 41", false},
      {"12 01 00 00 00 41 00", false},
      {"0A 01 00 00 00 09", false},
      {"01 02 01 01 09 00 06 01 41 00", false},                 // nested lists
      {"0E 02 00 01 01 41 09 01 42 0E 01 00 00 00 00", false},  // collections
      {"00", false},
  };
  for (const Case& c : cases) {
    const auto data = Concat(Hex(c.value), Hex("02 55"));
    TValueReader r(data);
    EXPECT_EQ(r.ReadBoolean(), c.result) << c.value;
    EXPECT_EQ(r.ReadInteger(), 0x55) << c.value;
  }
  // A tag outside the encoding has no known payload: False, tag consumed.
  const auto unknown = Hex("07 02 55");
  TValueReader r(unknown);
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.Position(), 1u);
}

TEST(ValueStream, PeeksAndSkipsWholeValues) {
  const auto data = Hex("01 02 05 06 01 41 00 00 0E 01 01 58 02 07 00 00 09");
  TValueReader r(data);
  EXPECT_EQ(r.NextValue(), TValueType::List);
  EXPECT_EQ(r.Position(), 0u);
  r.SkipValue();
  EXPECT_TRUE(r.EndOfList());
  EXPECT_EQ(r.ReadValue(), TValueType::Null);
  r.SkipValue();
  EXPECT_EQ(r.NextValue(), TValueType::True);
  r.SkipValue();
  EXPECT_TRUE(r.AtEnd());
  EXPECT_THROW(r.NextValue(), EReadError);
}

std::vector<uint8_t> NestedLists(int depth) {
  std::vector<uint8_t> data(depth, 0x01);
  data.insert(data.end(), depth, 0x00);
  return data;
}

TEST(ValueStream, NestingIsCappedAt64) {
  for (int depth : {1, 64, 65, 10000}) {
    const auto data = NestedLists(depth);
    const std::optional<Kind> expected =
        depth <= zeb::kMaxValueNesting ? std::nullopt : std::optional(Kind::InvalidValue);
    EXPECT_EQ(ErrorOf(data, [](TValueReader& r) { r.SkipValue(); }), expected) << depth;
    EXPECT_EQ(ErrorOf(data, [](TValueReader& r) { r.ReadBoolean(); }), expected) << depth;
    EXPECT_EQ(ErrorOf(data,
                      [](TValueReader& r) {
                        while (r.NextValue() == TValueType::List) r.ReadListBegin();
                        while (!r.AtEnd()) r.ReadListEnd();
                      }),
              expected)
        << depth;
  }
  // Lists the caller holds open count as well.
  const auto data = NestedLists(65);
  TValueReader r(data);
  r.ReadListBegin();
  EXPECT_THROW(r.SkipValue(), EReadError);
  EXPECT_EQ(r.Position(), 1u);
}

TEST(ValueStream, FailedReadsKeepThePosition) {
  const auto data = Hex("02 05 06 03 61");
  TValueReader r(data);
  EXPECT_EQ(r.ReadInteger(), 5);
  EXPECT_THROW(r.ReadInteger(), EReadError);  // wrong tag
  EXPECT_EQ(r.Position(), 2u);
  EXPECT_THROW(r.ReadString(), EReadError);  // cut text
  EXPECT_EQ(r.Position(), 2u);
  EXPECT_THROW(r.ReadRaw(4), EReadError);
  const auto rest = r.ReadRaw(3);
  EXPECT_EQ(ToHex({rest.begin(), rest.end()}), "06 03 61");
}

TEST(ValueStream, ReadsBinaryBlocksAndRawBytes) {
  const auto data = Hex("0A 03 00 00 00 01 02 03 AA BB");
  TValueReader r(data);
  EXPECT_EQ(r.ReadBinary(), Hex("01 02 03"));
  const auto raw = r.ReadRaw(2);
  EXPECT_EQ(ToHex({raw.begin(), raw.end()}), "AA BB");
  EXPECT_TRUE(r.AtEnd());
}

// ---- 80-bit extended floats ----

double FromBits(uint64_t bits) {
  return std::bit_cast<double>(bits);
}

TEST(ExtendedFloat, DoublesRoundTripExactly) {
  const double denormalMin = std::numeric_limits<double>::denorm_min();
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           -2.5,
                           1e300,
                           -1e-300,
                           denormalMin,
                           -denormalMin * 12345,
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           0.1,
                           3.141592653589793};
  for (double v : values) {
    std::vector<uint8_t> out;
    TValueWriter(out).WriteFloat(v);
    ASSERT_EQ(out.size(), 11u);
    TValueReader r(out);
    const double back = r.ReadFloat();
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << v;
  }
  for (double nan :
       {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()}) {
    const auto bytes = zeb::EncodeExtended(nan);
    EXPECT_EQ(bytes[9] & 0x7F, 0x7F);
    EXPECT_EQ(bytes[7], 0xC0);  // integer bit and quiet bit
    const double back = zeb::DecodeExtended(bytes);
    EXPECT_TRUE(std::isnan(back));
    EXPECT_EQ(std::signbit(back), std::signbit(nan));
  }
}

TEST(ExtendedFloat, EncodesTheX87Layout) {
  struct Case {
    double value;
    const char* bytes;
  } cases[] = {
      {0.0, "00 00 00 00 00 00 00 00 00 00"},
      {-0.0, "00 00 00 00 00 00 00 00 00 80"},
      {1.0, "00 00 00 00 00 00 00 80 FF 3F"},
      {-2.5, "00 00 00 00 00 00 00 A0 00 C0"},
      {std::numeric_limits<double>::infinity(), "00 00 00 00 00 00 00 80 FF 7F"},
      {-std::numeric_limits<double>::infinity(), "00 00 00 00 00 00 00 80 FF FF"},
      // 2^-1074 is a normal extended number: exponent 16383 - 1074 = 0x3BCD.
      {std::numeric_limits<double>::denorm_min(), "00 00 00 00 00 00 00 80 CD 3B"},
  };
  for (const Case& c : cases) {
    const auto bytes = zeb::EncodeExtended(c.value);
    EXPECT_EQ(ToHex({bytes.begin(), bytes.end()}), c.bytes) << c.value;
  }
}

TEST(ExtendedFloat, DecodingRoundsToNearestEven) {
  struct Case {
    const char* what;
    const char* bytes;
    double value;
  } cases[] = {
      {"1 + 2^-53, a tie, goes to even", "00 04 00 00 00 00 00 80 FF 3F", 1.0},
      {"just above the tie", "01 04 00 00 00 00 00 80 FF 3F", 1.0 + 0x1p-52},
      {"1 + 3 x 2^-53, a tie, goes to even", "00 0C 00 00 00 00 00 80 FF 3F", 1.0 + 0x1p-51},
      {"mantissa all ones carries into the exponent", "FF FF FF FF FF FF FF FF FF 3F", 2.0},
      {"2^1024 overflows", "00 00 00 00 00 00 00 80 FF 43",
       std::numeric_limits<double>::infinity()},
      {"largest extended overflows", "FF FF FF FF FF FF FF FF FE FF",
       -std::numeric_limits<double>::infinity()},
      {"2^-1075, a tie, goes to zero", "00 00 00 00 00 00 00 80 CC 3B", 0.0},
      {"1.5 x 2^-1075 rounds up", "00 00 00 00 00 00 00 C0 CC 3B", 0x1p-1074},
      {"2^-1100 underflows", "00 00 00 00 00 00 00 80 B3 3B", 0.0},
      {"extended denormal", "01 00 00 00 00 00 00 00 00 00", 0.0},
      {"unnormal 1.0", "00 00 00 00 00 00 00 40 00 40", 1.0},
      {"largest double denormal", "00 F0 FF FF FF FF FF FF 00 3C", FromBits(0x000FFFFFFFFFFFFF)},
      {"a tie rounds up to the smallest normal", "00 F8 FF FF FF FF FF FF 00 3C",
       std::numeric_limits<double>::min()},
  };
  for (const Case& c : cases) {
    const auto bytes = Hex(c.bytes);
    const double got = zeb::DecodeExtended(std::span<const uint8_t, 10>(bytes.data(), 10));
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(c.value))
        << c.what << ": " << got << " != " << c.value;
  }
  // An extended NaN payload that lives only in the low bits stays a NaN.
  const auto nan = Hex("01 00 00 00 00 00 00 80 FF 7F");
  EXPECT_TRUE(std::isnan(zeb::DecodeExtended(std::span<const uint8_t, 10>(nan.data(), 10))));
}

}  // namespace
