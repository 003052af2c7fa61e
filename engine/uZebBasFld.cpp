#include "engine/uZebBasFld.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace zeb {

namespace {

constexpr size_t kMaxDataLength = 255;

// Kept out of line: with the length unknown the copy is a plain memcpy call,
// much faster for short texts than the inline block copy the compiler makes
// when it can bound the length.
[[gnu::noinline]] void AssignBytes(std::string& to, std::string_view from) {
  to.resize(from.size());
  if (!from.empty()) std::memcpy(to.data(), from.data(), from.size());
}

// Group rule of protection, intensity and modification: a member that New
// adds wins (first before second); a group New leaves empty flips.
TZEBFieldAttribute PairGroup(TZEBFieldAttribute oldSet, TZEBFieldAttribute newSet,
                             TZEBAttrTypes first, TZEBAttrTypes second) {
  const TZEBFieldAttribute group = AttrBit(first) | AttrBit(second);
  const TZEBFieldAttribute rest = oldSet & ~group;
  if (HasAttr(newSet, first) && !HasAttr(oldSet, first)) return rest | AttrBit(first);
  if (HasAttr(newSet, second) && !HasAttr(oldSet, second)) return rest | AttrBit(second);
  if (!HasAttr(newSet, first) && !HasAttr(newSet, second))
    return rest | AttrBit(HasAttr(oldSet, first) ? second : first);
  return oldSet;
}

// "R<row>C<col>", the name a field has when none was given (written in one
// go: a field list reads hundreds of them for each screen).
std::string PositionName(int row, int col) {
  char text[24];  // 'R', at most 11 digits and sign, 'C', as many
  text[0] = 'R';
  char* p = std::to_chars(text + 1, text + 12, row).ptr;
  *p++ = 'C';
  p = std::to_chars(p, text + sizeof text, col).ptr;
  return std::string(text, static_cast<size_t>(p - text));
}

}  // namespace

TZEBFieldAttribute NormalizeAttr(TZEBFieldAttribute oldSet, TZEBFieldAttribute newSet) {
  TZEBFieldAttribute result = oldSet;
  result = PairGroup(result, newSet, attProtected, attUnProtected);
  result = PairGroup(result, newSet, attHigh, attNormal);

  static constexpr TZEBAttrTypes kCharTypes[] = {
      attAlphanumeric,  attNumeric, attAlphabeticOnly,    attNumericOnly,
      attSignedNumeric, attDigits,  attAlphanumericShift, attNumericShift};
  TZEBFieldAttribute charGroup = AttrBit(attMagneticStripe);
  for (TZEBAttrTypes t : kCharTypes) charGroup |= AttrBit(t);
  for (TZEBAttrTypes t : kCharTypes) {
    if (HasAttr(newSet, t) && !HasAttr(oldSet, t)) {
      result = (result & ~charGroup) | AttrBit(t);
      break;
    }
  }

  const TZEBFieldAttribute hidden = AttrSet({attNonDisplay, attInvisible});
  const TZEBFieldAttribute displayGroup = hidden | AttrBit(attDisplay);
  auto isNew = [&](TZEBAttrTypes t) { return HasAttr(newSet, t) && !HasAttr(oldSet, t); };
  if (isNew(attDisplay)) {
    result = (result & ~displayGroup) | AttrBit(attDisplay);
  } else if (isNew(attNonDisplay) || isNew(attInvisible)) {
    result = (result & ~displayGroup) | hidden;
  } else if (!HasAttr(newSet, attDisplay) &&
             (!HasAttr(newSet, attNonDisplay) || !HasAttr(newSet, attInvisible))) {
    result =
        (result & ~displayGroup) | (HasAttr(oldSet, attDisplay) ? hidden : AttrBit(attDisplay));
  }

  result = PairGroup(result, newSet, attModified, attNonModified);

  if (isNew(attMandatory)) result |= AttrBit(attMandatory);

  result &= ~AttrSet({attNoAdjust, attRightZero, attRightBlank, attMandatoryFill});
  for (TZEBAttrTypes t : {attMandatoryFill, attRightZero, attRightBlank}) {
    if (HasAttr(newSet, t)) {
      result |= AttrBit(t);
      break;
    }
  }

  const TZEBFieldAttribute copied = AttrSet(
      {attDupEnable, attByPass, attAutoEnter, attFieldExitRequired, attMonoCase, attKataShift});
  return (result & ~copied) | (newSet & copied);
}

// ---- TZebField ----------------------------------------------------------

TZebField::TZebField(uint8_t columns, uint8_t rows) {
  v_.ScreenColumns = columns;
  v_.ScreenRows = rows;
}

int16_t TZebField::Pos() const {
  const int columns = v_.ScreenColumns;
  if (columns == 0 || (v_.Row <= 0 && v_.Col <= 0)) return 0;
  return static_cast<int16_t>((v_.Row - 1) * columns + v_.Col);
}

