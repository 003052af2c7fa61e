#include "uZeb3270ReplyMode.h"

#include <algorithm>
#include <iterator>

#include "engine/uZeb3270stream.h"

namespace zeb {

namespace {

// The extended-attribute plane (the Eab) as the write cursor composes it:
// reverse, blink and underscore bits, the colour number 1-7 in bits 5-3.
constexpr uint8_t kEabReverse = 0x80, kEabBlink = 0x40, kEabUnderline = 0x04;
constexpr int kEabColourShift = 3, kEabColourMask = 7;

uint8_t ForegroundOf(uint8_t eab) {
  const int n = (eab >> kEabColourShift) & kEabColourMask;
  return n ? static_cast<uint8_t>(xa::kColourNeutral + n) : xa::kDefault;
}

uint8_t HighlightOf(uint8_t eab) {
  if (eab & kEabBlink) return xa::kHighlightBlink;
  if (eab & kEabReverse) return xa::kHighlightReverse;
  if (eab & kEabUnderline) return xa::kHighlightUnderscore;
  return xa::kDefault;
}

// The attribute types in the order their pairs and SA orders go out.
constexpr uint8_t kTypeOrder[] = {xa::kForeground, xa::kBackground, xa::kHighlighting,
                                  xa::kCharacterSet};

}  // namespace

bool TReplyMode::Set(const uint8_t* sf, size_t len) {
  // length (2), id, partition, mode, then character mode's attribute types
  if (len < 5 || sf[3] != sfid::kDefaultPartition) return false;
  if (sf[4] != qreply::kFieldMode && sf[4] != qreply::kExtendedFieldMode &&
      sf[4] != qreply::kCharacterMode)
    return false;
  mode = sf[4];
  types.clear();
  if (mode == qreply::kCharacterMode) types.assign(sf + 5, sf + len);
  return true;
}

bool TReplyCells::Listed(uint8_t type) const {
  return mode_.mode == qreply::kCharacterMode &&
         std::find(mode_.types.begin(), mode_.types.end(), type) != mode_.types.end();
}

void TReplyCells::FieldAttribute(int cell) {
  field_ = cell;
  const uint8_t attr = TZeb3270stream::CodedSixBits(d_.GetFieldAttribute(cell));
  if (mode_.mode == qreply::kFieldMode) {
    out_.push_back(order3270::kSF);
    out_.push_back(attr);
    return;
  }
  const uint8_t eab = d_.ExtAttrs[cell];
  out_.push_back(order3270::kSFE);
  const size_t count = out_.size();
  out_.push_back(1);
  out_.push_back(xa::kFieldAttribute);
  out_.push_back(attr);
  for (uint8_t type : kTypeOrder) {
    const uint8_t value = type == xa::kForeground     ? ForegroundOf(eab)
                          : type == xa::kHighlighting ? HighlightOf(eab)
                                                      : xa::kDefault;
    if (value == xa::kDefault) continue;
    out_.push_back(type);
    out_.push_back(value);
    ++out_[count];
  }
}

uint8_t TReplyCells::CharacterValue(int cell, uint8_t type) const {
  const uint8_t fieldEab = field_ >= 0 ? d_.ExtAttrs[field_] : 0, eab = d_.ExtAttrs[cell];
  switch (type) {
    case xa::kForeground:
      return ForegroundOf(eab) == ForegroundOf(fieldEab) ? xa::kDefault : ForegroundOf(eab);
    case xa::kHighlighting:
      return HighlightOf(eab) == HighlightOf(fieldEab) ? xa::kDefault : HighlightOf(eab);
    // An APL character goes out after GE in every mode (the plane does not
    // tell a GE character from one of the character set attribute), so the
    // character set is never reported with SA.
    default:
      return xa::kDefault;
  }
}

size_t TReplyCells::Character(int cell) {
  if (mode_.mode == qreply::kCharacterMode) {
    uint8_t* state[] = {&foreground_, &background_, &highlight_, &charSet_};
    for (size_t k = 0; k < std::size(kTypeOrder); ++k) {
      const uint8_t type = kTypeOrder[k];
      if (!Listed(type)) continue;
      const uint8_t value = CharacterValue(cell, type);
      if (value == *state[k]) continue;
      out_.insert(out_.end(), {order3270::kSA, type, value});
      *state[k] = value;
    }
  }
  const uint8_t ch = d_.Chars[cell];
  if (d_.IsApl(cell)) {
    out_.push_back(order3270::kGE);
    out_.push_back(ch);
  } else {
    out_.push_back(toEbcdic_[ch]);
  }
  return out_.size() - 1;
}

}  // namespace zeb
