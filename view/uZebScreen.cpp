#include "view/uZebScreen.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/uZebAnsiCharset.h"
#include "engine/uZebComApi.h"
#include "engine/uZebProfiles.h"
#include "platform/uZebAscii.h"
#include "platform/uZebCanvas.h"

namespace zeb {

namespace {

TEBStyle ToEBStyle(int32_t v) {
  return v >= 0 && v <= 2 ? static_cast<TEBStyle>(v) : ebsNone;
}

TFontStyles BoldOnly(bool bold) {
  return bold ? fsBold : 0;
}

bool HiddenField(const TZebField& f) {
  return HasAttr(f.Attr(), attInvisible) || HasAttr(f.Attr(), attNonDisplay);
}

}  // namespace

// ---------------------------------------------------------------- streams

void TMemoryStream::Write(std::span<const uint8_t> data) {
  if (Position > Bytes.size()) Bytes.resize(Position);
  const size_t end = Position + data.size();
  if (end > Bytes.size()) Bytes.resize(end);
  std::copy(data.begin(), data.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Position));
  Position = end;
}

// ---------------------------------------------------------------- viewport

void TScreenViewport::SetTopRow(int32_t v) {
  top_ = v;
  if (screen_) screen_->ViewportChanged();
}
void TScreenViewport::SetBottomRow(int32_t v) {
  bottom_ = v;
  if (screen_) screen_->ViewportChanged();
}
void TScreenViewport::SetLeftCol(int32_t v) {
  left_ = v;
  if (screen_) screen_->ViewportChanged();
}
void TScreenViewport::SetRightCol(int32_t v) {
  right_ = v;
  if (screen_) screen_->ViewportChanged();
}

void TScreenViewport::ClampToViewport(int32_t& col, int32_t& row) const {
  col = std::min(col, right_ - 1);
  col = std::max(col, left_ - 1);
  row = std::min(row, bottom_ - 1);
  row = std::max(row, top_ - 1);
}

// ---------------------------------------------------------------- colours

void THostBasicColors::WriteColors(TValueWriter& w) const {
  for (TColor c : {ProtectedNormal, ProtectedHigh, UnprotectedNormal, UnprotectedHigh})
    w.WriteInteger(static_cast<int32_t>(c));
  for (TFontStyles s :
       {ProtectedNormalStyle, ProtectedHighStyle, UnprotectedNormalStyle, UnprotectedHighStyle})
    w.WriteBoolean((s & fsBold) != 0);
}

void THostBasicColors::ReadColors(TValueReader& r) {
  for (TColor* c : {&ProtectedNormal, &ProtectedHigh, &UnprotectedNormal, &UnprotectedHigh})
    *c = static_cast<TColor>(r.ReadInteger());
  for (TFontStyles* s :
       {&ProtectedNormalStyle, &ProtectedHighStyle, &UnprotectedNormalStyle, &UnprotectedHighStyle})
    *s = BoldOnly(r.ReadBoolean());
}

TColor* THostExtendedColors::Fore(int code) {
  return const_cast<TColor*>(static_cast<const THostExtendedColors*>(this)->Fore(code));
}
TColor* THostExtendedColors::Back(int code) {
  return const_cast<TColor*>(static_cast<const THostExtendedColors*>(this)->Back(code));
}
TFontStyles* THostExtendedColors::Style(int code) {
  return const_cast<TFontStyles*>(static_cast<const THostExtendedColors*>(this)->Style(code));
}

const TColor* THostExtendedColors::Fore(int code) const {
  switch (code) {
    case kHostBlue:
      return &MapToBlue;
    case kHostRed:
      return &MapToRed;
    case kHostPink:
      return &MapToFuchsia;
    case kHostGreen:
      return &MapToLime;
    case kHostTurquoise:
      return &MapToAqua;
    case kHostYellow:
      return &MapToYellow;
    case kHostWhite:
      return &MapToWhite;
    default:
      return nullptr;
  }
}

const TColor* THostExtendedColors::Back(int code) const {
  switch (code) {
    case kHostBlue:
      return &MapToBlueBack;
    case kHostRed:
      return &MapToRedBack;
    case kHostPink:
      return &MapToFuchsiaBack;
    case kHostGreen:
      return &MapToLimeBack;
    case kHostTurquoise:
      return &MapToAquaBack;
    case kHostYellow:
      return &MapToYellowBack;
    case kHostWhite:
      return &MapToWhiteBack;
    default:
      return nullptr;
  }
}

const TFontStyles* THostExtendedColors::Style(int code) const {
  switch (code) {
    case kHostBlue:
      return &MapToBlueStyle;
    case kHostRed:
      return &MapToRedStyle;
    case kHostPink:
      return &MapToFuchsiaStyle;
    case kHostGreen:
      return &MapToLimeStyle;
    case kHostTurquoise:
      return &MapToAquaStyle;
    case kHostYellow:
      return &MapToYellowStyle;
    case kHostWhite:
      return &MapToWhiteStyle;
    default:
      return nullptr;
  }
}