void TZebField::SetPos(int16_t pos) {
  KeyChanged();
  const int columns = v_.ScreenColumns;
  if (pos <= 0 || columns == 0) {
    v_.Row = 0;
    v_.Col = 0;
    return;
  }
  if (pos % columns == 0) {
    v_.Row = static_cast<int16_t>(pos / columns);
    v_.Col = static_cast<int16_t>(columns);
  } else {
    v_.Row = static_cast<int16_t>(pos / columns + 1);
    v_.Col = static_cast<int16_t>(pos % columns);
  }
}

void TZebField::SetData(std::string_view text) {
  StoreData(text);
}

void TZebField::StoreKeyed(std::string_view text) {
  if (text != Data()) {
    SetModified(true);
    keyed_ = true;
  }
  StoreData(text);
}

void TZebField::StoreData(std::string_view text) {
  text = text.substr(0, kMaxDataLength);
  text = text.substr(0, static_cast<size_t>(std::max<int>(v_.Len, 0)));
  AssignBytes(v_.Data, text);
}

const std::string& TZebField::GetName() {
  if (v_.Name.empty()) v_.Name = PositionName(v_.Row, v_.Col);
  return v_.Name;
}

void TZebField::SetAttr(TZEBFieldAttribute value) {
  v_.Attr = NormalizeAttr(v_.Attr, value);
}

void TZebField::SetModified(bool value) {
  SetAttr(value ? (v_.Attr | AttrBit(attModified)) : (v_.Attr & ~AttrBit(attModified)));
}

bool TZebField::Numeric() const {
  return (v_.Attr & AttrSet({attNumeric, attNumericOnly, attSignedNumeric})) != 0;
}

bool TZebField::Mandatory() const {
  return (v_.Attr &
          AttrSet({attMandatory, attNoAdjust, attRightZero, attRightBlank, attMandatoryFill})) != 0;
}

bool TZebField::Skip() const {
  return (!Editable() && Numeric()) || HasAttr(v_.Attr, attByPass);
}

uint32_t TZebField::GetColor() const {
  if (v_.Eab == 0) {
    if (High()) return Editable() ? kColorRed : kColorWhite;
    return Editable() ? kColorGreen : kColorBlue;
  }
  static constexpr uint32_t kByNumber[8] = {kColorBlack,  kColorBlue,  kColorRed,
                                            kColorPink,   kColorGreen, kColorTurquoise,
                                            kColorYellow, kColorWhite};
  return kByNumber[(v_.Eab >> 3) & 7];
}

void TZebField::Assign(TZebField& source) {
  KeyChanged();
  v_.Name = source.GetName();
  v_.Row = source.v_.Row;
  v_.Col = source.v_.Col;
  v_.Len = source.v_.Len;
  v_.Attr = source.v_.Attr;
  v_.Eab = source.v_.Eab;
  SetData(source.v_.Data);
  v_.Template = source.v_.Template;
}

void TZebField::SaveToWriter(TValueWriter& writer, bool hidePasswords) const {
  writer.WriteInteger(v_.Row);
  writer.WriteInteger(v_.Col);
  writer.WriteInteger(v_.Len);
  writer.WriteInteger(v_.Reserved >> 12);
  writer.WriteInteger(static_cast<int32_t>(v_.Attr));
  writer.WriteChar(v_.Eab);
  if (hidePasswords && Editable() && HasAttr(v_.Attr, attNonDisplay))
    writer.WriteString(HiddenTextMask(v_.Data));
  else
    writer.WriteString(v_.Data);
  writer.WriteInteger(v_.Template);
}

void TZebField::LoadFromReader(TValueReader& reader) {
  KeyChanged();
  v_.Row = static_cast<int16_t>(reader.ReadInteger());
  v_.Col = static_cast<int16_t>(reader.ReadInteger());
  v_.Len = static_cast<int16_t>(reader.ReadInteger());
  reader.ReadInteger();  // reserved
  const auto mask = static_cast<TZEBFieldAttribute>(reader.ReadInteger());
  v_.Eab = reader.ReadChar();
  SetAttr(mask & kAllAttributes);
  // The writer picks the short, long or UTF-8 form by the text; any string
  // form is the text, and Template follows it.
  SetData(reader.ReadString());
  v_.Template = static_cast<uint8_t>(reader.ReadInteger());
}

// ---- THostBasicField ----------------------------------------------------

void THostBasicField::AssignField(TZebField* field) {
  if (!field) return;
  KeyChanged();
  v_.Row = field->Row();
  v_.Col = field->Col();
  v_.Len = field->Len();
  v_.Eab = field->Eab();
  SetAttr(field->Attr());
  SetData(field->Data());
  v_.Template = field->Template();
  v_.Name = field->GetName();
}

