#include "engine/uZeb3270Fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/uZebCp310.h"

namespace zeb {

namespace {

// The first cell of [from, to] (0-based) that holds an attribute (1) or
// whose extended attribute is not eab; to + 1 when none does.
int FirstBreak(const uint8_t* chars, const uint8_t* eabs, int from, int to, uint8_t eab) {
  int q = from;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(1), same = _mm_set1_epi8(static_cast<char>(eab));
  // Bit i set: cell at + i stops the run.
  auto stops = [&](int at) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eabs + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(c, one))) |
           (~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(e, same))) & 0xFFFF);
  };
  for (; q + 16 <= to + 1; q += 16)
    if (const unsigned stop = stops(q)) return q + __builtin_ctz(stop);
  // The rest, fewer than 16 cells: the 16 that end at `to`, without the
  // cells before q (already passed), when the run is that long.
  if (q <= to && to + 1 >= 16) {
    const int at = to + 1 - 16;
    const unsigned stop = stops(at) >> (q - at);
    return stop != 0 ? q + __builtin_ctz(stop) : to + 1;
  }
#endif
  while (q <= to && chars[q] != 1 && eabs[q] == eab) ++q;
  return q;
}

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

// The set a new field gets from an attribute byte.
TZEBFieldAttribute NewFieldSet(uint8_t a) {
  static const std::array<TZEBFieldAttribute, 256> sets = [] {
    std::array<TZEBFieldAttribute, 256> out{};
    for (int b = 0; b < 256; ++b) {
      TZeb3270Field f(80, 24);
      AddAttributeGroups(f, static_cast<uint8_t>(b));
      out[b] = f.Attr();
    }
    return out;
  }();
  return sets[a];
}

// The attribute byte of the field at the buffer's first cell, or of the
// one an attribute in the last cell starts: unprotected, numeric and
// intensified shows as plain unprotected there.
uint8_t EdgeAttribute(uint8_t a) {
  constexpr uint8_t kNumericIntensified = fa::kNumeric | fa::kDisplayIntensified;
  constexpr uint8_t kPlainUnprotected = 0x02;  // no attribute bit but a reserved one
  return a == kNumericIntensified ? kPlainUnprotected : a;
}

// One field of the screen as the build finds it.
struct TFieldSpan {
  int pos;  // 1-based
  int len;
  TZEBFieldAttribute attr;
  uint8_t eab;
};

// The 1-based row and column of a 1-based position, as TZebField::SetPos
// places it.
std::pair<int16_t, int16_t> RowCol(int pos, int columns) {
  if (pos <= 0 || columns <= 0) return {0, 0};
  return {static_cast<int16_t>((pos - 1) / columns + 1),
          static_cast<int16_t>((pos - 1) % columns + 1)};
}

// Whether the lists hold exactly the fields spans lays out, at the same
// places and lengths, each editable as its span is: new fields of the same
// class, each list in the order a build makes it.
bool SameLayout(const TZEBFields& fields, const TZEBFieldRefs& edit,
                const std::vector<TFieldSpan>& spans, int rows, int cols) {
  if (static_cast<size_t>(fields.GetCount()) != spans.size() || fields.RowCount != rows ||
      fields.ColumnCount != cols || fields.FirstRow != 1 || fields.FirstColumn != 1)
    return false;
  int e = 0;
  const int edits = edit.GetCount();
  for (size_t i = 0; i < spans.size(); ++i) {
    const TZebField& f = fields[static_cast<int>(i)];
    const TFieldSpan& s = spans[i];
    const auto [row, col] = RowCol(s.pos, cols);
    if (typeid(f) != typeid(TZeb3270Field) || f.ScreenColumns() != cols || f.ScreenRows() != rows ||
        f.Row() != row || f.Col() != col || f.Len() != s.len)
      return false;
    if (HasAttr(s.attr, attUnProtected) && s.len > 0) {
      if (e == edits || &edit[e] != &f) return false;
      ++e;
    }
  }
  return e == edits;
}

// count less the nulls at the end of cells, passed over a word at a time
// (most of an unformatted or sparse screen is nulls).
size_t WithoutTrailingNulls(const uint8_t* cells, size_t count) {
  while (count >= sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, cells + count - sizeof word, sizeof word);
    if (word != 0) break;
    count -= sizeof word;
  }
  while (count > 0 && cells[count - 1] == 0) --count;
  return count;
}

// Whether count cells (with no trailing null) show anything but blanks.
bool ShowsText(const uint8_t* cells, size_t count, bool showNulls) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = cells[i];
    if (c != ' ' && c != 1 && (c != 0 || showNulls)) return true;
  }
  return false;
}

}  // namespace

void TZeb3270Field::Renew(int16_t pos, int16_t len, TZEBFieldAttribute attr, uint8_t eab) {
  static const TZebFieldValue kNew;
  const auto [row, col] = RowCol(pos, v_.ScreenColumns);
  bool keyChange = row != v_.Row || col != v_.Col || len != v_.Len;
  if (!v_.Name.empty()) {
    // A name read at this position is the one a read gives again; any
    // other name goes, and with it the lookups' entry for it.
    char own[24];  // 'R', at most 11 digits and sign, 'C', as many
    own[0] = 'R';
    char* p = std::to_chars(own + 1, own + 12, row).ptr;
    *p++ = 'C';
    p = std::to_chars(p, own + sizeof own, col).ptr;
    if (v_.Name != std::string_view(own, static_cast<size_t>(p - own))) {
      v_.Name.clear();
      keyChange = true;
    }
  }
  if (keyChange) KeyChanged();
  v_.Row = row;
  v_.Col = col;
  v_.Len = len;
  v_.Data.clear();
  v_.Eab = eab;
  v_.Attr = attr;
  v_.Template = kNew.Template;
  v_.Reserved = kNew.Reserved;
  v_.HotSpot = kNew.HotSpot;
  v_.TabOrder = kNew.TabOrder;
  ClearKeyed();
}

