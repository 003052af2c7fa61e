#include "uZeb3270stream.h"

#include "engine/uZeb3270Query.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeb {

namespace {

using namespace cmd3270;
using namespace order3270;

// The local code of a command given in either code; -1 when unknown.
int ChannelCommand(uint8_t c) {
  switch (c) {
    case kWrite:
    case kSnaWrite:
      return kWrite;
    case kEraseWrite:
    case kSnaEraseWrite:
      return kEraseWrite;
    case kEraseWriteAlternate:
    case kSnaEraseWriteAlternate:
      return kEraseWriteAlternate;
    case kEraseAllUnprotected:
    case kSnaEraseAllUnprotected:
      return kEraseAllUnprotected;
    case kReadBuffer:
    case kSnaReadBuffer:
      return kReadBuffer;
    case kReadModified:
    case kSnaReadModified:
      return kReadModified;
    case kReadModifiedAll:
    case kSnaReadModifiedAll:
      return kReadModifiedAll;
    case kWriteStructuredField:
    case kSnaWriteStructuredField:
      return kWriteStructuredField;
    case kNoOperation:
      return kNoOperation;
    default:
      return -1;
  }
}

// The write commands in the SNA codes, the only ones a structured field
// carries.
bool IsWriteCommand(uint8_t c) {
  return c == kSnaWrite || c == kSnaEraseWrite || c == kSnaEraseWriteAlternate ||
         c == kSnaEraseAllUnprotected;
}

// The 6-bit values of a 12-bit coded buffer address.
constexpr uint8_t kCodes[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

}  // namespace

TZeb3270stream::TZeb3270stream(int rows, uint8_t flag, int columns)
    : TZebStream(rows, flag, columns), ModelRows(rows), ModelColumns(columns) {
  SetDisplay(std::make_unique<TZeb3270display>(rows, columns));
  Display()->Clear();
  Display()->Changed = true;
  Display()->SetCursor(0);
  DefaultRows = 24;
  DefaultColumns = 80;
  Resize(DefaultRows, DefaultColumns);
  HoldCells(Display()->CellCount());  // the alternate size once a write asks for it
  StatusText = "SYSTEM";
}

void TZeb3270stream::HoldCells(int cells) {
  const auto size = static_cast<size_t>(cells) + 1;
  if (stamp_.size() >= size) return;
  stamp_.resize(size, 0);
  attrStamp_.resize(size, 0);
  fieldEab_.resize(size, 0);
  fieldCharSet_.resize(size, 0);
}

void TZeb3270stream::StartWrite() {
  // A write moves the clock on by at most a few cells per record byte, so
  // the stamps stay below 2^31.
  constexpr uint32_t kRenewAt = uint32_t{1} << 30;
  if (clock_ >= kRenewAt) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    std::fill(attrStamp_.begin(), attrStamp_.end(), 0);
    clock_ = 0;
  }
  writeStart_ = clock_;
  dirty_ = false;
  placed_.clear();
}

// The display keeps its size for life; a new size is a new display, with
// planes of that size, that takes over what the planes hold (as far as
// both reach), the status, the cursor and the callback.
void TZeb3270stream::Resize(int rows, int columns) {
  TZebdisplay* old = Display();
  if (old->Rows() == rows && old->Columns() == columns) return;
  auto next = std::make_unique<TZeb3270display>(rows, columns);
  HoldCells(next->CellCount());
  auto take = [](TScreenPlane& to, const TScreenPlane& from) {
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
  };
  take(next->Chars, old->Chars);
  take(next->FieldAttrs, old->FieldAttrs);
  take(next->CellFlags, old->CellFlags);
  take(next->ExtAttrs, old->ExtAttrs);
  take(next->CharSets, Display3270().CharSets);
  auto takeAll = [](auto& to, const auto& from) {
    std::copy_n(from.begin(), std::min(from.size(), to.size()), to.begin());
  };
  if (Display3270().CharXaUsed) {
    next->UseCharXa();
    takeAll(next->CharXa, Display3270().CharXa);
  }
  next->TakeFieldXa(Display3270());
  next->Formatted = old->Formatted;
  next->Changed = old->Changed;
  next->SetStatus(old->StatusText());
  next->OnStatusChange = old->OnStatusChange;
  next->SetCursor(old->Cursor());
  SetDisplay(std::move(next));
}

