// TZebCustomEmulator: the terminal screen made editable. It keeps a cursor
// and a caret, lets the user type into the input fields of the host screen
// with the checks of 3270 and 5250 field attributes, carries out the local
// editing functions that keyboard maps name, pastes text, and stands between
// the user and the host: the input-inhibit state (X-LOCK) with the 5250 error
// codes, the typeahead queue that holds keys while the host has the keyboard,
// the checks an AID key passes before it is sent, and the collection of
// edited cells into the session's input fields. Edits change only the cell
// grid and mark the fields they touched; they reach the host when an AID key
// is sent. TZebEmulator (uZebEmulator.h) binds it to a session and sends.
//
// There is no window: the caret is state the owner reads (Caret(), with the
// screen sink's CaretChanged), and dialogs are requests to the owner, answered
// later through a continuation (SetDialogs).
//
// Threads: the owning form's strand, like the screen and the session; the
// session's events reach it there. Nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "view/uZebKbdMap.h"
#include "view/uZebScreen.h"

namespace zeb {

// The 5250 message-line texts of the X-LOCK codes 0 to 29.
extern const std::array<std::string_view, 30> kError5250Messages;

// X-LOCK codes this control raises.
enum : int {
  xlProtected = 5,        // typing or deleting on a protected or attribute cell
  xlAlphabeticOnly = 8,   // a non-letter in an alphabetic-only field
  xlNumericOnly = 9,      // an invalid character in a 5250 numeric-only field
  xlDigitsOnly = 10,      // an invalid character in a numeric or signed numeric field
  xlSignPosition = 11,    // a character typed into the sign cell of a signed numeric field
  xlNoRoom = 12,          // insert mode without room
  xlMandatoryFill = 14,   // leaving a partly filled mandatory-fill field
  xlFieldMinus = 16,      // Field- in a field that is neither signed nor numeric-only
  xlFieldExit = 18,       // a character typed past the end of a field-exit-required field
  xlMandatoryEnter = 21,  // an AID with a mandatory field left empty
  xlUnitsNotDigit = 26,   // Field- in a right-adjusted numeric-only field not ending in a digit
};

// The modifier keys a local function looks at.
using TShiftState = uint8_t;
inline constexpr TShiftState kShift = 1, kAlt = 2, kCtrl = 4;
TShiftState ShiftStateOf(const TKeyState& keys);

// An invalid digit during two-step hexadecimal entry; entry is off again.
class EHexaKey : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The caret: its rectangle in canvas pixels and whether it is meant to show.
struct TCaretState {
  TRect Rect;
  bool Shown = false;
  bool operator==(const TCaretState&) const = default;
};

// A dialog the control asks its owner to show.
struct TEmulatorDialog {
  std::string Kind;    // "input" or "message"
  std::string Title;   // "System Request"
  std::string Prompt;  // an input's prompt ("Command: "), a message's text
  std::string Value;   // an input's initial text (ANSI bytes of the session)
};

// The owner's answer: Result 1 OK, 2 none, 3 cancel; Value, an input's text
// as ANSI bytes of the session.
struct TDialogAnswer {
  int Result = 3;
  std::string Value;
};
using TDialogDone = std::function<void(const TDialogAnswer&)>;
// Shows the dialog and calls done with the answer, later, on the same strand.
// Every request gets one answer (Cancel when the owner gives up on it); a
// second call of done is ignored.
using TDialogRequest = std::function<void(const TEmulatorDialog&, TDialogDone done)>;

// Queues a call to run later on the control's strand.
using TPoster = std::function<void(std::function<void()>)>;

// One queued key: kind 2 a typed character, 4 an AID key (its name).
struct TTypeaheadRecord {
  uint8_t Kind = 0;
  std::string Text;
  bool operator==(const TTypeaheadRecord&) const = default;
};

class TZebCustomEmulator : public TZebScreen {
 public:
  static constexpr int kTypeaheadMax = 20;
  static constexpr uint8_t kKindChar = 2, kKindAid = 4;
  // Bit of a field's Template: the user changed its cells.
  static constexpr uint8_t kLocalChange = 0x80;

