// Host fields: a host screen handed to the rest of the system as a list of
// runs of cells, each with one attribute set and one text.
//
// TZebField is one field, THostBasicField the list's status (message line)
// field. THostFields holds what every field list has: the fields in screen
// order, the cursor, the screen region and the status field, with lookups by
// index and by name and the field list record. TZEBFields owns its fields
// (the session's Fields); TZEBFieldRefs only refers to fields that a
// TZEBFields owns (the session's EditFields).
//
// Field lists are touched only on their session's strand; other threads work
// on copies (THostFields::Values).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebValueStream.h"

namespace zeb {

// Members of a field's attribute set; member n is bit n of the set.
enum TZEBAttrTypes : uint8_t {
  attProtected,
  attUnProtected,
  attAlphanumeric,
  attNumeric,
  attAlphabeticOnly,
  attNumericOnly,
  attSignedNumeric,
  attDigits,
  attMagneticStripe,
  attHigh,
  attNormal,
  attInvisible,
  attDisplay,
  attNonDisplay,
  attModified,
  attNonModified,
  attAlphanumericShift,
  attNumericShift,
  attDupEnable,
  attByPass,
  attAutoEnter,
  attFieldExitRequired,
  attMonoCase,
  attMandatory,
  attNoAdjust,
  attRightZero,
  attRightBlank,
  attMandatoryFill,
  attKataShift,
};

// An attribute set as a bit mask.
using TZEBFieldAttribute = uint32_t;

inline constexpr int kAttrMemberCount = attKataShift + 1;
inline constexpr TZEBFieldAttribute kAllAttributes =
    (TZEBFieldAttribute{1} << kAttrMemberCount) - 1;

constexpr TZEBFieldAttribute AttrBit(TZEBAttrTypes member) {
  return TZEBFieldAttribute{1} << member;
}
constexpr TZEBFieldAttribute AttrSet(std::initializer_list<TZEBAttrTypes> members) {
  TZEBFieldAttribute set = 0;
  for (TZEBAttrTypes m : members) set |= AttrBit(m);
  return set;
}
// What a log or trace shows for the text of a non-display field: always
// the same length, so that it tells nothing of the text, not even its length
// (an empty field stays empty).
inline constexpr std::string_view kHiddenTextMask = "********";
inline std::string HiddenTextMask(std::string_view text) {
  return text.empty() ? std::string() : std::string(kHiddenTextMask);
}

constexpr bool HasAttr(TZEBFieldAttribute set, TZEBAttrTypes member) {
  return (set & AttrBit(member)) != 0;
}

// The set of a new field.
inline constexpr TZEBFieldAttribute kNewFieldAttributes =
    AttrSet({attUnProtected, attAlphanumeric, attDisplay, attNonModified});

// The attribute writer's rule: what becomes of a field's set oldSet when
// newSet is written to it. Each group (protection, intensity, character
// type, display, modification, adjustment) takes a member only when it
// changes; a two-member group that newSet leaves empty flips. So once every
// group has a member, oldSet + X switches the field to X and oldSet - X
// switches a two-member group to its other member.
TZEBFieldAttribute NormalizeAttr(TZEBFieldAttribute oldSet, TZEBFieldAttribute newSet);

// Windows colour values (blue-green-red).
inline constexpr uint32_t kColorBlack = 0x000000, kColorBlue = 0xFF0000, kColorRed = 0x0000FF,
                          kColorPink = 0xFF00FF, kColorGreen = 0x008000, kColorTurquoise = 0xFFFF00,
                          kColorYellow = 0x00FFFF, kColorWhite = 0xFFFFFF;

// A field's state as a plain value: what a copy for another thread holds.
struct TZebFieldValue {
  int16_t Row = 0;   // 1-based row of the first data cell; 0 when unset
  int16_t Col = 0;   // 1-based column of that cell; 0 when unset
  int16_t Len = 0;   // number of data cells
  std::string Data;  // ANSI bytes, at most 255 and at most Len
  // Extended attributes: bit 7 reverse, 6 blink, 5-3 colour number,
  // 2 underscore, 1 column separator.
  uint8_t Eab = 0;
  TZEBFieldAttribute Attr = kNewFieldAttributes;
  std::string Name;  // empty until set or first read
  uint8_t Template = 0;
  int32_t Reserved = 1;
  uint8_t ScreenColumns = 0;
  uint8_t ScreenRows = 0;
  bool HotSpot = false;
  int32_t TabOrder = 0;
};

class TZebField {
 public:
  // The size of the screen the field belongs to.
  TZebField(uint8_t columns, uint8_t rows);
  virtual ~TZebField() = default;
  TZebField(const TZebField&) = delete;
  TZebField& operator=(const TZebField&) = delete;