void TZeb3270stream::PutAddress(std::vector<uint8_t>& out, int cell) {
  out.push_back(kCodes[(cell >> 6) & 0x3F]);
  out.push_back(kCodes[cell & 0x3F]);
}

void TZeb3270stream::Reset() {
  TZebStream::Reset();
  AwaitingFirstWrite = true;
  NvtMode = false;
  bidLock_ = false;
  Overflow = {};
  StatusText = "SYSTEM";
  // The session counts as locked from the connect on: no change to report.
  TZebdisplay& d = *Display();
  TStatusChangeProc proc = std::move(d.OnStatusChange);
  d.OnStatusChange = nullptr;
  d.SetStatus(StatusText);
  d.OnStatusChange = std::move(proc);
}

void TZeb3270stream::SetStatusBoth(const char* text) {
  Display()->SetStatus(text);
  StatusText = text;
}

void TZeb3270stream::SetSessionState(TSessionState state) {
  if (state == SessionState) return;
  SessionState = state;
  if (EventProc) EventProc(ceSessionState);
}

void TZeb3270stream::InterpretRecord(std::span<const uint8_t> record) {
  const uint8_t* r = record.data();
  const size_t n = record.size();
  recordStart_ = DumpingInbound() ? r : nullptr;
  recordSize_ = n;
  struct TForget {
    const uint8_t*& start;
    ~TForget() { start = nullptr; }
  } forget{recordStart_};
  Display()->Changed = true;
  CursorPlaced = false;
  header_ = Header{};
  if (!TN3270EMode || n < tn3270e::kHeaderSize || r[0] != tn3270e::kNvtData) NvtMode = false;
  if (!TN3270EMode) {
    SetSessionState(ssLuLu);
    Data3270(r, n, true);
    return;
  }
  if (!FunctionsSettled) {
    // As long as the TN3270E functions are open, no header can be read.
    Logger().Printf(1, "TN3270E record of %zu bytes before the functions are settled; discarded",
                    n);
    return;
  }
  if (n < tn3270e::kHeaderSize) {
    Logger().Printf(1, "TN3270E record of %zu bytes has no header; ignored", n);
    return;
  }
  header_.present = true;
  header_.type = r[0];
  header_.request = r[1];
  header_.response = r[2];
  header_.seq[0] = r[3];
  header_.seq[1] = r[4];
  switch (r[0]) {
    case tn3270e::k3270Data:
      Data3270(r + tn3270e::kHeaderSize, n - tn3270e::kHeaderSize, false);
      break;
    case tn3270e::kScsData:
      Logger().Write(4, "Processing SCS Data");
      break;
    case tn3270e::kResponse:
      Logger().Write(4, "Processing Response");
      break;
    case tn3270e::kBindImage:
      Bind(r, n);
      break;
    case tn3270e::kUnbind:
      Logger().Write(4, "Processing UnBind Image");
      Unbind();
      break;
    case tn3270e::kNvtData:
      Logger().Write(4, "Processing NVT Data");
      break;
    case tn3270e::kRequest:
      Logger().Write(4, "Processing Request");
      break;
    case tn3270e::kSscpLuData:
      SscpLuData(r + tn3270e::kHeaderSize, n - tn3270e::kHeaderSize);
      break;
    case tn3270e::kPrintEoj:
      break;
    case tn3270cr::kBid:
      Bid();
      break;
    default:
      throw EZeb3270Error("Invalid data-type in TN3270E Header");
  }
}

