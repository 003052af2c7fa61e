// The terminal screen: display settings and the screen control.
//
// TScreenViewport, THostBasicColors, THostExtendedColors and TScreenProps
// hold the display settings of a terminal screen (which part of the host
// screen is shown, the colours by field kind and host colour, the font, the
// cursor kind, the look of input fields), the built-in styles and the binary
// settings record they are saved in.
//
// TZebScreen is the screen control without a window: a grid of character
// cells built from a host field list, a size in CSS pixels, a focus flag,
// the mouse selection and its text, and painting that records display-list
// ops on a TZebCanvas. The owner supplies a sink that learns when there is
// something to paint, when the caret or the selection changed and what goes
// to the clipboard. Nothing here keeps a timer: blinking is a paint style
// the widget animates, and the grid always holds the host's text.
//
// A screen and its settings live on one strand (the owning form's); nothing
// here locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebBasFld.h"
#include "engine/uZebValueStream.h"
#include "view/uZebColors.h"
#include "view/uZebPanel.h"

namespace zeb {

class TZebCanvas;
class TZebComApi;
class TZebProfiles;
class TZebScreen;

// Border look of input fields and look of reversed fields.
enum TEBStyle : uint8_t { ebsNone, ebsPlain, ebs3D };
// The built-in styles.
enum TScreenStyle : uint8_t { spStandard, spWindows, spWhite };

// A font style as a set.
using TFontStyles = uint8_t;
inline constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// A font description; the face is drawn by the widget ("Halvern" is the
// embedded face).
struct TZebFont {
  std::string Name = "Halvern";
  int32_t Size = 10;    // points
  int32_t Charset = 0;  // 0 ANSI
  int32_t Pitch = 0;    // 0 default, 1 variable, 2 fixed
  TFontStyles Style = 0;
  bool operator==(const TZebFont&) const = default;
};

// A growable byte stream with a position, as the settings are saved in.
struct TMemoryStream {
  std::vector<uint8_t> Bytes;
  size_t Position = 0;
  // Writes at Position (growing the stream as needed) and moves Position.
  void Write(std::span<const uint8_t> data);
  size_t Size() const { return Bytes.size(); }
};

// The window of the host screen the control shows, 1-based and inclusive.
class TScreenViewport {
 public:
  explicit TScreenViewport(TZebScreen* screen) : screen_(screen) {}

  int32_t TopRow() const { return top_; }
  int32_t BottomRow() const { return bottom_; }
  int32_t LeftCol() const { return left_; }
  int32_t RightCol() const { return right_; }
  // Each writer stores the value, then calls the screen's ViewportChanged.
  void SetTopRow(int32_t v);
  void SetBottomRow(int32_t v);
  void SetLeftCol(int32_t v);
  void SetRightCol(int32_t v);

  // Limits a 0-based cell to the viewport (upper limit first, then lower).
  void ClampToViewport(int32_t& col, int32_t& row) const;

 private:
  friend class TZebScreen;  // moves BottomRow and RightCol without the writers
  TZebScreen* screen_;
  int32_t top_ = 1, bottom_ = 24, left_ = 1, right_ = 80;
};

// Colours of fields that carry no extended colour, by protection and
// intensity. A new object holds zeros until a style is applied.
class THostBasicColors {
 public:
  TColor ProtectedNormal = 0, ProtectedHigh = 0, UnprotectedNormal = 0, UnprotectedHigh = 0;
  TFontStyles ProtectedNormalStyle = 0, ProtectedHighStyle = 0, UnprotectedNormalStyle = 0,
              UnprotectedHighStyle = 0;