void THostExtendedColors::WriteColors(TValueWriter& w) const {
  w.WriteInteger(1);
  for (TColor c :
       {MapToLime, MapToBlue, MapToAqua, MapToRed, MapToYellow, MapToFuchsia, MapToWhite})
    w.WriteInteger(static_cast<int32_t>(c));
  for (TColor c : {MapToLimeBack, MapToBlueBack, MapToAquaBack, MapToRedBack, MapToYellowBack,
                   MapToFuchsiaBack, MapToWhiteBack})
    w.WriteInteger(static_cast<int32_t>(c));
  for (TFontStyles s : {MapToLimeStyle, MapToBlueStyle, MapToAquaStyle, MapToRedStyle,
                        MapToYellowStyle, MapToFuchsiaStyle, MapToWhiteStyle})
    w.WriteBoolean((s & fsBold) != 0);
}

void THostExtendedColors::ReadColors(TValueReader& r) {
  TColor* const fores[] = {&MapToLime,   &MapToBlue,    &MapToAqua, &MapToRed,
                           &MapToYellow, &MapToFuchsia, &MapToWhite};
  TColor* const backs[] = {&MapToLimeBack,   &MapToBlueBack,    &MapToAquaBack, &MapToRedBack,
                           &MapToYellowBack, &MapToFuchsiaBack, &MapToWhiteBack};
  TFontStyles* const styles[] = {&MapToLimeStyle, &MapToBlueStyle,   &MapToAquaStyle,
                                 &MapToRedStyle,  &MapToYellowStyle, &MapToFuchsiaStyle,
                                 &MapToWhiteStyle};
  const int32_t x = r.ReadInteger();
  const bool marked = x >= 1 && x <= 10;
  size_t first = 0;
  if (!marked) {
    // The older form: no marker, x is the first foreground colour.
    MapToLime = static_cast<TColor>(x);
    first = 1;
  }
  for (size_t i = first; i < 7; ++i) *fores[i] = static_cast<TColor>(r.ReadInteger());
  if (x >= 1 && x <= 9)
    for (TColor* b : backs) *b = static_cast<TColor>(r.ReadInteger());
  for (TFontStyles* s : styles) *s = BoldOnly(r.ReadBoolean());
}

// ---------------------------------------------------------------- settings

TScreenProps::TScreenProps() {
  Font.Name = "Halvern";
  Font.Charset = 0;
  Font.Size = 10;
  FontAutoSize = true;
  Mono = true;
  UseInvalidCharsAsMask = true;
}

void TScreenProps::Assign(const TScreenProps& source) {
  if (&source == this) return;
  EditBackColor = source.EditBackColor;
  BackColor = source.BackColor;
  EditBorderStyle = source.EditBorderStyle;
  Font = source.Font;
  ReverseStyle = source.ReverseStyle;
  CursorKind = source.CursorKind;
  BasicColors.Assign(source.BasicColors);
  ExtendedColors.Assign(source.ExtendedColors);
  // The source's content over the start of ours.
  DefaultSettings.Position = 0;
  DefaultSettings.Write(source.DefaultSettings.Bytes);
  CharSpacing = source.CharSpacing;
  FontAutoSize = source.FontAutoSize;
  Mono = source.Mono;
  UseInvalidCharsAsMask = source.UseInvalidCharsAsMask;
}

void TScreenProps::WriteProps(TValueWriter& w) const {
  w.WriteInteger(kRecordVersion);
  w.WriteInteger(static_cast<int32_t>(EditBackColor));
  w.WriteInteger(static_cast<int32_t>(BackColor));
  w.WriteInteger(EditBorderStyle);
  w.WriteInteger(Font.Pitch);
  w.WriteInteger(ReverseStyle);
  w.WriteInteger(CursorKind);
  w.WriteString(Font.Name);
  w.WriteInteger(Font.Size);
  w.WriteInteger(Font.Charset);
  w.WriteInteger(CharSpacing);
  w.WriteBoolean(FontAutoSize);
  w.WriteBoolean(Mono);
  BasicColors.WriteColors(w);
  ExtendedColors.WriteColors(w);
}

void TScreenProps::ReadProps(TValueReader& r) {
  const int32_t v = r.ReadInteger();
  EditBackColor = static_cast<TColor>(r.ReadInteger());
  BackColor = static_cast<TColor>(r.ReadInteger());
  EditBorderStyle = ToEBStyle(r.ReadInteger());
  const int32_t pitch = r.ReadInteger();
  Font.Pitch = pitch >= 0 && pitch <= 2 ? pitch : 0;
  ReverseStyle = ToEBStyle(r.ReadInteger());
  CursorKind = r.ReadInteger();
  if (v < 2) {
    Font.Name = "Halvern";
    Font.Charset = 0;
    Font.Size = 10;
  } else {
    Font.Name = r.ReadString();
    Font.Size = r.ReadInteger();
    if (v >= 3) Font.Charset = r.ReadInteger() & 0xFF;
  }
  if (v >= 4) CharSpacing = r.ReadInteger();
  if (v >= 5) FontAutoSize = r.ReadBoolean();
  if (v >= 6) Mono = r.ReadBoolean();
  BasicColors.ReadColors(r);
  ExtendedColors.ReadColors(r);
}

void TScreenProps::SaveToStream(TMemoryStream& stream) const {
  std::vector<uint8_t> bytes;
  bytes.reserve(256);
  TValueWriter w(bytes);
  WriteProps(w);
  stream.Write(bytes);
}

void TScreenProps::LoadFromStream(const TMemoryStream& stream) {
  LoadFromBytes(stream.Bytes);
}

void TScreenProps::LoadFromBytes(std::span<const uint8_t> bytes) {
  TValueReader r(bytes, 0);
  ReadProps(r);
}