void TZeb3270stream::Bind(const uint8_t* r, size_t n) {
  Logger().Write(4, "Processing Bind Image");
  int defRows = 24, defCols = 80, altRows = ModelRows, altCols = ModelColumns;
  bool sized = false;
  // r is the record: the BIND follows the TN3270E header.
  const uint8_t* b = r + tn3270e::kHeaderSize;
  using namespace bind3270;
  if (n >= tn3270e::kHeaderSize + kScreenSize + 1) {
    const uint8_t ps = b[kScreenSize];
    switch (ps) {
      case kSize12x40:
        defRows = altRows = 12;
        defCols = altCols = 40;
        sized = true;
        break;
      case kSize24x80:
        defRows = altRows = 24;
        defCols = altCols = 80;
        sized = true;
        break;
      case kSizeModel:
        sized = true;
        break;
      case kSizeDefaultOnly:
        if (b[kDefaultRows] != 0) {
          defRows = altRows = b[kDefaultRows];
          defCols = altCols = b[kDefaultColumns];
          sized = true;
        }
        break;
      default:  // kSizeExplicit, 0x00 and anything else: bytes 20-23 as they stand
        if (b[kDefaultRows] != 0) {
          defRows = b[kDefaultRows];
          defCols = b[kDefaultColumns];
          altRows = b[kAltRows] ? b[kAltRows] : defRows;
          altCols = b[kAltColumns] ? b[kAltColumns] : defCols;
          sized = true;
        }
        break;
    }
  }
  auto fits = [](int rows, int cols) {
    return rows >= 1 && cols >= 1 && cols <= 132 && rows * cols <= 27 * 132;
  };
  if (sized && fits(defRows, defCols) && fits(altRows, altCols)) {
    DefaultRows = static_cast<uint8_t>(defRows);
    DefaultColumns = static_cast<uint8_t>(defCols);
    AltRows = static_cast<uint8_t>(altRows);
    AltColumns = static_cast<uint8_t>(altCols);
  } else if (sized) {
    Logger().Printf(1, "BIND screen sizes %dx%d/%dx%d refused; the model's sizes stay", defRows,
                    defCols, altRows, altCols);
  }
  // The bound session starts on a cleared screen of its alternate size (as
  // every clear but Erase/Write's), until the host's first write.
  ClearUnformatted();
  SetSessionState(ssLuLu);
  // A BIND before the first screen leaves the connect's lock to that screen.
  if (!AwaitingFirstWrite) StatusText.clear();
  DataStreamMode = true;
  OutboundDataType = tn3270e::k3270Data;
}

void TZeb3270stream::Unbind(bool sessionEnds) {
  if (sessionEnds) {
    DefaultRows = 24;
    DefaultColumns = 80;
    AltRows = static_cast<uint8_t>(ModelRows);
    AltColumns = static_cast<uint8_t>(ModelColumns);
  }
  ClearUnformatted();
  Unlock();
  SetSessionState(ssSscpLu);
  OutboundDataType = tn3270e::kSscpLuData;
}

void TZeb3270stream::SscpLuData(const uint8_t* p, size_t n) {
  Logger().Write(4, "Processing SSCP LU Data");
  // Entering SSCP-LU mode clears the screen; the text of the records that
  // follow flows on from where the last one left the cursor.
  if (OutboundDataType != tn3270e::kSscpLuData) ClearUnformatted();
  Display()->Changed = true;
  SetSessionState(ssSscpLu);
  OutboundDataType = tn3270e::kSscpLuData;
  Data3270(p, n, true);
  Display()->FlushChanges();
}

void TZeb3270stream::SendResponse(bool positive, uint8_t code) {
  std::vector<uint8_t> out = {tn3270e::kResponse,
                              tn3270e::kNoRequestFlag,
                              positive ? tn3270e::kPositiveResponse : tn3270e::kNegativeResponse,
                              header_.seq[0],
                              header_.seq[1],
                              code};
  TZebStream::Send(out.data(), out.size());
}

void TZeb3270stream::Respond(bool ok, uint8_t failure) {
  if (!header_.present) return;
  if (header_.response == tn3270e::kAlwaysResponse ||
      (!ok && header_.response == tn3270e::kErrorResponse))
    SendResponse(ok, ok ? tn3270e::kDeviceEnd : failure);
}