  void Assign(const THostBasicColors& source) { *this = source; }
  // The four colours, then the four bold flags.
  void WriteColors(TValueWriter& writer) const;
  void ReadColors(TValueReader& reader);
  bool operator==(const THostBasicColors&) const = default;
};

// Host colour codes of a field's extended attribute.
inline constexpr int kHostBlue = 1, kHostRed = 2, kHostPink = 3, kHostGreen = 4, kHostTurquoise = 5,
                     kHostYellow = 6, kHostWhite = 7;

// What each of the seven host colours is shown as.
class THostExtendedColors {
 public:
  TColor MapToLime = 0, MapToBlue = 0, MapToAqua = 0, MapToRed = 0, MapToYellow = 0,
         MapToFuchsia = 0, MapToWhite = 0;
  TFontStyles MapToLimeStyle = 0, MapToBlueStyle = 0, MapToAquaStyle = 0, MapToRedStyle = 0,
              MapToYellowStyle = 0, MapToFuchsiaStyle = 0, MapToWhiteStyle = 0;
  TColor MapToFuchsiaBack = 0, MapToBlueBack = 0, MapToLimeBack = 0, MapToRedBack = 0,
         MapToWhiteBack = 0, MapToYellowBack = 0, MapToAquaBack = 0;

  // By host colour code 1..7 (blue, red, pink, green, turquoise, yellow,
  // white); nullptr for any other code.
  TColor* Fore(int code);
  TColor* Back(int code);
  TFontStyles* Style(int code);
  const TColor* Fore(int code) const;
  const TColor* Back(int code) const;
  const TFontStyles* Style(int code) const;

  void Assign(const THostExtendedColors& source) { *this = source; }
  // Marker 1, seven foreground colours, seven backgrounds, seven bold flags.
  void WriteColors(TValueWriter& writer) const;
  // Also reads the older forms (see TScreenProps::ReadProps).
  void ReadColors(TValueReader& reader);
  bool operator==(const THostExtendedColors&) const = default;
};

// All display settings of a screen.
class TScreenProps {
 public:
  // The settings record's version.
  static constexpr int32_t kRecordVersion = 6;

  TScreenProps();

  TColor EditBackColor = 0;  // background of unprotected fields
  TColor BackColor = 0;      // background of the screen and of protected fields
  TEBStyle EditBorderStyle = ebsNone;
  THostBasicColors BasicColors;
  THostExtendedColors ExtendedColors;
  TZebFont Font;
  TEBStyle ReverseStyle = ebsNone;
  int32_t CursorKind = 0;  // 0 block caret, 1 I-beam
  TMemoryStream DefaultSettings;
  int32_t CharSpacing = 0;  // stored and copied, not drawn
  bool FontAutoSize = true;
  bool Mono = true;  // stored and copied, not drawn
  bool UseInvalidCharsAsMask = true;

  // "Cursor" is a second name of CursorKind.
  int32_t Cursor() const { return CursorKind; }
  void SetCursorKind(int32_t value) { CursorKind = value; }

  // Copies every setting, DefaultSettings' content included.
  void Assign(const TScreenProps& source);

  // The settings record.
  void WriteProps(TValueWriter& writer) const;
  // Accepts versions 1 to 6 (a larger one is read as 6). A truncated or
  // malformed record raises EReadError; what was read so far stays.
  void ReadProps(TValueReader& reader);
  // Writes the record at the stream's position.
  void SaveToStream(TMemoryStream& stream) const;
  // Reads one record from the stream's start.
  void LoadFromStream(const TMemoryStream& stream);
  void LoadFromBytes(std::span<const uint8_t> bytes);

