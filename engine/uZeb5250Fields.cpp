#include "uZeb5250Fields.h"

#include <cctype>
#include <memory>
#include <string>

namespace zeb {

namespace {

// The extended attribute byte of each 5250 attribute byte 0x20..0x3F:
// colour in bits 5-3, 0x80 reverse, 0x40 blink, 0x04 underscore, 0x02
// column separators.
constexpr uint8_t kEab[32] = {
    0x20, 0xA0, 0x38, 0xB8, 0x24, 0xA4, 0x3C, 0x00,  // 20-27
    0x10, 0x90, 0x50, 0xD0, 0x14, 0x94, 0x54, 0x00,  // 28-2F
    0x2A, 0xAA, 0x32, 0xB2, 0x2C, 0xAC, 0x34, 0x00,  // 30-37
    0x18, 0x98, 0x08, 0x88, 0x1C, 0x9C, 0x0C, 0x00,  // 38-3F
};

constexpr TZEBFieldAttribute kDefaultSet =
    AttrSet({attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified});

}  // namespace

void TZeb5250Field::SetData(std::string_view text) {
  std::string value(text);
  if (MonoCase() && Editable())
    for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  StoreKeyed(value);
}

uint8_t Eab5250(uint8_t attribute) {
  return attr5250::IsAttribute(attribute) ? kEab[attribute - attr5250::kFirst] : 0;
}

TZEBFieldAttribute Field5250Attributes(const TZeb5250FormatEntry* e, uint8_t attribute,
                                       uint8_t& eab) {
  TZEBFieldAttribute set = kDefaultSet;
  auto add = [&set](std::initializer_list<TZEBAttrTypes> m) { set |= AttrSet(m); };
  auto remove = [&set](std::initializer_list<TZEBAttrTypes> m) { set &= ~AttrSet(m); };
  if (e) {
    const uint8_t f1 = e->Ffw1, f2 = e->Ffw2;
    if (f1 & ffw::kBypass) add({attByPass, attProtected}), remove({attUnProtected});
    if (f1 & ffw::kDupEnable) add({attDupEnable, attUnProtected});
    if (f1 & ffw::kMdt) add({attModified, attUnProtected}), remove({attNonModified, attProtected});
    if (f1 & ffw::kId) add({attUnProtected}), remove({attProtected});
    static constexpr TZEBAttrTypes kShift[8] = {
        attAlphanumericShift, attAlphabeticOnly, attAlphanumeric,   attNumericOnly,
        attKataShift,         attDigits,         attMagneticStripe, attSignedNumeric};
    const int shift = f1 & ffw::kShiftMask;
    add({attUnProtected, kShift[shift]});
    remove({attProtected});
    if (shift == ffw::kNumericShift)
      remove({attNumeric});
    else
      remove({attAlphanumeric});
    if (f2 & ffw::kFieldExitRequired)
      add({attFieldExitRequired, attUnProtected}), remove({attProtected});
    else if (f2 & ffw::kAutoEnter)
      add({attAutoEnter, attUnProtected}), remove({attProtected});
    if (f2 & ffw::kMonocase) add({attMonoCase, attUnProtected}), remove({attProtected});
    if (f2 & ffw::kMandatoryEnter) add({attMandatory, attUnProtected}), remove({attProtected});
    switch (f2 & ffw::kAdjustMask) {
      case ffw::kMandatoryFill:
        add({attMandatoryFill, attUnProtected});
        remove({attProtected});
        break;
      case ffw::kRightAdjustBlank:
        add({attRightBlank});
        break;
      case ffw::kRightAdjustZero:
        add({attRightZero});
        break;
      case ffw::kNoAdjust:
        add({attNoAdjust});
        break;
      default:
        break;
    }
  }
  if (attribute == attr5250::kNonDisplay1 || attribute == attr5250::kNonDisplay3 ||
      attribute == attr5250::kNonDisplay4) {
    eab = 0;
    add({attInvisible, attNonDisplay});
    remove({attHigh, attNormal, attDisplay});
  } else if (!attr5250::IsAttribute(attribute) || attribute == attr5250::kNonDisplay2) {
    eab = attribute;
    add({attInvisible, attNonDisplay});
    remove({attDisplay});
  } else {
    eab = Eab5250(attribute);
  }
  // The live MDT: keyed data, a restored screen, the host's format word.
  if (e && e->Modified) add({attModified}), remove({attNonModified});
  if (HasAttr(set, attUnProtected)) remove({attProtected});
  if (HasAttr(set, attInvisible) || HasAttr(set, attNonDisplay)) remove({attDisplay});
  if (HasAttr(set, attHigh)) remove({attNormal});
  if (HasAttr(set, attByPass)) add({attProtected}), remove({attUnProtected});
  if (HasAttr(set, attNumeric)) remove({attAlphanumeric});
  return set;
}

void BuildFields(const TZeb5250stream& stream, TZeb5250FieldLists& lists) {
  const TZeb5250display& d = stream.Display5250();
  const int rows = d.Rows(), cols = d.Columns(), cells = d.CellCount();
  std::vector<uint8_t>& copy = lists.screenCopy;
  copy.assign(d.Chars.begin(), d.Chars.begin() + cells);
  lists.blankScreen = true;
  TZEBFields& fields = lists.fields;
  lists.editFields.Clear();
  fields.StartScreen(rows, cols);

  TZeb5250Field* open = nullptr;
  auto openAt = [&](int pos, TZEBFieldAttribute set, uint8_t eab, int tabOrder) {
    auto f =
        std::make_unique<TZeb5250Field>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
    f->SetPos(static_cast<int16_t>(pos));
    f->SetAttrAsIs(set);
    f->SetEab(eab);
    f->SetTabOrder(tabOrder);
    open = static_cast<TZeb5250Field*>(&fields.Add(std::move(f)));
  };
  // A field whose first data cell is cell (0-based), its attribute byte in
  // the cell before it. The cells ahead of the screen's first attribute
  // cell have none and show with the normal attribute (green, not
  // underlined), whatever attribute the write that put them there was
  // using.
  auto openField = [&](int cell, bool afterAttribute) {
    const uint8_t attribute =
        afterAttribute ? d.ExtAttrs[static_cast<size_t>(cell - 1)] : attr5250::kNormal;
    const TZeb5250FormatEntry* e = cell < cells ? d.EntryAt(cell) : nullptr;
    uint8_t eab = 0;
    const TZEBFieldAttribute set = Field5250Attributes(e, attribute, eab);
    openAt(cell + 1, set, eab, e ? e->TabOrder : 0);
  };
  auto closeAt = [&](int pos) {
    if (!open) return;
    TZeb5250Field* f = open;
    open = nullptr;
    const int len = pos - f->Pos();
    if (len <= 0) {
      fields.Delete(fields.GetCount() - 1);
      return;
    }
    f->SetLen(static_cast<int16_t>(len));
    const size_t from = static_cast<size_t>(f->Pos() - 1);
    size_t last = from + static_cast<size_t>(len);
    while (last > from && copy[last - 1] == 0) --last;
    std::string text;
    text.reserve(last - from);
    for (size_t k = from; k < last; ++k) {
      if (copy[k] == 0) copy[k] = ' ';
      text += static_cast<char>(copy[k]);
    }
    if (f->Editable())
      while (!text.empty() && text.back() == ' ') text.pop_back();
    f->StoreData(text);
    if (text.find_first_not_of(' ') != std::string::npos) lists.blankScreen = false;
  };

  for (int p = 1; p <= cells; ++p) {
    const int cell = p - 1;
    if (copy[static_cast<size_t>(cell)] == 1) {
      closeAt(p);
      openField(cell + 1, true);
    } else if (p == 1) {
      openField(0, false);
    } else if (cell % cols == 0) {
      const TZEBFieldAttribute set =
          open ? open->Attr()
               : AttrSet({attProtected, attNumeric, attNormal, attNonDisplay, attNonModified});
      const uint8_t eab = open ? open->Eab() : 0;
      closeAt(p);
      openAt(p, set, eab, 0);
    }
  }
  closeAt(cells + 1);

  THostBasicField& status = fields.StatusField();
  status.SetRow(static_cast<int16_t>(stream.MessageRow));
  status.SetCol(2);
  status.SetLen(static_cast<int16_t>(cols - 2));
  status.StoreData(stream.MessageText);

  fields.Cursor = static_cast<int16_t>(d.Cursor() + 1);
  stream.Logger().Printf(5, "CursorPos:%d, Row:%d, Col:%d", fields.Cursor, d.Cursor() / cols,
                         d.Cursor() % cols);
  if (lists.excludeEmptyFields)
    for (int i = fields.GetCount() - 1; i >= 0; --i)
      if (!fields[i].Editable() && fields[i].Data().empty()) fields.Delete(i);
  for (TZebField* f : fields)
    if (f->Editable()) lists.editFields.Add(f);
  lists.editFields.Cursor = fields.Cursor;
}

}  // namespace zeb
