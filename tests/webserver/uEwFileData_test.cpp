#include "webserver/uEwFileData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(FileData, GoldenStartOfABlob) {
  std::vector<TFileRecord> records;
  TFileRecord first;
  first.name = "{modulepath}baseconn.xml";
  first.dosTime = 0x2D86A528;
  first.bytes = std::make_shared<const std::string>(646, 'x');
  records.push_back(first);
  for (int i = 1; i < 246; ++i) {
    TFileRecord r;
    r.name = "{modulepath}f" + std::to_string(i) + ".htm";
    r.dosTime = 0x2D86A528;
    r.bytes = std::make_shared<const std::string>("<p>");
    records.push_back(r);
  }
  std::string blob = WriteFileData(records);
  std::string expected = Bytes({0x02, 0x01, 0x03, 0xF6, 0x00, 0x06, 0x01, 0x01, 0x04, 0x28, 0xA5,
                                0x86, 0x2D, 0x06, 0x18}) +
                         "{modulepath}baseconn.xml" + Bytes({0x03, 0x86, 0x02});
  ASSERT_EQ(expected.size(), 42u);
  EXPECT_EQ(blob.substr(0, 42), expected);

  auto back = ReadFileData(blob);
  ASSERT_EQ(back.size(), 246u);
  EXPECT_EQ(back[0].name, "{modulepath}baseconn.xml");
  EXPECT_EQ(back[0].dosTime, 0x2D86A528);
  EXPECT_EQ(*back[0].bytes, std::string(646, 'x'));
  EXPECT_EQ(DosTimeToUnix(0x2D86A528), 1039207276);  // 2002-12-06 20:41:16 UTC
  EXPECT_EQ(UnixToDosTime(1039207276), 0x2D86A528);
  EXPECT_EQ(UnixToDosTime(1039207277), 0x2D86A528);  // odd seconds round down
  EXPECT_EQ(DosTimeToUnix(UnixToDosTime(0)), 315532800);
}

TEST(FileData, AnyVersionLongNamesAndNormalisedSeparators) {
  std::string blob = Bytes({0x02, 0x07, 0x02, 0x02}) +                // version 7, two files
                     Bytes({0x06, 0x01, 0x01, 0x02, 0x00}) +          // flag, time 0
                     Bytes({0x06, 0x13}) + "{modulepath}a//b\\\\c" +  // 19 bytes
                     Bytes({0x02, 0x00}) +                            // empty file
                     Bytes({0x06, 0x01, 0x01, 0x02, 0x00}) + Bytes({0x0C, 0x0A, 0x00, 0x00, 0x00}) +
                     "{m}x\\y.js" + "!" + Bytes({0x02, 0x03}) + "abc";
  // The second name is ten bytes in the long form: "{m}x\y.js!".
  auto records = ReadFileData(blob);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "{modulepath}a\\b\\c");
  EXPECT_EQ(records[0].bytes->size(), 0u);
  EXPECT_EQ(records[1].name, "{m}x\\y.js!");
  EXPECT_EQ(*records[1].bytes, "abc");
}

TEST(FileData, DamagedBlobsNameTheOffset) {
  const std::string entry = Bytes({0x06, 0x01, 0x01, 0x02, 0x00, 0x06, 0x01}) + "a";
  struct Case {
    std::string blob;
    size_t offset;
  } cases[] = {
      {"", 0},
      {Bytes({0x02, 0x01}), 2},                                // no count
      {Bytes({0x02, 0x01, 0x06, 0x00}), 2},                    // count is a string
      {Bytes({0x02, 0x01, 0x04, 0xA1, 0x86, 0x01, 0x00}), 2},  // 100001 files
      {Bytes({0x02, 0x01, 0x02, 0xFF}), 2},                    // negative count
      {Bytes({0x02, 0x01, 0x02, 0x01}) + entry + Bytes({0x02, 0x05}) + "abc", 12},  // size > left
      {Bytes({0x02, 0x01, 0x02, 0x01}) + entry + Bytes({0x02, 0xFF}), 12},          // negative size
      {Bytes({0x02, 0x01, 0x02, 0x01}) + entry + Bytes({0x02, 0x00, 0x00}), 14},    // bytes after
      {Bytes({0x02, 0x01, 0x02, 0x02}) + entry + Bytes({0x02, 0x00}), 14},  // second file missing
      {Bytes({0x02, 0x01, 0x02, 0x01, 0x06, 0x02, 0x01, 0x01}), 4},         // flag of two chars
      {Bytes({0x02, 0x01, 0x02, 0x01, 0x06, 0x01, 0x01, 0x02, 0x00, 0x06, 0x00}), 9},  // empty name
      {Bytes({0x02, 0x01, 0x02, 0x01, 0x06, 0x01, 0x01, 0x02, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00}) +
           std::string(256, 'n') + Bytes({0x02, 0x00}),
       9},  // name over 255 bytes
      {Bytes({0x02, 0x01, 0x02, 0x01, 0x06, 0x01, 0x01, 0x02, 0x00, 0x0C, 0xFF, 0xFF, 0xFF, 0x7F}),
       9},
  };
  for (const Case& c : cases) {
    try {
      ReadFileData(c.blob);
      ADD_FAILURE() << "accepted case with offset " << c.offset;
    } catch (const EBadFileData& e) {
      EXPECT_EQ(e.Offset(), c.offset) << e.what();
    }
  }
}

}  // namespace
}  // namespace zeb