void TScreenProps::ApplyBuiltInStyle(int style) {
  if (style < spStandard || style > spWhite) return;
  THostBasicColors& b = BasicColors;
  THostExtendedColors& e = ExtendedColors;
  if (style == spStandard) {
    BackColor = clBlack;
    EditBackColor = clBlack;
    EditBorderStyle = ebsNone;
    b.ProtectedNormal = clAqua;
    b.ProtectedHigh = clWhite;
    b.UnprotectedNormal = clLime;
    b.UnprotectedHigh = clRed;
    b.ProtectedNormalStyle = b.ProtectedHighStyle = b.UnprotectedNormalStyle =
        b.UnprotectedHighStyle = 0;
    e.MapToLime = clLime;
    e.MapToBlue = clHostBlueOnDark;
    e.MapToAqua = clAqua;
    e.MapToRed = clRed;
    e.MapToYellow = clYellow;
    e.MapToFuchsia = clFuchsia;
    e.MapToWhite = clWhite;
    for (int code = kHostBlue; code <= kHostWhite; ++code) *e.Style(code) = 0;
    CursorKind = 0;
  } else {
    BackColor = style == spWindows ? clBtnFace : clWhite;
    EditBackColor = clWhite;
    EditBorderStyle = ebs3D;
    b.ProtectedNormal = clNavy;
    b.ProtectedHigh = clBlack;
    b.ProtectedHighStyle = fsBold;
    b.UnprotectedNormal = clMaroon;
    b.UnprotectedHigh = clNavy;
    b.UnprotectedHighStyle = fsBold;
    e.MapToLime = clGreen;
    e.MapToBlue = clNavy;
    e.MapToAqua = clBlue;
    e.MapToRed = clHostRedOnLight;
    e.MapToYellow = clHostYellowOnLight;
    e.MapToFuchsia = clPurple;
    e.MapToWhite = clBlack;
    CursorKind = 1;
  }
  for (int code = kHostBlue; code <= kHostWhite; ++code) *e.Back(code) = clNone;
}

void TScreenProps::SaveDefault() {
  SaveToStream(DefaultSettings);
}

void TScreenProps::SelectStyle(int n) {
  if (n == 1) {
    ApplyBuiltInStyle(1);
    return;
  }
  if (DefaultSettings.Size() == 0) SaveDefault();
  LoadFromStream(DefaultSettings);
}

// ---------------------------------------------------------------- screen

TZebScreen::TZebScreen(std::string styleSection)
    : viewport_(this), styleSection_(std::move(styleSection)) {
  font_.Charset = 0;
  props_.FontAutoSize = true;
  screenStyle_ = spStandard;
  props_.ApplyBuiltInStyle(spStandard);
  scaler_.SetSuspended(true);
  rows_ = 24;
  columns_ = 80;
  rowHeight_ = 14;
  colWidth_ = 7;
  SetRows(24);
  SetCols(80);
  ClearGrid();
  enableSelection_ = true;
  scaler_.SetSuspended(false);
  lastLayout_ = Layout();
}

TZebScreen::~TZebScreen() {
  destroying_ = true;
}

std::string TZebScreen::ToUtf8(std::string_view ansi) const {
  return convert_ ? convert_(ansi) : AnsiToUtf8(ansi);
}

void TZebScreen::SetBounds(int32_t width, int32_t height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  Fit(width_, height_);
  InvalidateAll();
}

void TZebScreen::SetFontMetrics(const TFontMetrics& metrics) {
  scaler_.SetMetrics(metrics);
  Fit();
  InvalidateAll();
}

TScreenLayout TZebScreen::Layout() const {
  TScreenLayout l;
  l.Rows = scaler_.Rows();
  l.Cols = scaler_.Columns();
  l.Cw = colWidth_;
  l.Ch = rowHeight_;
  l.Ml = leftMargin_;
  l.Mt = topMargin_;
  l.Family = props_.Font.Name;
  l.CssPx = scaler_.CssPx();
  l.ScaleX = scaler_.ScaleX();
  l.Bold = scaler_.BoldAvailable();
  l.Back = Rgb(props_.BackColor);
  return l;
}

void TZebScreen::CheckLayout() {
  TScreenLayout now = Layout();
  if (now == lastLayout_) return;
  lastLayout_ = std::move(now);
  if (sink_.LayoutChanged) sink_.LayoutChanged();
}

void TZebScreen::Loaded() {
  loading_ = false;
  Fit();
  props_.SaveDefault();
  if (ZebProfiles()) ApplyCurrentStyle();
  font_ = props_.Font;
  font_.Charset = 0;
}

// ---------------------------------------------------------------- settings

void TZebScreen::SetScreenStyle(TScreenStyle style) {
  screenStyle_ = style;
  props_.ApplyBuiltInStyle(style);
  CheckLayout();
  InvalidateAll();
}

void TZebScreen::SetFontAutoSize(bool value) {
  props_.FontAutoSize = value;
  Fit();
  InvalidateAll();
}

void TZebScreen::SetZebProfiles(const std::shared_ptr<TZebProfiles>& profiles) {
  profiles_ = profiles;
  ApplyCurrentStyle();
}

