#include "uZebScsDataStream.h"

#include <algorithm>

namespace zeb {

namespace {

// SCS control codes.
constexpr uint8_t kNUL = 0x00, kVCS = 0x04, kHT = 0x05, kGE = 0x08, kVT = 0x0B, kFF = 0x0C,
                  kCR = 0x0D, kENP = 0x14, kNL = 0x15, kBS = 0x16, kIRS = 0x1E, kINP = 0x24,
                  kLF = 0x25, kSA = 0x28, kCSP = 0x2B, kPP = 0x34, kTRN = 0x35, kRFF = 0x3A,
                  kSUB = 0x3F;
// Second bytes after 2B (format) and 34 (print position).
constexpr uint8_t kSHF = 0xC1, kSVF = 0xC2, kSLD = 0xC6;
constexpr uint8_t kAHPP = 0xC0, kAVPP = 0xC4, kRHPP = 0xC8, kRVPP = 0x4C;
constexpr uint8_t kBlank = 0x20;

}  // namespace

const std::string& TZebDataStreamProcessor::Process(std::span<const uint8_t> input, size_t start) {
  output_.clear();
  (void)start;
  consumed_ = input.size();
  return output_;
}

TZebScsDataStream::TZebScsDataStream(const TCodeTable& ebcdicToAnsi) : table_(ebcdicToAnsi) {
  Reset();
}

void TZebScsDataStream::Reset() {
  ResetHorizontalFormat();
  ResetVerticalFormat();
  column_ = 1;
  line_ = 1;
  lineBuffer_.fill(kBlank);
  lineHasContent_ = false;
}

void TZebScsDataStream::ResetHorizontalFormat() {
  lineLength_ = kMaxColumns;
  leftMargin_ = 1;
  tabStops_.fill(false);
  tabStops_[1] = true;
}

void TZebScsDataStream::ResetVerticalFormat() {
  pageLength_ = 1;
  topMargin_ = 1;
  bottomMargin_ = 1;
  verticalStops_.fill(false);
  verticalStops_[1] = true;
}

void TZebScsDataStream::SetBottomMargin(int lines) {
  bottomMargin_ = lines > 0 && lines <= pageLength_ ? lines : pageLength_;
}

void TZebScsDataStream::EndLine(bool toMargin) {
  // Scanned from the widest line: characters put before a format change
  // shortened the line still print.
  int last = kMaxColumns;
  while (last >= 1 && lineBuffer_[last] == kBlank) --last;
  if (last >= 1) {
    output_.append(reinterpret_cast<const char*>(&lineBuffer_[1]), last);
    lineBuffer_.fill(kBlank);
  }
  LineEnd();
  if (toMargin) column_ = leftMargin_;
  lineHasContent_ = false;
}

void TZebScsDataStream::LineEnd() {
  output_.push_back('\r');
  output_.push_back('\n');
  ++line_;
}

void TZebScsDataStream::NewPage() {
  // A page of one line is no page at all (the default, without a vertical
  // format): no blank lines are added.
  if (pageLength_ > 1) {
    while (line_ <= pageLength_) LineEnd();
  }
  line_ = 1;
  while (line_ < topMargin_) LineEnd();
}

void TZebScsDataStream::PutChar(uint8_t c) {
  if (line_ > bottomMargin_) NewPage();
  if (column_ > lineLength_) EndLine(true);
  lineBuffer_[column_] = c;
  ++column_;
  // Blanks alone print nothing, so they leave no line to end.
  if (c != kBlank) lineHasContent_ = true;
}

void TZebScsDataStream::HorizontalTab() {
  for (int c = column_ + 1; c <= lineLength_; ++c) {
    if (tabStops_[c]) {
      column_ = c;
      return;
    }
  }
  PutChar(kBlank);
}

void TZebScsDataStream::VerticalTab() {
  for (int l = line_ + 1; l <= kMaxLines; ++l) {
    if (verticalStops_[l]) {
      EndLine(false);
      while (line_ < l) LineEnd();
      return;
    }
  }
}

void TZebScsDataStream::FormFeed() {
  if (lineHasContent_) EndLine(true);
  NewPage();
}

void TZebScsDataStream::RelativeFormFeed() {
  if (pageLength_ >= line_) {
    for (int n = pageLength_ - line_ + 1; n > 0; --n) EndLine(true);
  }
  NewPage();
}

void TZebScsDataStream::SetHorizontalFormat(std::span<const uint8_t> params) {
  ResetHorizontalFormat();
  if (params.empty()) return;
  lineLength_ = params[0] == 0 || params[0] > kMaxColumns ? kMaxColumns : params[0];
  if (params.size() > 1) {
    const int margin = params[1];
    leftMargin_ = margin < 1 || margin >= lineLength_ ? 1 : margin;
  }
  // params[2], the right margin, is not used.
  for (size_t i = 3; i < params.size(); ++i) {
    if (params[i] >= 1 && params[i] <= lineLength_) tabStops_[params[i]] = true;
  }
}

void TZebScsDataStream::SetVerticalFormat(std::span<const uint8_t> params) {
  ResetVerticalFormat();
  if (params.empty()) return;
  pageLength_ = params[0] == 0 || params[0] > kMaxLines ? 1 : params[0];
  // Without a bottom margin of its own, the page ends at its length.
  bottomMargin_ = pageLength_;
  if (params.size() > 1) {
    const int top = params[1];
    topMargin_ = top < 1 || top >= pageLength_ ? 1 : top;
  }
  if (params.size() > 2) {
    const int bottom = params[2];
    bottomMargin_ = bottom < topMargin_ || bottom >= pageLength_ ? pageLength_ : bottom;
  }
  for (size_t i = 3; i < params.size(); ++i) {
    if (params[i] >= 1 && params[i] <= pageLength_) verticalStops_[params[i]] = true;
  }
}

void TZebScsDataStream::PositionCommand(uint8_t kind, uint8_t value) {
  switch (kind) {
    case kAHPP:
      // Position 0 is not a print position.
      column_ = std::max<int>(value, 1);
      break;
    case kAVPP: {
      const int count = value >= line_ ? value - line_ : value;
      for (int n = 0; n < count; ++n) EndLine(true);
      break;
    }
    case kRHPP:
      if (column_ < lineLength_ && value > 0 && value < lineLength_) {
        for (int n = 0; n < value; ++n) PutChar(kBlank);
      }
      break;
    case kRVPP:
      if (line_ < pageLength_ && value > 0 && value < pageLength_) {
        for (int n = 0; n < value; ++n) EndLine(true);
      }
      break;
    default:
      break;
  }
}

size_t TZebScsDataStream::Command(std::span<const uint8_t> in, size_t pos) {
  const size_t left = in.size() - pos;
  const uint8_t b = in[pos];
  switch (b) {
    case kNUL:
    case kVCS:
    case kENP:
    case kINP:
      return 1;
    case kHT:
      HorizontalTab();
      return 1;
    case kGE:
      if (left < 2) return 0;
      PutChar(kBlank);
      return 2;
    case kVT:
      VerticalTab();
      return 1;
    case kFF:
      FormFeed();
      return 1;
    case kCR:
      column_ = leftMargin_;
      return 1;
    case kNL:
    case kIRS:
      EndLine(true);
      return 1;
    case kBS:
      if (column_ > 1) --column_;
      return 1;
    case kLF:
      EndLine(false);
      return 1;
    case kSA:
      return left < 3 ? 0 : 3;
    case kCSP: {
      if (left < 2) return 0;
      const uint8_t kind = in[pos + 1];
      const bool counted = kind == kSHF || kind == kSVF || kind == kSLD || kind == 0xC8 ||
                           kind == 0xD1 || kind == 0xD2 || kind == 0xD3;
      if (!counted) return 2;
      if (left < 3) return 0;
      const size_t n = in[pos + 2];
      size_t params = n >= 2 ? n - 1 : 0;
      if (kind == kSLD && n != 1 && n != 2) params = 0;
      if (left < 3 + params) return 0;
      const auto data = in.subspan(pos + 3, params);
      if (kind == kSHF) SetHorizontalFormat(data);
      if (kind == kSVF) SetVerticalFormat(data);
      return 3 + params;
    }
    case kPP:
      if (left < 3) return 0;
      PositionCommand(in[pos + 1], in[pos + 2]);
      return 3;
    case kTRN: {
      if (left < 2) return 0;
      const size_t n = in[pos + 1];
      if (left < 2 + n) return 0;
      for (size_t i = 0; i < n; ++i) PutChar(in[pos + 2 + i]);
      return 2 + n;
    }
    case kRFF:
      RelativeFormFeed();
      return 1;
    case kSUB:
      PutChar('-');
      return 1;
    default:
      PutChar(b < 0x40 ? kBlank : table_[b]);
      return 1;
  }
}

const std::string& TZebScsDataStream::Process(std::span<const uint8_t> input, size_t start) {
  output_.clear();
  size_t pos = std::min(start, input.size());
  while (pos < input.size()) {
    const size_t length = Command(input, pos);
    if (length == 0) break;  // cut by the end of the input: next call retries it
    pos += length;
    if (MaxOutput != 0 && output_.size() >= MaxOutput) break;
  }
  consumed_ = pos;
  if (lineHasContent_) EndLine(false);
  return output_;
}

}  // namespace zeb
