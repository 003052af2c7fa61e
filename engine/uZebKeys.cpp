#include "uZebKeys.h"

#include "engine/uZebBasFld.h"
#include "platform/uZebAscii.h"

#include <stdexcept>

namespace zeb {

namespace {

// By key value, akNone to akTestReq.
constexpr std::string_view kKeyNames[] = {
    "",        "ENTER", "CLEAR", "ATTN",         "SYSREQ", "PF01",  "PF02", "PF03",   "PF04",
    "PF05",    "PF06",  "PF07",  "PF08",         "PF09",   "PF10",  "PF11", "PF12",   "PF13",
    "PF14",    "PF15",  "PF16",  "PF17",         "PF18",   "PF19",  "PF20", "PF21",   "PF22",
    "PF23",    "PF24",  "PA1",   "PA2",          "PA3",    "RESET", "PGUP", "PGDOWN", "PGLEFT",
    "PGRIGHT", "PRINT", "HELP",  "RECBACKSPACE", "TESTREQ"};
static_assert(std::size(kKeyNames) == akTestReq + 1);

struct TNamedKey {
  std::string_view name;  // upper case
  TZebAidKey key;
};

// The names other than those of the PF and PA keys.
constexpr TNamedKey kNamedKeys[] = {
    {"ENTER", akEnter},
    {"CLEAR", akClear},
    {"ATTN", akAttn},
    {"SYSREQ", akSysReq},
    {"SYSTEM REQUEST", akSysReq},
    {"TESTREQ", akTestReq},
    {"TEST REQUEST", akTestReq},
    {"RESET", akReset},
    {"PGUP", akPgUp},
    {"PG-UP", akPgUp},
    {"PAGE-UP", akPgUp},
    {"PAGEUP", akPgUp},
    {"PGDOWN", akPgDown},
    {"PG-DOWN", akPgDown},
    {"PAGE-DOWN", akPgDown},
    {"PAGEDOWN", akPgDown},
    {"PGLEFT", akPgLeft},
    {"PG-LEFT", akPgLeft},
    {"PAGE-LEFT", akPgLeft},
    {"PAGELEFT", akPgLeft},
    {"PGRIGHT", akPgRight},
    {"PG-RIGHT", akPgRight},
    {"PAGE-RIGHT", akPgRight},
    {"PAGERIGHT", akPgRight},
    {"PRINT", akPrint},
    {"HELP", akHelp},
    {"RECBACKSPACE", akRecBackspace},
};

// The number in "PF7", "PF07" or "PF24" after a two-letter prefix: one or
// two decimal digits; 0 when there are none or more.
int KeyNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The key of a mnemonic character outside the alternate ones.
TZebAidKey MnemonicKey(char m) {
  if (m >= '1' && m <= '9') return PfKey(m - '0');
  if (m >= 'a' && m <= 'o') return PfKey(10 + (m - 'a'));
  if (m >= 'x' && m <= 'z') return PaKey(1 + (m - 'x'));
  switch (m) {
    case 'E':
      return akEnter;
    case 'C':
      return akClear;
    case 'H':
      return akHelp;
    case 'P':
      return akPrint;
    case 'u':
      return akPgUp;
    case 'v':
      return akPgDown;
    default:
      return akNone;
  }
}

}  // namespace

const std::array<std::string_view, 40> kHostAidKeyNames = {
    "Print",  "Help",         "PgDown",  "PgUp", "PgLeft", "PgRight", "System Request",
    "SysReq", "Test Request", "TestReq", "PF1",  "PF2",    "PF3",     "PF4",
    "PF5",    "PF6",          "PF7",     "PF8",  "PF9",    "PF10",    "PF11",
    "PF12",   "PF13",         "PF14",    "PF15", "PF16",   "PF17",    "PF18",
    "PF19",   "PF20",         "PF21",    "PF22", "PF23",   "PF24",    "PA1",
    "PA2",    "PA3",          "Enter",   "ATTN", "Clear"};

TZebAidKey AidKeyOf(std::string_view name) {
  for (const TNamedKey& k : kNamedKeys)
    if (EqualsNoCase(name, k.name)) return k.key;
  if (StartsWithNoCase(name, "PF")) return PfKey(KeyNumber(name.substr(2)));
  if (StartsWithNoCase(name, "PA")) return PaKey(KeyNumber(name.substr(2)));
  return akNone;
}

TZebAidKey SessionAidKeyOf(std::string_view name, TZebAidKeys keys) {
  const TZebAidKey key = AidKeyOf(name);
  if (!HasAidKey(keys, key)) throw std::invalid_argument("Invalid AidKey");
  return key;
}

std::string_view AidKeyName(TZebAidKey key) {
  return static_cast<size_t>(key) < std::size(kKeyNames) ? kKeyNames[key] : std::string_view();
}

bool IsHostAidKey(std::string_view name) {
  for (std::string_view host : kHostAidKeyNames)
    if (EqualsNoCase(name, host)) return true;
  return false;
}

std::vector<TZebKeyStep> ParseKeyString(std::string_view keys) {
  std::vector<TZebKeyStep> steps;
  bool alternate = false;
  size_t i = 0;
  while (i < keys.size()) {
    if (keys[i] != '@') {
      const size_t at = keys.find('@', i);
      const size_t end = at == std::string_view::npos ? keys.size() : at;
      steps.push_back({ksText, akNone, keys.substr(i, end - i)});
      i = end;
      continue;
    }
    if (i + 1 >= keys.size()) break;
    const char m = keys[i + 1];
    i += 2;
    if (m == 'A') {
      alternate = true;
      continue;
    }
    if (alternate) {
      alternate = false;
      if (m == 'H') steps.push_back({ksAid, akSysReq, {}});
      if (m == 'Q') steps.push_back({ksAid, akAttn, {}});
      continue;
    }
    if (const TZebAidKey key = MnemonicKey(m)) {
      steps.push_back({ksAid, key, {}});
    } else if (m == 'T') {
      steps.push_back({ksTab, akNone, {}});
    } else if (m == 'B') {
      steps.push_back({ksBackTab, akNone, {}});
    } else if (m == 'F') {
      steps.push_back({ksEraseEof, akNone, {}});
    }
  }
  return steps;
}

TZebField* FieldAtCursor(const THostFields& editFields) {
  const int cursor = editFields.Cursor;
  for (TZebField* f : editFields)
    if (f->Pos() <= cursor && cursor < f->Pos() + f->Len()) return f;
  return nullptr;
}

void TabToField(THostFields& editFields, THostFields& fields, bool back) {
  const int count = editFields.GetCount();
  if (count == 0) return;
  const TZebField* current = FieldAtCursor(editFields);
  int k = -1;
  for (int j = 0; j < count && k < 0; ++j)
    if (&editFields[j] == current) k = j;
  if (k >= 0) {
    k = back ? (k + count - 1) % count : (k + 1) % count;
  } else if (back) {  // the last field before the cursor, else the last
    k = count - 1;
    while (k > 0 && editFields[k].Pos() >= editFields.Cursor) --k;
    if (editFields[k].Pos() >= editFields.Cursor) k = count - 1;
  } else {  // the first field after the cursor, else the first
    k = 0;
    while (k < count - 1 && editFields[k].Pos() <= editFields.Cursor) ++k;
    if (editFields[k].Pos() <= editFields.Cursor) k = 0;
  }
  const int16_t pos = editFields[k].Pos();
  editFields.Cursor = pos;
  fields.Cursor = pos;
}

void RunKeyString(std::string_view text, TZebAidKeys keys, THostFields& editFields,
                  THostFields& fields, const std::function<void(std::string_view)>& type,
                  const std::function<void(TZebAidKey)>& press) {
  for (const TZebKeyStep& step : ParseKeyString(text)) {
    switch (step.kind) {
      case ksText:
        type(step.text);
        break;
      case ksAid:
        if (HasAidKey(keys, step.aid)) {
          press(step.aid);
          return;
        }
        break;
      case ksTab:
      case ksBackTab:
        TabToField(editFields, fields, step.kind == ksBackTab);
        break;
      case ksEraseEof:
        if (TZebField* f = FieldAtCursor(editFields)) f->SetData("");
        break;
    }
  }
}

}  // namespace zeb