  // Built-in style 0, 1 or 2; other values do nothing.
  void ApplyBuiltInStyle(int style);
  // SaveToStream on DefaultSettings.
  void SaveDefault();
  // 1: built-in style 1; anything else: the default settings (saved first
  // when there are none yet).
  void SelectStyle(int n);
};

// A 0-based cell.
struct TCell {
  int32_t Col = 0, Row = 0;
  bool operator==(const TCell&) const = default;
};

// A pixel rectangle, right and bottom exclusive.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

// Marks of a cell.
inline constexpr uint8_t cmUnderline = 1, cmReverse = 2, cmBlink = 4, cmSeparator = 8;

// What GetCellAttributes finds for one cell.
struct TCellAttributes {
  TZebField* Field = nullptr;  // nothing for a cell of no field or an attribute cell
  uint8_t Marks = 0;           // cm... bits
  TFontStyles Style = 0;
  TColor Back = 0, Fore = 0;  // may be system colours, never clNone
  bool Hidden = false;        // the field's text must not be shown
};

// What the layout message tells the widget.
struct TScreenLayout {
  int32_t Rows = 0, Cols = 0;  // shown grid
  int32_t Cw = 0, Ch = 0;      // cell size
  int32_t Ml = 0, Mt = 0;      // margins
  std::string Family;
  double CssPx = 0, ScaleX = 1;
  bool Bold = false;
  uint32_t Back = 0;  // 0xRRGGBB
  bool operator==(const TScreenLayout&) const = default;
};

// How a screen tells its owner what changed. Every member may be empty.
struct TScreenSink {
  std::function<void()> Invalidate;        // something is waiting to be painted
  std::function<void()> LayoutChanged;     // the fit changed: layout and a full frame
  std::function<void()> CaretChanged;      // the caret moved, changed or was shown/hidden
  std::function<void()> SelectionChanged;  // the selection rectangle was drawn (OnAreaSelected)
  std::function<void(const std::string& utf8)> Clipboard;  // CopyToClipboard's text
};

// ANSI bytes of the session to UTF-8.
using TTextConverter = std::function<std::string(std::string_view ansi)>;

class TZebScreen {
 public:
  // The grid's fixed size.
  static constexpr int kGridCols = 136, kGridRows = 45;
  // Cell characters below 0x20.
  static constexpr uint8_t kEmptyCell = 0, kAttributeCell = 1;
  // Field-plane values.
  static constexpr int16_t kNoField = -1, kMessageLine = -2;

  // styleSection: the profile section of styles ("ZebScreen" for this
  // class, "ZebEmulator" for the emulator).
  explicit TZebScreen(std::string styleSection = "ZebScreen");
  virtual ~TZebScreen();
  TZebScreen(const TZebScreen&) = delete;
  TZebScreen& operator=(const TZebScreen&) = delete;

