// The key layer of the display sessions: the AID keys, their names, the
// typed-key language of SendKeys ("abc@T", "@E", "@A@Q", ...) read into a
// sequence of steps, and the local functions that move over an input list.
// TZeb3270E and TZeb5250 use it; whatever presses keys on a session's
// behalf (keyboard maps, macros) reads key names here too. Each session
// gives an AID its own wire byte, types text its own way and says which
// AIDs it has.
//
// Threads: the name and key-string functions are pure and run anywhere; the
// field-list functions run on the strand of the session that owns the lists.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace zeb {

class THostFields;
class TZebField;

// The AID keys. Each value is the index TZebComApi::SendAid takes for it;
// akTestReq has no index (no session sends it) and akNone is no key.
// clang-format off
enum TZebAidKey : uint8_t {
  akNone = 0,
  akEnter = 1, akClear = 2, akAttn = 3, akSysReq = 4,
  akPF1 = 5, akPF2, akPF3, akPF4, akPF5, akPF6, akPF7, akPF8, akPF9, akPF10, akPF11, akPF12,
  akPF13, akPF14, akPF15, akPF16, akPF17, akPF18, akPF19, akPF20, akPF21, akPF22, akPF23, akPF24,
  akPA1 = 29, akPA2, akPA3,
  akReset = 32,  // acts on the terminal only
  akPgUp = 33, akPgDown, akPgLeft, akPgRight, akPrint, akHelp, akRecBackspace,
  akTestReq = 40,
};
// clang-format on
static_assert(akPF24 == 28 && akRecBackspace == 39);

// PF key n (1 .. 24), PA key n (1 .. 3); akNone outside.
constexpr TZebAidKey PfKey(int n) {
  return n >= 1 && n <= 24 ? static_cast<TZebAidKey>(akPF1 + n - 1) : akNone;
}
constexpr TZebAidKey PaKey(int n) {
  return n >= 1 && n <= 3 ? static_cast<TZebAidKey>(akPA1 + n - 1) : akNone;
}
// The number of a PF (1 .. 24) or PA (1 .. 3) key; 0 for any other key.
constexpr int PfNumber(TZebAidKey key) {
  return key >= akPF1 && key <= akPF24 ? key - akPF1 + 1 : 0;
}
constexpr int PaNumber(TZebAidKey key) {
  return key >= akPA1 && key <= akPA3 ? key - akPA1 + 1 : 0;
}

// A set of keys, one bit per key: the keys a session has.
using TZebAidKeys = uint64_t;
constexpr TZebAidKeys AidKeyRange(TZebAidKey first, TZebAidKey last) {
  return ((TZebAidKeys{2} << last) - 1) & ~((TZebAidKeys{1} << first) - 1);
}
constexpr bool HasAidKey(TZebAidKeys keys, TZebAidKey key) {
  return key != akNone && ((keys >> key) & 1) != 0;
}

// The key a name stands for, without regard to case; akNone for a name it
// does not know. Names: "ENTER", "CLEAR", "ATTN", "SYSREQ" and "SYSTEM
// REQUEST", "TESTREQ" and "TEST REQUEST", "RESET", "PF1" .. "PF24" (also
// "PF01" .. "PF09"), "PA1" .. "PA3" (also "PA01" .. "PA03"), "PGUP",
// "PGDOWN", "PGLEFT", "PGRIGHT" (each also as "PG-UP", "PAGE-UP", "PAGEUP"
// and so on), "PRINT", "HELP", "RECBACKSPACE". Blanks around a name are not
// taken away.
TZebAidKey AidKeyOf(std::string_view name);
// The key of a session's SendAidKey: the key of name when it is one of
// keys; any other name raises std::invalid_argument "Invalid AidKey".
TZebAidKey SessionAidKeyOf(std::string_view name, TZebAidKeys keys);

// The name a session records for a key it sends (TZebComApi::AidName):
// "ENTER", "CLEAR", "ATTN", "SYSREQ", "PF01" .. "PF24", "PA1" .. "PA3",
// "RESET", "PGUP", "PGDOWN", "PGLEFT", "PGRIGHT", "PRINT", "HELP",
// "RECBACKSPACE", "TESTREQ"; empty for akNone. It reads back through
// AidKeyOf.
std::string_view AidKeyName(TZebAidKey key);

// The 40 function names that keyboard maps and macros send to the host, in
// their fixed order; every other function name is a local one.
extern const std::array<std::string_view, 40> kHostAidKeyNames;
// True when name is one of kHostAidKeyNames, without regard to case.
bool IsHostAidKey(std::string_view name);

// --- typed keys ---

enum TZebKeyStepKind : uint8_t {
  ksText,      // type the text at the cursor
  ksAid,       // press an AID key
  ksTab,       // to the next input field
  ksBackTab,   // to the previous input field
  ksEraseEof,  // empty the current input field
};

struct TZebKeyStep {
  TZebKeyStepKind kind = ksText;
  TZebAidKey aid = akNone;  // ksAid
  std::string_view text;    // ksText: a part of the parsed string
};

// Reads a key string from the left. A run of text up to the next "@" is one
// ksText step. "@" and one more character form a mnemonic:
//   "@E" Enter, "@C" Clear, "@1" .. "@9" PF1 .. PF9, "@a" .. "@o" PF10 ..
//   PF24, "@x" .. "@z" PA1 .. PA3, "@H" Help, "@P" Print, "@u" page up,
//   "@v" page down;
//   "@A" makes the next mnemonic an alternate one (text between does not
//   matter): "@H" SysReq, "@Q" Attn, any other is dropped;
//   "@T" tab, "@B" back tab, "@F" erase to the end of the field;
//   "@<" and any other pair are dropped, as is a lone "@" at the end.
// Every AID is listed: a session sends the first one it has and drops the
// rest of the string with it, and skips an AID it does not have.
std::vector<TZebKeyStep> ParseKeyString(std::string_view keys);

// --- local functions over an input list ---

// The field of an input list that holds the list's cursor (Pos <= cursor <
// Pos + Len); nullptr when none does.
TZebField* FieldAtCursor(const THostFields& editFields);

// Carries out a key string on a session's lists: each text run goes to
// type; the first AID that is one of keys goes to press and ends the string
// (sent or refused, the rest is dropped), and any other AID is skipped.
// Tab, back tab and erase EOF act on the lists here.
void RunKeyString(std::string_view text, TZebAidKeys keys, THostFields& editFields,
                  THostFields& fields, const std::function<void(std::string_view)>& type,
                  const std::function<void(TZebAidKey)>& press);

// Tab (back false) or back tab: the field of the input list after (before)
// the current one becomes current, wrapping around. With the cursor outside
// every input field: the first field that starts after the cursor (the last
// that starts before it), wrapping around as well. The cursors of the input
// list and of the list of all fields move to its Pos. Nothing happens on an
// empty list.
void TabToField(THostFields& editFields, THostFields& fields, bool back);

}  // namespace zeb