void TZeb3270stream::Bid() {
  if (!ContentionResolution) {
    Logger().Write(1, "BID without contention resolution agreed; ignored");
    return;
  }
  Logger().Write(4, "Processing BID");
  // The host takes the turn to send: the keyboard locks until its SEND-DATA.
  bidLock_ = true;
  SetStatusBoth("SYSTEM");
  if (header_.response != tn3270e::kNoResponse) SendResponse(true, tn3270e::kDeviceEnd);
}

// A response the host asked for goes before what the fields send back (a
// query reply), and is negative (COMMAND-REJECT) when a field is refused:
// what they send is held until that is known.
void TZeb3270stream::StructuredFieldsAnswered(const uint8_t* p, size_t n) {
  if (!header_.present || header_.response == tn3270e::kNoResponse) {
    StructuredFields(p, n);
    return;
  }
  std::vector<std::vector<uint8_t>> held;
  TSendProc send = std::move(SendProc);
  SendProc = [&held](const uint8_t* d, size_t k) { held.emplace_back(d, d + k); };
  try {
    StructuredFields(p, n);
  } catch (const EZeb3270Error&) {
    SendProc = std::move(send);
    Respond(false, tn3270e::kCommandReject);
    throw;
  } catch (...) {
    SendProc = std::move(send);
    throw;
  }
  SendProc = std::move(send);
  Respond(true, tn3270e::kDeviceEnd);
  if (SendProc)
    for (const auto& out : held) SendProc(out.data(), out.size());
}

void TZeb3270stream::Data3270(const uint8_t* p, size_t n, bool textAllowed) {
  Logger().Write(4, "Processing 3270 Data");
  DataStreamMode = true;
  if (header_.present) {
    SetSessionState(header_.type == tn3270e::kSscpLuData ? ssSscpLu : ssLuLu);
    OutboundDataType = header_.type;
  }
  // The response the host asked for follows the record's work, so that a
  // write that failed is answered as failed; before a read's answer.
  if (n == 0) {
    Respond(true, tn3270e::kDeviceEnd);
    return;
  }
  const int command = ChannelCommand(p[0]);
  switch (command) {
    case kWrite:
    case kEraseWrite:
    case kEraseWriteAlternate:
    case kEraseAllUnprotected:
      Display()->SetStatus("SYSTEM");
      Respond(Write(static_cast<uint8_t>(command), p, n), tn3270e::kOperationCheck);
      break;
    case kReadBuffer:
      Respond(true, tn3270e::kDeviceEnd);
      ReadBuffer();
      Display()->FlushChanges();
      break;
    case kReadModified:
      Respond(true, tn3270e::kDeviceEnd);
      ReadModified(false);
      Display()->FlushChanges();
      break;
    case kReadModifiedAll:
      Respond(true, tn3270e::kDeviceEnd);
      ReadModified(true);
      Display()->FlushChanges();
      break;
    case kWriteStructuredField:
      StructuredFieldsAnswered(p + 1, n - 1);
      break;
    case kNoOperation:
      Respond(true, tn3270e::kDeviceEnd);
      break;
    default:
      if (!textAllowed) {
        Logger().Printf(1, "Unknown 3270 command 0x%02X rejected", p[0]);
        Respond(false, tn3270e::kCommandReject);
        return;
      }
      SetStatusBoth("SYSTEM");
      DataStreamMode = false;
      Orders(p, n, true);
      Display()->FlushChanges();
      Respond(true, tn3270e::kDeviceEnd);
      break;
  }
  // Contention resolution: the host hands the turn back (SEND-DATA) or
  // restores the keyboard with the record.
  if (ContentionResolution && header_.present && header_.type == tn3270e::k3270Data) {
    if ((header_.request & tn3270cr::kSendData) && bidLock_) {
      bidLock_ = false;
      Unlock();
    }
    if (header_.request & tn3270cr::kKeyboardRestore) Unlock();
  }
}

