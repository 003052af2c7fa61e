#include "uZeb3270WriteCursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeb {

namespace {

using namespace order3270;

// The top bits of a buffer address's first byte: none set marks a 14-bit
// binary address, otherwise both bytes carry 6 bits of a 12-bit coded one.
constexpr uint8_t kAddressModeBits = 0xC0, kAddressSixBits = 0x3F;
constexpr int kAddressBytes = 2;

int DecodeAddress(uint8_t b1, uint8_t b2) {
  if ((b1 & kAddressModeBits) == 0) return ((b1 & kAddressSixBits) << 8) | b2;
  return ((b1 & kAddressSixBits) << 6) | (b2 & kAddressSixBits);
}

// Bits of the extended-attribute plane (the Eab): the colour number 1-7
// sits in bits 5-3.
constexpr uint8_t kEabReverse = 0x80, kEabBlink = 0x40, kEabUnderline = 0x04, kEabValidation = 0x02;
constexpr int kEabColourShift = 3, kEabColourMask = 7;

// The values the reads give back: a colour is the default or 0xF0-0xFF (the
// query reply offers 16); a character set the default or the APL set (the
// only other one loaded); others are refused.
constexpr uint8_t kHighlightBits = 0x07;
bool ValidColour(uint8_t v) {
  return v == xa::kDefault || v >= xa::kColourNeutral;
}
bool ValidCharSet(uint8_t v) {
  return v == xa::kDefault || v == charset3270::kApl;
}

uint8_t ComposeEab(uint8_t highlight, uint8_t colour, uint8_t validation) {
  uint8_t eab = 0;
  if (highlight == xa::kHighlightBlink)
    eab = kEabBlink;
  else if (highlight == xa::kHighlightReverse)
    eab = kEabReverse;
  else if (highlight == xa::kHighlightUnderscore)
    eab = kEabUnderline;
  if (colour >= xa::kColourBlue && colour <= xa::kColourWhite)
    eab |= static_cast<uint8_t>((colour - xa::kColourNeutral) << kEabColourShift);
  if (validation) eab |= kEabValidation;
  return eab;
}

void HighlightColourOf(uint8_t eab, uint8_t& highlight, uint8_t& colour) {
  if (eab & kEabBlink)
    highlight = xa::kHighlightBlink;
  else if (eab & kEabReverse)
    highlight = xa::kHighlightReverse;
  else if (eab & kEabUnderline)
    highlight = xa::kHighlightUnderscore;
  else
    highlight = xa::kDefault;
  const int n = (eab >> kEabColourShift) & kEabColourMask;
  colour = n ? static_cast<uint8_t>(xa::kColourNeutral + n) : xa::kDefault;
}

}  // namespace

// The cursor's methods are inline: TZeb3270stream::Orders, at the end of
// this file, is their only caller, and a screen's write calls them once per
// byte.

inline TZeb3270stream::TWriteCursor::TWriteCursor(TZeb3270stream& stream, const uint8_t* in,
                                                  size_t size, bool textMode)
    : s_(stream),
      d_(stream.Display3270()),
      p_(in),
      n_(size),
      textMode_(textMode),
      cells_(d_.CellCount()),
      c_(d_.Cursor() < cells_ ? d_.Cursor() : 0) {
  s_.StartWrite();
  s_.hostWrites_.clear();
  fieldCharSet_ = FieldCharSetAt(c_);
}

inline uint8_t TZeb3270stream::TWriteCursor::FieldCharSetAt(int cell) const {
  int a = d_.FindPreviousAttribute(cell);
  if (a < 0) a = d_.FindPreviousAttribute(cells_ - 1);  // the field wraps
  return a < 0 ? cs3270::kCharSetBase : s_.fieldCharSet_[a];
}

inline bool TZeb3270stream::TWriteCursor::Finish() {
  if (s_.dirty_) s_.Propagate();
  s_.MaskHiddenWrites();
  s_.InputStart = d_.Cursor();
  if (textMode_) s_.Unlock();
  return ok_;
}

inline void TZeb3270stream::TWriteCursor::Fail(const char* what) {
  s_.Logger().Printf(1, "3270 write ended: %s at offset %zu", what, i_);
  ok_ = false;
}