  const TZebFieldValue& Value() const { return v_; }

  int16_t Row() const { return v_.Row; }
  void SetRow(int16_t row) {
    v_.Row = row;
    KeyChanged();
  }
  int16_t Col() const { return v_.Col; }
  void SetCol(int16_t col) {
    v_.Col = col;
    KeyChanged();
  }
  int16_t Len() const { return v_.Len; }
  void SetLen(int16_t len) {
    v_.Len = len;
    KeyChanged();
  }
  uint8_t ScreenColumns() const { return v_.ScreenColumns; }
  uint8_t ScreenRows() const { return v_.ScreenRows; }

  // 1-based screen position: (Row - 1) x columns + Col. A field of a screen
  // without columns has no position: it reads 0 and writing unsets it.
  int16_t Pos() const;
  void SetPos(int16_t pos);

  const std::string& Data() const { return v_.Data; }
  // Keeps at most 255 characters, then at most Len. Descendants may react.
  virtual void SetData(std::string_view text);
  // Stores text the same way without going through SetData.
  void StoreData(std::string_view text);
  // A session's input field whose text changed through SetData (typed, set
  // by a program) is keyed until the session has put the text into its
  // screen buffer.
  bool Keyed() const { return keyed_; }
  void ClearKeyed() { keyed_ = false; }

  // The name; when none is set, "R<row>C<col>" of the position the field has
  // now becomes its name for good.
  virtual const std::string& GetName();
  void SetName(std::string name) {
    v_.Name = std::move(name);
    KeyChanged();
  }

  TZEBFieldAttribute Attr() const { return v_.Attr; }
  // Stores NormalizeAttr(Attr(), value).
  virtual void SetAttr(TZEBFieldAttribute value);

  uint8_t Eab() const { return v_.Eab; }
  void SetEab(uint8_t eab) { v_.Eab = eab; }
  uint8_t Template() const { return v_.Template; }
  void SetTemplate(uint8_t value) { v_.Template = value; }
  bool HotSpot() const { return v_.HotSpot; }
  void SetHotSpot(bool value) { v_.HotSpot = value; }
  int32_t TabOrder() const { return v_.TabOrder; }
  void SetTabOrder(int32_t value) { v_.TabOrder = value; }

  bool Editable() const { return HasAttr(v_.Attr, attUnProtected); }
  bool High() const { return HasAttr(v_.Attr, attHigh); }
  bool Visible() const { return HasAttr(v_.Attr, attDisplay); }
  bool Modified() const { return HasAttr(v_.Attr, attModified); }
  // Adds or removes attModified through SetAttr.
  void SetModified(bool value);
  bool Numeric() const;
  bool Mandatory() const;
  bool Skip() const;
  bool Reverse() const { return (v_.Eab & 0x80) != 0; }
  bool Blinking() const { return (v_.Eab & 0x40) != 0; }
  bool Underline() const { return (v_.Eab & 0x04) != 0; }
  bool ColumnSeparator() const { return (v_.Eab & 0x02) != 0; }
  // Windows colour value (blue-green-red) of the field.
  virtual uint32_t GetColor() const;

  // Copies name (through source.GetName()), position, length, the attribute
  // set as it is, Eab, the text through SetData, and Template.
  virtual void Assign(TZebField& source);

  // The field record: Row, Col, Len, a reserved 0, the attribute mask, Eab
  // as a character, the text (as HiddenTextMask when hidePasswords is set
  // and the field is an unprotected non-display field), Template.
  virtual void SaveToWriter(TValueWriter& writer, bool hidePasswords) const;
  // Reads a field record: the mask goes through SetAttr, the text through
  // SetData. Raises EReadError on a malformed record.
  virtual void LoadFromReader(TValueReader& reader);

 protected:
  // Row, Col, Len or Name changed: the lists that look the field up by them
  // must know.
  void KeyChanged() {
    if (keyClock_) ++*keyClock_;
  }
  // The SetData of a session's input field: a text that differs from the
  // current one sets Modified and makes the field keyed; then StoreData.
  void StoreKeyed(std::string_view text);

  TZebFieldValue v_;

 private:
  bool keyed_ = false;
  friend class THostFields;
  friend class TZEBFields;
  // The change count of the list that owns the field, while one does.
  uint64_t* keyClock_ = nullptr;
};

// The status field of a field list (the 5250 message line).
class THostBasicField : public TZebField {
 public:
  using TZebField::TZebField;