bool THostBasicField::Matches(const TZebField& field) const {
  if (v_.Row != field.Row() || v_.Col != field.Col()) return false;
  return (HasAttr(v_.Attr, attProtected) && HasAttr(field.Attr(), attProtected)) ||
         (HasAttr(v_.Attr, attUnProtected) && HasAttr(field.Attr(), attUnProtected));
}

// ---- THostFields --------------------------------------------------------

// The keys of every field: "r<row>c<col>l<len>", "r<row>c<col>" and the
// name, lower-cased, by hash; each with the field's index, sorted. The
// change counts read when it was made say whether it still stands.
struct THostFields::TKeyIndex {
  std::vector<std::pair<uint64_t, int>> keys;
  std::vector<std::pair<const uint64_t*, uint64_t>> clocks;  // of the fields' owners
  uint64_t changes = 0;
  // A field no list owns can change its keys unseen: no index then.
  bool usable = true;
  // The names of fields 0 .. namesFixed - 1 are fixed.
  int namesFixed = 0;
};

namespace {

// FNV-1a over the key without regard to case.
uint64_t KeyHash(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : key) {
    h ^= static_cast<uint8_t>(AsciiLower(c));
    h *= 0x100000001b3ULL;
  }
  return h;
}

// "R<row>C<col>" and, with the length, "R<row>C<col>L<len>".
struct TPositionKeys {
  explicit TPositionKeys(const TZebField& f) {
    char* p = text;
    char* const end = text + sizeof text;
    *p++ = 'R';
    p = std::to_chars(p, end, f.Row()).ptr;
    *p++ = 'C';
    p = std::to_chars(p, end, f.Col()).ptr;
    shortSize = static_cast<size_t>(p - text);
    *p++ = 'L';
    p = std::to_chars(p, end, f.Len()).ptr;
    longSize = static_cast<size_t>(p - text);
  }
  std::string_view Short() const { return {text, shortSize}; }
  std::string_view Long() const { return {text, longSize}; }

  char text[24];
  size_t shortSize, longSize;
};

bool FieldMatches(const TZebField& f, std::string_view key) {
  // The name first: most keys are names read from the list, which costs
  // nothing to compare. An unset name reads as the short key.
  const std::string& name = f.Value().Name;
  if (!name.empty() && EqualsNoCase(key, name)) return true;
  const TPositionKeys keys(f);
  return EqualsNoCase(key, keys.Long()) || EqualsNoCase(key, keys.Short());
}

}  // namespace

THostFields::THostFields() : status_(std::make_unique<THostBasicField>(80, 24)) {
  status_->SetAttr(AttrSet({attProtected, attAlphanumeric, attHigh, attDisplay, attNonModified}));
}

THostFields::~THostFields() = default;

void THostFields::ListChanged() {
  ++changes_;
  keyIndex_.reset();
}

const THostFields::TKeyIndex& THostFields::KeyIndex() const {
  if (keyIndex_) {
    bool stands = keyIndex_->changes == changes_;
    for (const auto& [clock, seen] : keyIndex_->clocks) stands = stands && *clock == seen;
    if (stands) return *keyIndex_;
  }
  auto index = std::make_unique<TKeyIndex>();
  index->changes = changes_;
  index->keys.reserve(items_.size() * 3);
  for (size_t i = 0; i < items_.size(); ++i) {
    const TZebField& f = *items_[i];
    if (!f.keyClock_) {
      index->usable = false;
      index->keys.clear();
      break;
    }
    if (std::none_of(index->clocks.begin(), index->clocks.end(),
                     [&](const auto& c) { return c.first == f.keyClock_; }))
      index->clocks.emplace_back(f.keyClock_, *f.keyClock_);
    const TPositionKeys keys(f);
    const int at = static_cast<int>(i);
    index->keys.emplace_back(KeyHash(keys.Long()), at);
    index->keys.emplace_back(KeyHash(keys.Short()), at);
    const std::string& name = f.Value().Name;
    if (!name.empty()) index->keys.emplace_back(KeyHash(name), at);
  }
  std::sort(index->keys.begin(), index->keys.end());
  keyIndex_ = std::move(index);
  return *keyIndex_;
}

int THostFields::ScanFor(std::string_view key) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i)
    if (FieldMatches(*items_[static_cast<size_t>(i)], key)) return i;
  return count;
}

void THostFields::FixNamesBefore(int limit) const {
  int& fixed = keyIndex_->namesFixed;
  // A fixed name is the short key the field has now: the index stays.
  for (; fixed < limit; ++fixed) items_[static_cast<size_t>(fixed)]->GetName();
}