inline bool TZeb3270stream::TWriteCursor::Address(size_t at, int& out) {
  if (at + 1 >= n_) {
    Fail("order cut short");
    return false;
  }
  out = DecodeAddress(p_[at], p_[at + 1]);
  s_.DataStreamMode = true;
  if (out >= cells_) {
    const int columns = std::max(d_.Columns(), 1);
    s_.Logger().Printf(1,
                       "3270 write ended: buffer address %d (row %d, column %d) past the %dx%d "
                       "buffer at offset %zu",
                       out, out / columns + 1, out % columns + 1, d_.Rows(), columns, at - 1);
    ok_ = false;
    if (s_.Overflow.address < 0) s_.Overflow = {out, d_.Rows(), columns};
    return false;
  }
  return true;
}

inline void TZeb3270stream::TWriteCursor::Advance() {
  c_ = Following(c_);
  if (textMode_) {
    d_.SetCursor(c_);
    s_.CursorPlaced = true;
  }
}

inline void TZeb3270stream::TWriteCursor::NoteWrite(size_t at) {
  if (!s_.recordStart_ || p_ + at < s_.recordStart_) return;
  const auto offset = static_cast<size_t>(p_ + at - s_.recordStart_);
  if (offset < s_.recordSize_) s_.hostWrites_.push_back({offset, c_});
}

inline uint8_t TZeb3270stream::TWriteCursor::CharSetOf(uint8_t value) {
  return value == charset3270::kApl ? cs3270::kCharSetApl : cs3270::kCharSetBase;
}

inline void TZeb3270stream::TWriteCursor::PutChar(uint8_t ebcdic, size_t at, bool apl) {
  NoteWrite(at);
  if (d_.IsAttribute(c_)) {
    if (s_.dirty_) s_.Propagate();
    d_.RemoveFieldAttribute(c_);
  }
  // An APL code is kept as it came (0 and 1 mean null and attribute in the
  // plane, so those two stay base characters).
  apl = apl && ebcdic > 1;
  uint8_t ch = apl ? ebcdic : ebcdic ? s_.EbcdicToAnsi[ebcdic] : 0;
  if (ebcdic && ch <= 1) ch = ' ';
  d_.Chars[c_] = ch;
  d_.CharSets[c_] = apl ? cs3270::kCharSetApl : cs3270::kCharSetBase;
  d_.CellFlags[c_] |= cf::kChanged;
  d_.ExtAttrs[c_] = eab_;
  if (d_.CharXaUsed) d_.CharXa[c_] = xa_;
  s_.stamp_[c_] = ++s_.clock_;
}

inline void TZeb3270stream::TWriteCursor::FieldPair(TFieldXa& f, uint8_t type, uint8_t value) {
  switch (type) {
    case xa::kAll:
      if (value == xa::kDefault) f = {};
      break;
    case xa::kForeground:
      if (ValidColour(value)) f.xa.foreground = value;
      break;
    case xa::kBackground:
      if (ValidColour(value)) f.xa.background = value;
      break;
    case xa::kHighlighting:
      // Blink, reverse and underscore combined with intensify: the field
      // keeps the first three.
      f.xa.highlight =
          value & kHighlightBits ? (xa::kHighlightNormal | (value & kHighlightBits)) : value;
      break;
    case xa::kCharacterSet:
      if (ValidCharSet(value)) f.xa.charSet = value;
      break;
    case xa::kFieldValidation:
      f.validation = value;
      break;
    case xa::kFieldOutlining:
      f.outlining = value;
      break;
    case xa::kTransparency:
      f.transparency = value;
      break;
    default:
      break;
  }
}

// Only IC places the cursor: an unprotected field does not draw it (an
// Erase/Write leaves it at address 0, a Write where it stood).
inline void TZeb3270stream::TWriteCursor::FieldAttribute(uint8_t attr) {
  s_.PlaceAttribute(c_, attr);
}

