#include "engine/uZebPasswordSubst.h"

#include <gtest/gtest.h>

#include <string>

#include "Tn5250Fixtures.h"

namespace zeb {
namespace {

using test::Hex;
using test::ToHex;

TSignOnSeed Seed(const char* hex) {
  const std::vector<uint8_t> b = Hex(hex);
  TSignOnSeed s{};
  std::copy(b.begin(), b.end(), s.begin());
  return s;
}

TEST(PasswordSubstitute, KnownValues) {
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    const char* serverSeed;
    const char* clientSeed;
    const char* substitute;  // empty: none can be made
  };
  const char* s = "01 02 03 04 05 06 07 08";
  const char* c = "F0 E1 D2 C3 B4 A5 96 87";
  const Case cases[] = {
      // The published examples of the two forms.
      {"DES example", "USER123", "ABCDEFG", "7D 4C 23 19 F2 80 04 B2", "08 BE F6 62 D8 51 F4 B1",
       "5A 58 BD 50 E4 DD 9B 5F"},
      {"SHA-1 example", "user123", "AbCdEfGh123?+", "3E 3A 71 C7 87 95 E5 F5",
       "B1 C8 06 D5 D3 77 D9 94", "E7 FA B5 F0 34 BE DA 42 E9 1F 43 9D D0 75 32 A2 41 40 E3 DD"},
      // DES takes user and password in either case.
      {"DES, lower case", "user123", "abcdefg", "7D 4C 23 19 F2 80 04 B2",
       "08 BE F6 62 D8 51 F4 B1", "5A 58 BD 50 E4 DD 9B 5F"},
      // Ten characters: the token of characters 9-10 XOR that of 1-8.
      {"DES, 10 characters", "QSECOFR", "ABCDEFGHIJ", s, c, "44 9C AA 16 F3 DF 38 8C"},
      // Users of 9 and 10 characters fold their last characters in.
      {"DES, 10-character user", "USERPROF10", "SECRET9", s, c, "09 CB 63 5D 09 A7 D5 49"},
      {"DES, 9-character user, $#@_", "USERPROF9", "PW$#@_1", s, c, "5A ED 1C EA 31 C4 B9 C9"},
      // The host's seed + 1 carries through all eight bytes.
      {"DES, seed wraps", "USER123", "ABCDEFG", "FF FF FF FF FF FF FF FF", c,
       "75 05 9C 34 71 87 BA BB"},
      {"11 characters take SHA-1", "QSECOFR", "Password123", s, c,
       "C8 79 37 78 A7 6E DD A3 F9 C5 96 96 C2 73 60 BF 7D 4B FE DA"},
      {"no user", "", "ABC", s, c, ""},
      {"no password", "QSECOFR", "", s, c, ""},
      {"user of 11", "ABCDEFGHIJK", "ABC", s, c, ""},
      {"DES has no '!'", "QSECOFR", "SECRET!", s, c, ""},
      {"not UTF-8", "QSECOFR", "long password \xff", s, c, ""},
  };
  for (const Case& k : cases) {
    const std::vector<uint8_t> got =
        PasswordSubstitute(k.user, k.password, Seed(k.serverSeed), Seed(k.clientSeed));
    EXPECT_EQ(ToHex(got), k.substitute) << k.name;
  }
}

TEST(PasswordSubstitute, CaseAndLength) {
  const TSignOnSeed s = Seed("01 02 03 04 05 06 07 08"), c = Seed("11 22 33 44 55 66 77 88");
  // SHA-1 keeps the password's case, not the user's.
  EXPECT_NE(ToHex(PasswordSubstitute("Q", "Password123", s, c)),
            ToHex(PasswordSubstitute("Q", "PASSWORD123", s, c)));
  EXPECT_EQ(ToHex(PasswordSubstitute("q", "Password123", s, c)),
            ToHex(PasswordSubstitute("Q", "Password123", s, c)));
  // Ten characters are DES, eleven SHA-1; counted in characters, not bytes.
  EXPECT_EQ(PasswordSubstitute("Q", "ABCDEFGHIJ", s, c).size(), 8u);
  EXPECT_EQ(PasswordSubstitute("Q", "ABCDEFGHIJK", s, c).size(), 20u);
  // (ten characters in twelve bytes: DES, which has no place for them)
  EXPECT_TRUE(PasswordSubstitute("Q", "\xc3\xa9t\xc3\xa9-2026-x", s, c).empty());
  EXPECT_EQ(PasswordSubstitute("Q", "\xc3\xa9t\xc3\xa9-2026-xy", s, c).size(), 20u);
  // Either seed changes the substitute.
  EXPECT_NE(ToHex(PasswordSubstitute("Q", "ABC", s, c)),
            ToHex(PasswordSubstitute("Q", "ABC", c, c)));
  EXPECT_NE(ToHex(PasswordSubstitute("Q", "ABC", s, c)),
            ToHex(PasswordSubstitute("Q", "ABC", s, s)));
  EXPECT_NE(RandomSignOnSeed(), RandomSignOnSeed());
}

}  // namespace
}  // namespace zeb