bool TZeb3270stream::Write(uint8_t command, const uint8_t* p, size_t n) {
  if (command == kEraseAllUnprotected) {
    TZeb3270display& d = Display3270();
    EraseRange(0, d.CellCount() - 1);
    ResetModified();
    Aid = aid::kNone;
    d.SetCursor(d.NextUnprotectedPosition(0));
    Unlock();
    d.FlushChanges();
    return true;
  }
  const uint8_t wcc = n > 1 ? p[1] : 0;
  if (command == kEraseWrite || command == kEraseWriteAlternate) {
    // The erase clears every cell's flags, the MDTs a reset would clear
    // among them.
    if (command == kEraseWrite)
      Resize(DefaultRows, DefaultColumns);
    else
      Resize(AltRows, AltColumns);
    Display3270().ClearFlushed();
    Display3270().SetCursor(0);
    InputStart = 0;
    ReplyMode = {};
  } else if (wcc & wcc::kResetMdt) {
    ResetModified();
  }
  TZeb3270display& d = Display3270();
  bool ok = true;
  if (n > 2) {
    ok = Orders(p + 2, n - 2, false);
    d.FlushChanges();
  }
  if (wcc & wcc::kKeyboardRestore) Aid = aid::kNone;
  if ((wcc & wcc::kKeyboardRestore) || AwaitingFirstWrite) Unlock();
  return ok;
}

std::vector<bool> TZeb3270stream::HiddenCells() const {
  const TZeb3270display& d = Display3270();
  const int cells = d.CellCount();
  std::vector<bool> hidden(static_cast<size_t>(cells), false);
  const int first = d.FindNextAttribute(0);
  if (first < 0) return hidden;
  bool dark = false;
  int k = first;
  for (int step = 0; step < cells; ++step, k = d.Next(k)) {
    if (d.IsAttribute(k))
      dark = (d.FieldAttrs[k] & fa::kDisplay) == fa::kDisplay;
    else
      hidden[static_cast<size_t>(k)] = dark;
  }
  return hidden;
}

// The fields as they stand after the write decide: a byte is masked when
// its cell belongs to a non-display field, also when the field's attribute
// came later in the record than the byte.
void TZeb3270stream::MaskHiddenWrites() {
  if (hostWrites_.empty()) return;
  const std::vector<bool> hidden = HiddenCells();
  size_t last = SIZE_MAX;
  for (const auto& [offset, cell] : hostWrites_) {
    if (offset == last || cell < 0 || static_cast<size_t>(cell) >= hidden.size() ||
        !hidden[static_cast<size_t>(cell)])
      continue;
    AddByteRange(InboundMasked, offset, 1);
    last = offset;
  }
  hostWrites_.clear();
}

void TZeb3270stream::PlaceAttribute(int cell, uint8_t attr) {
  TZeb3270display& d = Display3270();
  d.Formatted = true;
  d.Chars[cell] = 1;
  d.CharSets[cell] = cs3270::kCharSetBase;
  d.ResetFieldXa(cell);
  d.FieldAttrs[cell] = attr;
  d.CellFlags[cell] = TZeb3270display::FlagsOf(attr);
  d.ExtAttrs[cell] = 0;
  fieldEab_[cell] = 0;
  fieldCharSet_[cell] = cs3270::kCharSetBase;
  attrStamp_[cell] = ++clock_;
  placed_.push_back(cell);
  dirty_ = true;
}

// What SetFieldAttribute and SetExtendedAttribute would have left, for the
// attributes placed in this write: every cell of such a field takes its
// flags, and its extended attribute unless a character was written there
// after the attribute. Fields of attributes placed before the write are
// not touched.
void TZeb3270stream::Propagate() {
  dirty_ = false;
  if (placed_.size() > 1) {
    std::sort(placed_.begin(), placed_.end());
    placed_.erase(std::unique(placed_.begin(), placed_.end()), placed_.end());
  }
  const TZeb3270display& d = Display3270();
  // An attribute placed in this write and since written over is gone.
  for (int g : placed_)
    if (d.Chars[static_cast<size_t>(g)] == 1) PropagateField(g);
}