inline void TZeb3270stream::TWriteCursor::SetBufferAddress() {
  int a;
  if (!Address(i_ + 1, a)) return;
  c_ = a;
  fieldCharSet_ = FieldCharSetAt(c_);
  // Characters written next take the extended attributes found there.
  if (const uint8_t here = s_.dirty_ ? s_.EffectiveEab(c_) : d_.ExtAttrs[c_]) {
    eab_ = here;
    HighlightColourOf(eab_, highlight_, colour_);
  }
  i_ += 1 + kAddressBytes;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::StartField() {
  if (i_ + 1 >= n_) {
    Fail("order cut short");
    return;
  }
  s_.DataStreamMode = true;
  FieldAttribute(p_[i_ + 1]);
  eab_ = 0;
  charSet_ = kNoCharSet;
  fieldCharSet_ = cs3270::kCharSetBase;
  c_ = Following(c_);
  i_ += 2;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::StartFieldExtended() {
  if (i_ + 1 >= n_ || i_ + 2 + 2 * size_t{p_[i_ + 1]} > n_) {
    Fail("order cut short");
    return;
  }
  const size_t pairs = p_[i_ + 1];
  uint8_t attr = 0, highlight = 0, validation = 0, charSet = cs3270::kCharSetBase;
  TFieldXa values;
  for (size_t k = 0; k < pairs; ++k) {
    const uint8_t type = p_[i_ + 2 + 2 * k], value = p_[i_ + 3 + 2 * k];
    FieldPair(values, type, value);
    switch (type) {
      case xa::kAll:
        if (value == xa::kDefault) highlight = colour_ = xa::kDefault;
        break;
      case xa::kHighlighting:
        highlight = value;
        break;
      case xa::kForeground:
        colour_ = value;
        break;
      case xa::kFieldAttribute:
        attr = value;
        break;
      case xa::kFieldValidation:
        validation = value;
        break;
      case xa::kCharacterSet:
        charSet = CharSetOf(value);
        break;
      default:
        break;
    }
  }
  s_.DataStreamMode = true;
  charSet_ = kNoCharSet;
  fieldCharSet_ = charSet;
  highlight_ = highlight;
  validation_ = validation;
  FieldAttribute(attr);  // the field's values back to 0
  if (values != TFieldXa{}) d_.FieldXaToSet(c_) = values;
  s_.fieldCharSet_[c_] = charSet;
  eab_ = ComposeEab(highlight_, colour_, validation_);
  d_.ExtAttrs[c_] = s_.fieldEab_[c_] = eab_;
  c_ = Following(c_);
  i_ += 2 + 2 * pairs;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::SetAttribute() {
  if (i_ + 2 >= n_) {
    Fail("order cut short");
    return;
  }
  const uint8_t type = p_[i_ + 1], value = p_[i_ + 2];
  // A validation given by SA marks the characters after it only: it is not
  // kept, so the next SA composes without it.
  uint8_t validation = validation_;
  switch (type) {
    case xa::kAll:
      if (value == xa::kDefault) {
        highlight_ = colour_ = xa::kDefault;
        charSet_ = kNoCharSet;
        xa_ = {};
      }
      break;
    case xa::kHighlighting:
      highlight_ = value;
      // Normal for a character is its field's highlighting.
      xa_.highlight = value == xa::kHighlightNormal ? xa::kDefault : value;
      break;
    case xa::kForeground:
      colour_ = value;
      if (ValidColour(value)) xa_.foreground = value;
      break;
    case xa::kBackground:
      if (ValidColour(value)) xa_.background = value;
      break;
    case xa::kCharacterSet:
      charSet_ = value == xa::kDefault ? kNoCharSet : CharSetOf(value);
      if (ValidCharSet(value)) xa_.charSet = value;
      break;
    case xa::kFieldAttribute:
      FieldAttribute(value);
      d_.ExtAttrs[c_] = s_.fieldEab_[c_] = ComposeEab(highlight_, colour_, validation_);
      c_ = Following(c_);
      break;
    case xa::kFieldValidation:
      validation = value;
      break;
    case xa::kFieldOutlining:
      highlight_ = xa::kHighlightUnderscore;
      break;
    default:
      break;
  }
  eab_ = ComposeEab(highlight_, colour_, validation);
  if (xa_ != TXaValues{} && !d_.CharXaUsed) d_.UseCharXa();
  i_ += 3;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::ModifyField() {
  if (i_ + 1 >= n_ || i_ + 2 + 2 * size_t{p_[i_ + 1]} > n_) {
    Fail("order cut short");
    return;
  }
  // A character set pair takes effect for the characters after it; at a
  // field attribute the field keeps the values for the reads.
  const bool field = d_.IsAttribute(c_);
  for (size_t k = 0; k < p_[i_ + 1]; ++k) {
    const uint8_t type = p_[i_ + 2 + 2 * k], value = p_[i_ + 3 + 2 * k];
    if (field) FieldPair(d_.FieldXaToSet(c_), type, value);
    if (type == xa::kCharacterSet) charSet_ = value == xa::kDefault ? kNoCharSet : CharSetOf(value);
  }
  i_ += 2 + 2 * size_t{p_[i_ + 1]};
  afterOrder_ = false;
}

inline void TZeb3270stream::TWriteCursor::InsertCursor() {
  d_.SetCursor(c_);
  s_.CursorPlaced = true;
  i_ += 1;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::ProgramTab() {
  if (!afterOrder_) {
    int k = c_;
    do {
      if (d_.IsAttribute(k)) break;
      d_.Chars[k] = 0;
      d_.CharSets[k] = cs3270::kCharSetBase;
      d_.CellFlags[k] |= cf::kChanged;
      ++k;
    } while (k < cells_);
  }
  c_ = d_.NextUnprotectedPosition(c_);
  i_ += 1;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::RepeatToAddress() {
  int a;
  if (!Address(i_ + 1, a)) return;
  size_t at = i_ + 1 + kAddressBytes;
  bool apl = CurrentCharSet() == cs3270::kCharSetApl;
  if (at < n_ && p_[at] == kGE) {
    ++at;
    apl = true;
  }
  if (at >= n_) {
    Fail("order cut short");
    return;
  }
  const uint8_t ch = p_[at];
  int count = (a - c_ + cells_) % cells_;
  if (count == 0) count = cells_;
  for (int k = 0; k < count; ++k) {
    PutChar(ch, at, apl);
    c_ = Following(c_);
  }
  c_ = a;
  i_ = at + 1;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::EraseUnprotectedToAddress() {
  int a;
  if (!Address(i_ + 1, a)) return;
  if (s_.dirty_) s_.Propagate();
  s_.EraseRange(c_, (a + cells_ - 1) % cells_);
  c_ = a;
  i_ += 1 + kAddressBytes;
  afterOrder_ = true;
}

inline void TZeb3270stream::TWriteCursor::GraphicEscape() {
  if (i_ + 1 >= n_) {
    Fail("order cut short");
    return;
  }
  PutChar(p_[i_ + 1], i_ + 1, true);
  Advance();
  i_ += 2;
  afterOrder_ = false;
}

inline void TZeb3270stream::TWriteCursor::NewLine() {
  if (!textMode_) {
    FormatControl();
    return;
  }
  const int cols = d_.Columns();
  const int rowEnd = (c_ / cols + 1) * cols;
  for (int k = c_; k < rowEnd && k < cells_; ++k) {
    d_.Chars[k] = 0;
    d_.CharSets[k] = cs3270::kCharSetBase;
    d_.CellFlags[k] |= cf::kChanged;
  }
  c_ = rowEnd < cells_ ? rowEnd : 0;
  d_.Chars[c_] = 0;
  d_.CharSets[c_] = cs3270::kCharSetBase;
  d_.CellFlags[c_] |= cf::kChanged;
  d_.SetCursor(c_);
  s_.CursorPlaced = true;
  i_ += 1;
  afterOrder_ = false;
}

inline void TZeb3270stream::TWriteCursor::FormatControl() {
  if (!d_.IsAttribute(c_)) {
    d_.Chars[c_] = ' ';
    d_.CharSets[c_] = cs3270::kCharSetBase;
    d_.CellFlags[c_] |= cf::kChanged;
    d_.ExtAttrs[c_] = eab_;
    if (d_.CharXaUsed) d_.CharXa[c_] = xa_;
    s_.stamp_[c_] = ++s_.clock_;
  }
  Advance();
  i_ += 1;
  afterOrder_ = false;
}

inline void TZeb3270stream::TWriteCursor::Character() {
  PutChar(p_[i_], i_, CurrentCharSet() == cs3270::kCharSetApl);
  Advance();
  i_ += 1;
  afterOrder_ = false;
}

namespace {

// The bytes Orders reads as orders or format controls, not as characters.
constexpr auto kOrderBytes = [] {
  std::array<bool, 256> t{};
  for (uint8_t b : {kSBA, kSF, kSFE, kSA, kIC, kEUA, kRA, kPT, kGE, kMF, kNL, kFF, kCR, kEM, kEO})
    t[b] = true;
  return t;
}();

}  // namespace

inline void TZeb3270stream::TWriteCursor::Characters() {
  // The plain case, a run of base characters into data cells outside text
  // mode and unrecorded, as Character does it one at a time; anything else
  // takes Character.
  if (textMode_ || s_.recordStart_ || CurrentCharSet() != cs3270::kCharSetBase) {
    Character();
    return;
  }
  // Every order byte is below 0x40 or 0xFF: sixteen bytes at a time past
  // those that cannot be one.
  size_t end = i_;
  while (end < n_) {
#if defined(__SSE2__)
    if (end + 16 <= n_) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + end));
      const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x40)), v);
      const __m128i ones = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xFF)));
      const auto plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(ones, high)));
      if (plain == 0xFFFF) {
        end += 16;
        continue;
      }
      end += static_cast<size_t>(__builtin_ctz(~plain));
    }