void TZeb3270Field::StoreCells(const uint8_t* cells, size_t count, bool showNulls) {
  count = WithoutTrailingNulls(cells, count);
  StoreData(std::string_view(reinterpret_cast<const char*>(cells), count));
  // Nulls and attribute cells show as blanks (nulls as '@' when shown); a
  // run of sixteen cells without either is passed over at once.
  const char null = showNulls ? '@' : ' ';
  char* c = v_.Data.data();
  const size_t n = v_.Data.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, one))) == 0)
      continue;
    for (size_t k = i; k < i + 16; ++k)
      if (c[k] == 0 || c[k] == 1) c[k] = c[k] == 0 ? null : ' ';
  }
#endif
  for (; i < n; ++i)
    if (c[i] == 0 || c[i] == 1) c[i] = c[i] == 0 ? null : ' ';
}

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

  // The layout first: where each field lies, its attribute set and
  // extended attributes.
  static thread_local std::vector<TFieldSpan> spans;
  spans.clear();
  bool open = false;
  TZEBFieldAttribute curSet = 0;
  uint8_t curEab = 0;
  auto isAttr = [&](int p) { return d.Chars[p - 1] == 1; };
  auto start = [&](int pos, TZEBFieldAttribute set, uint8_t eab) {
    spans.push_back({pos, 0, set, eab});
    open = true;
    curSet = set;
  };
  auto end = [&](int e) {
    if (!open) return;
    open = false;
    TFieldSpan& f = spans.back();
    const int len = e - f.pos;
    if (len > 0)
      f.len = len;
    else if (f.pos >= 2 && isAttr(f.pos - 1) && isAttr(f.pos))
      f.attr = NormalizeAttr(f.attr, NewFieldSet(d.GetFieldAttribute(f.pos - 2)));
    else
      spans.pop_back();
  };
  auto attrAt = [&](int p) {  // attribute byte governing cell p (1-based)
    return d.GetFieldAttribute(p - 1);
  };

  TZEBFieldAttribute rowSetIn = 0, rowSetOut = NormalizeAttr(kNewFieldAttributes, 0);
  int col = 1;  // column of cell p, 1-based
  for (int p = 1; p <= n; ++p, col = col == cols ? 1 : col + 1) {
    // Cells inside a row that start nothing (no attribute, the same
    // extended attributes) are passed over in one tight loop.
    if (p > 1 && col > 1 && p < n) {
      const int last = std::min(n - 1, p + cols - col);  // at least p
      const int q = FirstBreak(d.Chars.data(), d.ExtAttrs.data(), p - 1, last - 1, curEab) + 1;
      if (q > last) {  // none up to `last`: go on after it
        col += last - p;
        p = last;
        continue;
      }
      col += q - p;  // q starts something
      p = q;
    }
    const uint8_t eab = d.ExtAttrs[p - 1];
    if (p < n && (d.Chars[p - 1] == 1 || eab != curEab)) {
      end(p);
      start(isAttr(p) ? p + 1 : p, NewFieldSet(attrAt(p + 1)), eab);
      curEab = eab;
    } else if (p == 1) {
      start(1, NewFieldSet(EdgeAttribute(attrAt(1))), 0);
    } else if (col == 1) {
      const TZEBFieldAttribute set = open ? curSet
                                          : AttrSet({attProtected, attNumeric, attNormal,
                                                     attInvisible, attNonDisplay, attNonModified});
      const uint8_t ceab = open ? spans.back().eab : 0;
      end(p);
      // A field that runs on over many rows asks the same each row.
      if (set != rowSetIn) {
        rowSetIn = set;
        rowSetOut = NormalizeAttr(kNewFieldAttributes, set);
      }
      start(p, rowSetOut, ceab);
    }
  }
  if (n > 0 && isAttr(n)) {
    end(n);
    start(n, NewFieldSet(EdgeAttribute(attrAt(n))), 0);
    end(n);
  } else {
    end(n + 1);
  }

  // Then the fields: the ones the lists hold when they lie the same way,
  // new ones otherwise.
  TZEBFields& fields = lists.fields;
  const bool keep = SameLayout(fields, lists.editFields, spans, rows, cols);
  if (keep) {
    fields.SetByProgram = false;
    lists.editFields.SetByProgram = false;
  } else {
    lists.editFields.Clear();
    fields.StartScreen(rows, cols);
  }
  const bool showNulls = lists.showNulls;
  lists.blankScreen = true;
  for (size_t i = 0; i < spans.size(); ++i) {
    const TFieldSpan& s = spans[i];
    TZeb3270Field* f;
    if (keep) {
      f = static_cast<TZeb3270Field*>(&fields[static_cast<int>(i)]);
    } else {
      auto made =
          std::make_unique<TZeb3270Field>(static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
      f = made.get();
      fields.Add(std::move(made));
    }
    f->Renew(static_cast<int16_t>(s.pos), static_cast<int16_t>(s.len), s.attr, s.eab);
    if (s.len <= 0) continue;
    const uint8_t* cells = lists.screenCopy.data() + s.pos - 1;
    const size_t used = WithoutTrailingNulls(cells, static_cast<size_t>(s.len));
    if (lists.blankScreen && ShowsText(cells, used, showNulls)) lists.blankScreen = false;
    f->StoreCells(cells, used, showNulls);  // the host's MDT stays what the attribute says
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
    if (!keep && f->Editable() && f->Len() > 0) lists.editFields.Add(f);
  }
  lists.editFields.Cursor = fields.Cursor;
}

}  // namespace zeb