  // --- owner side ---
  void SetSink(TScreenSink sink) { sink_ = std::move(sink); }
  const TScreenSink& Sink() const { return sink_; }
  // Turns session bytes into T-op and clipboard text; the default reads
  // them as Windows-1252.
  void SetTextConverter(TTextConverter convert) { convert_ = std::move(convert); }
  std::string ToUtf8(std::string_view ansi) const;
  // The canvas area in CSS pixels; runs Fit and asks for a full frame.
  void SetBounds(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Focused() const { return focused_; }
  void SetFocused(bool value) { focused_ = value; }
  // The widget's measurement of the face; refits.
  void SetFontMetrics(const TFontMetrics& metrics);
  TScreenLayout Layout() const;

  // Component loading: the loader calls BeginLoad, sets properties, then
  // Loaded (fit, the default settings, the stored current style).
  void BeginLoad() { loading_ = true; }
  virtual void Loaded();
  bool Loading() const { return loading_; }

  // --- painting ---
  // Something waits to be painted.
  bool HasDirty() const { return dirtyFirstRow_ >= 0; }
  // Cells of the waiting range (for the full-frame decision).
  int32_t DirtyCellCount() const;
  // A full frame: B with the back colour, then every cell; empties the range.
  void PaintFull(TZebCanvas& canvas);
  // The waiting range only; empties it.
  void PaintDirty(TZebCanvas& canvas);
  // Marks the whole grid dirty and tells the sink.
  void InvalidateAll();

  // --- settings ---
  TScreenProps& ScreenProps() { return props_; }
  const TScreenProps& ScreenProps() const { return props_; }
  TScreenViewport& Viewport() { return viewport_; }
  const TScreenViewport& Viewport() const { return viewport_; }
  TScreenStyle ScreenStyle() const { return screenStyle_; }
  // Stores it, applies that built-in style and repaints.
  void SetScreenStyle(TScreenStyle style);
  bool FontAutoSize() const { return props_.FontAutoSize; }
  void SetFontAutoSize(bool value);
  // The control's own font.
  const TZebFont& Font() const { return font_; }
  void SetFont(const TZebFont& font) { font_ = font; }
  std::shared_ptr<TZebProfiles> ZebProfiles() const { return profiles_.lock(); }
  // Stores it, then ApplyCurrentStyle.
  void SetZebProfiles(const std::shared_ptr<TZebProfiles>& profiles);
  const std::string& StyleName() const { return styleName_; }
  // The writer of StyleName: LoadStyle.
  void SetStyleName(const std::string& name) { LoadStyle(name); }
  void LoadStyle(const std::string& name);
  const std::string& StyleSection() const { return styleSection_; }
  void ApplyCurrentStyle();

  // --- grid and geometry ---
  int32_t Rows() const { return rows_; }
  int32_t Columns() const { return columns_; }
  // The bound session's column count, else Columns.
  int32_t GetCols() const;
  void SetRows(int32_t n);
  void SetCols(int32_t n);
  const std::string& SessionKind() const { return sessionKind_; }
  void SetSessionKind(std::string kind) { sessionKind_ = std::move(kind); }
  bool PartialViewport() const { return partialViewport_; }
  // The scaler's cell size (remembered); writing stores until the next read.
  int32_t ColWidth();
  int32_t RowHeight();
  void SetColWidth(int32_t w);
  void SetRowHeight(int32_t h);
  int32_t ColWidthNow() const { return colWidth_; }
  int32_t RowHeightNow() const { return rowHeight_; }
  int32_t LeftMargin() const { return leftMargin_; }
  int32_t TopMargin() const { return topMargin_; }
  void SetLeftMargin(int32_t v) { leftMargin_ = v; }
  void SetTopMargin(int32_t v) { topMargin_ = v; }
  TZebFontScaler& FontScaler() { return scaler_; }
  const TZebFontScaler& FontScaler() const { return scaler_; }
  bool BoldAvailable() const { return scaler_.BoldAvailable(); }
  int32_t MaxTabOrder() const { return maxTabOrder_; }
  int16_t RefreshCursor() const { return refreshCursor_; }

  // Cells; outside the grid a read gives 0 / kNoField and a write does nothing.
  uint8_t CellChar(int32_t col, int32_t row) const;
  int16_t CellField(int32_t col, int32_t row) const;
  void SetCellChar(int32_t col, int32_t row, uint8_t ch);
  void SetCellField(int32_t col, int32_t row, int16_t field);

  TCell CellFromPoint(int32_t x, int32_t y) const;
  TRect CellRect(int32_t col, int32_t row) const;
  TCell AddressToCell(int32_t address) const;
  TZebField* GetFieldAt(int32_t col, int32_t row);
  void ClearGrid();
  void ResetGrid();
  void RefreshMessageLine();
  void ClearMessageLine();
  // Ends an operation's drawing: the dirty range waits for the next frame
  // and the sink learns of it. withoutSelection is kept for callers.
  void DrawCells(bool withoutSelection = false);
  // Fits the grid to a size (0: the control's own); the scaler's result.
  bool Fit(int32_t width = 0, int32_t height = 0);
  bool RefitFont() { return Fit(0, 0); }
  void SelectField(int32_t x, int32_t y);

  // --- mouse (left button, CSS pixels of the canvas) ---
  void MouseDown(int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y);
  void MouseUp(int32_t x, int32_t y);
  void DoubleClick(int32_t x, int32_t y) { SelectField(x, y); }

  // --- selection ---
  bool EnableSelection() const { return enableSelection_; }
  void SetEnableSelection(bool value) { enableSelection_ = value; }
  bool SelectionShown() const { return selectionShown_; }
  bool MouseIsDown() const { return mouseDown_; }
  TCell SelectionCorner1() const { return corner1_; }
  TCell SelectionCorner2() const { return corner2_; }
  // The rectangle last drawn (empty when none).
  const TRect& SelectionRect() const { return selRect_; }
  // CopyToClipboard's text for the current corners: ANSI bytes, and UTF-8.
  // Cells of hidden fields come out as blanks.
  std::string SelectionTextAnsi() const;
  std::string SelectionText() const { return ToUtf8(SelectionTextAnsi()); }

  // --- virtual operations (the emulator overrides some) ---
  virtual void ViewportChanged();
  virtual void SetZebCom(TZebComApi* session) { zebCom_ = session; }
  TZebComApi* ZebCom() const { return zebCom_; }
  virtual void DrawSelection();
  virtual void BeforePaint() {}
  virtual void AfterPaint() {}
  virtual THostFields* GetDisplayFields() { return &ownFields_; }
  virtual THostFields* GetInputFields() { return nullptr; }
  virtual void GetCellAttributes(int32_t col, int32_t row, TCellAttributes& out);
  virtual void InvalidateCell(int32_t col, int32_t row);
  virtual TZebField* GetFieldByIndex(int32_t index);
  virtual bool CellClick(int32_t col, int32_t row) {
    (void)col;
    (void)row;
    return true;
  }
  virtual void ClearSelection();
  virtual void RefreshScreen();
  virtual void CopyToClipboard();
  virtual void PasteFromClipboard() {}
  // Printing belongs to the printer output; nothing here.
  virtual void PrintScreen() {}
  virtual void UpdateCaret() {}

  // The screen's own field list (the base display list).
  TZEBFields& OwnFields() { return ownFields_; }

 protected:
  // Widens the dirty range without clearing the selection.
  void AddDirty(int32_t col, int32_t row);
  void NotifyInvalidate();
  void NotifyCaret();
  // Draws the cells of the dirty range (rows clamped to the viewport).
  void DrawRange(TZebCanvas& canvas);
  void DrawRow(TZebCanvas& canvas, int32_t row, int32_t firstCol, int32_t lastCol);
  // The resolved 0xRRGGBB of a colour (clNone: the back colour).
  uint32_t Rgb(TColor c) const;
  // Tells the sink when Layout() differs from the one it last heard of.
  void CheckLayout();
  // The pixel rectangle around a whole field for its edges.
  TRect FieldEdgeRect(const TZebField& f) const;

  TScreenSink sink_;
  TTextConverter convert_;
  TZebComApi* zebCom_ = nullptr;
  std::array<std::array<uint8_t, kGridCols>, kGridRows> cellChars_{};
  std::array<std::array<int16_t, kGridCols>, kGridRows> cellFields_{};
  int32_t rows_ = 24, columns_ = 80;
  TScreenProps props_;
  TScreenStyle screenStyle_ = spStandard;
  TZEBFields ownFields_;
  int32_t dirtyFirstRow_ = -1, dirtyLastRow_ = -1, dirtyFirstCol_ = -1, dirtyLastCol_ = -1;
  TScreenViewport viewport_;
  int32_t colWidth_ = 7, rowHeight_ = 14;
  int32_t leftMargin_ = 0, topMargin_ = 0;
  bool enableSelection_ = true;
  TCell anchorPx_;  // pixel point, in Col (x) and Row (y)
  TCell corner1_, corner2_;
  bool selectionShown_ = false;
  bool mouseDown_ = false;
  TRect selRect_;
  std::weak_ptr<TZebProfiles> profiles_;
  std::string styleName_ = "Default";
  std::string styleSection_;
  int16_t refreshCursor_ = 0;
  std::string sessionKind_ = "TN5250";
  TZebFontScaler scaler_;
  int32_t maxTabOrder_ = 0;
  bool partialViewport_ = false;
  TZebFont font_;
  int32_t width_ = 0, height_ = 0;
  bool focused_ = false;
  bool loading_ = false;
  bool destroying_ = false;
  TScreenLayout lastLayout_;
};

}  // namespace zeb