#endif
    if (kOrderBytes[p_[end]]) break;
    ++end;
  }
  uint8_t* const chars = d_.Chars.data();
  uint8_t* const sets = d_.CharSets.data();
  uint8_t* const flags = d_.CellFlags.data();
  uint8_t* const ext = d_.ExtAttrs.data();
  uint32_t* const stamp = s_.stamp_.data();
  const TCodeTable& table = s_.EbcdicToAnsi;
  bool moved = false;
  // Piece by piece: up to the last cell (the address then wraps) or to an
  // attribute cell (which Character takes).
  while (i_ < end) {
    const auto room = static_cast<size_t>(cells_ - c_);
    auto count = std::min(end - i_, room);
    if (const void* a = std::memchr(chars + c_, 1, count))
      count = static_cast<size_t>(static_cast<const uint8_t*>(a) - (chars + c_));
    if (count == 0) break;
    const uint8_t* in = p_ + i_;
    uint8_t* out = chars + c_;
    for (size_t k = 0; k < count; ++k) {
      const uint8_t e = in[k];
      const uint8_t ch = table[e];
      // A code the page gives as null or attribute shows as a blank.
      out[k] = e == 0 ? 0 : ch <= 1 ? ' ' : ch;
    }
    std::memset(sets + c_, cs3270::kCharSetBase, count);
    std::memset(ext + c_, eab_, count);
    if (d_.CharXaUsed) std::fill_n(d_.CharXa.begin() + c_, count, xa_);
    uint8_t* const flagsHere = flags + c_;
    uint32_t* const stampsHere = stamp + c_;
    const uint32_t first = s_.clock_ + 1;
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i changed = _mm_set1_epi8(static_cast<char>(cf::kChanged));
    for (; k + 16 <= count; k += 16) {
      auto* at = reinterpret_cast<__m128i*>(flagsHere + k);
      _mm_storeu_si128(at, _mm_or_si128(_mm_loadu_si128(at), changed));
    }
    for (; k < count; ++k) flagsHere[k] |= cf::kChanged;
    // The stamps count up from first, four at a time.
    const auto base = static_cast<int32_t>(first);
    __m128i next = _mm_setr_epi32(base, base + 1, base + 2, base + 3);
    const __m128i four = _mm_set1_epi32(4);
    for (k = 0; k + 4 <= count; k += 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(stampsHere + k), next);
      next = _mm_add_epi32(next, four);
    }
