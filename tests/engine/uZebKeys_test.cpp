#include "engine/uZebKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/uZebBasFld.h"

namespace zeb {
namespace {

TEST(ZebKeys, NamesOfKeys) {
  struct Case {
    const char* name;
    TZebAidKey key;
  } cases[] = {
      {"ENTER", akEnter},
      {"enter", akEnter},
      {"Clear", akClear},
      {"ATTN", akAttn},
      {"SysReq", akSysReq},
      {"System Request", akSysReq},
      {"TestReq", akTestReq},
      {"test request", akTestReq},
      {"RESET", akReset},
      {"PF1", akPF1},
      {"pf01", akPF1},
      {"PF09", akPF9},
      {"PF10", akPF10},
      {"PF24", akPF24},
      {"PA1", akPA1},
      {"pa03", akPA3},
      {"PgUp", akPgUp},
      {"PG-UP", akPgUp},
      {"page-up", akPgUp},
      {"PAGEDOWN", akPgDown},
      {"pg-left", akPgLeft},
      {"PAGERIGHT", akPgRight},
      {"Print", akPrint},
      {"HELP", akHelp},
      {"RecBackspace", akRecBackspace},
      // not keys
      {"", akNone},
      {"PF", akNone},
      {"PF0", akNone},
      {"PF00", akNone},
      {"PF25", akNone},
      {"PF001", akNone},
      {"PF+1", akNone},
      {"PF 1", akNone},
      {"PF1 ", akNone},
      {" ENTER", akNone},
      {"PA0", akNone},
      {"PA4", akNone},
      {"PA1X", akNone},
      {"F1", akNone},
      {"PAGE UP", akNone},
      {"SYSTEMREQUEST", akNone},
      {"EraseEof", akNone},
  };
  for (const Case& c : cases) EXPECT_EQ(AidKeyOf(c.name), c.key) << '"' << c.name << '"';
  // A session takes the names of its own keys only.
  constexpr TZebAidKeys keys = AidKeyRange(akEnter, akReset);
  EXPECT_TRUE(HasAidKey(keys, akEnter) && HasAidKey(keys, akReset));
  EXPECT_FALSE(HasAidKey(keys, akNone) || HasAidKey(keys, akPgUp));
  EXPECT_EQ(SessionAidKeyOf("pa3", keys), akPA3);
  EXPECT_THROW(SessionAidKeyOf("PGUP", keys), std::invalid_argument);
  EXPECT_THROW(SessionAidKeyOf("nonsense", keys), std::invalid_argument);
}

TEST(ZebKeys, RecordedNamesAndHostFunctionNames) {
  EXPECT_EQ(AidKeyName(akPF7), "PF07");
  EXPECT_EQ(AidKeyName(akPA2), "PA2");
  EXPECT_EQ(AidKeyName(akPgUp), "PGUP");
  EXPECT_EQ(AidKeyName(akNone), "");
  for (int k = akEnter; k <= akTestReq; ++k) {
    const auto key = static_cast<TZebAidKey>(k);
    EXPECT_EQ(AidKeyOf(AidKeyName(key)), key) << k;
  }
  // Every host function name of a keyboard map is a key; the names a
  // session alone knows, and the local functions, are not host functions.
  for (std::string_view name : kHostAidKeyNames) {
    EXPECT_NE(AidKeyOf(name), akNone) << name;
    EXPECT_TRUE(IsHostAidKey(name)) << name;
  }
  EXPECT_TRUE(IsHostAidKey("system request"));
  for (const char* name : {"RESET", "PF01", "PAGE-UP", "RECBACKSPACE", "EraseEof", ""})
    EXPECT_FALSE(IsHostAidKey(name)) << name;
}

std::string Steps(std::string_view keys) {
  std::string out;
  for (const TZebKeyStep& s : ParseKeyString(keys)) {
    if (!out.empty()) out += ' ';
    switch (s.kind) {
      case ksText:
        out += "'" + std::string(s.text) + "'";
        break;
      case ksAid:
        out += AidKeyName(s.aid);
        break;
      case ksTab:
        out += "TAB";
        break;
      case ksBackTab:
        out += "BACKTAB";
        break;
      case ksEraseEof:
        out += "ERASEEOF";
        break;
    }
  }
  return out;
}

TEST(ZebKeys, KeyStrings) {
  struct Case {
    const char* keys;
    const char* steps;
  } cases[] = {
      {"", ""},
      {"abc", "'abc'"},
      {"abc@T", "'abc' TAB"},
      {"abc@Edef", "'abc' ENTER 'def'"},
      {"@1@9@a@f@o", "PF01 PF09 PF10 PF15 PF24"},
      {"@x@y@z", "PA1 PA2 PA3"},
      {"@E@C@H@P@u@v", "ENTER CLEAR HELP PRINT PGUP PGDOWN"},
      {"@T@B@F", "TAB BACKTAB ERASEEOF"},
      // the alternate mnemonics
      {"@A@H", "SYSREQ"},
      {"@A@Q", "ATTN"},
      {"@Aab@Q", "'ab' ATTN"},
      {"@A@E@E", "ENTER"},
      {"@A@A@Q", "ATTN"},
      {"@Q@A", ""},
      // dropped: "@<", unknown pairs, a lone "@" at the end
      {"@<@@@Z@0@p@wx@", "'x'"},
      {"a@", "'a'"},
  };
  for (const Case& c : cases) EXPECT_EQ(Steps(c.keys), c.steps) << '"' << c.keys << '"';
}

// Three input fields of five cells, at 11, 91 and 171, and the list of all
// fields that holds them.
struct Lists {
  Lists() {
    for (int pos : {11, 91, 171}) {
      auto f = std::make_unique<TZebField>(80, 24);
      f->SetPos(static_cast<int16_t>(pos));
      f->SetLen(5);
      edit.Add(&all.Add(std::move(f)));
    }
  }
  TZEBFields all;
  TZEBFieldRefs edit;
};

// A session with every key but Help.
constexpr TZebAidKeys kNoHelp = AidKeyRange(akEnter, akTestReq) & ~(TZebAidKeys{1} << akHelp);

TEST(ZebKeys, KeyStringOnFieldLists) {
  struct Case {
    const char* keys;
    int cursor;        // before
    std::string done;  // what the session was asked to do
    int after;         // the cursor of both lists afterwards
  } cases[] = {
      {"ab@Tcd", 12, "type 'ab' (12), type 'cd' (91)", 91},
      {"@T@T@T", 91, "", 91},  // wraps to the first
      {"@B", 11, "", 171},     // wraps to the last
      {"@T", 1, "", 11},       // from outside: the next field after the cursor
      {"@T", 50, "", 91},
      {"@T", 200, "", 11},                // none after: the first
      {"@B", 50, "", 11},                 // the field before the cursor
      {"@B", 1, "", 171},                 // none before: the last
      {"@H@Eab", 11, "press ENTER", 11},  // HELP skipped, ENTER taken
      {"@T@E@T", 11, "press ENTER", 91},  // nothing after the key taken
  };
  for (const Case& c : cases) {
    Lists l;
    l.edit.Cursor = static_cast<int16_t>(c.cursor);
    l.all.Cursor = static_cast<int16_t>(c.cursor);
    std::string done;
    auto note = [&done](const std::string& what) { done += (done.empty() ? "" : ", ") + what; };
    RunKeyString(
        c.keys, kNoHelp, l.edit, l.all,
        [&](std::string_view run) {
          note("type '" + std::string(run) + "' (" + std::to_string(l.edit.Cursor) + ")");
        },
        [&](TZebAidKey key) { note("press " + std::string(AidKeyName(key))); });
    EXPECT_EQ(done, c.done) << c.keys;
    EXPECT_EQ(l.edit.Cursor, c.after) << c.keys;
    EXPECT_EQ(l.all.Cursor, c.after) << c.keys;
  }
  // Erase EOF empties the field under the cursor; between fields nothing.
  for (int cursor : {93, 16}) {
    Lists l;
    for (TZebField* f : l.edit) f->SetData("xyz");
    l.edit.Cursor = static_cast<int16_t>(cursor);
    RunKeyString(
        "@F", kNoHelp, l.edit, l.all, [](std::string_view) {}, [](TZebAidKey) {});
    EXPECT_EQ(l.edit[0].Data() + "|" + l.edit[1].Data() + "|" + l.edit[2].Data(),
              cursor == 93 ? "xyz||xyz" : "xyz|xyz|xyz");
  }
}

}  // namespace
}  // namespace zeb
