// Macros: what a user does on a host session, recorded as a list of actions
// and played back. Recording and playing follow the session's events, not the
// keyboard: an AID being sent records the modified input fields and the key;
// each further host screen records a wait. Playing fills the fields of each
// screen and sends the same key, screen after screen.
//
// A macro is stored as a macro stream (see TTMMacro::SaveToStream) in a
// profile store, as the data of a profile named after the macro. Names
// resolve only to stored macros: no name ever reaches the file system.
//
// Threads: everything runs on the strand of the session the component is
// bound to (the session form's strand); nothing is locked. The store is a
// small local file, read and written on that strand like the form's other
// profile data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

class TZebComApi;
class TZebProfiles;
class TValueWriter;
class TValueReader;

// Errors of the macro component that reach its caller: a refused name, a
// missing store or macro, a damaged macro stream.
class EMacroError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- actions ---

enum TMacroActionType : uint8_t { matWait = 0, matPutField = 1, matSendAid = 2 };

// Wait for one more host screen.
class TZebCustomAction {
 public:
  virtual ~TZebCustomAction() = default;
  virtual uint8_t ActionType() const { return matWait; }
  virtual void WriteData(TValueWriter&) const {}
  virtual void ReadData(TValueReader&) {}
};

// Put Text into the input field whose first cell is Row, Col (1-based).
class TZebPutFieldAction : public TZebCustomAction {
 public:
  uint8_t ActionType() const override { return matPutField; }
  void WriteData(TValueWriter& w) const override;
  void ReadData(TValueReader& r) override;
  int32_t Row = 0;
  int32_t Col = 0;
  std::string Text;  // ANSI bytes; empty for a field that hides its text
};

// Place the cursor (1-based screen position) and send the AID key.
class TSendAidAction : public TZebCustomAction {
 public:
  uint8_t ActionType() const override { return matSendAid; }
  void WriteData(TValueWriter& w) const override;
  void ReadData(TValueReader& r) override;
  int32_t Cursor = 0;
  std::string AidKey;
};

// --- the macro ---

enum TMacroState : uint8_t { msIdle = 0, msRecording = 1, msPlaying = 2 };

class TTMMacro {
 public:
  // Most actions one macro holds; a stream with more is refused.
  static constexpr size_t kMaxActions = 65536;

  explicit TTMMacro(std::string name = {});

  // A new action of type 0, 1 or 2 appended; null for any other type.
  TZebCustomAction* AddAction(uint8_t type);
  void Delete(size_t index);
  void Clear();
  size_t Count() const { return actions_.size(); }
  TZebCustomAction& GetAction(size_t index) const { return *actions_.at(index); }

  // The macro stream (version 1): integer 1, Name, Created, StoredFlag, the
  // action count n, list begin, n times the action type and its fields,
  // list end.
  std::vector<uint8_t> SaveToStream() const;
  // Reads a macro stream; Name, Created, StoredFlag and the actions are
  // replaced only when the whole stream reads. The actions are read until the
  // list ends; a count that differs from n, more than kMaxActions actions or
  // a malformed value raise EReadError or EMacroError, the macro unchanged.
  void LoadFromStream(std::span<const uint8_t> bytes);

  std::string Name;     // ANSI bytes
  std::string Created;  // "yyyy-mm-dd hh:nn:ss", local time; opaque when read
  TMacroState State = msIdle;
  int32_t PlayIndex = 0;
  bool StoredFlag = false;

 private:
  std::vector<std::unique_ptr<TZebCustomAction>> actions_;
};

// The creation text of now: "yyyy-mm-dd hh:nn:ss" in local time.
std::string MacroTimestamp();

// The message of a macro name that may not be used ("" when it may): 1 to 31
// characters (UTF-16 units), valid UTF-8, none of / \ : ! and no control
// character.
std::string MacroNameError(std::string_view name);

// The profile section of a connection's macros: "ZebMacro\" + the connection
// name. A name the store cannot hold as one level (too long, or with a
// character it refuses) is made into one: refused characters become "_",
// and a name over 31 units keeps its first 22 characters, "~" and eight hex
// digits of its hash, so that distinct names stay apart.
std::string MacroSection(std::string_view connectionName);

// Moves the macros of a connection to its new name: every macro of the old
// name's section goes to the new name's section (a macro of the same name
// already there stays, and so does the old one), and the section's current
// macro with them. Raises the store's errors; what was moved stays moved.
void RenameMacroSection(TZebProfiles& store, std::string_view oldConnectionName,
                        std::string_view newConnectionName);

// --- the component ---

class TZebMacro {
 public:
  static constexpr std::string_view kErrorText =
      "An error occurred in the current macro!\r\n\r\nExecution aborted.";
  static constexpr std::string_view kNoStore = "Property ZebProfiles is empty!";
  static constexpr std::string_view kNoKey = "Property Key is empty!";