  explicit TZebCustomEmulator(std::string styleSection = "ZebEmulator");
  // Unbinds the session.
  ~TZebCustomEmulator() override;

  // Expires when the control is destroyed (for holders of a plain pointer).
  std::weak_ptr<const void> AliveToken() const { return alive_; }

  // --- owner ---
  void SetDialogs(TDialogRequest request) { dialogs_ = std::move(request); }
  bool DialogPending() const { return dialogPending_; }
  // The caret's rectangle and visibility.
  TCaretState Caret() const { return {caretRect_, caretShown_}; }
  bool CaretShown() const { return caretShown_; }
  // The widget got or lost the keyboard focus.
  void GotFocus();
  void LostFocus();

  // --- events ---
  std::function<void()> OnInputInhibitChange, OnInsertModeChange, OnCursorPos;
  // Fired by KeyPress with the key before it is queued or typed.
  std::function<void(char key)> OnKeyPressed;
  // Fired by SendAidKey with the AID name; clearing the flag refuses the key.
  std::function<void(const std::string& aid, bool& proceed)> OnAidKeyPressed;

  // --- state ---
  bool InsertMode() const { return insertMode_; }
  // Stores it and fires OnInsertModeChange.
  void SetInsertMode(bool value);
  bool InputInhibitEnabled() const { return inputInhibitEnabled_; }
  void SetInputInhibitEnabled(bool value) { inputInhibitEnabled_ = value; }
  // "X-LOCK" while input is inhibited, else empty.
  const std::string& InhibitText() const { return inhibitText_; }
  // The X-LOCK code of the operator error that inhibited input; -1 for none
  // (not inhibited, or inhibited without a code).
  int InhibitCode() const { return inhibitCode_; }
  // What the status line shows while input is inhibited, empty otherwise.
  // 3270: why the keyboard locked ("X Protected", "X NUM", "X Overflow",
  // "X -f"); 5250: "X-LOCK" and the four-digit error code. A lock without a
  // code shows "X-LOCK".
  std::string InhibitReason() const;
  bool Inhibited() const { return inhibited_; }
  bool XLocked() const { return xLocked_; }
  bool HexMode() const { return hexMode_; }
  int HexDigitCount() const { return hexDigitCount_; }
  bool TypeaheadOn() const { return typeaheadOn_; }
  void SetTypeaheadOn(bool value) { typeaheadOn_ = value; }
  // The records waiting (not yet replayed), in order.
  std::vector<TTypeaheadRecord> Typeahead() const;
  int TypeaheadCount() const { return typeaheadCount_ - typeaheadPos_; }
  // The system request command waiting for the host's next screen.
  const std::string& SysReqCommand() const { return sysReqCommand_; }

  // --- session ---
  void SetZebCom(TZebComApi* session) override;
  // SessionKind := "TN3270" when the session's Kind is that (any case), else
  // "TN5250".
  void UpdateSessionKind();
  // Base: false. The bound control answers the session's state.
  virtual bool IsConnected() const { return false; }

  // --- cursor ---
  int32_t GetCursorPos() const { return cursorPos_; }
  int32_t PrevCursorPos() const { return prevCursorPos_; }
  // Places the cursor at a 0-based address (outside the viewport: at the
  // first input field instead) and fires OnCursorPos.
  void SetCursorPos(int32_t address);
  // With wrap, a cell off the viewport comes in at the other side; without,
  // it is clamped to the viewport.
  void MoveCursor(int32_t address, bool wrap);
  void CursorRight();
  // The character of a cell, 1-based column and row.
  uint8_t GetCellChar(int32_t col, int32_t row) const;
  // Every cell holding a becomes b and every cell holding b becomes a.
  void SwapChars(uint8_t a, uint8_t b);
  // True for a cell of a field that is not protected (not its attribute
  // cell); a refusal with report raises X-LOCK code 5.
  bool CheckEditable(int32_t col, int32_t row, bool report);
  // The Tab move: mandatory-fill check, tab order, then the next input field
  // by position.
  void SkipToNextField();
  void SkipToPriorField();
  // The first input field from the next row on.
  void NextLine();
  // A host field that spans rows reaches the view as one field a row, and a
  // 3270 field changes piece where its character attributes change: the
  // pieces are the field cells between two attribute cells. These give the
  // linear addresses of the first and the last cell of the host field that
  // holds the cell at an address (the address itself for a cell of no field
  // or an attribute cell).
  int32_t HostFieldStart(int32_t address);
  int32_t HostFieldEnd(int32_t address);

