#include "engine/uZeb3270Fields.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "engine/uZebCp310.h"

namespace zeb {

namespace {

// The attribute set of a 3270 attribute byte, added one group at a time.
void AddAttributeGroups(TZebField& f, uint8_t a) {
  auto add = [&f](TZEBAttrTypes m) { f.SetAttr(f.Attr() | AttrBit(m)); };
  add(a & fa::kProtected ? attProtected : attUnProtected);
  add(a & fa::kNumeric ? attNumeric : attAlphanumeric);
  switch (a & fa::kDisplay) {
    case fa::kDisplayNone:
      add(attHigh);
      add(attInvisible);
      add(attNonDisplay);
      break;
    case fa::kDisplayIntensified:
      add(attHigh);
      add(attDisplay);
      break;
    default:
      add(attNormal);
      add(attDisplay);
      break;
  }
  add(a & fa::kMdt ? attModified : attNonModified);
}

// The set a new field gets from an attribute byte. Every group holds one
// member, so writing it to a new field in one step gives the same set.
// 0 marks a byte whose set must be built group by group.
TZEBFieldAttribute AttributeSetOf(uint8_t a) {
  static const std::array<TZEBFieldAttribute, 256> sets = [] {
    std::array<TZEBFieldAttribute, 256> out{};
    for (int b = 0; b < 256; ++b) {
      TZeb3270Field stepwise(80, 24), direct(80, 24);
      AddAttributeGroups(stepwise, static_cast<uint8_t>(b));
      direct.SetAttr(stepwise.Attr());
      out[b] = direct.Attr() == stepwise.Attr() ? stepwise.Attr() : 0;
    }
    return out;
  }();
  return sets[a];
}

// On a new field only.
void ApplyAttributeByte(TZebField& f, uint8_t a) {
  if (const TZEBFieldAttribute set = AttributeSetOf(a))
    f.SetAttr(set);
  else
    AddAttributeGroups(f, a);
}

// The attribute byte of the field at the buffer's first cell, or of the
// one an attribute in the last cell starts: unprotected, numeric and
// intensified shows as plain unprotected there.
uint8_t EdgeAttribute(uint8_t a) {
  constexpr uint8_t kNumericIntensified = fa::kNumeric | fa::kDisplayIntensified;
  constexpr uint8_t kPlainUnprotected = 0x02;  // no attribute bit but a reserved one
  return a == kNumericIntensified ? kPlainUnprotected : a;
}

}  // namespace

void TZeb3270Field::SetData(std::string_view text) {
  StoreKeyed(text);
}

void BuildFields(const TZeb3270stream& stream, TZeb3270FieldLists& lists) {
  const TZeb3270display& d = stream.Display3270();
  const int cols = d.Columns(), rows = d.Rows(), n = d.CellCount();
  lists.screenCopy.assign(d.Chars.begin(), d.Chars.begin() + n);
  // Text of one byte a cell: an APL cell as its ASCII likeness. Most
  // screens have none, which one scan of the plane tells.
  const uint8_t* apl = d.CharSets.data();
  const uint8_t* const planeEnd = apl + n;
  while ((apl = static_cast<const uint8_t*>(
              std::memchr(apl, cs3270::kCharSetApl, static_cast<size_t>(planeEnd - apl))))) {
    const auto k = static_cast<size_t>(apl - d.CharSets.data());
    lists.screenCopy[k] = static_cast<uint8_t>(Cp310ToAscii(d.Chars[k]));
    ++apl;
  }
  lists.blankScreen = true;
  TZEBFields& fields = lists.fields;
  lists.editFields.Clear();
  fields.StartScreen(rows, cols);
  const bool showNulls = lists.showNulls;

  TZebField* cur = nullptr;
  TZEBFieldAttribute curSet = 0;
  uint8_t curEab = 0;
  auto isAttr = [&](int p) { return d.Chars[p - 1] == 1; };
  auto start = [&](int pos, uint8_t attrByte, uint8_t eab) {
    auto f =
        std::make_unique<TZeb3270Field>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
    ApplyAttributeByte(*f, attrByte);
    f->SetEab(eab);
    f->SetPos(static_cast<int16_t>(pos));
    cur = &fields.Add(std::move(f));
    curSet = cur->Attr();
  };
  auto startWithSet = [&](int pos, TZEBFieldAttribute set, uint8_t eab) {
    auto f =
        std::make_unique<TZeb3270Field>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
    f->SetAttr(set);
    f->SetEab(eab);
    f->SetPos(static_cast<int16_t>(pos));
    cur = &fields.Add(std::move(f));
    curSet = cur->Attr();
  };
  auto end = [&](int e) {
    if (!cur) return;
    const int pos = cur->Pos();
    const int len = e - pos;
    if (len > 0) {
      cur->SetLen(static_cast<int16_t>(len));
      const char* cells = reinterpret_cast<const char*>(lists.screenCopy.data()) + pos - 1;
      size_t used = static_cast<size_t>(len);
      while (used > 0 && cells[used - 1] == 0) --used;
      std::string text(cells, used);
      bool blank = true;
      for (char& c : text) {
        if (c == 0)
          c = showNulls ? '@' : ' ';
        else if (c == 1)
          c = ' ';
        else if (c != ' ')
          blank = false;
      }
      if (!blank || (showNulls && text.find('@') != std::string::npos)) lists.blankScreen = false;
      cur->StoreData(text);  // the host's MDT stays what the attribute says
    } else if (pos >= 2 && isAttr(pos - 1) && isAttr(pos)) {
      cur->SetLen(0);
      TZEBFieldAttribute set = kNewFieldAttributes;
      auto probe =
          std::make_unique<TZeb3270Field>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
      ApplyAttributeByte(*probe, d.GetFieldAttribute(pos - 2));
      set = probe->Attr();
      cur->SetAttr(set);
    } else {
      fields.Delete(fields.GetCount() - 1);
    }
    cur = nullptr;
  };
  auto attrAt = [&](int p) {  // attribute byte governing cell p (1-based)
    return d.GetFieldAttribute(p - 1);
  };

  int col = 0;  // column of cell p, 1-based
  for (int p = 1; p <= n; ++p) {
    col = col == cols ? 1 : col + 1;
    const uint8_t eab = d.ExtAttrs[p - 1];
    if (p < n && (d.Chars[p - 1] == 1 || eab != curEab)) {
      end(p);
      start(isAttr(p) ? p + 1 : p, attrAt(p + 1), eab);
      curEab = eab;
    } else if (p == 1) {
      start(1, EdgeAttribute(attrAt(1)), 0);
    } else if (col == 1) {
      const TZEBFieldAttribute set = cur ? curSet
                                         : AttrSet({attProtected, attNumeric, attNormal,
                                                    attInvisible, attNonDisplay, attNonModified});
      const uint8_t ceab = cur ? cur->Eab() : 0;
      end(p);
      startWithSet(p, set, ceab);
    }
  }
  if (n > 0 && isAttr(n)) {
    end(n);
    start(n, EdgeAttribute(attrAt(n)), 0);
    end(n);
  } else {
    end(n + 1);
  }

  TZebSessionLog& log = lists.log;
  fields.Cursor = static_cast<int16_t>(d.Cursor() + 1);
  log.Printf(5, "CursorPosition: %d", fields.Cursor);
  const bool listFields = log.On(5);
  for (TZebField* f : fields) {
    if (listFields) {
      // The text of a non-display field never reaches the log.
      const bool dark = HasAttr(f->Attr(), attNonDisplay);
      const std::string data = dark ? HiddenTextMask(f->Data()) : f->Data();
      log.Printf(5, "Col:%.2d - Row:%.2d - Len:%.2d - Pos:%.4d - Attr:$%.2X - Eab:$%.2X - Data:%s",
                 f->Col(), f->Row(), f->Len(), f->Pos(), f->Attr(), f->Eab(), data.c_str());
    }
    if (f->Editable() && f->Len() > 0) lists.editFields.Add(f);
  }
  lists.editFields.Cursor = fields.Cursor;
}

}  // namespace zeb