void TZebScreen::LoadStyle(const std::string& name) {
  const std::shared_ptr<TZebProfiles> profiles = profiles_.lock();
  if (!profiles) return;
  if (name.empty() || EqualsNoCase(name, "Default")) {
    props_.SelectStyle(0);
    styleName_ = name;
  } else if (EqualsNoCase(name, "Default GUI")) {
    props_.SelectStyle(1);
    styleName_ = name;
  } else {
    if (name == styleName_) return;
    try {
      const std::vector<uint8_t> data = profiles->LoadProfile(styleSection_, name);
      props_.LoadFromBytes(data);
      styleName_ = name;
    } catch (...) {
      // The settings read so far stay; the name does not change.
    }
    font_ = props_.Font;
    font_.Charset = 0;
  }
  Fit();
  InvalidateAll();
}

void TZebScreen::ApplyCurrentStyle() {
  if (loading_) return;
  const std::shared_ptr<TZebProfiles> profiles = profiles_.lock();
  if (!profiles) return;
  if (!styleName_.empty() && styleName_ != "Default") return;
  const std::string current = profiles->GetCurrentProfile(styleSection_);
  if (current != styleName_) LoadStyle(current);
  styleName_ = current;
}

// ---------------------------------------------------------------- grid

int32_t TZebScreen::GetCols() const {
  if (zebCom_) {
    const int c = zebCom_->GetColumns();
    if (c > 0) return c;
  }
  return columns_;
}

void TZebScreen::SetRows(int32_t n) {
  if (n <= 0 || partialViewport_) return;
  const int32_t extra = sessionKind_ == "TN5250" && viewport_.bottom_ >= n ? 1 : 0;
  rows_ = std::min(n + extra, static_cast<int32_t>(kGridRows));
  viewport_.bottom_ = viewport_.top_ + rows_ - 1;
  scaler_.SetRows(rows_);
  if (width_ > 0 && !loading_) Fit();
}

void TZebScreen::SetCols(int32_t n) {
  if (n <= 0 || partialViewport_) return;
  columns_ = std::min(n, static_cast<int32_t>(kGridCols));
  scaler_.SetColumns(columns_);
  viewport_.right_ = columns_ + viewport_.left_ - 1;
  if (width_ > 0 && !loading_) Fit();
}

void TZebScreen::ViewportChanged() {
  partialViewport_ = false;
  SetRows(viewport_.bottom_ - viewport_.top_ + 1);
  SetCols(viewport_.right_ - viewport_.left_ + 1);
  partialViewport_ =
      viewport_.top_ > 1 || viewport_.left_ > 1 || viewport_.bottom_ < 24 || viewport_.right_ < 80;
}

int32_t TZebScreen::ColWidth() {
  colWidth_ = scaler_.CellWidth();
  return colWidth_;
}
int32_t TZebScreen::RowHeight() {
  rowHeight_ = scaler_.CellHeight();
  return rowHeight_;
}
void TZebScreen::SetColWidth(int32_t w) {
  colWidth_ = w;
}
void TZebScreen::SetRowHeight(int32_t h) {
  rowHeight_ = h;
}

uint8_t TZebScreen::CellChar(int32_t col, int32_t row) const {
  if (col < 0 || row < 0 || col >= kGridCols || row >= kGridRows) return 0;
  return cellChars_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}
int16_t TZebScreen::CellField(int32_t col, int32_t row) const {
  if (col < 0 || row < 0 || col >= kGridCols || row >= kGridRows) return kNoField;
  return cellFields_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}
void TZebScreen::SetCellChar(int32_t col, int32_t row, uint8_t ch) {
  if (col < 0 || row < 0 || col >= kGridCols || row >= kGridRows) return;
  cellChars_[static_cast<size_t>(row)][static_cast<size_t>(col)] = ch;
}
void TZebScreen::SetCellField(int32_t col, int32_t row, int16_t field) {
  if (col < 0 || row < 0 || col >= kGridCols || row >= kGridRows) return;
  cellFields_[static_cast<size_t>(row)][static_cast<size_t>(col)] = field;
}

TCell TZebScreen::CellFromPoint(int32_t x, int32_t y) const {
  const int32_t cw = colWidth_ > 0 ? colWidth_ : 1, rh = rowHeight_ > 0 ? rowHeight_ : 1;
  return {(x - leftMargin_) / cw + viewport_.left_ - 1, (y - topMargin_) / rh + viewport_.top_ - 1};
}

TRect TZebScreen::CellRect(int32_t col, int32_t row) const {
  return {col * colWidth_ + leftMargin_, row * rowHeight_ + topMargin_,
          (col + 1) * colWidth_ + leftMargin_, (row + 1) * rowHeight_ + topMargin_};
}

TCell TZebScreen::AddressToCell(int32_t address) const {
  const int32_t cols = std::max(GetCols(), 1);
  int32_t col = address % cols, row = address / cols;
  if (col < viewport_.left_ - 1) {
    col = viewport_.right_ - 1;
    --row;
  } else if (col > viewport_.right_ - 1) {
    col = viewport_.left_ - 1;
    ++row;
  }
  if (row > viewport_.bottom_ - 1)
    row = viewport_.top_ - 1;
  else if (row < viewport_.top_ - 1)
    row = viewport_.bottom_ - 1;
  return {col, row};
}

TZebField* TZebScreen::GetFieldByIndex(int32_t index) {
  THostFields* fields = GetDisplayFields();
  if (!fields || index < 0 || index >= fields->GetCount()) return nullptr;
  return fields->GetItem(index);
}