  // --- typing ---
  // A typed character (ANSI byte of the session): queued while typeahead is
  // on, else EnterChar. Ignored without a connected session. Raises EHexaKey
  // for an invalid digit of hexadecimal entry.
  void KeyPress(char key);
  // Types one character at the cursor.
  void EnterChar(char key);
  // Checks one typed character against the field of cell (col, row) and
  // stores it there; false when refused.
  bool ValidateChar(char key, int32_t col, int32_t row);
  // Insert mode: shifts the cursor cell and those after it right into the
  // first null cell of the cursor's field. No null before the field's end
  // (also at the end of the screen): X-LOCK code 12, nothing moves, false.
  bool InsertShift(int32_t col, int32_t row);
  // After a character went into (col, row), the cursor standing there: the
  // move typing makes (on in the field, or on to the next field).
  void MoveAfterCharacter(int32_t col, int32_t row);

  // --- local functions and paste ---
  // Runs a local function by name (any case); other names do nothing.
  void ExecuteLocalFunction(std::string_view name, TShiftState shift);
  // The keyboard hook's entry for local functions; always true.
  bool LocalKey(const std::string& name, const TKeyState& keys = {});
  // Types text (ANSI bytes; CR LF or LF ends a line) from the cursor into
  // the input fields, without the field checks; not refused while inhibited.
  // The cursor then stands after the pasted text, as after typing it.
  void PasteText(std::string_view ansi);
  void DeleteChar(int32_t col, int32_t row);
  void EraseToFieldEnd();
  void AdjustField(TZebField* field, char sign);
  void ExtendSelection(int32_t before, int32_t after);

  // --- input inhibit, typeahead, AID keys ---
  // A non-empty text raises the inhibit state (5250: code 0 to 29 also puts
  // its text on the message line); an empty one clears it unless the host
  // holds the keyboard. Nothing happens while InputInhibitEnabled is off.
  void InhibitInput(std::string_view text, int code);
  // Empties the typeahead queue and clears the inhibit state unless the host
  // holds the keyboard in an LU-LU session.
  virtual void ResetKeyboard();
  // The session's screen changed (the bound control posts a rebuild).
  virtual void ScreenChanged() = 0;
  // Copies edited cells into the session's input fields.
  virtual void CollectModifiedFields();
  // The text of the fields edited since the last hand-over goes into the
  // session's fields, where the session keeps it in its screen buffer
  // through host writes until an AID sends it (a terminal holds keyed data
  // in its buffer). Runs before each host record (the session's
  // OnBeforeHostRecord, bound by TZebEmulator) and before Reset; an AID
  // collects the edits itself.
  void HandOverEdits();
  // The cursor where the operator put it goes into the session's input
  // fields, unless a program set one since the last rebuild (a cursor there
  // that is neither the rebuild's nor the one handed over last).
  void HandOverCursor();
  // The checks before an AID key is sent; true: it is to be sent. A 5250
  // SYSREQ asks for the system request command first: the checks then go on
  // when the owner answers, and AidApproved sends.
  virtual bool SendAidKey(const std::string& name);
  // Asks the owner for a system request command; done gets true when it was
  // confirmed. A non-empty command waits for the host's next screen, where
  // it is typed at the cursor and sent with Enter.
  virtual void SystemRequest(std::function<void(bool)> done);
  // Runs the queued keys: typed characters into the screen, AID keys to
  // the host. While the session still holds the keyboard, an AID and the
  // keys after it stay queued for the unlock, and typeahead stays on.
  void ReplayTypeahead();

  // --- the screen's operations ---
  void RefreshScreen() override;
  bool CellClick(int32_t col, int32_t row) override;
  void ClearSelection() override;
  void DrawSelection() override;
  void UpdateCaret() override;
  // Shows or hides the caret when the wish differs.
  void SetCaretVisible(bool visible);

