#include "uZeb5250Stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>

#include "platform/uZebText.h"

namespace zeb {

using namespace tn5250;
using namespace cmd5250;
using namespace order5250;

namespace {

// Sense data of the negative responses: the command or function is not
// supported by this display station, or a parameter is not valid.
constexpr uint32_t kSenseNotSupported = 0x10030101, kSenseParameterError = 0x10050000;

// What refusing a function logs (level 1) with the command or order byte.
constexpr const char* kRefusedCommand = "ERROR:-> Comando 0x%.2X rechazado: respuesta negativa";

struct TStartUpCode {
  const char* code;
  const char* text;
};

// RFC 4777 start-up response codes.
constexpr TStartUpCode kStartUpCodes[] = {
    {"I901", " - Virtual device has less function than source device."},
    {"I902", " - Session successfully started."},
    {"I904", " - Source system at incompatible release."},
    {"I906",
     " - Automatic sign-on requested, but not allowed. Session still allowed; a sign-on screen "
     "will be coming."},
    {"2702", " - Device description not found."},
    {"2703", " - Controller description not found."},
    {"2777", " - Damaged device description."},
    {"8901", " - Device not varied on."},
    {"8902", " - Device not available."},
    {"8903", " - Device not valid for session."},
    {"8906", " - Session initiation failed."},
    {"8907", " - Session failure."},
    {"8910", " - Controller not valid for session."},
    {"8916", " - No matching device found."},
    {"8917", " - Not authorized to object."},
    {"8918", " - Job canceled."},
    {"8920", " - Object partially damaged."},
    {"8921", " - Communications error."},
    {"8922", " - Negative response received."},
    {"8923", " - Start-up record build incorrectly."},
    {"8925", " - Creation of device failed."},
    {"8928", " - Change of device failed."},
    {"8929", " - Vary on or vary off failed."},
    {"8930", " - Message queue does not exist."},
    {"8934", " - Start-up for s/36 WSF received."},
    {"8935", " - Session rejected."},
    {"8936", " - Security failure on session attempt."},
    {"8937", " - Automatic sign-on rejected."},
    {"8940", " - Automatic configuration failed or not allowed."},
};

// Texts from the host are trimmed of blanks only.
constexpr std::string_view kBlank = " ";

// The character of a cell holding an attribute byte.
constexpr uint8_t kAttributeCell = 1;

// Text outside 5250 records starts with a carriage return; its characters
// are the bytes above kLastTextControl.
constexpr uint8_t kCarriageReturn = 0x0D, kLastTextControl = 0x08;

// EBCDIC blank, and the zone of a negative digit as a mask on the plain one.
constexpr uint8_t kEbcdicBlank = 0x40, kNegativeZoneMask = static_cast<uint8_t>(~0x20);

// The Save Screen image: the mark in front of an entry's slot, and the
// closing keyboard byte.
constexpr uint8_t kImageSlotMark = 0xFF, kImageUnlocked = 0xF0, kImageLocked = 0xF1;

// The bytes of Write To Display that are orders (known or not) rather than
// attributes and characters.
constexpr bool IsOrderByte(uint8_t b) {
  return (b >= kSOH && b <= kLastOrder) || b == kSF || b == kFieldMark || b == kEightOnes;
}

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// One plane as (count, byte) runs of at most 251 cells.
void PutPlane(std::vector<uint8_t>& out, const TScreenPlane& plane, int cells) {
  int i = 0;
  while (i < cells) {
    const uint8_t b = plane[static_cast<size_t>(i)];
    int run = 1;
    while (i + run < cells && run < 251 && plane[static_cast<size_t>(i + run)] == b) ++run;
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(b);
    i += run;
  }
}

}  // namespace

TZeb5250stream::TZeb5250stream(int rows, uint8_t monochrome, int columns)
    : TZebStream(rows, monochrome, columns) {
  DefaultRows = 24;
  DefaultColumns = 80;
  SetDisplay(std::make_unique<TZeb5250display>(DefaultRows, DefaultColumns));
  MessageRow = DefaultRows;
  ResetChangedBox();
}

void TZeb5250stream::Reset() {
  Resize(DefaultRows, DefaultColumns);
  TZebStream::Reset();
  Invited = Ready = false;
  ErrorState = OperatorError = false;
  ReadMode = kReadMdt;
  HeaderBytes.fill(0);
  MessageText.clear();
  MessageRow = DefaultRows;
  pendingCursor_ = 0;
  cursorPlaced_ = false;
  controlWords_.clear();
  columnFlags_.fill(0);
  ResetChangedBox();
  StatusText = "WAITING";
  // The host owns the keyboard until it unlocks it; the session counts as
  // locked from the connect on, so this is no change to report.
  TZeb5250display& d = Display5250();
  TStatusChangeProc proc = std::move(d.OnStatusChange);
  d.OnStatusChange = nullptr;
  d.SetStatus(StatusText);
  d.OnStatusChange = std::move(proc);
}

bool TZeb5250stream::OperatorReset() {
  if (!ErrorState && !OperatorError) return false;
  ErrorState = OperatorError = false;
  MessageText.clear();
  return true;
}

void TZeb5250stream::ResetModified() {
  Display5250().ResetFormatModified();
}

// --- parsing helpers ---

uint8_t TZeb5250stream::Take() {
  if (pos_ >= end_)
    Stop("ERROR:-> Registro truncado en la posicion %u", static_cast<unsigned>(pos_));
  return rec_[pos_++];
}

void TZeb5250stream::Need(size_t n, const char* what) {
  if (!Left(n)) {
    Logger().Printf(1, "ERROR:-> %s: faltan %zu bytes en la posicion %zu", what, n, pos_);
    throw TStop{};
  }
}

void TZeb5250stream::Skip(size_t n, const char* what) {
  Need(n, what);
  pos_ += n;
}

void TZeb5250stream::Stop(const char* text, unsigned value) {
  Logger().Printf(1, text, value);
  throw TStop{};
}

int TZeb5250stream::Cell(uint8_t row, uint8_t col, const char* what) {
  const TZeb5250display& d = Display5250();
  if (row < 1 || row > d.Rows() || col < 1 || col > d.Columns()) {
    Logger().Printf(1, "ERROR:-> %s fuera de pantalla: fila %u columna %u", what, row, col);
    throw TStop{};
  }
  return (row - 1) * d.Columns() + col - 1;
}

void TZeb5250stream::ResetChangedBox() {
  minRow_ = minCol_ = INT_MAX;
  maxRow_ = maxCol_ = -1;
}

void TZeb5250stream::Touch(int cell) {
  // Writes run along rows: the row of the last cell is usually the row.
  const int cols = Display5250().Columns();
  if (cell < touchRowStart_ || cell >= touchRowStart_ + cols) {
    touchRow_ = cell / cols;
    touchRowStart_ = touchRow_ * cols;
  }
  const int r = touchRow_, c = cell - touchRowStart_;
  minRow_ = std::min(minRow_, r);
  maxRow_ = std::max(maxRow_, r);
  minCol_ = std::min(minCol_, c);
  maxCol_ = std::max(maxCol_, c);
  columnFlags_[static_cast<size_t>(c)] = 1;
}

void TZeb5250stream::WriteCell(int cell, uint8_t ch, uint8_t flags, uint8_t ext) {
  TZeb5250display& d = Display5250();
  const size_t k = static_cast<size_t>(cell);
  d.Chars[k] = ch;
  d.CellFlags[k] = flags;
  d.ExtAttrs[k] = ext;
  Touch(cell);
}

// --- records ---

void TZeb5250stream::InterpretRecord(std::span<const uint8_t> record) {
  written_ = false;
  cursorPlaced_ = false;
  try {
    Parse(record);
  } catch (const TStop&) {
  }
  rec_ = {};
  pos_ = end_ = 0;
  if (written_) {
    TZeb5250display& d = Display5250();
    if (minCol_ < maxCol_ && minRow_ < maxRow_) {
      d.SetTopRow(minRow_);
      d.SetLeftColumn(minCol_);
      d.SetBottomRow(maxRow_);
      d.SetRightColumn(maxCol_);
      d.ChangedColumns = columnFlags_;
    }
    d.FlushChanges();
  }
  Ready = Invited;
}

void TZeb5250stream::Parse(std::span<const uint8_t> record) {
  const bool gds = record.size() >= 4 && record[2] == kRecordType[0] && record[3] == kRecordType[1];
  if (!record.empty() && record[0] == kCarriageReturn && !gds) {
    PlainText(record);
    return;
  }
  size_t n = record.size();
  if (n < kHeaderSize) {
    Logger().Printf(1, "ERROR:-> Registro de %zu bytes descartado", n);
    return;
  }
  const size_t declared = size_t{record[0]} << 8 | record[1];
  if (declared > n)
    Logger().Printf(1, "ERROR:-> Longitud de cabecera %zu mayor que los %zu bytes recibidos",
                    declared, n);
  n = std::min(n, declared);
  const size_t varLen = record[6];
  if (n < kHeaderSize || !gds || varLen < kVarHeaderLength || 6 + varLen > n) {
    Logger().Printf(1, "ERROR:-> Cabecera de registro no valida (%zu bytes)", n);
    return;
  }
  rec_ = record.first(n);
  const uint8_t opcode = record[9];
  switch (opcode) {
    case kOpInvite:
      Invited = true;
      break;
    case kOpOutputOnly:
      ResetChangedBox();
      StatusText = "WAITING";
      break;
    case kOpPutGet:
      Invited = true;
      ResetChangedBox();
      break;
    case kOpReadScreen:
      ResetChangedBox();
      break;
    case kOpCancelInvite:
      Invited = false;
      SendRecord(0, 0, kOpCancelInvite, {});
      break;
    default:
      break;
  }
  if (record[4] & kFlagStartUpResponse) {
    StartUpResponse(rec_);
    return;
  }
  pos_ = 6 + varLen;
  end_ = n;
  Commands();
}

// Text a host sends outside 5250 records (a gateway's message, say): the
// bytes above kLastTextControl from the start fill the first cells, and the
// rest is read as a record.
void TZeb5250stream::PlainText(std::span<const uint8_t> record) {
  TZeb5250display& d = Display5250();
  size_t i = 0;
  int cell = 0;
  for (; i < record.size() && record[i] > kLastTextControl; ++i)
    if (cell < d.CellCount()) WriteCell(cell++, record[i], 0, 0);
  written_ = true;
  if (i < record.size()) Parse(record.subspan(i));
}

void TZeb5250stream::StartUpResponse(std::span<const uint8_t> record) {
  written_ = true;
  if (record.size() < 38) {
    Logger().Printf(1, "ERROR:-> Respuesta de inicio de %zu bytes", record.size());
    return;
  }
  if (record[9] != kOpNoOp) return;
  auto text = [&](size_t from, size_t count) {
    std::string s;
    for (size_t i = from; i < from + count; ++i) s += static_cast<char>(EbcdicToAnsi[record[i]]);
    return s;
  };
  const std::string code = text(16, 4);
  const char* meaning = " - ???.";
  for (const TStartUpCode& c : kStartUpCodes)
    if (code == c.code) meaning = c.text;
  const std::string system = text(20, 8), object = text(28, 10);
  MessageText = code + meaning + " System: " + std::string(Trim(system, kBlank)) +
                " Object: " + std::string(Trim(object, kBlank));
  Logger().Printf(4, "Start-up response: %s", MessageText.c_str());
}

// --- commands ---

void TZeb5250stream::Commands() {
  while (pos_ < end_) {
    const uint8_t c = Take();
    switch (c) {
      case kEscape:
        break;
      case kSaveScreen:
        SaveScreen();
        break;
      case kWriteToDisplay:
        WriteToDisplay();
        break;
      case kRestoreScreen:
        RestoreScreen();
        break;
      case kClearUnitAlternate:
        ClearUnitAlternate();
        break;
      case kClearUnit:
        ClearUnit();
        break;
      case kClearFormatTable:
        ClearFormatTable();
        break;
      case kWriteErrorCode:
        WriteErrorCode();
        break;
      case kReadInputFields:
        ReadFields(kReadInput);
        break;
      case kReadMdtFields:
        ReadFields(kReadMdt);
        break;
      case kReadScreen:
        ReadScreen();
        break;
      case kReadImmediate:
        ReadImmediate();
        break;
      case kWriteStructuredField:
        WriteStructuredField(false);
        break;
      case kReadMdtAlternate:
        ReadFields(kReadAlternate);
        break;
      case kReadImmediateAlternate:
        ReadImmediateAlternate();
        break;
      case kRoll:
        Roll();
        break;
      case kSavePartialScreen:
        SavePartialScreen();
        break;
      case kRestorePartialScreen:
        RestorePartialScreen();
        break;
      case kReadScreenExtended:
        ReadScreenExtended();
        break;
      case kWriteErrorCodeToWindow:
        WriteErrorCodeToWindow();
        break;
      case kWriteSingleStructuredField:
        WriteStructuredField(true);
        break;
      case kCopyToPrinter:
        // No printer is attached to this display station.
        NegativeResponse(kSenseNotSupported, "Copy to Printer", c);
      default:
        Stop("ERROR:-> Comando desconocido: $%.2X procesando TZeb5250stream.ProcessData", c);
    }
  }
}

void TZeb5250stream::SaveScreen() {
  std::vector<TByteRange> masked;
  const std::vector<uint8_t> image = SaveScreenImage(&masked);
  SendRecord(0, 0, kOpSaveScreen, image, masked);
  ResetChangedBox();
  columnFlags_.fill(0);
}

void TZeb5250stream::ClearUnit() {
  StatusText = "WAITING";
  Resize(DefaultRows, DefaultColumns);
  MessageRow = DefaultRows;
  ClearFormatTable();
}

void TZeb5250stream::ClearUnitAlternate() {
  Skip(1, "Clear Unit Alternate");  // one parameter byte
  Resize(AltRows, AltColumns);
  MessageRow = AltRows;
  ClearFormatTable();
}

void TZeb5250stream::ClearFormatTable() {
  pendingCursor_ = 0;
  Display5250().Clear();
  controlWords_.clear();
  columnFlags_.fill(0);
  ResetChangedBox();
  MessageText.clear();
  ErrorState = OperatorError = false;
  written_ = true;
}

void TZeb5250stream::Resize(int rows, int columns) {
  TZeb5250display& old = Display5250();
  if (old.Rows() == rows && old.Columns() == columns) return;
  auto next = std::make_unique<TZeb5250display>(rows, columns);
  next->SetStatus(old.StatusText());
  next->OnStatusChange = old.OnStatusChange;
  SetDisplay(std::move(next));
  columnFlags_.fill(0);
  ResetChangedBox();
  touchRowStart_ = -100000;
}

void TZeb5250stream::ReadScreen() {
  StatusText = "SENDING";
  ReadScreenReply();
  columnFlags_.fill(0);
  ResetChangedBox();
}

void TZeb5250stream::ReadImmediate() {
  Invited = true;
  std::vector<TByteRange> masked;
  const std::vector<uint8_t> data = InputReply(aid5250::kNone, true, true, &masked);
  SendRecord(0, 0, kOpPutGet, data, masked);
}

// The alternate read answers at once, as Read Immediate does, with the
// modified fields as Read MDT Alternate sends them.
void TZeb5250stream::ReadImmediateAlternate() {
  Invited = true;
  std::vector<TByteRange> masked;
  const std::vector<uint8_t> data = InputReply(aid5250::kNone, true, false, &masked, true);
  SendRecord(0, 0, kOpPutGet, data, masked);
}

void TZeb5250stream::NegativeResponse(uint32_t sense, const char* what, unsigned code) {
  Logger().Printf(1, kRefusedCommand, code);
  Logger().Printf(1, "ERROR:-> %s: sentido %.8X", what, static_cast<unsigned>(sense));
  const uint8_t data[4] = {static_cast<uint8_t>(sense >> 24), static_cast<uint8_t>(sense >> 16),
                           static_cast<uint8_t>(sense >> 8), static_cast<uint8_t>(sense)};
  SendRecord(kFlagError, 0, kOpNoOp, data);
  throw TStop{};
}

// Roll: a direction and line count byte (0x80 down, low five bits the
// lines), then the top and bottom rows of the area. The lines move within
// the area; those vacated become nulls.
void TZeb5250stream::Roll() {
  Need(3, "Roll");
  const uint8_t how = rec_[pos_], top = rec_[pos_ + 1], bottom = rec_[pos_ + 2];
  pos_ += 3;
  TZeb5250display& d = Display5250();
  if (top < 1 || bottom > d.Rows() || top > bottom)
    NegativeResponse(kSenseParameterError, "Roll", kRoll);
  const int lines = how & 0x1F, height = bottom - top + 1, cols = d.Columns();
  const bool down = how & 0x80;
  if (lines == 0) return;
  written_ = true;
  auto row = [&](int r) { return static_cast<ptrdiff_t>((r - 1) * cols); };
  for (TScreenPlane* plane : {&d.Chars, &d.CellFlags, &d.ExtAttrs}) {
    auto first = plane->begin() + row(top), last = plane->begin() + row(bottom + 1);
    const ptrdiff_t shift = static_cast<ptrdiff_t>(std::min(lines, height)) * cols;
    if (down) {
      std::move_backward(first, last - shift, last);
      std::fill(first, first + shift, uint8_t{0});
    } else {
      std::move(first + shift, last, first);
      std::fill(last - shift, last, uint8_t{0});
    }
  }
  // Vacated cells are nulls with the normal attribute, marked changed.
  for (int c = row(top); c < row(bottom + 1); ++c) {
    const size_t k = static_cast<size_t>(c);
    if (d.Chars[k] == 0 && d.CellFlags[k] == 0) d.CellFlags[k] = attr5250::kNormal | kCellChanged;
  }
  Touch(static_cast<int>(row(top)));
  Touch(static_cast<int>(row(bottom + 1)) - 1);
  d.SyncFormatData();
}

namespace {
// A rectangle of whole cells on the screen (rows and columns 1-based).
bool FitsScreen(const TZeb5250display& d, int top, int left, int depth, int width) {
  return top >= 1 && left >= 1 && depth >= 1 && width >= 1 && top + depth - 1 <= d.Rows() &&
         left + width - 1 <= d.Columns();
}
}  // namespace

// Save Partial Screen: a flag byte, then the top row, left column, depth
// and width of the rectangle; the answer is a Restore Partial Screen
// command of this stream's own layout that the host hands back.
void TZeb5250stream::SavePartialScreen() {
  Need(5, "Save Partial Screen");
  const uint8_t top = rec_[pos_ + 1], left = rec_[pos_ + 2], depth = rec_[pos_ + 3],
                width = rec_[pos_ + 4];
  pos_ += 5;
  if (!FitsScreen(Display5250(), top, left, depth, width))
    NegativeResponse(kSenseParameterError, "Save Partial Screen", kSavePartialScreen);
  std::vector<uint8_t> image = SavePartialImage(top, left, depth, width);
  std::vector<TByteRange> masked;
  AddByteRange(masked, 0, image.size());
  SendRecord(0, 0, kOpSaveScreen, image, masked);
}

// The partial image:
//   04 13, the length (2) of what follows it, top row, left column, depth,
//   width (1-based), cursor row and column (0-based);
//   the character, cell-flags and extended-attribute planes of the
//   rectangle, row by row, as (count, byte) runs of at most 251 cells;
//   the data of the entries the rectangle covers wholly: slot (2), then
//   modified and length (2) data bytes; FF FF ends the list.
std::vector<uint8_t> TZeb5250stream::SavePartialImage(int top, int left, int depth,
                                                      int width) const {
  const TZeb5250display& d = Display5250();
  std::vector<uint8_t> out = {kEscape,
                              kRestorePartialScreen,
                              0,
                              0,
                              static_cast<uint8_t>(top),
                              static_cast<uint8_t>(left),
                              static_cast<uint8_t>(depth),
                              static_cast<uint8_t>(width),
                              static_cast<uint8_t>(d.CursorRow() - 1),
                              static_cast<uint8_t>(d.CursorCol() - 1)};
  TScreenPlane cells{};
  for (const TScreenPlane* plane : {&d.Chars, &d.CellFlags, &d.ExtAttrs}) {
    int n = 0;
    for (int r = top; r < top + depth; ++r)
      for (int c = left; c < left + width; ++c)
        cells[static_cast<size_t>(n++)] =
            (*plane)[static_cast<size_t>((r - 1) * d.Columns() + c - 1)];
    PutPlane(out, cells, n);
  }
  for (int s = 1; s <= kFormatSlots; ++s) {
    const TZeb5250FormatEntry* e = d.Entry(s);
    if (!e || e->Row < top || e->EndRow >= top + depth || e->Rows != 1 || e->Col < left ||
        e->EndCol >= left + width)
      continue;
    Put16(out, static_cast<unsigned>(s));
    out.push_back(e->Modified);
    Put16(out, e->Length);
    out.insert(out.end(), e->Data.begin(), e->Data.end());
  }
  Put16(out, 0xFFFF);
  const size_t length = out.size() - 2;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  return out;
}

void TZeb5250stream::RestorePartialScreen() {
  AddByteRange(InboundMasked, pos_, end_ - pos_);
  auto fail = [&] {
    NegativeResponse(kSenseParameterError, "Restore Partial Screen", kRestorePartialScreen);
  };
  if (!Left(8)) fail();
  const size_t length = size_t{rec_[pos_]} << 8 | rec_[pos_ + 1];
  if (length < 8 || !Left(length)) fail();
  const size_t endAt = pos_ + length;
  const int top = rec_[pos_ + 2], left = rec_[pos_ + 3], depth = rec_[pos_ + 4],
            width = rec_[pos_ + 5], crow = rec_[pos_ + 6], ccol = rec_[pos_ + 7];
  pos_ += 8;
  TZeb5250display& d = Display5250();
  const int cols = d.Columns();
  if (!FitsScreen(d, top, left, depth, width) || crow >= d.Rows() || ccol >= cols) fail();
  const int cells = depth * width;
  TScreenPlane planes[3];
  for (TScreenPlane& plane : planes) {
    int filled = 0;
    while (filled < cells) {
      if (pos_ + 2 > endAt) fail();
      const int count = rec_[pos_];
      const uint8_t b = rec_[pos_ + 1];
      pos_ += 2;
      if (count == 0 || filled + count > cells) fail();
      std::fill_n(plane.begin() + filled, count, b);
      filled += count;
    }
  }
  // The entries' data, checked before anything changes.
  struct TData {
    TZeb5250FormatEntry* entry;
    uint8_t modified;
    size_t from;
  };
  std::vector<TData> data;
  for (;;) {
    if (pos_ + 2 > endAt) fail();
    const int slot = rec_[pos_] << 8 | rec_[pos_ + 1];
    pos_ += 2;
    if (slot == 0xFFFF) break;
    if (pos_ + 3 > endAt) fail();
    TZeb5250FormatEntry* e = d.Entry(slot);
    const size_t len = size_t{rec_[pos_ + 1]} << 8 | rec_[pos_ + 2];
    if (!e || e->Length != len || pos_ + 3 + len > endAt) fail();
    data.push_back({e, rec_[pos_], pos_ + 3});
    pos_ += 3 + len;
  }
  if (pos_ != endAt) fail();
  written_ = true;
  int n = 0;
  for (int r = top; r < top + depth; ++r)
    for (int c = left; c < left + width; ++c, ++n) {
      const int cell = (r - 1) * cols + c - 1;
      // The format table stays: the cells of its entries take the entries'
      // data below.
      if (d.SlotAt(cell) != 0) continue;
      WriteCell(cell, planes[0][static_cast<size_t>(n)], planes[1][static_cast<size_t>(n)],
                planes[2][static_cast<size_t>(n)]);
    }
  for (const TData& item : data) {
    std::copy_n(rec_.begin() + static_cast<ptrdiff_t>(item.from), item.entry->Length,
                item.entry->Data.begin());
    item.entry->Modified = item.modified ? 1 : 0;
    const size_t first = static_cast<size_t>(d.FirstDataCell(*item.entry));
    std::copy(item.entry->Data.begin(), item.entry->Data.end(),
              d.Chars.begin() + static_cast<ptrdiff_t>(first));
  }
  d.SetCursor(crow * cols + ccol);
}

// Read Screen with extended attributes: this display keeps no extended
// attribute beyond the 5250 attribute bytes, which the screen image
// carries, so the answer is the Read Screen image.
void TZeb5250stream::ReadScreenExtended() {
  ReadScreen();
}

// Write Error Code to Window: the start and end columns of the window on
// the message line, then what Write Error Code takes.
void TZeb5250stream::WriteErrorCodeToWindow() {
  Need(2, "Write Error Code to Window");
  const uint8_t start = rec_[pos_], last = rec_[pos_ + 1];
  pos_ += 2;
  if (start < 1 || last < start || last > Display5250().Columns())
    NegativeResponse(kSenseParameterError, "Write Error Code to Window", kWriteErrorCodeToWindow);
  WriteErrorCode();
}

// Write Structured Field and Write Single Structured Field: the length
// (2, counting itself), class and type. The 5250 query is answered; this
// display has no other structured field function and refuses the rest.
void TZeb5250stream::WriteStructuredField(bool single) {
  const uint8_t command = single ? kWriteSingleStructuredField : kWriteStructuredField;
  const char* name = single ? "Write Single Structured Field" : "Write Structured Field";
  Need(2, name);
  const size_t length = size_t{rec_[pos_]} << 8 | rec_[pos_ + 1];
  if (length < 5 || !Left(length)) {
    Logger().Printf(1, "ERROR:-> %s de longitud %zu no cabe en el registro", name, length);
    NegativeResponse(kSenseParameterError, name, command);
  }
  const uint8_t cls = rec_[pos_ + 2], type = rec_[pos_ + 3];
  pos_ += length;
  if (cls == sf5250::kClass && type == sf5250::kQuery) {
    SendRecord(0, 0, kOpNoOp, QueryReply());
    return;
  }
  Logger().Printf(1, "ERROR:-> %s $%.2X $%.2X no soportado", name, cls, type);
  NegativeResponse(kSenseNotSupported, name, command);
}

// Control character 1, bits 7-5: 000 no reset; 001 reset the pending AID
// and lock the keyboard; 010 also reset the MDT of non-bypass fields; 011
// the MDT of all fields; 100 null the non-bypass fields with MDT on; 101
// reset the MDT of non-bypass fields and null those with MDT on; 110 reset
// the MDT of non-bypass fields and null all of them; 111 null all
// non-bypass fields (and their MDT).
bool TZeb5250stream::ResetFields(uint8_t cc1, uint8_t fill) {
  const unsigned mode = cc1 >> 5;
  if (mode <= 1) return false;
  TZeb5250display& d = Display5250();
  bool any = false;
  for (int s = 1; s <= kFormatSlots; ++s) {
    TZeb5250FormatEntry* e = d.Entry(s);
    if (!e) continue;
    const bool bypass = e->Ffw1 & ffw::kBypass;
    const bool null =
        !bypass && (mode == 6 || mode == 7 || ((mode == 4 || mode == 5) && e->Modified));
    if (mode == 3 || (!bypass && mode != 4)) e->Modified = 0;
    if (!null) continue;
    std::fill(e->Data.begin(), e->Data.end(), fill);
    const int first = d.FirstDataCell(*e);
    for (int i = 0; i < e->Length; ++i) d.Chars[static_cast<size_t>(first + i)] = fill;
    any = true;
  }
  return any;
}

// --- Write To Display ---

// An attribute byte or a character (DUP included) at the write position
// (inline: the path of most bytes).
void TZeb5250stream::WriteData(TWriteCursor& w, uint8_t b) {
  if (attr5250::IsAttribute(b)) {
    w.attribute = b;
    WriteCell(w.cell, kAttributeCell, b, b);
  } else {
    const TZeb5250FormatEntry* e = Display5250().EntryAt(w.cell);
    if (IsNonDisplayAttribute(w.attribute) || (e && IsNonDisplayAttribute(e->Attribute)))
      AddByteRange(InboundMasked, pos_ - 1, 1);
    WriteCell(w.cell, EbcdicToAnsi[b], w.attribute, w.attribute);
  }
  w.Advance();
}

void TZeb5250stream::WriteToDisplay() {
  TZeb5250display& d = Display5250();
  StatusText = "WAITING";
  Need(2, "Write To Display");
  const uint8_t cc1 = Take();
  const uint8_t cc2 = Take();
  written_ = true;
  ResetFields(cc1, 0);
  if (cc2 & cc5250::kUnlockKeyboard) StatusText.clear();

  TWriteCursor w{d.Cursor(), d.FormatCount(), attr5250::kNormal, d.CellCount()};
  try {
    while (pos_ < end_ && rec_[pos_] != kEscape) {
      const uint8_t b = rec_[pos_++];
      if (IsOrderByte(b))
        WriteOrder(w, b);
      else
        WriteData(w, b);
    }
  } catch (const TStop&) {
    EndWriteToDisplay(cc2);
    throw;
  }
  EndWriteToDisplay(cc2);
}

// The cursor (unless an order placed it, the first input field when the
// keyboard unlocks) and the fields' data from the cells written.
void TZeb5250stream::EndWriteToDisplay(uint8_t cc2) {
  TZeb5250display& d = Display5250();
  if ((cc2 & cc5250::kUnlockKeyboard) && !cursorPlaced_) {
    int cursor = pendingCursor_;
    if (cursor == 0) {
      for (int s = 1; s <= kFormatSlots && cursor == 0; ++s)
        if (const TZeb5250FormatEntry* e = d.Entry(s); e && !(e->Ffw1 & ffw::kBypass))
          cursor = d.FirstDataCell(*e);
    }
    if (cursor != 0) d.SetCursor(cursor);
  }
  cursorPlaced_ = false;
  d.SyncFormatData();
}

// b (an order byte) has been taken; its operands follow at pos_.
void TZeb5250stream::WriteOrder(TWriteCursor& w, uint8_t b) {
  switch (b) {
    case kSOH:
      StartOfHeader();
      break;
    case kRA:
      RepeatToAddress(w);
      break;
    case kEA:
      EraseToAddress(w);
      break;
    case kTD:
      TransparentData(w);
      break;
    case kSBA:
      SetBufferAddress(w);
      break;
    case kWEA:
      WriteExtendedAttribute();
      break;
    case kIC:
    case kMC:
      InsertCursor(w);
      break;
    case kWDSF:
      WriteDataStructuredField();
      break;
    case kSF:
      StartOfField(w);
      break;
    default:
      Stop("ERROR:-> Orden desconocida: $%.2X procesando TZeb5250stream.writeToDisplay", b);
  }
}

void TZeb5250stream::StartOfHeader() {
  TZeb5250display& d = Display5250();
  const uint8_t length = Take();
  Need(length, "Start of Header");
  HeaderBytes.fill(0);
  for (size_t i = 0; i < length; ++i)
    if (i < HeaderBytes.size()) HeaderBytes[i] = rec_[pos_ + i];
  pos_ += length;
  if (length >= 4 && HeaderBytes[3] >= 1 && HeaderBytes[3] <= d.Rows()) MessageRow = HeaderBytes[3];
  d.FreeAllFormats();
  controlWords_.clear();
}

void TZeb5250stream::RepeatToAddress(TWriteCursor& w) {
  Need(3, "Repeat to Address");
  const uint8_t row = rec_[pos_], col = rec_[pos_ + 1], ch = rec_[pos_ + 2];
  const int target = Cell(row, col, "Repeat to Address");
  pos_ += 3;
  const uint8_t a = EbcdicToAnsi[ch];
  for (int n = 0; n < w.cells; ++n) {
    WriteCell(w.cell, a, w.attribute, w.attribute);
    if (w.cell == target) break;
    w.Advance();
  }
  w.cell = (target + 1) % w.cells;
}

// Erase to Address: row, column, a length byte counting itself (2 to 5),
// then the attribute types to erase (FF all). From the write position up to
// and including the address, data cells become nulls; attribute cells stay,
// as does the format table. The write position moves past the address.
void TZeb5250stream::EraseToAddress(TWriteCursor& w) {
  Need(3, "Erase to Address");
  const uint8_t row = rec_[pos_], col = rec_[pos_ + 1], length = rec_[pos_ + 2];
  const TZeb5250display& d = Display5250();
  if (row < 1 || row > d.Rows() || col < 1 || col > d.Columns() || length < 2 || length > 5)
    NegativeResponse(kSenseParameterError, "Erase to Address", kEA);
  const int target = Cell(row, col, "Erase to Address");
  pos_ += 3;
  Skip(length - 1u, "Erase to Address");
  if (target < w.cell) NegativeResponse(kSenseParameterError, "Erase to Address", kEA);
  for (int c = w.cell; c <= target; ++c)
    if (d.Chars[static_cast<size_t>(c)] != kAttributeCell)
      WriteCell(c, 0, w.attribute, w.attribute);
  w.cell = (target + 1) % w.cells;
}

// Transparent Data: a two-byte length, then that many bytes written as
// characters, none of them read as an order or attribute.
void TZeb5250stream::TransparentData(TWriteCursor& w) {
  Need(2, "Transparent Data");
  const size_t length = size_t{rec_[pos_]} << 8 | rec_[pos_ + 1];
  pos_ += 2;
  if (!Left(length)) NegativeResponse(kSenseParameterError, "Transparent Data", kTD);
  const TZeb5250FormatEntry* e = Display5250().EntryAt(w.cell);
  if (IsNonDisplayAttribute(w.attribute) || (e && IsNonDisplayAttribute(e->Attribute)))
    AddByteRange(InboundMasked, pos_, length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t a = EbcdicToAnsi[rec_[pos_ + i]];
    WriteCell(w.cell, a == kAttributeCell ? ' ' : a, w.attribute, w.attribute);
    w.Advance();
  }
  pos_ += length;
}

void TZeb5250stream::SetBufferAddress(TWriteCursor& w) {
  Need(2, "Set Buffer Address");
  w.cell = Cell(rec_[pos_], rec_[pos_ + 1], "Set Buffer Address");
  pos_ += 2;
  Touch(w.cell);
}

// Write Extended Attribute: type and value. This display announces no
// extended attributes in its query reply and refuses the order as such a
// display does.
void TZeb5250stream::WriteExtendedAttribute() {
  Need(2, "Write Extended Attribute");
  pos_ += 2;
  NegativeResponse(kSenseNotSupported, "Write Extended Attribute", kWEA);
}

// Insert Cursor and Move Cursor: the cursor goes to the row and column, and
// so does the write position.
void TZeb5250stream::InsertCursor(TWriteCursor& w) {
  Need(2, "Insert Cursor");
  w.cell = Cell(rec_[pos_], rec_[pos_ + 1], "Insert Cursor");
  pos_ += 2;
  Display5250().SetCursor(w.cell);
  pendingCursor_ = w.cell;
  cursorPlaced_ = true;
  Touch(w.cell);
}

// Write Data Structured Field: a length counting itself, class and type.
// The windows, selection fields, scroll bars and grid lines it defines
// belong to displays with graphical support, which this one does not
// announce: it refuses them. Remove All GUI Constructs has nothing to
// remove and is taken.
void TZeb5250stream::WriteDataStructuredField() {
  constexpr uint8_t kRemoveAllGui = 0x5F;
  Need(2, "Write Data Structured Field");
  const size_t length = size_t{rec_[pos_]} << 8 | rec_[pos_ + 1];
  if (length < 4 || !Left(length))
    NegativeResponse(kSenseParameterError, "Write Data Structured Field", kWDSF);
  const uint8_t cls = rec_[pos_ + 2], type = rec_[pos_ + 3];
  pos_ += length;
  if (cls == sf5250::kClass && type == kRemoveAllGui) return;
  Logger().Printf(1, "ERROR:-> Write Data Structured Field $%.2X $%.2X no soportado", cls, type);
  NegativeResponse(kSenseNotSupported, "Write Data Structured Field", kWDSF);
}

void TZeb5250stream::StartOfField(TWriteCursor& w) {
  TZeb5250display& d = Display5250();
  Need(1, "Start of Field");
  bool hasFfw = false;
  uint8_t ffw1 = 0, ffw2 = 0;
  if ((rec_[pos_] & ffw::kIdMask) == ffw::kId) {
    Need(2, "Start of Field");
    hasFfw = true;
    ffw1 = rec_[pos_];
    ffw2 = rec_[pos_ + 1];
    pos_ += 2;
  }
  uint16_t firstFcw = 0;
  bool anyFcw = false, tabbed = false;
  for (;;) {
    Need(1, "Start of Field");
    const uint8_t b = rec_[pos_];
    if (attr5250::IsAttribute(b)) break;
    Need(2, "Start of Field");
    const uint16_t fcw = static_cast<uint16_t>(rec_[pos_] << 8 | rec_[pos_ + 1]);
    pos_ += 2;
    if (!anyFcw) firstFcw = fcw;
    anyFcw = true;
    if (fcw == fcw::kTabbed) tabbed = true;
  }
  Need(3, "Start of Field");
  const uint8_t a = rec_[pos_];
  const int length = rec_[pos_ + 1] << 8 | rec_[pos_ + 2];
  pos_ += 3;

  const int cells = w.cells;
  const int attrCell = w.cell;
  const int first = attrCell + 1;
  auto attributeOnly = [&] {
    WriteCell(attrCell, kAttributeCell, a, a);
    w.attribute = a;
    w.cell = first % cells;
  };
  if (!hasFfw) {
    // An output-only field: its attribute, and no entry, so it stays protected.
    for (int c = attrCell; c <= attrCell + length && c < cells; ++c) d.FreeFormatAt(c);
    attributeOnly();
    return;
  }
  if (length == 0 || first + length > cells) {
    Logger().Printf(1,
                    "ERROR:-> Start of Field de longitud %d en la celda %d pasa del final de la "
                    "pantalla; ignorado",
                    length, attrCell);
    return;
  }
  auto entry = std::make_unique<TZeb5250FormatEntry>();
  entry->Ffw1 = ffw1;
  entry->Ffw2 = ffw2;
  entry->Attribute = a;
  entry->Length = static_cast<uint16_t>(length);
  entry->Row = static_cast<uint8_t>(first / d.Columns() + 1);
  entry->Col = static_cast<uint8_t>(first % d.Columns() + 1);
  entry->Modified = (ffw1 & ffw::kMdt) ? 1 : 0;
  if (tabbed) entry->TabOrder = static_cast<uint16_t>(++w.tabCounter);
  uint16_t kept = firstFcw;
  if (anyFcw) {
    if (std::find(controlWords_.begin(), controlWords_.end(), kept) != controlWords_.end())
      kept = 0;
    else
      controlWords_.push_back(kept);
  }
  entry->Fcw1 = static_cast<uint8_t>(kept >> 8);
  entry->Fcw2 = static_cast<uint8_t>(kept);
  const bool bypass = ffw1 & ffw::kBypass;
  if (d.AddFormat(std::move(entry)) == 0) {
    Logger().Write(1, "ERROR:-> format table full");
    attributeOnly();
    return;
  }
  Touch(attrCell);
  Touch(first + length - 1);
  w.attribute = a;
  if (!cursorPlaced_ && !bypass && (pendingCursor_ == 0 || !d.EntryAt(pendingCursor_)))
    pendingCursor_ = first;
  w.cell = first;
}

void TZeb5250stream::WriteErrorCode() {
  TZeb5250display& d = Display5250();
  written_ = true;
  std::string text;
  while (pos_ < end_) {
    const uint8_t b = rec_[pos_];
    if (b == kIC) {
      ++pos_;
      Need(2, "Insert Cursor");
      d.SetCursor(Cell(rec_[pos_], rec_[pos_ + 1], "Insert Cursor"));
      pos_ += 2;
      continue;
    }
    if ((b >= kSOH && b <= kFieldMark) || b == kEightOnes) break;
    ++pos_;
    if (attr5250::IsAttribute(b)) continue;
    if (static_cast<int>(text.size()) < d.Columns()) text += static_cast<char>(EbcdicToAnsi[b]);
  }
  const size_t nul = text.find('\0');
  MessageText = Trim(std::string_view(text).substr(0, nul), kBlank);
  // The host's wait is over; the operator's error state holds the keyboard.
  StatusText.clear();
  ErrorState = true;
}

void TZeb5250stream::ReadFields(uint8_t mode) {
  Invited = true;
  Need(2, mode == kReadInput ? "Read Input Fields"
          : mode == kReadMdt ? "Read MDT Fields"
                             : "Read MDT Alternate");
  const uint8_t cc1 = Take();
  const uint8_t cc2 = Take();
  if (ResetFields(cc1, mode == kReadMdt ? ' ' : 0)) written_ = true;
  if ((cc2 & cc5250::kUnlockKeyboard) || (mode != kReadInput && cc1 == 0 && cc2 == 0))
    StatusText.clear();
  ReadMode = mode;
}

// --- Save Screen and Restore Screen ---
//
// The image is the stream's own; the host hands it back unchanged:
//   04 12, rows, columns, cursor row, cursor column (0-based), the changed
//   region (top, left, bottom, right), the message row;
//   the character, cell-flags and extended-attribute planes as (count, byte)
//   runs of at most 251 cells;
//   the number of entries (2 bytes); per entry FFW1 FFW2 FCW1 FCW2
//   attribute row column end-row end-column, length (2), rows, modified,
//   tab order (2), FF, slot (2), then length data bytes;
//   F1 when the keyboard is locked, else F0.

std::vector<uint8_t> TZeb5250stream::SaveScreenImage(std::vector<TByteRange>* masked) const {
  const TZeb5250display& d = Display5250();
  const int cells = d.CellCount();
  std::vector<uint8_t> out = {kEscape,
                              kRestoreScreen,
                              static_cast<uint8_t>(d.Rows()),
                              static_cast<uint8_t>(d.Columns()),
                              static_cast<uint8_t>(d.CursorRow() - 1),
                              static_cast<uint8_t>(d.CursorCol() - 1),
                              static_cast<uint8_t>(d.TopRow),
                              static_cast<uint8_t>(d.LeftColumn),
                              static_cast<uint8_t>(d.BottomRow),
                              static_cast<uint8_t>(d.RightColumn),
                              static_cast<uint8_t>(MessageRow)};
  out.reserve(out.size() + 6 * static_cast<size_t>(cells));
  const size_t charsAt = out.size();
  PutPlane(out, d.Chars, cells);
  if (masked) AddByteRange(*masked, charsAt, out.size() - charsAt);
  PutPlane(out, d.CellFlags, cells);
  PutPlane(out, d.ExtAttrs, cells);
  Put16(out, static_cast<unsigned>(d.FormatCount()));
  for (int s = 1; s <= kFormatSlots; ++s) {
    const TZeb5250FormatEntry* e = d.Entry(s);
    if (!e) continue;
    out.insert(out.end(), {e->Ffw1, e->Ffw2, e->Fcw1, e->Fcw2, e->Attribute, e->Row, e->Col,
                           e->EndRow, e->EndCol});
    Put16(out, e->Length);
    out.push_back(e->Rows);
    out.push_back(e->Modified);
    Put16(out, e->TabOrder);
    out.push_back(kImageSlotMark);
    Put16(out, static_cast<unsigned>(s));
    if (masked && IsNonDisplayAttribute(e->Attribute)) AddByteRange(*masked, out.size(), e->Length);
    out.insert(out.end(), e->Data.begin(), e->Data.end());
  }
  out.push_back(d.StatusText().empty() && GetStatusText().empty() ? kImageUnlocked : kImageLocked);
  return out;
}

void TZeb5250stream::RestoreScreen() {
  TZeb5250display* d = &Display5250();
  AddByteRange(InboundMasked, pos_, end_ - pos_);
  written_ = true;
  auto fail = [&](const char* what) {
    Display5250().Clear();
    Logger().Printf(1, "ERROR:-> Restore Screen no valido (%s); pantalla borrada", what);
    throw TStop{};
  };
  if (!Left(9)) fail("cabecera");
  const uint8_t rows = rec_[pos_], cols = rec_[pos_ + 1];
  const bool normal = rows == DefaultRows && cols == DefaultColumns;
  const bool alternate = rows == AltRows && cols == AltColumns;
  if (!normal && !alternate) fail("tamano");
  Resize(rows, cols);
  d = &Display5250();
  const uint8_t crow = rec_[pos_ + 2], ccol = rec_[pos_ + 3];
  const uint8_t top = rec_[pos_ + 4], left = rec_[pos_ + 5], bottom = rec_[pos_ + 6],
                right = rec_[pos_ + 7], msgRow = rec_[pos_ + 8];
  pos_ += 9;
  if (crow >= rows || ccol >= cols || msgRow < 1 || msgRow > rows) fail("cursor");
  const int cells = rows * cols;
  TScreenPlane planes[3];
  for (TScreenPlane& plane : planes) {
    int filled = 0;
    while (filled < cells) {
      if (!Left(2)) fail("plano");
      const int count = rec_[pos_];
      const uint8_t b = rec_[pos_ + 1];
      pos_ += 2;
      if (count == 0 || filled + count > cells) fail("plano");
      std::fill_n(plane.begin() + filled, count, b);
      filled += count;
    }
  }
  if (!Left(2)) fail("entradas");
  const int count = rec_[pos_] << 8 | rec_[pos_ + 1];
  pos_ += 2;
  if (count > kFormatSlots) fail("entradas");
  d->Clear();
  controlWords_.clear();
  pendingCursor_ = 0;
  for (int i = 0; i < count; ++i) {
    if (!Left(18)) fail("entrada");
    const uint8_t* p = rec_.data() + pos_;
    auto e = std::make_unique<TZeb5250FormatEntry>();
    e->Ffw1 = p[0];
    e->Ffw2 = p[1];
    e->Fcw1 = p[2];
    e->Fcw2 = p[3];
    e->Attribute = p[4];
    e->Row = p[5];
    e->Col = p[6];
    const uint8_t endRow = p[7], endCol = p[8];
    e->Length = static_cast<uint16_t>(p[9] << 8 | p[10]);
    const uint8_t spanned = p[11];
    e->Modified = p[12] ? 1 : 0;
    e->TabOrder = static_cast<uint16_t>(p[13] << 8 | p[14]);
    const int slot = p[16] << 8 | p[17];
    pos_ += 18;
    if (p[15] != kImageSlotMark || slot < 1 || slot > kFormatSlots || d->Entry(slot) ||
        !attr5250::IsAttribute(e->Attribute) || !Left(e->Length))
      fail("entrada");
    e->Data.assign(rec_.begin() + static_cast<ptrdiff_t>(pos_),
                   rec_.begin() + static_cast<ptrdiff_t>(pos_ + e->Length));
    pos_ += e->Length;
    TZeb5250FormatEntry* placed = e.get();
    if (d->AddFormat(std::move(e), slot) != slot || placed->EndRow != endRow ||
        placed->EndCol != endCol || placed->Rows != spanned)
      fail("entrada");
  }
  if (d->FormatCount() != count || !Left(1)) fail("entradas");
  const uint8_t locked = rec_[pos_++];
  d->Chars = planes[0];
  d->CellFlags = planes[1];
  d->ExtAttrs = planes[2];
  d->SetCursor(crow * cols + ccol);
  d->SetTopRow(top);
  d->SetLeftColumn(left);
  d->SetBottomRow(bottom);
  d->SetRightColumn(right);
  MessageRow = msgRow;
  if (locked == kImageUnlocked)
    StatusText.clear();
  else
    StatusText = "WAITING";
}

// --- replies ---

void TZeb5250stream::SendRecord(uint8_t flags1, uint8_t flags2, uint8_t opcode,
                                std::span<const uint8_t> data, std::span<const TByteRange> masked) {
  Ready = false;
  const size_t length = kHeaderSize + data.size();
  if (length > 0xFFFF) {
    Logger().Printf(1, "ERROR:-> Respuesta de %zu bytes no enviada", length);
    return;
  }
  std::vector<uint8_t> record = {static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(length),
                                 kRecordType[0],
                                 kRecordType[1],
                                 0x00,
                                 0x00,
                                 kVarHeaderLength,
                                 flags1,
                                 flags2,
                                 opcode};
  record.insert(record.end(), data.begin(), data.end());
  SendingMasked.clear();
  for (const TByteRange& r : masked) SendingMasked.push_back({r.offset + kHeaderSize, r.count});
  Send(record.data(), record.size(), SendingMasked);
}

std::vector<uint8_t> TZeb5250stream::InputReply(uint8_t aid, bool withFields, bool flat,
                                                std::vector<TByteRange>* masked,
                                                bool nullsKept) const {
  const TZeb5250display& d = Display5250();
  std::vector<uint8_t> out = {d.CursorRow(), d.CursorCol(), aid};
  if (!withFields) return out;
  bool any = false;
  for (int s = 1; s <= kFormatSlots && !any; ++s)
    if (const TZeb5250FormatEntry* e = d.Entry(s)) any = e->Modified;
  if (!any) return out;
  for (int s = 1; s <= kFormatSlots; ++s) {
    const TZeb5250FormatEntry* e = d.Entry(s);
    if (!e || (!flat && !e->Modified)) continue;
    // The text without trailing nulls and blanks; nulls before it are blanks
    // (nulls in the alternate reads).
    size_t end = e->Data.size();
    while (end > 0 && (e->Data[end - 1] == 0 || e->Data[end - 1] == ' ')) --end;
    std::vector<uint8_t> text;
    text.reserve(e->Length);
    if (nullsKept)
      for (size_t i = 0; i < end; ++i) text.push_back(e->Data[i] ? AnsiToEbcdic[e->Data[i]] : 0);
    else
      for (size_t i = 0; i < end; ++i) text.push_back(AnsiToEbcdic[e->Data[i] ? e->Data[i] : ' ']);
    // Signed numeric: a closing sign other than '+' is not sent, and makes
    // the digit before it negative (zone D).
    if ((e->Ffw1 & ffw::kShiftMask) == ffw::kSignedNumeric && end > 0) {
      const uint8_t last = e->Data[end - 1];
      if (last != '+' && !std::isdigit(last)) {
        text.pop_back();
        if (!text.empty()) text.back() &= kNegativeZoneMask;
      }
    }
    if (flat) {
      text.resize(e->Length, kEbcdicBlank);
    } else {
      out.push_back(kSBA);
      out.push_back(e->Row);
      out.push_back(e->Col);
    }
    if (masked && IsNonDisplayAttribute(e->Attribute))
      AddByteRange(*masked, out.size(), text.size());
    out.insert(out.end(), text.begin(), text.end());
  }
  return out;
}

void TZeb5250stream::SendInput() {
  if (!Invited || !Ready) {
    Logger().Write(1, "ERROR:-> You are not invited to send user data to the server.");
    return;
  }
  StatusText = "WAITING";
  const uint8_t aid = Aid;
  if (aid == aid5250::kAttention) {
    SendRecord(kFlagAttention, 0, kOpNoOp, {});
    Ready = true;
    return;
  }
  if (aid == aid5250::kHelp && !MessageText.empty()) {
    // The error code shown (four characters) goes back in two bytes.
    uint8_t code[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < 4 && i < MessageText.size(); ++i)
      code[i] = AnsiToEbcdic[static_cast<uint8_t>(MessageText[i])];
    const uint8_t data[2] = {static_cast<uint8_t>((code[0] & 0x0F) << 4 | (code[1] & 0x0F)),
                             static_cast<uint8_t>((code[2] & 0x0F) << 4 | (code[3] & 0x0F))};
    SendRecord(kFlagHelp, 0, kOpNoOp, data);
    return;
  }
  if (aid != aid5250::kHelp) MessageText.clear();
  bool withFields = aid != aid5250::kHelp && aid != aid5250::kPrint;
  int key = 0;
  if (aid >= aid5250::kF1 && aid <= aid5250::kF12) key = aid - aid5250::kF1 + 1;
  if (aid >= aid5250::kF13 && aid <= aid5250::kF24) key = aid - aid5250::kF13 + 13;
  if (key != 0) {
    const uint8_t switches = key <= 8    ? HeaderBytes[6]
                             : key <= 16 ? HeaderBytes[5]
                                         : HeaderBytes[4];
    if (switches >> ((key - 1) % 8) & 1) withFields = false;
  }
  std::vector<TByteRange> masked;
  const std::vector<uint8_t> data =
      InputReply(aid, withFields, ReadMode == kReadInput, &masked, ReadMode == kReadAlternate);
  SendRecord(0, 0, kOpPutGet, data, masked);
}

void TZeb5250stream::ReadScreenReply() {
  const TZeb5250display& d = Display5250();
  std::vector<uint8_t> out;
  std::vector<TByteRange> masked;
  out.reserve(static_cast<size_t>(d.CellCount()));
  uint8_t previous = 0;
  for (int c = 0; c < d.CellCount(); ++c) {
    const size_t k = static_cast<size_t>(c);
    const uint8_t flags = d.CellFlags[k];
    if (flags != previous || d.Chars[k] == kAttributeCell) {
      out.push_back(d.ExtAttrs[k]);
    } else {
      if (IsNonDisplayAttribute(d.ExtAttrs[k])) AddByteRange(masked, out.size(), 1);
      out.push_back(AnsiToEbcdic[d.Chars[k]]);
    }
    previous = flags;
  }
  SendRecord(0, 0, kOpReadScreen, out, masked);
}

std::vector<uint8_t> TZeb5250stream::QueryReply() const {
  // Cursor row and column 0, the AID, the length from here (58), class and
  // type, the flag, the controller's hardware class (0x0600) and code level.
  std::vector<uint8_t> out = {
      0x00,           0x00,           aid5250::kQueryReply,    0x00, 0x3A,  //
      sf5250::kClass, sf5250::kQuery, sf5250::kQueryReplyFlag, 0x06, 0x00, 0x01, 0x01, 0x00};
  out.resize(29, 0x00);
  out.push_back(0x01);  // display station
  const std::string& name = TerminalTypeName;
  for (size_t i = 4; i < 8; ++i)
    out.push_back(AnsiToEbcdic[static_cast<uint8_t>(i < name.size() ? name[i] : ' ')]);
  std::string model;
  const size_t second = name.find('-', name.find('-') + 1);
  if (second != std::string::npos) model = name.substr(second + 1, 3);
  for (size_t i = model.size(); i < 3; ++i) out.push_back(kEbcdicBlank);
  for (char c : model) out.push_back(AnsiToEbcdic[static_cast<uint8_t>(c)]);
  out.insert(out.end(), {0x02, 0x00, 0x00, 0x00, 0x61, 0x50, 0x00, 0x01, 0x00});
  out.resize(51, 0x00);
  uint8_t display = AltColumns == 132 ? 0x20 : 0x10;
  if (!DisplayKind) display |= 0x01;
  out.push_back(display);
  // Bytes 3-4 count the reply from byte 3 on: 58, so 61 bytes in all.
  out.resize(61, 0x00);
  return out;
}

}  // namespace zeb