#else
    for (; k < count; ++k) flagsHere[k] |= cf::kChanged;
    k = 0;
#endif
    for (; k < count; ++k) stampsHere[k] = first + static_cast<uint32_t>(k);
    s_.clock_ += static_cast<uint32_t>(count);
    i_ += count;
    c_ = Following(c_ + static_cast<int>(count) - 1);
    moved = true;
  }
  if (!moved) {  // an attribute cell first
    Character();
    return;
  }
  afterOrder_ = false;
}

// One cursor per write: each order's method, then the end of the write.
bool TZeb3270stream::Orders(const uint8_t* p, size_t n, bool textMode) {
  TWriteCursor w(*this, p, n, textMode);
  while (w.More()) {
    switch (w.Byte()) {
      case kSBA:
        w.SetBufferAddress();
        break;
      case kSF:
        w.StartField();
        break;
      case kSFE:
        w.StartFieldExtended();
        break;
      case kSA:
        w.SetAttribute();
        break;
      case kIC:
        w.InsertCursor();
        break;
      case kEUA:
        w.EraseUnprotectedToAddress();
        break;
      case kRA:
        w.RepeatToAddress();
        break;
      case kPT:
        w.ProgramTab();
        break;
      case kGE:
        w.GraphicEscape();
        break;
      case kMF:
        w.ModifyField();
        break;
      case kNL:
        w.NewLine();
        break;
      case kFF:
      case kCR:
      case kEM:
      case kEO:
        w.FormatControl();
        break;
      default:
        w.Characters();
        break;
    }
  }
  return w.Finish();
}

}  // namespace zeb