 protected:
  // The field at an address's cell.
  TZebField* FieldAtAddress(int32_t address);
  // An input field: unprotected and not bypass.
  static bool IsInputField(const TZebField* field);
  // The cell of a 0-based address (negative addresses count back from 0).
  TCell CellOf(int32_t address) const;
  bool InViewport(int32_t col, int32_t row) const;
  void MarkField(TZebField* field);
  // The text an AID sends for a field, read from its cells: 3270 leaves
  // nulls out; 5250 reads them as blanks and drops trailing blanks unless
  // that leaves nothing.
  std::string CellText(const TZebField* field) const;
  // A 3270 field's cells as the buffer holds them: a null stays a null (so
  // the text keeps its positions), trailing nulls left out.
  std::string CellImage3270(const TZebField* field) const;
  bool IsTn5250() const { return sessionKind_ != "TN3270"; }
  // The cell at an address carries on the host field of the cell before it
  // (the screen's last cell before address 0).
  bool ContinuesField(int32_t address);

  // The "Restore" local function: the bound control rebuilds from the host.
  virtual void PostRefresh() {}
  // An AID that passed its checks outside SendAidKey (after the system
  // request dialog, or the Record Backspace of "Home"): the bound control
  // sends it.
  virtual void AidApproved(const std::string& name) { (void)name; }
  // ResetKeyboard's hook to end the session's own operator locks.
  virtual void ResetSessionKeyboard() {}
  // The cursor the host gave after a rebuild: it counts as not moved since
  // (PrevCursorPos equals it).
  void PlaceCursorFromHost(int32_t address) {
    cursorPos_ = address;
    MoveCursor(address, true);
  }
  // After an AID went to the host: typeahead on, and a waiting system
  // request command now waits for the next screen.
  void AidHandedOver(const std::string& name);
  // Types and sends a waiting system request command when the host's next
  // screen is there and the keyboard is free.
  void RunSysReqCommand();
  // The session is connected and has the keyboard locked.
  bool HostHoldsKeyboard() const;
  // Moves the records not yet replayed to the front of the queue.
  void KeepUnplayedTypeahead();
  // The AID checks after the system request dialog.
  bool FinishAidChecks(const std::string& name);
  // The host went away: input is no longer inhibited, and the queued keys
  // and a waiting system request command are dropped.
  void ForgetHostState();

  TShiftState lastShift_ = 0;

 private:
  bool PlaceCaret();
  void AppendTypeahead(uint8_t kind, std::string text);

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  TDialogRequest dialogs_;
  bool dialogPending_ = false;

  bool insertMode_ = false;
  TRect caretRect_;
  bool caretShown_ = false;
  std::string inhibitText_;
  int inhibitCode_ = -1;
  int hexDigitCount_ = 0;
  char hexDigit1_ = 0, hexDigit2_ = 0;
  bool hexMode_ = false;
  int32_t cursorPos_ = 0;
  int32_t prevCursorPos_ = 0;
  // The last cell of a field-exit-required field just typed into, where the
  // cursor waits for a field exit key; -1 when it does not.
  int32_t fieldExitWaitAt_ = -1;
  // Fields edited since the last hand-over to the session (5250).
  std::vector<TZebField*> editedFields_;
  // The cursor (1-based) HandOverCursor last gave the session's input
  // fields since the last rebuild; -1 for none.
  int16_t handedCursor_ = -1;
  bool inhibited_ = false;
  bool inputInhibitEnabled_ = true;
  int typeaheadCount_ = 0;
  int typeaheadPos_ = 0;
  std::array<TTypeaheadRecord, kTypeaheadMax> typeahead_{};
  bool typeaheadOn_ = false;
  bool xLocked_ = false;
  bool errorLineSet_ = false;  // this control wrote the 5250 message line
  std::string sysReqCommand_;
  bool sysReqSent_ = false;        // the SYSREQ carrying the command went out
  bool sysReqScreenSeen_ = false;  // and the host's next screen came
};

}  // namespace zeb