void TZeb3270stream::PropagateField(int g) {
  TZeb3270display& d = Display3270();
  const int cells = d.CellCount();
  uint8_t* chars = d.Chars.data();
  uint8_t* flags = d.CellFlags.data();
  uint8_t* ext = d.ExtAttrs.data();
  const uint32_t* stamp = stamp_.data();
  const uint32_t placed = attrStamp_[static_cast<size_t>(g)];
  const uint8_t f = flags[g] | cf::kChanged;
  const uint8_t eab = fieldEab_[static_cast<size_t>(g)];
  // Up to the next attribute, wrapping past the last cell (where the
  // extended attribute is 0) back to g at most.
  auto walk = [&](int from, int to, uint8_t fieldEab) {
    const void* hit = std::memchr(chars + from, 1, static_cast<size_t>(to - from));
    const int stop = hit ? static_cast<int>(static_cast<const uint8_t*>(hit) - chars) : to;
    if (stop > from) std::memset(flags + from, f, static_cast<size_t>(stop - from));
    int k = from;
#if defined(__SSE2__)
    // Sixteen cells a step: a cell written after the attribute keeps its
    // own. The stamps stay below 2^31 (StartWrite), so compare as signed.
    const __m128i at = _mm_set1_epi32(static_cast<int32_t>(placed));
    const __m128i spread = _mm_set1_epi8(static_cast<char>(fieldEab));
    for (; k + 16 <= stop; k += 16) {
      auto older = [&](int j) {
        const __m128i st = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stamp + k + j));
        return _mm_cmpgt_epi32(at, st);
      };
      const __m128i take = _mm_packs_epi16(_mm_packs_epi32(older(0), older(4)),
                                           _mm_packs_epi32(older(8), older(12)));
      __m128i* cell = reinterpret_cast<__m128i*>(ext + k);
      const __m128i own = _mm_loadu_si128(cell);
      _mm_storeu_si128(cell,
                       _mm_or_si128(_mm_andnot_si128(take, own), _mm_and_si128(take, spread)));
    }
#endif
    for (; k < stop; ++k)
      if (stamp[k] < placed) ext[k] = fieldEab;
    return hit == nullptr;
  };
  if (walk(g + 1, cells, eab) && g > 0) walk(0, g, 0);
}

uint8_t TZeb3270stream::EffectiveEab(int cell) const {
  const TZeb3270display& d = Display3270();
  if (d.IsAttribute(cell)) return d.ExtAttrs[cell];
  int g = d.LastAttributeAtOrBefore(cell - 1);
  if (g < 0) g = d.LastAttributeAtOrBefore(d.CellCount() - 1);
  if (g < 0 || attrStamp_[g] <= writeStart_ || stamp_[cell] >= attrStamp_[g])
    return d.ExtAttrs[cell];
  return cell > g ? fieldEab_[g] : 0;
}

void TZeb3270stream::EraseRange(int from, int to) {
  TZeb3270display& d = Display3270();
  const int cells = d.CellCount();
  if (cells <= 0) return;
  from = ((from % cells) + cells) % cells;
  to = ((to % cells) + cells) % cells;
  int k = from;
  for (;;) {
    if (!d.IsAttribute(k) && !(d.CellFlags[k] & cf::kProtected)) {
      d.Chars[k] = 0;
      d.CharSets[k] = cs3270::kCharSetBase;
      if (d.CharXaUsed) d.CharXa[k] = {};
      d.CellFlags[k] |= cf::kChanged;
    }
    if (k == to) break;
    k = d.Next(k);
  }
}

void TZeb3270stream::ResetModified() {
  TZeb3270display& d = Display3270();
  const int cells = d.CellCount();
  for (int k = 0; k < cells; ++k) {
    if (d.CellFlags[k] & cf::kMdt) d.CellFlags[k] = (d.CellFlags[k] & ~cf::kMdt) | cf::kChanged;
  }
}