TZebField* TZebScreen::GetFieldAt(int32_t col, int32_t row) {
  const int16_t v = CellField(col, row);
  if (v >= kNoField) return GetFieldByIndex(v);
  if (v != kMessageLine) return nullptr;
  THostFields* fields = GetDisplayFields();
  if (!fields) return nullptr;
  THostBasicField& s = fields->StatusField();
  if (s.Row() == 0 || s.Row() > rows_) s.SetRow(static_cast<int16_t>(rows_));
  return &s;
}

void TZebScreen::ClearGrid() {
  for (auto& r : cellChars_) r.fill(kEmptyCell);
  for (auto& r : cellFields_) r.fill(kNoField);
}

void TZebScreen::ResetGrid() {
  ClearGrid();
  InvalidateAll();
}

void TZebScreen::RefreshScreen() {
  if (sessionKind_ != "TN5250") props_.UseInvalidCharsAsMask = false;
  ClearSelection();
  ClearGrid();
  THostFields* fields = GetDisplayFields();
  maxTabOrder_ = 0;
  if (fields) {
    refreshCursor_ = fields->Cursor;
    const int32_t cols = GetCols();
    for (int32_t i = 0; i < fields->GetCount(); ++i) {
      const TZebField& f = (*fields)[i];
      int32_t ac = f.Col() - 2, ar = f.Row() - 1;
      if (ac < 0) {
        ac = cols - 1;
        --ar;
        if (ar < 0) ar = rows_ - 1;
      }
      if (CellField(ac, ar) == kNoField && ac < kGridCols && ar < kGridRows && ac >= 0 && ar >= 0) {
        SetCellChar(ac, ar, kAttributeCell);
        SetCellField(ac, ar, static_cast<int16_t>(i));
      }
      // The field's cells of its row inside the grid, then its text.
      const std::string& data = f.Data();
      const int32_t r = f.Row() - 1, c0 = f.Col() - 1;
      if (r >= 0 && r < kGridRows) {
        const int32_t from = std::max(c0, 0), to = std::min(c0 + f.Len(), int32_t{kGridCols});
        auto& fieldRow = cellFields_[static_cast<size_t>(r)];
        auto& charRow = cellChars_[static_cast<size_t>(r)];
        for (int32_t c = from; c < to; ++c)
          fieldRow[static_cast<size_t>(c)] = static_cast<int16_t>(i);
        const int32_t textEnd =
            static_cast<int32_t>(std::min<int64_t>(to, c0 + static_cast<int64_t>(data.size())));
        for (int32_t c = from; c < textEnd; ++c) {
          uint8_t ch = static_cast<uint8_t>(data[static_cast<size_t>(c - c0)]);
          // Control bytes never pose as attribute cells.
          if (ch != kEmptyCell && ch < 0x20) ch = ' ';
          charRow[static_cast<size_t>(c)] = ch;
        }
      }
      if (f.Editable()) maxTabOrder_ = std::max(maxTabOrder_, f.TabOrder());
    }
    fields->StatusField().SetEab(0);
    RefreshMessageLine();
  }
  dirtyFirstRow_ = 0;
  dirtyFirstCol_ = 0;
  dirtyLastRow_ = rows_ - 1;
  dirtyLastCol_ = GetCols() - 1;
  DrawCells(false);
}

void TZebScreen::RefreshMessageLine() {
  THostFields* fields = GetDisplayFields();
  if (!fields) return;
  const THostBasicField& s = fields->StatusField();
  const std::string& text = s.Data();
  if (text.empty()) return;
  const int32_t row = s.Row() - 1;
  for (int32_t c = 0; c < columns_; ++c) {
    SetCellChar(c, row, ' ');
    SetCellField(c, row, kNoField);
  }
  // Up to and including the last column.
  const int32_t room = std::max(columns_ - s.Col() + 1, 0);
  const int32_t n = std::min(static_cast<int32_t>(text.size()), room);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t ch = static_cast<uint8_t>(text[static_cast<size_t>(i)]);
    if (ch < 0x20) ch = ' ';
    SetCellChar(s.Col() - 1 + i, row, ch);
    SetCellField(s.Col() - 1 + i, row, kMessageLine);
  }
  for (int32_t c = std::max(s.Col() - 1, 0); c < columns_; ++c) InvalidateCell(c, row);
  DrawCells(false);
}

void TZebScreen::ClearMessageLine() {
  THostFields* fields = GetDisplayFields();
  if (!fields) return;
  THostBasicField& s = fields->StatusField();
  if (s.Len() <= 0 || s.Row() <= 0) return;
  if (!s.Data().empty()) s.SetData("");
  for (int32_t i = 0; i < s.Len(); ++i) {
    SetCellChar(s.Col() - 1 + i, s.Row() - 1, kEmptyCell);
    InvalidateCell(s.Col() - 1 + i, s.Row() - 1);
  }
  DrawCells(false);
}

// ---------------------------------------------------------------- attributes

