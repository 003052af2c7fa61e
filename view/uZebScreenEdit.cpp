// TZebCustomEmulator: cursor and caret, typing, moves between fields, the
// local editing functions and paste.
#include <algorithm>
#include <cctype>
#include <string>

#include "engine/uZebComApi.h"
#include "platform/uZebAscii.h"
#include "view/uZebCustomEmulator.h"

namespace zeb {

namespace {

bool IsDigit(uint8_t ch) {
  return ch >= '0' && ch <= '9';
}

// Upper case by the rules of the Windows ANSI code page.
uint8_t AnsiUpper(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return static_cast<uint8_t>(ch - 0x20);
  if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return static_cast<uint8_t>(ch - 0x20);
  switch (ch) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return ch;
  }
}

// Cell contents that are not mask characters in a numeric-only field, and in
// a numeric field.
bool NumericOnlyContent(uint8_t ch) {
  return ch == 0 || ch == 1 || ch == ' ' || ch == '+' || ch == ',' || ch == '.' || IsDigit(ch);
}
bool NumericContent(uint8_t ch) {
  return ch == 0 || ch == 1 || ch == ' ' || ch == ',' || ch == '.' || IsDigit(ch);
}

// The value of a hexadecimal digit; anything else (so "0") is 0.
int HexValue(char ch) {
  if (ch >= '1' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return 0;
}

int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

const std::array<std::string_view, 30> kError5250Messages = {
    "0000 Help key not allowed",
    "0001 Last keystroke not recognized",
    "0002 Last keystroke not recognized",
    "0003 Invalid CMDx of Fx key",
    "0004 ",
    "0005 Cursor in protected area of display",
    "0006 Invalid key followed SYS REQ key",
    "0007 Mandatory enter field, must enter data",
    "0008 This field requires alphabetic characters",
    "0009 This field requires numeric characters",
    "0010 Only characters 0-9 allowed",
    "0011 Invalid key for sign position of field",
    "0012 Insert mode, no room to insert data",
    "0013 Insert mode-only data keys allowed",
    "0014 Mandatory fill field-must fill to exit",
    "0015 Check digit error",
    "0016 FIELD- key invalid with this field",
    "0017 Mandatory fill field key is used invalidly",
    "0018 Invalid key used to exit this field",
    "0019 Dup key not allowed in this field",
    "0020 Function Ctrl key invalid in this field",
    "0021 Mandatory enter field, must enter data",
    "0022 Status of field not known",
    "0023 ",
    "0024 Entry not valid in entry field",
    "0025 ",
    "0026 Character entered invalid for this field",
    "0027 Key not defined-key cannot be used",
    "0028 ",
    "0029 Invalid international character set",
};

TShiftState ShiftStateOf(const TKeyState& keys) {
  TShiftState s = 0;
  if (keys.LShift || keys.RShift) s |= kShift;
  if (keys.LAlt || keys.RAlt) s |= kAlt;
  if (keys.LCtrl || keys.RCtrl) s |= kCtrl;
  return s;
}

// ---------------------------------------------------------------- life

TZebCustomEmulator::TZebCustomEmulator(std::string styleSection)
    : TZebScreen(std::move(styleSection)) {
  SetCursorPos(0);
  SetInsertMode(false);
}

TZebCustomEmulator::~TZebCustomEmulator() {
  alive_.reset();
  OnInputInhibitChange = nullptr;
  OnInsertModeChange = nullptr;
  OnCursorPos = nullptr;
}

void TZebCustomEmulator::SetZebCom(TZebComApi* session) {
  TZebScreen::SetZebCom(session);
  if (!session) return;
  UpdateSessionKind();
  SetRows(session->GetRows());
  SetCols(session->GetColumns());
}

void TZebCustomEmulator::UpdateSessionKind() {
  if (zebCom_) SetSessionKind(EqualsNoCase(zebCom_->Kind(), "TN3270") ? "TN3270" : "TN5250");
}

void TZebCustomEmulator::SetInsertMode(bool value) {
  insertMode_ = value;
  if (OnInsertModeChange) OnInsertModeChange();
}

void TZebCustomEmulator::GotFocus() {
  SetFocused(true);
  UpdateCaret();
}

void TZebCustomEmulator::LostFocus() {
  SetFocused(false);
}

// ---------------------------------------------------------------- helpers

TCell TZebCustomEmulator::CellOf(int32_t address) const {
  if (address >= 0) return AddressToCell(address);
  const int32_t cols = std::max(GetCols(), 1);
  int32_t row = FloorDiv(address, cols);
  const int32_t col = address - row * cols;
  const TScreenViewport& v = Viewport();
  if (row < v.TopRow() - 1) row = v.BottomRow() - 1;
  return {col, row};
}

bool TZebCustomEmulator::InViewport(int32_t col, int32_t row) const {
  const TScreenViewport& v = Viewport();
  return col >= v.LeftCol() - 1 && col <= v.RightCol() - 1 && row >= v.TopRow() - 1 &&
         row <= v.BottomRow() - 1;
}

TZebField* TZebCustomEmulator::FieldAtAddress(int32_t address) {
  const TCell c = CellOf(address);
  return GetFieldAt(c.Col, c.Row);
}

bool TZebCustomEmulator::IsInputField(const TZebField* field) {
  return field && HasAttr(field->Attr(), attUnProtected) && !HasAttr(field->Attr(), attByPass);
}

void TZebCustomEmulator::MarkField(TZebField* field) {
  if (!field) return;
  field->SetTemplate(static_cast<uint8_t>(field->Template() | kLocalChange));
  if (std::find(editedFields_.begin(), editedFields_.end(), field) == editedFields_.end())
    editedFields_.push_back(field);
}

std::string TZebCustomEmulator::CellText(const TZebField* field) const {
  const bool tn3270 = !IsTn5250();
  std::string text;
  const int32_t row = field->Row() - 1;
  for (int32_t i = 0; i < field->Len(); ++i) {
    const uint8_t ch = CellChar(field->Col() - 1 + i, row);
    if (ch < 0x20) {
      if (!tn3270) text += ' ';
    } else {
      text += static_cast<char>(ch);
    }
  }
  if (!tn3270) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    if (end > 0) text.resize(end);
  }
  return text;
}

void TZebCustomEmulator::HandOverEdits() {
  if (editedFields_.empty()) return;
  std::vector<TZebField*> edited;
  edited.swap(editedFields_);
  if (!IsConnected()) return;
  THostFields* inputs = GetInputFields();
  if (!inputs || inputs->SetByProgram) return;
  const bool tn5250 = IsTn5250();
  // Only fields the session still holds (a rebuild replaces them).
  for (TZebField* f : *inputs)
    if (std::find(edited.begin(), edited.end(), f) != edited.end())
      f->SetData(tn5250 ? CellText(f) : CellImage3270(f));
}

std::string TZebCustomEmulator::CellImage3270(const TZebField* field) const {
  std::string text;
  const int32_t row = field->Row() - 1;
  for (int32_t i = 0; i < field->Len(); ++i) {
    const uint8_t ch = CellChar(field->Col() - 1 + i, row);
    text += ch == kEmptyCell ? '\0' : ch < 0x20 ? ' ' : static_cast<char>(ch);
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

bool TZebCustomEmulator::ContinuesField(int32_t address) {
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  if (address < 0 || address >= total) return false;
  const int32_t before = address == 0 ? total - 1 : address - 1;
  const int32_t c = address % cols, r = address / cols;
  const int32_t bc = before % cols, br = before / cols;
  if (CellChar(c, r) == kAttributeCell || CellChar(bc, br) == kAttributeCell) return false;
  if (CellField(c, r) < 0 || CellField(bc, br) < 0) return false;
  const TZebField* f = GetFieldAt(c, r);
  const TZebField* b = GetFieldAt(bc, br);
  if (!f || !b) return false;
  if (f == b) return true;
  // Pieces of one host field share its protection (other attributes may
  // differ by now: the modified mark, say, is set piece by piece).
  return HasAttr(f->Attr(), attUnProtected) == HasAttr(b->Attr(), attUnProtected) &&
         HasAttr(f->Attr(), attByPass) == HasAttr(b->Attr(), attByPass);
}

int32_t TZebCustomEmulator::HostFieldStart(int32_t address) {
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  int32_t a = address;
  for (int32_t guard = 0; ContinuesField(a); ++guard) {
    // Round the whole screen: an unformatted screen, one field from 0.
    if (guard >= total) return 0;
    a = a == 0 ? total - 1 : a - 1;
  }
  return a;
}

int32_t TZebCustomEmulator::HostFieldEnd(int32_t address) {
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  int32_t a = address;
  for (int32_t guard = 0;; ++guard) {
    if (guard >= total) return total - 1;  // an unformatted screen
    const int32_t next = a + 1 >= total ? 0 : a + 1;
    if (!ContinuesField(next)) break;
    a = next;
  }
  return a;
}

uint8_t TZebCustomEmulator::GetCellChar(int32_t col, int32_t row) const {
  return CellChar(col - 1, row - 1);
}

void TZebCustomEmulator::SwapChars(uint8_t a, uint8_t b) {
  for (int32_t r = 0; r < kGridRows; ++r)
    for (int32_t c = 0; c < kGridCols; ++c) {
      const uint8_t ch = CellChar(c, r);
      if (ch != a && ch != b) continue;
      SetCellChar(c, r, ch == a ? b : a);
      if (r < Rows() && c < Columns()) InvalidateCell(c, r);
    }
  DrawCells();
}

// ---------------------------------------------------------------- caret and cursor

bool TZebCustomEmulator::PlaceCaret() {
  const TCell c = AddressToCell(cursorPos_);
  const TScreenViewport& v = Viewport();
  const TRect cell = CellRect(c.Col - (v.LeftCol() - 1), c.Row - (v.TopRow() - 1));
  const bool ibeam = ScreenProps().CursorKind == 1;
  const int32_t w = ibeam ? 1 : ColWidth();
  const int32_t h = ibeam ? RowHeight() - 4 : RowHeight();
  const int32_t top = cell.Top + (ScreenProps().EditBorderStyle != ebsNone ? 2 : 0);
  const TRect rect{cell.Left, top, cell.Left + w, top + std::max(h, 0)};
  if (rect == caretRect_) return false;
  caretRect_ = rect;
  return true;
}

void TZebCustomEmulator::UpdateCaret() {
  if (destroying_) return;
  const TCell c = AddressToCell(cursorPos_);
  const TScreenViewport& v = Viewport();
  const TRect cell = CellRect(c.Col - (v.LeftCol() - 1), c.Row - (v.TopRow() - 1));
  const bool ibeam = ScreenProps().CursorKind == 1;
  const int32_t w = ibeam ? 1 : ColWidth();
  const int32_t h = ibeam ? RowHeight() - 4 : RowHeight();
  const int32_t top = cell.Top + (ibeam ? 2 : 0);
  caretRect_ = {cell.Left, top, cell.Left + w, top + std::max(h, 0)};
  caretShown_ = true;
  NotifyCaret();
}

void TZebCustomEmulator::SetCaretVisible(bool visible) {
  if (visible == caretShown_) return;
  caretShown_ = visible;
  NotifyCaret();
}

void TZebCustomEmulator::SetCursorPos(int32_t address) {
  prevCursorPos_ = cursorPos_;
  fieldExitWaitAt_ = -1;
  const TCell c = CellOf(address);
  cursorPos_ = c.Row * std::max(GetCols(), 1) + c.Col;
  if (!InViewport(c.Col, c.Row)) {
    cursorPos_ = 0;
    SkipToNextField();
    return;
  }
  if (PlaceCaret()) NotifyCaret();
  if (OnCursorPos) OnCursorPos();
}

void TZebCustomEmulator::MoveCursor(int32_t address, bool wrap) {
  TCell c = CellOf(address);
  const TScreenViewport& v = Viewport();
  if (wrap) {
    if (c.Col > v.RightCol() - 1)
      c.Col = v.LeftCol() - 1;
    else if (c.Col < v.LeftCol() - 1)
      c.Col = v.RightCol() - 1;
    if (c.Row > v.BottomRow() - 1)
      c.Row = v.TopRow() - 1;
    else if (c.Row < v.TopRow() - 1)
      c.Row = v.BottomRow() - 1;
  } else {
    v.ClampToViewport(c.Col, c.Row);
  }
  SetCursorPos(c.Row * std::max(GetCols(), 1) + c.Col);
}

void TZebCustomEmulator::CursorRight() {
  MoveCursor(cursorPos_ + 1, true);
}

bool TZebCustomEmulator::CheckEditable(int32_t col, int32_t row, bool report) {
  bool ok = false;
  if (CellChar(col, row) != kAttributeCell) {
    const TZebField* f = GetFieldAt(col, row);
    ok = f && !HasAttr(f->Attr(), attProtected);
  }
  if (!ok && report) InhibitInput("X-LOCK", xlProtected);
  return ok;
}

bool TZebCustomEmulator::CellClick(int32_t col, int32_t row) {
  const bool result = TZebScreen::CellClick(col, row);
  SetCursorPos(col + row * std::max(GetCols(), 1));
  return result;
}

void TZebCustomEmulator::ClearSelection() {
  SetCaretVisible(true);
  TZebScreen::ClearSelection();
}

void TZebCustomEmulator::DrawSelection() {
  TZebScreen::DrawSelection();
  if (!SelectionRect().IsEmpty()) SetCaretVisible(false);
}

// ---------------------------------------------------------------- moves between fields

void TZebCustomEmulator::SkipToNextField() {
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  const int32_t s = std::max(cursorPos_ - 1, 0);
  const int32_t start = s + 1 >= total ? 0 : s + 1;
  TZebField* current = FieldAtAddress(start);

  // A partly filled mandatory-fill field keeps the cursor.
  if (current && HasAttr(current->Attr(), attMandatoryFill) &&
      (current->Template() & kLocalChange)) {
    std::string text;
    const int32_t r = current->Row() - 1;
    for (int32_t i = 0; i < current->Len(); ++i) {
      const int32_t c = current->Col() - 1 + i;
      uint8_t ch = CellChar(c, r);
      if (ch == kEmptyCell) {
        SetCellChar(c, r, ' ');
        ch = ' ';
      }
      text += static_cast<char>(ch);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty() && static_cast<int32_t>(text.size()) != current->Len()) {
      InhibitInput("X-LOCK", xlMandatoryFill);
      return;
    }
  }

  // Tab order: the input field with the next higher order.
  const int32_t maxOrder = MaxTabOrder();
  if (maxOrder > 0 && current && current->TabOrder() > 0 && current->TabOrder() < maxOrder) {
    TZebField* target = nullptr;
    if (THostFields* inputs = GetInputFields())
      for (TZebField* f : *inputs)
        if (f->TabOrder() > current->TabOrder() && (!target || f->TabOrder() < target->TabOrder()))
          target = f;
    if (target) {
      MoveCursor(target->Pos() - 1, true);
      return;
    }
  }

  // By position. While tab orders are in use (decided by the field the scan
  // starts in), fields with an order are only remembered: the scan looks for
  // a field without one first.
  const bool ordered = maxOrder > 0 && current && IsInputField(current);
  TZebField* remembered = nullptr;
  int32_t taken = -1;
  for (int32_t a = start; a != s;) {
    const int32_t c = a % cols, r = a / cols;
    if (InViewport(c, r) && (CellChar(c, r) == kAttributeCell || (c == 0 && !ContinuesField(a)))) {
      TZebField* f = GetFieldAt(c, r);
      if (IsInputField(f) && f != current) {
        if (ordered && f->TabOrder() > 0) {
          if (!remembered || f->Pos() < remembered->Pos()) remembered = f;
        } else {
          taken = a;
          break;
        }
      }
    }
    if (++a >= total) {
      a = 0;
      current = nullptr;
      if (s == 0) break;
    }
  }
  if (taken < 0) {
    if (remembered)
      MoveCursor(remembered->Pos() - 1, true);
    else if (IsInputField(FieldAtAddress(0)) && ContinuesField(0))
      MoveCursor(0, true);  // an unformatted screen: its one field starts at 0
    return;
  }
  const int32_t c = taken % cols, r = taken / cols;
  if (CellChar(c, r) == kAttributeCell || c > 0)
    MoveCursor(taken + 1, true);
  else
    MoveCursor(taken, true);
}

void TZebCustomEmulator::SkipToPriorField() {
  const TCell here = AddressToCell(cursorPos_);
  if (const TZebField* f = GetFieldAt(here.Col, here.Row);
      f && HasAttr(f->Attr(), attMandatoryFill) && f->Modified() &&
      static_cast<int32_t>(f->Data().size()) < f->Len())
    return;
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  int32_t a = cursorPos_ - 2;
  if (a < 0) a += total;
  for (int guard = 0; a != cursorPos_ && guard < total; ++guard) {
    const int32_t c = a % cols, r = a / cols;
    if (CellChar(c, r) == kAttributeCell) {
      const TZebField* f = GetFieldAt(c, r);
      if (IsInputField(f) && f->Len() > 0) {
        MoveCursor(a + 1, false);
        return;
      }
    }
    if (--a < 0) a = total - 1;
  }
}

void TZebCustomEmulator::NextLine() {
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  int32_t a = (cursorPos_ / cols + 1) * cols;
  if (a >= total) a = 0;
  for (int guard = 0; a != cursorPos_ && guard < total; ++guard) {
    const TZebField* f = GetFieldAt(a % cols, a / cols);
    if (IsInputField(f)) {
      MoveCursor(f->Pos() - 1, true);
      return;
    }
    if (++a >= total) a = 0;
  }
  MoveCursor(cursorPos_, true);
}

// ---------------------------------------------------------------- typing

bool TZebCustomEmulator::InsertShift(int32_t col, int32_t row) {
  // Room is a null cell of the cursor's field at or after the cursor; the
  // field's end (its last cell, also the screen's last) means no room.
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  const int32_t from = row * cols + col;
  const TZebField* field = GetFieldAt(col, row);
  int32_t room = -1;
  for (int32_t a = from; a < total; ++a) {
    const int32_t c = a % cols, r = a / cols;
    const uint8_t ch = CellChar(c, r);
    if (ch == kAttributeCell || !field || (a > from && !ContinuesField(a))) break;
    if (ch == kEmptyCell) {
      room = a;
      break;
    }
  }
  if (room < 0) {
    InhibitInput("X-LOCK", xlNoRoom);
    return false;
  }
  for (int32_t a = room; a > from; --a) {
    SetCellChar(a % cols, a / cols, CellChar((a - 1) % cols, (a - 1) / cols));
    InvalidateCell(a % cols, a / cols);
  }
  DrawCells();
  return true;
}

bool TZebCustomEmulator::ValidateChar(char key, int32_t col, int32_t row) {
  if (!CheckEditable(col, row, true) || inhibited_) return false;
  TZebField* f = GetFieldAt(col, row);
  if (!f) return false;
  if (SelectionShown()) ClearSelection();
  uint8_t ch = static_cast<uint8_t>(key);
  const TZEBFieldAttribute a = f->Attr();
  if (HasAttr(a, attMonoCase)) ch = AnsiUpper(ch);
  if (HasAttr(a, attNumericOnly) && IsTn5250()) {
    if (!(ch == ' ' || ch == '+' || ch == ',' || ch == '-' || ch == '.' || IsDigit(ch))) {
      InhibitInput("X-LOCK", xlNumericOnly);
      return false;
    }
    if (ScreenProps().UseInvalidCharsAsMask) {
      const uint8_t now = CellChar(col, row);
      if (!(NumericOnlyContent(now) || now == '-' || now == '}')) return false;
    }
  }
  // A 5250 digits-only field takes 0 to 9 alone.
  if (HasAttr(a, attDigits) && IsTn5250() && !IsDigit(ch)) {
    InhibitInput("X-LOCK", xlDigitsOnly);
    return false;
  }
  if (HasAttr(a, attNumeric) && !(ch == ' ' || ch == ',' || ch == '.' || IsDigit(ch))) {
    InhibitInput("X-LOCK", xlDigitsOnly);
    return false;
  }
  // The cell is the last of its host field (which may go on past the row).
  auto lastCell = [&] {
    const int32_t here = row * std::max(GetCols(), 1) + col;
    return here == HostFieldEnd(here);
  };
  if (HasAttr(a, attSignedNumeric)) {
    if (lastCell()) {
      InhibitInput("X-LOCK", xlSignPosition);
      return false;
    }
    if (!IsDigit(ch)) {
      InhibitInput("X-LOCK", xlDigitsOnly);
      return false;
    }
  }
  if (HasAttr(a, attAlphabeticOnly) &&
      !(ch == ' ' || ch == '\'' || ch == ',' || ch == '-' || ch == '.' ||
        (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) {
    InhibitInput("X-LOCK", xlAlphabeticOnly);
    return false;
  }
  if (!HasAttr(a, attMagneticStripe)) SetCellChar(col, row, ch);
  MarkField(f);
  if (HasAttr(a, attAutoEnter) && lastCell()) SendAidKey("ENTER");
  return true;
}

void TZebCustomEmulator::EnterChar(char key) {
  if (inhibited_) return;
  const auto ch = static_cast<uint8_t>(key);
  if (ch < 0x20) {
    DrawCells();
    return;
  }
  if (hexMode_) {
    auto fail = [this](const char* text) {
      hexMode_ = false;
      hexDigitCount_ = 0;
      hexDigit1_ = hexDigit2_ = 0;
      throw EHexaKey(text);
    };
    if (hexDigitCount_ == 0) {
      if (!((key >= '4' && key <= '9') || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f')))
        fail("Invalid hexa key. Valid ranges are 4..9 , A..F");
      hexDigit1_ = key;
      hexDigitCount_ = 1;
      return;
    }
    if (!(IsDigit(ch) || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f')))
      fail("Invalid hexa key. Valid ranges are 0..9 , A..F");
    hexDigit2_ = key;
    const char made = static_cast<char>(16 * HexValue(hexDigit1_) + HexValue(hexDigit2_));
    hexMode_ = false;
    hexDigitCount_ = 0;
    hexDigit1_ = hexDigit2_ = 0;
    KeyPress(made);
    return;
  }

  if (fieldExitWaitAt_ == cursorPos_) {
    InhibitInput("X-LOCK", xlFieldExit);
    DrawCells();
    return;
  }
  const TCell here = AddressToCell(cursorPos_);
  const int32_t c = here.Col, r = here.Row;
  if (insertMode_ && !InsertShift(c, r)) {
    DrawCells();
    return;
  }
  if (!ValidateChar(key, c, r) || inhibited_) {
    DrawCells();
    return;
  }
  MoveAfterCharacter(c, r);
}

// The cursor stands on (c, r), where a character has just gone: it moves on
// as typing moves it, within the field or out of it to the next one.
void TZebCustomEmulator::MoveAfterCharacter(int32_t c, int32_t r) {
  const int32_t cols = std::max(GetCols(), 1);
  const auto next = static_cast<int32_t>(static_cast<uint16_t>(r * cols + c + 1));
  TCell n = AddressToCell(next);
  InvalidateCell(c, r);
  TZebField* field = GetFieldAt(c, r);
  // The next cell lies in the same host field: the same piece, or the next
  // piece of a field that goes on past the row end.
  auto sameField = [&](TCell cell) {
    const TZebField* f = GetFieldAt(cell.Col, cell.Row);
    if (!f || !field || CellChar(cell.Col, cell.Row) == kAttributeCell) return false;
    return f == field || ContinuesField(cell.Row * cols + cell.Col);
  };

  // Mask characters of a 5250 numeric field are passed over.
  if (ScreenProps().UseInvalidCharsAsMask && sameField(n)) {
    const TZEBFieldAttribute a = field->Attr();
    if (HasAttr(a, attNumericOnly) && n.Col < field->Col() + field->Len() - 2 &&
        !NumericOnlyContent(CellChar(n.Col, n.Row)))
      CursorRight();
    if (HasAttr(a, attNumeric) && !NumericContent(CellChar(n.Col, n.Row))) CursorRight();
  }

  if (sameField(n)) {
    CursorRight();
    const TCell now = AddressToCell(cursorPos_);
    const TZebField* f = GetFieldAt(now.Col, now.Row);
    if (!f || !HasAttr(f->Attr(), attUnProtected) || CellChar(now.Col, now.Row) == kAttributeCell)
      SkipToNextField();
  } else if (field) {
    // The character went into the field's last cell.
    if (HasAttr(field->Attr(), attFieldExitRequired)) {
      // The cursor waits there for a field exit key: a further character
      // is refused (0018) until the cursor moves.
      prevCursorPos_ = cursorPos_;
      fieldExitWaitAt_ = cursorPos_;
      DrawCells();
      return;
    }
    CursorRight();
    n = AddressToCell(cursorPos_);
  }

  if (zebCom_ && !sameField(n)) {
    const TZebField* nf = GetFieldAt(n.Col, n.Row);
    const bool attribute = CellChar(n.Col, n.Row) == kAttributeCell;
    if (IsTn5250()) {
      if (nf != field) {
        if (!nf) {
          SkipToNextField();
        } else if (attribute) {
          --cursorPos_;
          SkipToNextField();
        } else if (HasAttr(nf->Attr(), attProtected)) {
          SkipToNextField();
        }
      }
    } else if (attribute && nf) {
      if (HasAttr(nf->Attr(), attUnProtected))
        CursorRight();
      else if (HasAttr(nf->Attr(), attNumeric) && HasAttr(nf->Attr(), attProtected))
        SkipToNextField();
    }
  }
  DrawCells();
}

// ---------------------------------------------------------------- local functions

bool TZebCustomEmulator::LocalKey(const std::string& name, const TKeyState& keys) {
  lastShift_ = ShiftStateOf(keys);
  ExecuteLocalFunction(name, lastShift_);
  return true;
}

void TZebCustomEmulator::ExecuteLocalFunction(std::string_view name, TShiftState shift) {
  auto is = [&](std::string_view n) { return EqualsNoCase(name, n); };
  const bool select = is("LeftSelect") || is("RightSelect") || is("UpSelect") || is("DownSelect");
  if (SelectionShown() && !select) ClearSelection();

  const int32_t cols = std::max(GetCols(), 1);
  const int32_t rows = std::max(Rows(), 1);
  const TCell here = AddressToCell(cursorPos_);
  TZebField* field = GetFieldAt(here.Col, here.Row);

  // The four moves, also under the select functions.
  auto move = [&](std::string_view dir) {
    if (EqualsNoCase(dir, "Up")) {
      MoveCursor(cursorPos_ - cols, true);
    } else if (EqualsNoCase(dir, "Down")) {
      MoveCursor(cursorPos_ + cols, true);
    } else {
      const int32_t step = (shift & kAlt) ? 3 : 1;
      const int32_t c =
          EqualsNoCase(dir, "Left") ? (cols + here.Col - step) % cols : (here.Col + step) % cols;
      MoveCursor(here.Row * cols + c, true);
    }
  };

  if (select) {
    const int32_t before = cursorPos_;
    move(name.substr(0, name.size() - 6));
    ExtendSelection(before, cursorPos_);
  } else if (is("Up") || is("Down") || is("Left") || is("Right")) {
    move(name);
  } else if (is("Reset")) {
    ResetKeyboard();
  } else if (is("HEXA")) {
    hexMode_ = true;
    hexDigitCount_ = 0;
    hexDigit1_ = hexDigit2_ = 0;
  } else if (is("NextLine")) {
    NextLine();
  } else if (is("PriorField")) {
    if (!field) return;
    if (!HasAttr(field->Attr(), attUnProtected)) {
      SkipToPriorField();
      return;
    }
    // The start of the host field, which may begin rows above this piece.
    const int32_t s = HostFieldStart(cursorPos_);
    if (cursorPos_ <= s || cursorPos_ > HostFieldEnd(cursorPos_))
      SkipToPriorField();
    else
      MoveCursor(s, true);
  } else if (is("FieldExit") || is("FieldPlus")) {
    AdjustField(field, ' ');
    SkipToNextField();
    DrawCells();
  } else if (is("NextField")) {
    SkipToNextField();
  } else if (is("Insert")) {
    SetInsertMode(!insertMode_);
  } else if (is("BackSpace")) {
    int32_t a = cursorPos_ - 1;
    TCell p = CellOf(a);
    const TZebField* f = GetFieldAt(p.Col, p.Row);
    if (CellChar(p.Col, p.Row) == kAttributeCell || !IsInputField(f)) return;
    if (ScreenProps().UseInvalidCharsAsMask) {
      const bool numericOnly = HasAttr(f->Attr(), attNumericOnly);
      const bool numeric = HasAttr(f->Attr(), attNumeric);
      while ((numericOnly || numeric) && p.Col > 0 &&
             !(numericOnly ? NumericOnlyContent(CellChar(p.Col, p.Row))
                           : NumericContent(CellChar(p.Col, p.Row)))) {
        --p.Col;
        --cursorPos_;
      }
    }
    DeleteChar(p.Col, p.Row);
    MoveCursor(cursorPos_ - 1, false);
  } else if (is("Delete")) {
    DeleteChar(here.Col, here.Row);
  } else if (is("FieldMinus")) {
    if (field && HasAttr(field->Attr(), attSignedNumeric)) {
      AdjustField(field, '-');
    } else if (field && HasAttr(field->Attr(), attNumericOnly)) {
      AdjustField(field, '}');
    } else {
      InhibitInput("X-LOCK", xlFieldMinus);
      return;
    }
    SkipToNextField();
    DrawCells();
  } else if (is("EraseEof")) {
    if (!CheckEditable(here.Col, here.Row, true)) return;
    EraseToFieldEnd();
    DrawCells();
  } else if (is("End")) {
    const int32_t start = cursorPos_;
    for (int guard = 0; guard < cols * rows; ++guard) {
      const TCell at = AddressToCell(cursorPos_);
      const uint8_t ch = CellChar(at.Col, at.Row);
      if (ch == kEmptyCell || ch == kAttributeCell) break;
      const int32_t row = at.Row;
      CursorRight();
      if (cursorPos_ == start || AddressToCell(cursorPos_).Row < row) break;
    }
    SetCursorPos(cursorPos_);
    DrawCells();
  } else if (is("Home")) {
    const int32_t before = cursorPos_;
    SetCursorPos(0);
    SkipToNextField();
    if (cursorPos_ == before && IsTn5250() && IsConnected()) {
      // Record Backspace: an AID of this control like any other, so that
      // the keys typed after it wait for the host's answer.
      CollectModifiedFields();
      AidApproved("RECBACKSPACE");
    }
  } else if (is("Restore")) {
    PostRefresh();
  } else if (name.empty()) {
    if (!field) {
      SkipToNextField();
      return;
    }
    int32_t t = field->Pos() + field->Len() - 1;
    const TZebField* after = FieldAtAddress(t);
    if (!after)
      t -= 1;
    else if (HasAttr(after->Attr(), attUnProtected))
      t = after->Pos() + after->Len() - 2;
    else
      t -= 1;
    MoveCursor(t, true);
  } else if (is("EraseField")) {
    if (!field || !HasAttr(field->Attr(), attUnProtected)) return;
    SetCursorPos(HostFieldStart(cursorPos_));
    EraseToFieldEnd();
    DrawCells();
  } else if (is("ScreenBegin")) {
    SetCursorPos(0);
    DrawCells();
  } else if (is("ScreenEnd")) {
    SetCursorPos(cols * rows - 1);
    DrawCells();
  }
}

void TZebCustomEmulator::DeleteChar(int32_t col, int32_t row) {
  if (!CheckEditable(col, row, true) || inhibited_) return;
  MarkField(GetFieldAt(col, row));
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  const bool masks = ScreenProps().UseInvalidCharsAsMask;
  int32_t dest = row * cols + col;
  for (int32_t src = dest + 1; src < total; ++src) {
    const int32_t sc = src % cols, sr = src / cols;
    const uint8_t ch = CellChar(sc, sr);
    TZebField* f = GetFieldAt(sc, sr);
    if (ch == kAttributeCell || !f) break;
    if (masks && ((HasAttr(f->Attr(), attNumericOnly) && !NumericOnlyContent(ch)) ||
                  (HasAttr(f->Attr(), attNumeric) && !NumericContent(ch))))
      continue;
    MarkField(f);
    SetCellChar(dest % cols, dest / cols, ch);
    InvalidateCell(dest % cols, dest / cols);
    SetCellChar(sc, sr, kEmptyCell);
    InvalidateCell(sc, sr);
    dest = src;
  }
  if (dest == row * cols + col) {
    // Nothing followed: the cell itself becomes null.
    SetCellChar(col, row, kEmptyCell);
    InvalidateCell(col, row);
  }
  DrawCells();
}

void TZebCustomEmulator::EraseToFieldEnd() {
  const TCell here = AddressToCell(cursorPos_);
  TZebField* field = GetFieldAt(here.Col, here.Row);
  if (!field) return;
  if (HasAttr(field->Attr(), attFieldExitRequired) && cursorPos_ == prevCursorPos_) return;
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t total = cols * std::max(Rows(), 1);
  for (int32_t a = here.Row * cols + here.Col; a < total; ++a) {
    const int32_t c = a % cols, r = a / cols;
    TZebField* f = GetFieldAt(c, r);
    if (CellChar(c, r) == kAttributeCell || !f) break;
    SetCellChar(c, r, kEmptyCell);
    InvalidateCell(c, r);
    MarkField(f);
  }
}

void TZebCustomEmulator::AdjustField(TZebField* field, char sign) {
  if (!field || !HasAttr(field->Attr(), attUnProtected)) return;
  const TZEBFieldAttribute a = field->Attr();
  const bool minus = sign != 0 && sign != ' ';
  const bool signedNumeric = HasAttr(a, attSignedNumeric);
  const bool rightZero = HasAttr(a, attRightZero), rightBlank = HasAttr(a, attRightBlank);
  const bool adjust = rightZero || rightBlank || signedNumeric;
  const int32_t cols = std::max(GetCols(), 1);
  // The whole host field, also when it goes on past its row.
  const int32_t first = HostFieldStart(field->Pos() - 1);
  int32_t last = HostFieldEnd(field->Pos() - 1);
  if (last < first) last = first;
  const int32_t len = last - first + 1;
  auto cellAt = [&](int32_t k) { return CellChar((first + k) % cols, (first + k) / cols); };
  auto put = [&](int32_t k, uint8_t ch) {
    const int32_t c = (first + k) % cols, r = (first + k) / cols;
    SetCellChar(c, r, ch);
    InvalidateCell(c, r);
    MarkField(GetFieldAt(c, r));
  };
  // Field- in a right-adjusted numeric-only field turns its units digit
  // negative, so the text must end in a digit.
  const bool zoneUnits = minus && !signedNumeric && HasAttr(a, attNumericOnly) && adjust;

  EraseToFieldEnd();
  // A signed numeric field keeps its last cell for the sign: the digits
  // stand right-adjusted before it, and the sign cell is blank ("+") or "-".
  const int32_t width = signedNumeric ? std::max(len - 1, 0) : len;
  if (adjust) {
    std::string text;
    for (int32_t k = 0; k < width; ++k) {
      const uint8_t ch = cellAt(k);
      if (ch == kAttributeCell) break;
      text += ch == kEmptyCell ? '\0' : static_cast<char>(ch);
    }
    while (!text.empty() && text.back() == '\0') text.pop_back();
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (zoneUnits && !text.empty() && !IsDigit(static_cast<uint8_t>(text.back()))) {
      InhibitInput("X-LOCK", xlUnitsNotDigit);
      MarkField(field);
      DrawCells();
      return;
    }
    const char fill = rightZero ? '0' : ' ';
    const int32_t pad = width - static_cast<int32_t>(text.size());
    for (int32_t k = 0; k < width; ++k)
      put(k, static_cast<uint8_t>(k < pad ? fill : text[static_cast<size_t>(k - pad)]));
  }
  if (signedNumeric && len > 0) {
    put(len - 1, minus ? '-' : ' ');
  } else if (zoneUnits && len > 0) {
    // The units digit with a negative zone: "0" reads "}", "1" to "9" read
    // "J" to "R".
    const uint8_t units = cellAt(len - 1);
    if (units == '0') put(len - 1, '}');
    if (units >= '1' && units <= '9') put(len - 1, static_cast<uint8_t>('J' + (units - '1')));
  } else if (minus && HasAttr(a, attNumericOnly) && len > 0) {
    put(len - 1, static_cast<uint8_t>(sign));
  }
  MarkField(field);
  DrawCells();
}

void TZebCustomEmulator::ExtendSelection(int32_t before, int32_t after) {
  if (!EnableSelection()) return;
  const TCell to = AddressToCell(after);
  if (SelectionShown()) {
    if (corner2_ == to) return;
    corner2_ = to;
    DrawSelection();
    return;
  }
  // No selection yet: one starts at the cell before the move.
  const TCell from = AddressToCell(before);
  ClearSelection();
  anchorPx_ = from;
  corner1_ = from;
  corner2_ = to;
  selectionShown_ = true;
  DrawSelection();
}

// ---------------------------------------------------------------- paste

void TZebCustomEmulator::PasteText(std::string_view ansi) {
  const int32_t cols = std::max(GetCols(), 1);
  const int32_t rows = std::max(Rows(), 1);
  const TCell here = AddressToCell(cursorPos_);
  const int32_t c0 = here.Col;
  int32_t c = here.Col, r = here.Row;
  auto fill = [&](int32_t row) {
    for (int32_t k = 0; k <= c0 && k < cols; ++k) {
      if (CellChar(k, row) != kEmptyCell) continue;
      TZebField* f = GetFieldAt(k, row);
      if (!f) continue;
      SetCellChar(k, row, ' ');
      MarkField(f);
      InvalidateCell(k, row);
    }
  };
  fill(r);
  // The cell of the last character placed: the cursor moves on from there.
  int32_t lastCol = -1, lastRow = -1;
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto ch = static_cast<uint8_t>(ansi[i]);
    const bool lineBreak =
        (ch == '\r' && i + 1 < ansi.size() && ansi[i + 1] == '\n') || (ch == '\n');
    if (lineBreak) {
      if (ch == '\r') ++i;  // CR LF is one break
      if (++r >= rows) r = 0;
      if (i + 1 < ansi.size()) fill(r);
      c = c0;
      continue;
    }
    if (ch < 0x20) continue;
    TZebField* f = GetFieldAt(c, r);
    if (!f || !HasAttr(f->Attr(), attUnProtected) || CellChar(c, r) == kAttributeCell) continue;
    SetCellChar(c, r, ch);
    MarkField(f);
    InvalidateCell(c, r);
    lastCol = c;
    lastRow = r;
    if (++c >= cols) {
      c = 0;
      if (++r >= rows) r = 0;
    }
  }
  if (lastCol < 0) {
    DrawCells();
    return;
  }
  // As after typing: the next character goes after the pasted text.
  SetCursorPos(lastRow * cols + lastCol);
  MoveAfterCharacter(lastCol, lastRow);
}

}  // namespace zeb