void TZeb3270stream::Send3270(std::vector<uint8_t>& data, std::span<const TByteRange> masked) {
  struct Clear {
    std::vector<TByteRange>& v;
    ~Clear() { v.clear(); }
  } clear{SendingMasked};
  if (!TN3270EMode) {
    SendingMasked.assign(masked.begin(), masked.end());
    TZebStream::Send(data.data(), data.size(), masked);
    return;
  }
  // Records number from 0 and wrap after 32767.
  const uint16_t seq = SequenceNumber;
  SequenceNumber = seq >= kMaxSequenceNumber ? 0 : static_cast<uint16_t>(seq + 1);
  const uint8_t head[tn3270e::kHeaderSize] = {OutboundDataType, tn3270e::kNoRequestFlag,
                                              tn3270e::kNoResponse, static_cast<uint8_t>(seq >> 8),
                                              static_cast<uint8_t>(seq & 0xFF)};
  data.insert(data.begin(), head, head + tn3270e::kHeaderSize);
  std::vector<TByteRange> shifted;
  for (const TByteRange& r : masked) shifted.push_back({r.offset + tn3270e::kHeaderSize, r.count});
  SendingMasked = shifted;
  TZebStream::Send(data.data(), data.size(), shifted);
}

void TZeb3270stream::ReadBuffer() {
  TZeb3270display& d = Display3270();
  const int cells = d.CellCount();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(cells) * 2 + 8);
  out.push_back(Aid ? Aid : aid::kNone);
  PutAddress(out, d.Cursor());
  // The contents of non-display fields go out as they are but are masked
  // in the dump.
  const std::vector<bool> hidden = HiddenCells();
  std::vector<TByteRange> masked;
  TReplyCells reply(d, ReplyMode, AnsiToEbcdic, out);
  for (int k = 0; k < cells; ++k) {
    if (d.IsAttribute(k)) {
      reply.FieldAttribute(k);
    } else {
      const size_t at = reply.Character(k);
      if (hidden[static_cast<size_t>(k)]) AddByteRange(masked, at, 1);
    }
  }
  Send3270(out, masked);
}

void TZeb3270stream::SendInput() {
  if (NvtMode) {
    NvtSendLine();
    return;
  }
  SetStatusBoth("SENDING");
  AwaitingFirstWrite = false;
  if (SessionState == ssSscpLu) OutboundDataType = tn3270e::kSscpLuData;
  if (Aid == aid::kClear) {
    ClearScreen();
    Unlock();
    if (!DataStreamMode && SessionState == ssSscpLu) return;
  }
  ReadModified(false);
}

void TZeb3270stream::ReadModified(bool all) {
  if (StructuredFieldHandler.resend) {
    std::vector<uint8_t> again;
    if (StructuredFieldHandler.resend(StructuredFieldHandler.object, again) && !again.empty()) {
      Send3270(again);
      return;
    }
  }
  TZeb3270display& d = Display3270();
  const int cells = d.CellCount();
  const int first = d.FindNextAttribute(0);
  std::vector<uint8_t> out;
  out.reserve(64);
  std::vector<TByteRange> masked;
  const uint8_t aidByte = Aid ? Aid : aid::kNone;
  if (aidByte == aid::kSysReq && !TN3270EMode) {
    // A test request read: its header, then the input as Read Modified
    // sends it.
    out.assign(std::begin(testreq::kHeader), std::end(testreq::kHeader));
  } else if (DataStreamMode) {
    out.push_back(aidByte);
    if (!all && (aidByte == aid::kPA1 || aidByte == aid::kPA2 || aidByte == aid::kPA3 ||
                 aidByte == aid::kClear)) {
      Send3270(out);
      return;
    }
    PutAddress(out, d.Cursor());
  }
  // Text (SSCP-LU) input goes back plain, whatever the reply mode.
  const TReplyMode textMode;
  TReplyCells reply(d, DataStreamMode ? ReplyMode : textMode, AnsiToEbcdic, out);
  if (!DataStreamMode || first < 0) {
    for (int k = InputStart; k < cells; ++k)
      if (d.Chars[k] != 0) reply.Character(k);
    Send3270(out);
    return;
  }
  // Fields in buffer order from the first attribute; the last one may wrap
  // past the end of the buffer to its start. A field's end is found by one
  // search for the next attribute cell; only a modified field's cells are
  // looked at one by one.
  const uint8_t* const chars = d.Chars.data();
  auto attributeIn = [chars](int from, int to) {  // the first in [from, to), or -1
    const void* at = std::memchr(chars + from, 1, static_cast<size_t>(to - from));
    return at ? static_cast<int>(static_cast<const uint8_t*>(at) - chars) : -1;
  };
  int k = first;
  for (;;) {
    const bool modified = d.CellFlags[k] & cf::kMdt;
    const int start = d.Next(k);
    // The next attribute after k, wrapping; k itself when it is the only one.
    int j = start > k ? attributeIn(start, cells) : -1;
    if (j < 0) j = attributeIn(start > k ? 0 : start, k + 1);
    if (modified) {
      out.push_back(kSBA);
      PutAddress(out, start);
      const size_t from = out.size();
      for (int c = start; c != j; c = d.Next(c))
        if (chars[c] != 0) reply.Character(c);
      if ((d.CellFlags[k] & cf::kDisplay) == cf::kDisplay && out.size() > from)
        masked.push_back({from, out.size() - from});
    }
    if (j <= k) break;  // came back round to the first attribute
    k = j;
  }
  Send3270(out, masked);
}