void TZebScreen::GetCellAttributes(int32_t col, int32_t row, TCellAttributes& out) {
  out = TCellAttributes{};
  out.Back = out.Fore = DefaultAsBack(props_.BackColor);
  const int16_t v = CellField(col, row);
  if (v == kNoField || CellChar(col, row) == kAttributeCell) return;
  TZebField* f = GetFieldAt(col, row);
  if (!f) return;
  out.Field = f;
  const TZEBFieldAttribute a = f->Attr();
  const bool unprot = HasAttr(a, attUnProtected), bypass = HasAttr(a, attByPass);
  const TColor normalBack =
      DefaultAsBack(unprot && !bypass ? props_.EditBackColor : props_.BackColor);
  const THostBasicColors& b = props_.BasicColors;
  // 1. background
  out.Back = normalBack;
  // 2. basic colour
  if (HasAttr(a, attHigh)) {
    out.Fore = unprot ? b.UnprotectedHigh : b.ProtectedHigh;
    out.Style = unprot ? b.UnprotectedHighStyle : b.ProtectedHighStyle;
  } else if (HasAttr(a, attNormal)) {
    out.Fore = unprot ? b.UnprotectedNormal : b.ProtectedNormal;
    out.Style = unprot ? b.UnprotectedNormalStyle : b.ProtectedNormalStyle;
  }
  // 3. extended attribute
  bool reversed = false;
  if (const uint8_t eab = f->Eab(); eab != 0) {
    if ((eab & 0x04) && (HasAttr(a, attDisplay) || unprot)) out.Marks |= cmUnderline;
    if (eab & 0x80) {
      out.Marks |= cmReverse;
      reversed = true;
    }
    if (eab & 0x40) out.Marks |= cmBlink;
    if (eab & 0x02) out.Marks |= cmSeparator;
    const int code = (eab >> 3) & 7;
    if (code != 0) {
      const THostExtendedColors& e = props_.ExtendedColors;
      const TColor fore = *e.Fore(code), back = *e.Back(code);
      out.Fore = fore == clNone ? normalBack : fore;
      out.Back = back == clNone ? normalBack : back;
      if (!(out.Style & fsBold)) out.Style = *e.Style(code);
    }
  }
  // "Default" colours: window text on the window background.
  out.Fore = DefaultAsText(out.Fore);
  out.Back = DefaultAsBack(out.Back);
  // Colours left without a value take the field's normal background.
  const TColor resolvedBack = normalBack == clNone ? clBlack : normalBack;
  if (out.Fore == clNone) out.Fore = resolvedBack;
  if (out.Back == clNone) out.Back = resolvedBack;
  // 4. hidden text
  if (HiddenField(*f)) {
    out.Fore = out.Back;
    out.Hidden = true;
  }
  // 5. reverse
  if (reversed) {
    out.Back = out.Fore;
    if (HasAttr(a, attDisplay))
      out.Fore = DefaultAsBack(unprot ? props_.EditBackColor : props_.BackColor);
    if (out.Fore == clNone) out.Fore = clBlack;
  }
  // 6. hot spot
  if (f->HotSpot()) {
    out.Marks = cmUnderline;
    out.Fore = clBlue;
    out.Back = clBtnFace;
  }
}

// ---------------------------------------------------------------- dirty range

void TZebScreen::AddDirty(int32_t col, int32_t row) {
  if (dirtyFirstRow_ < 0) {
    dirtyFirstRow_ = dirtyLastRow_ = row;
    dirtyFirstCol_ = dirtyLastCol_ = col;
    return;
  }
  // A union: the range only grows until it is painted.
  dirtyFirstRow_ = std::min(dirtyFirstRow_, row);
  dirtyLastRow_ = std::max(dirtyLastRow_, row);
  dirtyFirstCol_ = std::min(dirtyFirstCol_, col);
  dirtyLastCol_ = std::max(dirtyLastCol_, col);
}

void TZebScreen::InvalidateCell(int32_t col, int32_t row) {
  AddDirty(col, row);
  ClearSelection();
}

int32_t TZebScreen::DirtyCellCount() const {
  if (!HasDirty()) return 0;
  if (dirtyFirstRow_ == dirtyLastRow_) return dirtyLastCol_ - dirtyFirstCol_ + 1;
  return (dirtyLastRow_ - dirtyFirstRow_ + 1) * columns_;
}

void TZebScreen::InvalidateAll() {
  dirtyFirstRow_ = 0;
  dirtyFirstCol_ = 0;
  dirtyLastRow_ = rows_ - 1;
  dirtyLastCol_ = columns_ - 1;
  NotifyInvalidate();
}

void TZebScreen::NotifyInvalidate() {
  if (sink_.Invalidate && !destroying_) sink_.Invalidate();
}

void TZebScreen::NotifyCaret() {
  if (sink_.CaretChanged && !destroying_) sink_.CaretChanged();
}

void TZebScreen::DrawCells(bool withoutSelection) {
  (void)withoutSelection;  // the selection is an overlay of its own
  if (!HasDirty() || destroying_) return;
  NotifyInvalidate();
}

// ---------------------------------------------------------------- painting

uint32_t TZebScreen::Rgb(TColor c) const {
  if (c == clNone) c = props_.BackColor == clNone ? clBlack : props_.BackColor;
  // Only backgrounds reach here unresolved (cells resolve their own).
  return ToRgb(DefaultAsBack(c));
}

void TZebScreen::PaintFull(TZebCanvas& canvas) {
  BeforePaint();
  canvas.BrushColor = Rgb(props_.BackColor);
  canvas.Clear();
  dirtyFirstRow_ = 0;
  dirtyFirstCol_ = 0;
  dirtyLastRow_ = rows_ - 1;
  dirtyLastCol_ = columns_ - 1;
  DrawRange(canvas);
  AfterPaint();
}

void TZebScreen::PaintDirty(TZebCanvas& canvas) {
  if (!HasDirty()) return;
  BeforePaint();
  DrawRange(canvas);
  AfterPaint();
}