  TZebMacro();
  ~TZebMacro();
  TZebMacro(const TZebMacro&) = delete;
  TZebMacro& operator=(const TZebMacro&) = delete;

  // Events.
  std::function<void()> OnStartRecording, OnStopRecording, OnStartPlaying, OnStopPlaying;
  // The macro error message is to be shown (play has ended).
  std::function<void(const std::string& text)> OnMacroError;
  // Play has paused at a field that hides its text and whose stored text is
  // empty: ask the user. done(value) puts it and goes on; done(nothing) ends
  // play. The value is used once and kept nowhere.
  using TPasswordDone = std::function<void(std::optional<std::string> value)>;
  std::function<void(int row, int col, TPasswordDone done)> OnAskPassword;

  // The bound session (not owned): subscriptions to connect, screen,
  // unlock and AID events, at priority -1 (after the terminal's own).
  void SetZebCom(TZebComApi* session);
  TZebComApi* ZebCom() const { return session_; }

  // The store; a new store loads the section's current macro when no name
  // is chosen yet.
  void SetZebProfiles(std::shared_ptr<TZebProfiles> store);
  const std::shared_ptr<TZebProfiles>& ZebProfiles() const { return store_; }
  const std::string& SubKey() const { return subKey_; }
  // A new section forgets the current macro and its name (while idle).
  void SetSubKey(std::string key);

  // The current macro name. Setting it loads that stored macro (an empty
  // name does nothing); a failure raises and leaves macro and name as they
  // were.
  const std::string& MacroName() const { return macroName_; }
  void SetMacroName(const std::string& name);
  const std::string& AutoStartMacro() const { return autoStart_; }
  void SetAutoStartMacro(std::string name) { autoStart_ = std::move(name); }

  TMacroState State() const { return macro_->State; }
  const TTMMacro& Macro() const { return *macro_; }
  TTMMacro& Macro() { return *macro_; }
  // Play is waiting for the user's answer to a password request.
  bool WaitingForPassword() const { return paused_; }

  // Starts recording into a new macro while the session is connected;
  // otherwise only OnStopRecording fires.
  void StartRecording();
  // Ends recording and keeps the recorded macro as the current one, unsaved.
  void EndRecording();
  // StopRecording of the whole: ends recording, then saves under name (empty:
  // MacroName). A failed save raises; the recorded macro stays current, so
  // SaveRecorded can try again.
  void StopRecording(const std::string& name);
  // Saves the current macro under name (empty: MacroName), which then
  // becomes MacroName. Raises on a refused name or a store error.
  void SaveRecorded(const std::string& name);

  // Plays the stored macro name (empty: MacroName) while connected;
  // otherwise only OnStopPlaying fires. A load failure raises, nothing plays.
  void Play(const std::string& name);
  void StopPlaying();
  // The session went away or disconnected: recording and play end.
  void SessionEnded();

  // The names of the stored macros.
  std::vector<std::string> ListMacros() const;
  void LoadFromProfiles(const std::string& name);
  void SaveToProfiles(const std::string& name);
  // Stores macro under name (the current macro stays).
  void StoreMacro(const std::string& name, const TTMMacro& macro);
  // The stored stream's bytes as they are.
  std::vector<uint8_t> StoredBytes(const std::string& name) const;

  // Session events (public for the subscription helpers and tests).
  void AutoStart(TZebComApi& sender);
  void PlayStep(TZebComApi& sender);
  void RecordStep(TZebComApi& sender);

 private:
  class Client;
  TZebProfiles& Store() const;
  void CheckName(const std::string& name) const;
  // Reads the stored macro name into a new macro; raises on failure.
  std::unique_ptr<TTMMacro> ReadStored(const std::string& name) const;
  void RunPlay();
  // A field to put was missing: skip past the next AID action, or end play
  // with the error message when there is none.
  void SkipToAid();
  void PlayError();
  void AskPassword(int32_t row, int32_t col);
  void LoadCurrent();

  std::shared_ptr<Client> client_;
  std::shared_ptr<int> life_;  // expires with the component
  TZebComApi* session_ = nullptr;
  std::unique_ptr<TTMMacro> macro_;
  std::shared_ptr<TZebProfiles> store_;
  std::string subKey_ = "ZebMacro";
  std::string macroName_;
  std::string autoStart_;
  bool aidSentByMacro_ = false;
  bool screenSeen_ = false;
  bool autoStartPending_ = false;
  bool paused_ = false;
  uint64_t playRun_ = 0;  // counts plays; a late password answer of an ended one is dropped
};

}  // namespace zeb