int THostFields::IndexOf(std::string_view key) const {
  const int count = GetCount();
  if (key.empty()) return count;
  const TKeyIndex& index = KeyIndex();
  int found = count;
  if (!index.usable) {
    found = ScanFor(key);
  } else {
    // Candidates by hash, in list order; the first whose keys match.
    const uint64_t h = KeyHash(key);
    for (auto it = std::lower_bound(index.keys.begin(), index.keys.end(), std::make_pair(h, 0));
         it != index.keys.end() && it->first == h; ++it) {
      if (FieldMatches(*items_[static_cast<size_t>(it->second)], key)) {
        found = it->second;
        break;
      }
    }
  }
  FixNamesBefore(found);
  return found;
}

TZebField* THostFields::GetItem(int index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)];
}

TZebField* THostFields::GetItem(std::string_view key) const {
  return GetItem(IndexOf(key));
}

TZebField* THostFields::FindField(int startIndex, bool wrap, int row, int col) const {
  const int count = GetCount();
  const int start = std::clamp(startIndex, 0, count);
  auto at = [&](int i) {
    TZebField* f = items_[static_cast<size_t>(i)];
    return (f->Row() == row && f->Col() == col) ? f : nullptr;
  };
  for (int i = start; i < count; ++i)
    if (TZebField* f = at(i)) return f;
  if (wrap)
    for (int i = 0; i < start; ++i)
      if (TZebField* f = at(i)) return f;
  return nullptr;
}

void THostFields::SaveToStream(std::vector<uint8_t>& stream, bool hidePasswords) const {
  stream.clear();
  TValueWriter writer(stream);
  writer.WriteInteger(0);
  writer.WriteInteger(Cursor);
  writer.WriteChar(FirstRow);
  writer.WriteChar(FirstColumn);
  writer.WriteChar(RowCount);
  writer.WriteChar(ColumnCount);
  writer.WriteChar(0);
  writer.WriteListBegin();
  status_->SaveToWriter(writer, false);
  for (const TZebField* f : items_) f->SaveToWriter(writer, hidePasswords);
  writer.WriteListEnd();
}

std::vector<TZebFieldValue> THostFields::Values() const {
  std::vector<TZebFieldValue> values;
  values.reserve(items_.size());
  for (const TZebField* f : items_) values.push_back(f->Value());
  return values;
}

// ---- TZEBFields ---------------------------------------------------------

namespace {

size_t CheckedIndex(int index, size_t limit) {
  if (index < 0 || static_cast<size_t>(index) > limit)
    throw std::out_of_range("field list index out of bounds");
  return static_cast<size_t>(index);
}

}  // namespace

TZEBFields::~TZEBFields() {
  items_.clear();
}

TZebField& TZEBFields::Add(std::unique_ptr<TZebField> field) {
  return Insert(GetCount(), std::move(field));
}

TZebField& TZEBFields::Insert(int index, std::unique_ptr<TZebField> field) {
  const size_t at = CheckedIndex(index, owned_.size());
  ListChanged();
  field->keyClock_ = &changes_;
  TZebField& ref = *field;
  items_.insert(items_.begin() + static_cast<ptrdiff_t>(at), field.get());
  owned_.insert(owned_.begin() + static_cast<ptrdiff_t>(at), std::move(field));
  return ref;
}

std::unique_ptr<TZebField> TZEBFields::Delete(int index) {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("field list index out of bounds");
  const auto at = static_cast<ptrdiff_t>(index);
  ListChanged();
  std::unique_ptr<TZebField> field = std::move(owned_[static_cast<size_t>(index)]);
  field->keyClock_ = nullptr;
  owned_.erase(owned_.begin() + at);
  items_.erase(items_.begin() + at);
  return field;
}

std::vector<std::unique_ptr<TZebField>> TZEBFields::Clear() {
  ListChanged();
  items_.clear();
  SetByProgram = false;
  for (auto& field : owned_) field->keyClock_ = nullptr;
  return std::exchange(owned_, {});
}

void TZEBFields::FreeFields() {
  Clear();
}

void TZEBFields::StartScreen(int rows, int columns) {
  FreeFields();
  FirstRow = 1;
  FirstColumn = 1;
  RowCount = static_cast<uint8_t>(rows);
  ColumnCount = static_cast<uint8_t>(columns);
}

// ---- TZEBFieldRefs ------------------------------------------------------

void TZEBFieldRefs::Add(TZebField* field) {
  ListChanged();
  items_.push_back(field);
}

void TZEBFieldRefs::Insert(int index, TZebField* field) {
  const size_t at = CheckedIndex(index, items_.size());
  ListChanged();
  items_.insert(items_.begin() + static_cast<ptrdiff_t>(at), field);
}

void TZEBFieldRefs::Delete(int index) {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("field list index out of bounds");
  ListChanged();
  items_.erase(items_.begin() + index);
}

void TZEBFieldRefs::Clear() {
  ListChanged();
  items_.clear();
  SetByProgram = false;
}

}  // namespace zeb