void TZebScreen::DrawRange(TZebCanvas& canvas) {
  if (!HasDirty()) return;
  const bool multi = dirtyFirstRow_ != dirtyLastRow_;
  const int32_t lastRow =
      std::min({dirtyLastRow_, viewport_.bottom_ - 1, rows_ - 1 + viewport_.top_ - 1,
                static_cast<int32_t>(kGridRows - 1)});
  const int32_t firstRow = std::max({dirtyFirstRow_, viewport_.top_ - 1, 0});
  const int32_t firstCol = dirtyFirstCol_, lastDirtyCol = dirtyLastCol_;
  dirtyFirstRow_ = dirtyLastRow_ = dirtyFirstCol_ = dirtyLastCol_ = -1;
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    int32_t last = multi ? columns_ - 1 : lastDirtyCol;
    last = std::min({last, viewport_.right_ - 1, static_cast<int32_t>(kGridCols - 1)});
    int32_t start = r == firstRow ? firstCol : 0;
    start = std::max({start, viewport_.left_ - 1, 0});
    if (start <= last) DrawRow(canvas, r, start, last);
  }
}

TRect TZebScreen::FieldEdgeRect(const TZebField& f) const {
  const int32_t cw = colWidth_, rh = rowHeight_;
  TRect r;
  r.Top = rh * (f.Row() - 1);
  r.Bottom = rh * f.Row();
  r.Left = std::max(cw * (f.Col() - 1) - 2, cw * (viewport_.left_ - 1));
  r.Right = cw * (f.Col() - 1 + f.Len());
  const int32_t dx = (1 - viewport_.left_) * cw, dy = (1 - viewport_.top_) * rh;
  r.Left += dx, r.Right += dx, r.Top += dy, r.Bottom += dy;
  r.Right = std::min(r.Right, (viewport_.right_ - viewport_.left_ + 1) * cw);
  r.Bottom = std::min(r.Bottom, (viewport_.bottom_ - viewport_.top_ + 1) * rh);
  r.Left += leftMargin_, r.Right += leftMargin_, r.Top += topMargin_, r.Bottom += topMargin_;
  return r;
}

void TZebScreen::DrawRow(TZebCanvas& canvas, int32_t row, int32_t firstCol, int32_t lastCol) {
  const int32_t viewRow = row - (viewport_.top_ - 1);
  const TFontStyles baseStyle = (props_.Font.Style & fsBold) ? 0 : props_.Font.Style;
  const bool bold = BoldAvailable();
  std::string text;
  TCellAttributes a, next;
  int32_t c = firstCol;
  while (c <= lastCol) {
    GetCellAttributes(c, row, a);
    const int32_t start = c;
    text.clear();
    if (!a.Field) {
      // Cells of no field and attribute cells: blanks in the screen colour.
      // Neighbours that look the same share the run.
      ++c;
      while (c <= lastCol) {
        GetCellAttributes(c, row, next);
        if (next.Field || next.Fore != a.Fore || next.Back != a.Back || next.Marks != a.Marks)
          break;
        ++c;
      }
      text.assign(static_cast<size_t>(c - start), ' ');
    } else {
      // The run ends at the grid's edge too: cells outside it have no field.
      const int16_t v = CellField(c, row);
      while (c <= lastCol && CellField(c, row) == v && CellChar(c, row) != kAttributeCell) ++c;
      const uint8_t* cells = &cellChars_[static_cast<size_t>(row)][static_cast<size_t>(start)];
      text.assign(reinterpret_cast<const char*>(cells), static_cast<size_t>(c - start));
      // Hidden fields never show their characters.
      for (char& ch : text)
        if (a.Hidden || static_cast<uint8_t>(ch) < 0x20) ch = ' ';
    }
    TFontStyles style = baseStyle;
    if (a.Style != style && bold) style = a.Style;
    uint8_t bits = 0;
    if ((style & fsBold) && bold) bits |= kTextBold;
    if (style & fsItalic) bits |= kTextItalic;
    if ((style & fsUnderline) || (a.Marks & cmUnderline)) bits |= kTextUnderline;
    if (a.Marks & cmBlink) bits |= kTextBlink;
    canvas.BrushColor = Rgb(a.Back);
    canvas.FontColor = Rgb(a.Fore);
    canvas.FontStyle = bits;
    canvas.DrawCellText(viewRow, start - (viewport_.left_ - 1), a.Hidden ? text : ToUtf8(text));
    if (!a.Field) continue;
    const TZebField& f = *a.Field;
    canvas.PenColor = Rgb(a.Fore);
    if (a.Marks & cmSeparator) {
      int32_t y = (viewRow + 1) * rowHeight_;
      y = std::min(y, (viewport_.bottom_ - viewport_.top_ + 1) * rowHeight_) + topMargin_ - 1;
      const int32_t x = colWidth_ * (f.Col() - 1 - (viewport_.left_ - 1)) + leftMargin_ - 1;
      canvas.Pixels(x, y, colWidth_, f.Len() + 1);
    }
    if ((a.Marks & cmReverse) && props_.ReverseStyle == ebs3D) {
      const TRect r = FieldEdgeRect(f);
      canvas.DrawEdge(r.Left, r.Top, r.Width(), r.Height(), TEdgeKind::Raised);
    }
    const TZEBFieldAttribute attr = f.Attr();
    if (HasAttr(attr, attUnProtected) && !HasAttr(attr, attByPass) &&
        props_.EditBorderStyle != ebsNone) {
      TRect r = FieldEdgeRect(f);
      if (r.Left < leftMargin_) {
        r.Right += leftMargin_ - r.Left - 1;
        r.Left = leftMargin_;
      }
      canvas.DrawEdge(r.Left, r.Top, r.Width(), r.Height(), TEdgeKind::Sunken);
    }
  }
}

