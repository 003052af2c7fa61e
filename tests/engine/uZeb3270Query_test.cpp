// The query reply and the reply modes, against what s3270 4.1 sends for
// the same host records (captured with the replay host of tests/hosts, s3270
// run as a 3279 of the same model).
#include "engine/uZeb3270Query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/TraceRecords.h"
#include "engine/uZeb3270stream.h"

namespace zeb {
namespace {

using test::Hex;
using test::HexLower;
using Bytes = std::vector<uint8_t>;

struct Fixture {
  Fixture(int rows, int cols, bool tn3270e = false) : s(rows, 0, cols) {
    s.TN3270EMode = tn3270e;
    // The record as sent, 0xFF undoubled.
    s.SendProc = [this](const uint8_t* d, size_t n) {
      Bytes r;
      for (size_t k = 0; k < n; ++k) {
        r.push_back(d[k]);
        if (d[k] == 0xFF && k + 1 < n && d[k + 1] == 0xFF) ++k;
      }
      sent.push_back(r);
    };
  }
  void Feed(const Bytes& record) {
    s.AddData(record.data(), record.size());
    s.ProcessData();
  }
  void Feed(const std::string& hex) { Feed(Hex(hex)); }
  TZeb3270stream s;
  std::vector<Bytes> sent;
};

// The query replies of an inbound record (after the AID 0x88), by type.
std::map<uint8_t, std::string> Replies(const Bytes& record, std::string* order = nullptr) {
  std::map<uint8_t, std::string> out;
  EXPECT_EQ(record.at(0), 0x88);
  size_t i = 1;
  while (i + 4 <= record.size()) {
    const size_t len = size_t{record[i]} << 8 | record[i + 1];
    EXPECT_GE(len, 4u);
    EXPECT_LE(i + len, record.size());
    if (len < 4 || i + len > record.size()) break;
    EXPECT_EQ(record[i + 2], 0x81);
    out[record[i + 3]] = HexLower(Bytes(record.begin() + i, record.begin() + i + len));
    if (order) *order += HexLower(Bytes{record[i + 3]});
    i += len;
  }
  EXPECT_EQ(i, record.size());
  return out;
}

// s3270 -model 3279-N-E answering a Read Partition Query.
struct ModelCase {
  int rows, cols;
  const char* s3270;
};
const ModelCase kModels[] = {
    {24, 80,
     "88000e81808081848586878895a1a60017818101000050001801000a02e50002006f090c07800008818400078000"
     "001b81858200090c000000000700100002b900250100f103c3013600268186001000f4f1f1f2f2f3f3f4f4f5f5f6"
     "f6f7f7f8f8f9f9fafafbfbfcfcfdfdfefeffff000f81870500f0f1f1f2f2f4f4f8f800078188000102000c819500"
     "00400040000101001281a1000000000000000006a7f3f2f7f0001181a600000b01000050001800500018"},
    {32, 80,
     "88000e81808081848586878895a1a60017818101000050002001000a02e50002006f090c0a0000088184000a0000"
     "001b81858200090c000000000700100002b900250100f103c3013600268186001000f4f1f1f2f2f3f3f4f4f5f5f6"
     "f6f7f7f8f8f9f9fafafbfbfcfcfdfdfefeffff000f81870500f0f1f1f2f2f4f4f8f800078188000102000c819500"
     "00400040000101001281a1000000000000000006a7f3f2f7f0001181a600000b01000050001800500020"},
    {43, 80,
     "88000e81808081848586878895a1a60017818101000050002b01000a02e50002006f090c0d7000088184000d7000"
     "001b81858200090c000000000700100002b900250100f103c3013600268186001000f4f1f1f2f2f3f3f4f4f5f5f6"
     "f6f7f7f8f8f9f9fafafbfbfcfcfdfdfefeffff000f81870500f0f1f1f2f2f4f4f8f800078188000102000c819500"
     "00400040000101001281a1000000000000000006a7f3f2f7f0001181a600000b0100005000180050002b"},
    {27, 132,
     "88000e81808081848586878895a1a60017818101000084001b01000a02e50002006f090c0dec00088184000dec00"
     "001b81858200090c000000000700100002b900250100f103c3013600268186001000f4f1f1f2f2f3f3f4f4f5f5f6"
     "f6f7f7f8f8f9f9fafafbfbfcfcfdfdfefeffff000f81870500f0f1f1f2f2f4f4f8f800078188000102000c819500"
     "00400040000101001281a1000000000000000006a7f3f2f7f0001181a600000b0100005000180084001b"},
};

// Field by field equal to s3270's, in its order, for every model: with a
// file transfer of s3270's limits; without one the DDM reply and its entry
// in the Summary are left out. RPQ Names carries our own name.
TEST(Query3270, ReplyForEachModelEqualsS3270FieldByField) {
  const std::string ours =
      "00138"
      "1a1"
      "0000000000000000"
      "07a985"
      "82a299a5";
  for (const ModelCase& m : kModels) {
    for (bool transfer : {true, false}) {
      Fixture f(m.rows, m.cols, true);
      if (transfer) {
        f.s.StructuredFieldHandler = {&f, [](void*, std::span<const uint8_t>, Bytes&) {}};
        f.s.TransferBufferSize = 0x4000;
      }
      f.Feed("0000000000 f3000501ff02");
      ASSERT_EQ(f.sent.size(), 1u);
      const Bytes& rec = f.sent[0];
      EXPECT_EQ(HexLower(Bytes(rec.begin(), rec.begin() + 5)), "0000000000");
      std::string order, refOrder;
      auto got = Replies(Bytes(rec.begin() + 5, rec.end()), &order);
      auto ref = Replies(Hex(m.s3270), &refOrder);
      ref[0xA1] = ours;
      if (!transfer) {
        ref.erase(0x95);
        refOrder.erase(refOrder.find("95"), 2);
        ref[0x80] =
            "000d8180"
            "8081848586878895a1a6";
        ref[0x80].erase(ref[0x80].find("95"), 2);
      }
      EXPECT_EQ(order, refOrder) << m.rows << "x" << m.cols;
      EXPECT_EQ(got, ref) << m.rows << "x" << m.cols << (transfer ? " with" : " without")
                          << " transfer";
    }
  }
}

// Query List by its request type, as s3270 answers (a model 2 with a file
// transfer): a list answers the replies it names in the terminal's order,
// the Null reply when it names none the terminal has; "equivalent and list"
// and "all" answer everything.
TEST(Query3270, QueryListByRequestType) {
  const std::string all = "8081848586878895a1a6";
  struct Case {
    const char* wsf;
    std::string types;
  } cases[] = {
      {"f3000501ff02", all},           // Query
      {"f3000501ff03", all},           // Query List without a request type
      {"f3000801ff03008186", "8186"},  // list
      {"f3000801ff0300a695", "95a6"},  // list, answered in the terminal's order
      {"f3000701ff030088", "88"},      // list of one
      {"f3000701ff030080", "80"},      // the Summary alone
      {"f3000601ff0300", "ff"},        // an empty list: Null
      {"f3000801ff0300ff99", "ff"},    // nothing the terminal has: Null
      {"f3000801ff03408186", all},     // equivalent and list
      {"f3000601ff0340", all},         // equivalent, no list
      {"f3000601ff0380", all},         // all
      {"f3000801ff03808186", all},     // all, the list ignored
  };
  for (const Case& c : cases) {
    Fixture f(24, 80);
    f.s.StructuredFieldHandler = {&f, [](void*, std::span<const uint8_t>, Bytes&) {}};
    f.Feed(c.wsf);
    ASSERT_EQ(f.sent.size(), 1u) << c.wsf;
    std::string order;
    Replies(f.sent[0], &order);
    EXPECT_EQ(order, c.types) << c.wsf;
    if (c.types == "ff") {
      EXPECT_EQ(HexLower(f.sent[0]), "88000481ff");
    }
  }
}

// The base set's CGCSGID follows the session's code page as s3270 gives it
// for the same code page (-codepage cpNNN); pages without one answer as
// CP037, as s3270 does for code pages it does not know.
TEST(Query3270, BaseCharacterSetOfTheCodePage) {
  struct Case {
    const char* codePage;
    uint16_t charSet, page;
  } cases[] = {
      {"CP037", 697, 37},        {"CP037/2", 697, 37},          {"CP1047", 697, 1047},
      {"CP273", 697, 273},       {"Germany [CP273]", 697, 273}, {"CP500", 697, 500},
      {"CP871", 697, 871},       {"CP1140", 695, 1140},         {"Austria [CP1141]", 695, 1141},
      {"CP1149", 695, 1149},     {"CP875", 925, 875},           {"CP2979", 697, 37},
      {"no code page", 697, 37},
  };
  for (const Case& c : cases) {
    uint16_t set = 0, page = 0;
    BaseCgcsgid(c.codePage, set, page);
    EXPECT_EQ(set, c.charSet) << c.codePage;
    EXPECT_EQ(page, c.page) << c.codePage;
  }
  Fixture f(24, 80);
  BaseCgcsgid("CP1141", f.s.BaseCharSet, f.s.BaseCodePage);
  f.Feed("f3000701ff030085");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(HexLower(f.sent[0]),
            "88001b81858200090c0000000007"
            "00100002b70475"
            "0100f103c30136");
}

// s3270_Test_reply_modes.trc: its records set field mode (Erase/Write
// Alternate), extended field mode, character mode for foreground and
// character set, and field mode again (Erase/Write Alternate). After each
// step the same screen is written (a Write, which keeps the mode) and the
// host reads it with Read Buffer and Read Modified; s3270 -model 3279-4-E
// answered as below on the same records. A last case asks character mode
// for highlighting and foreground.
TEST(Query3270, ReplyModesOfTheTraceAnswerAsS3270) {
  const std::string path =
      std::string(ZEB_PEER_DATA_DIR) + "/x3270-traces/s3270_Test_reply_modes.trc";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no peer data at " << path;
  const auto records = testing::ReadHostRecords(path);
  ASSERT_EQ(records.size(), 4u);
  // An SFE field (protected, reverse, yellow) with characters in red,
  // blinking red and default, a GE character; an unprotected modified
  // field with green characters; a protected field with a GE character.
  const std::string screen =
      "f1c3 114040 2903c06041f242f6 c1c2 2842f2 c3c4 2841f1 c5 280000 c6 08c6"
      " 1dc1 a7a8 2842f4 a9 280000 1d60 c7 08c8 13";
  struct Case {
    size_t steps;       // trace records before the screen
    const char* extra;  // then this record (a Set Reply Mode)
    const char* readBuffer;
    const char* readModified;
  } cases[] = {
      {1, "", "60404f1d60c1c2c3c4c5c608c61dc1a7a8a91d60c708c8", "60404f1140c9a7a8a9"},
      {2, "", "60404f2903c06042f641f2c1c2c3c4c5c608c62901c0c1a7a8a92901c060c708c8",
       "60404f1140c9a7a8a9"},
      {3, "",
       "60404f2903c06042f641f2c1c22842f2c3c4c5284200c608c62901c0c1a7a82842f4a92901c060284200c708"
       "c8",
       "60404f1140c9a7a82842f4a9"},
      {4, "", "60404f1d60c1c2c3c4c5c608c61dc1a7a8a91d60c708c8", "60404f1140c9a7a8a9"},
      // character mode for highlighting and foreground
      {1, "1100070900024142",
       "60404f2903c06042f641f2c1c22842f2c3c42841f1c5284200284100c608c62901c0c1a7a82842f4a92901c0"
       "60284200c708c8",
       "60404f1140c9a7a82842f4a9"},
  };
  for (const Case& c : cases) {
    Fixture f(43, 80, true);
    for (size_t k = 0; k < c.steps; ++k) f.Feed(records[k].bytes);
    if (*c.extra) f.Feed(std::string("0000000000") + c.extra);
    f.sent.clear();
    f.Feed("0000000000" + screen);
    f.Feed("0000000000 f2");
    f.Feed("0000000000 f6");
    ASSERT_EQ(f.sent.size(), 2u) << c.steps;
    // Read Buffer: the cells up to the last character, then nulls to the
    // end of the 43 x 80 buffer.
    Bytes rb(f.sent[0].begin() + 5, f.sent[0].end());
    const Bytes expected = Hex(c.readBuffer);
    EXPECT_EQ(rb.size(), expected.size() + 3440 - 15) << c.steps;  // 15 cells written
    rb.resize(expected.size());
    EXPECT_EQ(HexLower(rb), c.readBuffer) << c.steps;
    EXPECT_EQ(HexLower(Bytes(f.sent[1].begin() + 5, f.sent[1].end())), c.readModified) << c.steps;
  }
}

// A Set Reply Mode for another partition or an unknown mode leaves the mode
// as it was; Erase/Write sets field mode again, a Write does not.
TEST(Query3270, SetReplyModeKeepsOrResets) {
  struct Case {
    const char* records;
    uint8_t mode;
  } cases[] = {
      {"f30005090001", qreply::kExtendedFieldMode},
      {"f30005090001 f30005090101", qreply::kExtendedFieldMode},
      {"f30005090001 f30005090007", qreply::kExtendedFieldMode},
      {"f30005090001 f1c3c1", qreply::kExtendedFieldMode},
      {"f30005090001 f5c3c1", qreply::kFieldMode},
      {"f30005090001 7ec3c1", qreply::kFieldMode},
      {"f300070900024142", qreply::kCharacterMode},
  };
  for (const Case& c : cases) {
    Fixture f(24, 80);
    std::string all = c.records;
    for (size_t at = 0, next; at < all.size(); at = next + 1) {
      next = all.find(' ', at);
      if (next == std::string::npos) next = all.size();
      f.Feed(all.substr(at, next - at));
    }
    EXPECT_EQ(f.s.ReplyMode.mode, c.mode) << c.records;
  }
  Fixture f(24, 80);
  f.Feed("f300070900024142");
  EXPECT_EQ(f.s.ReplyMode.types, (std::vector<uint8_t>{0x41, 0x42}));
}

}  // namespace
}  // namespace zeb
