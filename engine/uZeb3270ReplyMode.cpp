#include "uZeb3270ReplyMode.h"

#include <algorithm>
#include <iterator>

#include "engine/uZeb3270stream.h"

namespace zeb {

namespace {

// The attribute types in the order their pairs and SA orders go out.
constexpr uint8_t kTypeOrder[] = {xa::kForeground, xa::kBackground, xa::kHighlighting,
                                  xa::kCharacterSet};

uint8_t ValueOf(const TXaValues& v, uint8_t type) {
  switch (type) {
    case xa::kForeground:
      return v.foreground;
    case xa::kBackground:
      return v.background;
    case xa::kHighlighting:
      return v.highlight;
    default:
      return v.charSet;
  }
}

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
  const uint8_t attr = TZeb3270stream::CodedSixBits(d_.GetFieldAttribute(cell));
  if (mode_.mode == qreply::kFieldMode) {
    out_.push_back(order3270::kSF);
    out_.push_back(attr);
    return;
  }
  const TXaValues& values = d_.FieldXaAt(cell).xa;
  out_.push_back(order3270::kSFE);
  const size_t count = out_.size();
  out_.push_back(1);
  out_.push_back(xa::kFieldAttribute);
  out_.push_back(attr);
  for (uint8_t type : kTypeOrder) {
    const uint8_t value = ValueOf(values, type);
    if (value == xa::kDefault) continue;
    out_.push_back(type);
    out_.push_back(value);
    ++out_[count];
  }
}

size_t TReplyCells::Character(int cell) {
  if (mode_.mode == qreply::kCharacterMode) {
    const TXaValues& own = d_.CharXaAt(cell);
    for (uint8_t type : kTypeOrder) {
      if (!Listed(type)) continue;
      const uint8_t value = ValueOf(own, type);
      uint8_t& sent = ValueOfSent(type);
      if (value == sent) continue;
      out_.insert(out_.end(), {order3270::kSA, type, value});
      sent = value;
    }
  }
  const uint8_t ch = d_.Chars[cell];
  if (d_.IsApl(cell)) {
    // A character of the APL set goes out after GE in every mode, whether
    // GE or a character set attribute (its own or its field's) put it
    // there: in field mode nothing else tells it from the base character
    // of the same code.
    out_.push_back(order3270::kGE);
    out_.push_back(ch);
  } else {
    out_.push_back(toEbcdic_[ch]);
  }
  return out_.size() - 1;
}

uint8_t& TReplyCells::ValueOfSent(uint8_t type) {
  switch (type) {
    case xa::kForeground:
      return sent_.foreground;
    case xa::kBackground:
      return sent_.background;
    case xa::kHighlighting:
      return sent_.highlight;
    default:
      return sent_.charSet;
  }
}

}  // namespace zeb