// ---------------------------------------------------------------- fit

bool TZebScreen::Fit(int32_t width, int32_t height) {
  if (width == 0) width = width_;
  if (height == 0) height = height_;
  scaler_.SetAutoSize(props_.FontAutoSize);
  scaler_.SetFont(props_.Font.Name, props_.Font.Size);
  const bool result = scaler_.FitToClient(height, width);
  ColWidth();
  RowHeight();
  const int32_t th = height - rowHeight_ * scaler_.Rows();
  const int32_t tw = width - colWidth_ * scaler_.Columns();
  topMargin_ = th > 0 ? th / 2 : 0;
  leftMargin_ = tw > 0 ? tw / 2 : 0;
  DrawSelection();
  UpdateCaret();
  CheckLayout();
  return result;
}

// ---------------------------------------------------------------- selection

void TZebScreen::DrawSelection() {
  TRect r;
  if (corner1_ != TCell{} || corner2_ != TCell{}) {
    const int32_t lc = std::min(corner1_.Col, corner2_.Col),
                  hc = std::max(corner1_.Col, corner2_.Col);
    const int32_t lr = std::min(corner1_.Row, corner2_.Row),
                  hr = std::max(corner1_.Row, corner2_.Row);
    const int32_t dc = viewport_.left_ - 1, dr = viewport_.top_ - 1;
    r = {(lc - dc) * colWidth_ + leftMargin_, (lr - dr) * rowHeight_ + topMargin_,
         (hc + 1 - dc) * colWidth_ + leftMargin_, (hr + 1 - dr) * rowHeight_ + topMargin_};
  }
  if (r == selRect_) return;
  selRect_ = r;
  if (sink_.SelectionChanged && !destroying_) sink_.SelectionChanged();
}

void TZebScreen::ClearSelection() {
  corner1_ = corner2_ = TCell{};
  DrawSelection();
  selectionShown_ = false;
}

void TZebScreen::MouseDown(int32_t x, int32_t y) {
  mouseDown_ = true;
  if (!enableSelection_) return;
  ClearSelection();
  anchorPx_ = {x, y};
  // The widget captures the pointer, so a press may lie far off the grid:
  // the anchor, like the moving corner, stays on it.
  TCell c = CellFromPoint(x, y);
  viewport_.ClampToViewport(c.Col, c.Row);
  corner1_ = corner2_ = c;
  selectionShown_ = false;
}

void TZebScreen::MouseMove(int32_t x, int32_t y) {
  if (!mouseDown_ || !enableSelection_) return;
  if (!selectionShown_) {
    const int32_t dx = std::abs(x - anchorPx_.Col), dy = std::abs(y - anchorPx_.Row);
    if (dx <= colWidth_ / 2 && dy <= rowHeight_ / 2) return;
    selectionShown_ = true;
  }
  // The corner follows at once, also on the move that starts the selection.
  TCell c = CellFromPoint(x, y);
  viewport_.ClampToViewport(c.Col, c.Row);
  corner2_ = c;
  DrawSelection();
}

void TZebScreen::MouseUp(int32_t x, int32_t y) {
  const TCell c = CellFromPoint(x, y);
  CellClick(c.Col, c.Row);
  mouseDown_ = false;
  if (enableSelection_ && !selectionShown_) corner1_ = corner2_ = TCell{};
}

void TZebScreen::SelectField(int32_t x, int32_t y) {
  if (!enableSelection_ || selectionShown_) return;
  const TCell c = CellFromPoint(x, y);
  TZebField* f = GetFieldAt(c.Col, c.Row);
  if (!f) return;
  ClearSelection();
  anchorPx_ = {f->Col() - 1, f->Row() - 1};
  corner1_ = {f->Col() - 1, f->Row() - 1};
  corner2_ = {f->Col() + f->Len() - 2, f->Row() - 1};
  selectionShown_ = true;
  DrawSelection();
}

std::string TZebScreen::SelectionTextAnsi() const {
  const int32_t lc = std::min(corner1_.Col, corner2_.Col),
                hc = std::max(corner1_.Col, corner2_.Col);
  const int32_t lr = std::min(corner1_.Row, corner2_.Row),
                hr = std::max(corner1_.Row, corner2_.Row);
  auto* self = const_cast<TZebScreen*>(this);  // field lookups are not const
  std::string text;
  for (int32_t r = lr; r <= hr; ++r) {
    for (int32_t c = lc; c <= hc; ++c) {
      const uint8_t ch = CellChar(c, r);
      bool show = ch >= 0x20;
      if (show) {
        const TZebField* f = self->GetFieldAt(c, r);
        if (f && HiddenField(*f)) show = false;
      }
      text += show ? static_cast<char>(ch) : ' ';
    }
    text += "\r\n";
  }
  return text;
}

void TZebScreen::CopyToClipboard() {
  if (sink_.Clipboard) sink_.Clipboard(SelectionText());
}

}  // namespace zeb