std::vector<uint8_t> TZeb3270stream::QueryReply(std::span<const uint8_t> rp) const {
  TQueryTerminal t;
  t.rows = ModelRows;
  t.columns = ModelColumns;
  t.charSet = BaseCharSet;
  t.codePage = BaseCodePage;
  // A file transfer runs only through the handler of its structured fields.
  if (StructuredFieldHandler) t.transferLimit = TransferBufferSize;
  return BuildQueryReply(t, rp);
}

uint8_t TZeb3270stream::CodedSixBits(uint8_t v) {
  return kCodes[v & 0x3F];
}

void TZeb3270stream::StructuredFields(const uint8_t* p, size_t n) {
  size_t pos = 0;
  while (pos < n) {
    const size_t left = n - pos;
    if (left <= 2) throw EZeb3270Error("WSF too small");
    const size_t len = (size_t{p[pos]} << 8) | p[pos + 1];
    if (len == 0) {
      if (IsWriteCommand(p[pos + 2])) {
        const uint8_t* w = p + pos + 2;
        Display()->SetStatus("SYSTEM");
        Write(static_cast<uint8_t>(ChannelCommand(w[0])), w, n - pos - 2);
      }
      return;
    }
    if (len > left || len < 3) {
      Logger().Printf(1, "Structured field of length %zu runs past the record (%zu bytes left)",
                      len, left);
      return;
    }
    const uint8_t* sf = p + pos;
    switch (sf[2]) {
      case sfid::kReadPartition:
        if (len < 5) throw EZeb3270Error("WSF-RP too small");
        if (sf[3] != sfid::kQueryPartition) throw EZeb3270Error("WSF-RP invalid PID");
        if (sf[4] != sfid::kQuery && sf[4] != sfid::kQueryList)
          throw EZeb3270Error("WSF-RP not a query op");
        {
          std::vector<uint8_t> reply = QueryReply(std::span<const uint8_t>(sf, len));
          Send3270(reply);
        }
        break;
      case qreply::kSetReplyMode:
        if (!ReplyMode.Set(sf, len))
          Logger().Printf(1, "Set Reply Mode of %zu bytes refused (partition or mode)", len);
        break;
      case sfid::kOutbound3270DS:
        if (len < 5) throw EZeb3270Error("WSF-OBDS too small");
        if (sf[3] != sfid::kDefaultPartition) throw EZeb3270Error("WSF-OBDS invalid PID");
        if (!IsWriteCommand(sf[4])) throw EZeb3270Error("WSF-OBDS unsupported");
        Display()->SetStatus("SYSTEM");
        Write(static_cast<uint8_t>(ChannelCommand(sf[4])), sf + 4, len - 4);
        break;
      case sfid::kFileTransferData:
        if (StructuredFieldHandler) {
          std::vector<uint8_t> reply;
          reply.reserve(TransferBufferSize + 16);
          StructuredFieldHandler.code(StructuredFieldHandler.object,
                                      std::span<const uint8_t>(sf, len), reply);
          if (!reply.empty()) Send3270(reply);
        }
        break;
      default:
        throw EZeb3270Error("unsupported WFS ID: " + std::to_string(sf[2]));
    }
    pos += len;
  }
}

}  // namespace zeb