  // Published for scripts; the engine never sets it.
  int32_t FieldNo() const { return fieldNo_; }

  // Copies position, length, Eab, the attribute set through SetAttr, the
  // text through SetData, Template and the name (through field->GetName()).
  // Nothing happens for nullptr.
  virtual void AssignField(TZebField* field);
  // Same position, and both protected or both unprotected.
  virtual bool Matches(const TZebField& field) const;

 private:
  int32_t fieldNo_ = 0;
};

class THostFields {
 public:
  THostFields();
  virtual ~THostFields();
  THostFields(const THostFields&) = delete;
  THostFields& operator=(const THostFields&) = delete;

  int GetCount() const { return static_cast<int>(items_.size()); }
  // The field at index, which must be in 0 .. count - 1.
  TZebField& operator[](int index) const { return *items_[static_cast<size_t>(index)]; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // An index stays as it is.
  int IndexOf(int index) const { return index; }
  // The first field, in list order, whose "R<row>C<col>L<len>", "R<row>C<col>"
  // or name equals key without regard to case; the count for an empty key
  // or no match. Reading a name fixes it (GetName): the names of the fields
  // before the one found (of all, when none is) are fixed. The keys are
  // indexed once per list: a lookup costs O(log n) until the list or a
  // field's position, length or name changes.
  int IndexOf(std::string_view key) const;
  // nullptr outside 0 .. count - 1.
  TZebField* GetItem(int index) const;
  TZebField* GetItem(std::string_view key) const;
  // The field at row and col, searched from startIndex (clamped to
  // 0 .. count) to the end and, with wrap, then from the first field.
  TZebField* FindField(int startIndex, bool wrap, int row, int col) const;

  // Replaces the contents of stream with the field list record: 0, Cursor,
  // the region bytes and a reserved 0 as characters, then a list of the
  // status field's record (never hidden) and every field's record.
  void SaveToStream(std::vector<uint8_t>& stream, bool hidePasswords) const;

  THostBasicField& StatusField() { return *status_; }
  const THostBasicField& StatusField() const { return *status_; }

  // Copies of every field's state, in list order.
  std::vector<TZebFieldValue> Values() const;

  int16_t Cursor = 0;  // 1-based screen position
  uint8_t FirstRow = 0;
  uint8_t FirstColumn = 0;
  uint8_t RowCount = 0;
  uint8_t ColumnCount = 0;
  // A program, not the user, filled the fields for the next AID.
  bool SetByProgram = false;

 protected:
  std::vector<TZebField*> items_;
  // Counts every change of the list and, for the fields a list owns, of
  // their keys; the key index stands while the counts it read stand.
  uint64_t changes_ = 0;
  void ListChanged();

 private:
  struct TKeyIndex;
  // The key index, made when a lookup needs it.
  const TKeyIndex& KeyIndex() const;
  // The first field from 0 that matches key; count when none.
  int ScanFor(std::string_view key) const;
  // Fixes the names of the fields before limit.
  void FixNamesBefore(int limit) const;

  std::unique_ptr<THostBasicField> status_;
  mutable std::unique_ptr<TKeyIndex> keyIndex_;
};

// A field list that owns its fields.
class TZEBFields : public THostFields {
 public:
  TZEBFields() = default;
  ~TZEBFields() override;

  TZebField& Add(std::unique_ptr<TZebField> field);
  // Index in 0 .. count; otherwise std::out_of_range.
  TZebField& Insert(int index, std::unique_ptr<TZebField> field);
  // Takes the field out of the list and hands it back; an index outside
  // 0 .. count - 1 raises std::out_of_range.
  std::unique_ptr<TZebField> Delete(int index);
  // Empties the list and hands the fields back; SetByProgram becomes False.
  std::vector<std::unique_ptr<TZebField>> Clear();
  // Frees every field, then clears.
  void FreeFields();
  // Frees every field and takes the geometry of a whole screen of rows x
  // columns, as a rebuild of the field lists begins.
  void StartScreen(int rows, int columns);

 private:
  std::vector<std::unique_ptr<TZebField>> owned_;  // same order as items_
};

// A field list that refers to fields another list owns. Empty it before the
// owner frees them.
class TZEBFieldRefs : public THostFields {
 public:
  void Add(TZebField* field);
  // Index checks as in TZEBFields.
  void Insert(int index, TZebField* field);
  void Delete(int index);
  // Empties the list; SetByProgram becomes False.
  void Clear();
};

}  // namespace zeb
