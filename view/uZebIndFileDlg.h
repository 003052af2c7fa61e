// The file-transfer settings form without its window: what the form edits
// of a transfer (TIndFileSettings), the values of its controls by control name
// and back with every value checked (LoadControls, StoreControls), the
// lines of the transfer queue and the queue's operations on a profile store.
//
// The page draws the form; this model decides what a value may be, so a
// crafted answer can set nothing the form could not.
//
// Texts here are ANSI bytes, as everywhere in the engine; the caller converts
// the names from and to the page's UTF-8.
//
// Threads: the queue operations open the store's file; run them where file
// work may block (never on a session's strand), the rest anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "view/uZebIndfile.h"

namespace zeb {

class TZebProfiles;

// The ranges the form's up-down controls allow.
struct TFtRange {
  int min, max;
};
inline constexpr TFtRange kFtBlockSizeRange{0, 32};
inline constexpr TFtRange kFtRecordLengthRange{0, 32767};
inline constexpr TFtRange kFtSpaceRange{0, 32767};
inline constexpr TFtRange kFtTimeoutRange{10, 240};
// Longest texts the form takes (bytes).
inline constexpr size_t kFtMaxHostFileName = 255;
inline constexpr size_t kFtMaxLocalFileName = 255;
inline constexpr size_t kFtMaxProgramName = 32;

// One control value: a check box or radio button, a number (list index or
// up-down), a text.
using TFtControlValue = std::variant<bool, int64_t, std::string>;
using TFtControls = std::vector<std::pair<std::string, TFtControlValue>>;
// What the page answers: control name and its value as text ("true"/"false"
// for check boxes and radio buttons, decimal digits for numbers).
using TFtControlTexts = std::vector<std::pair<std::string, std::string>>;

// The controls of the form for these settings, by control name. A number
// beyond its control's range shows as the nearest bound, as the up-down
// control would show it.
TFtControls LoadControls(const TIndFileSettings& settings);

// A value the form refuses: the control and the text to show beside it.
struct TFtControlError {
  std::string control;
  std::string text;
};

// Stores the controls' values into settings. Every value is checked first:
// a list index or number outside its range, a text that is too long or holds
// control characters, or a name the control cannot take is refused and
// nothing is stored. A control missing from the answer keeps its value.
std::optional<TFtControlError> StoreControls(const TFtControlTexts& controls,
                                             TIndFileSettings& settings);

// The base name of a PC file name ('/' and '\' both separate folders), with
// control characters removed: what the form shows and the name a download
// is offered under ("file" when nothing is left).
std::string FtBaseName(std::string_view name);

// --- the transfer queue ---

inline constexpr std::string_view kFtQueueReadOnly = "The transfer queue is read-only";
inline constexpr std::string_view kFtQueueDamaged = "The queue entry is damaged";

// Start modes: either direction, send only, receive only.
enum TFtStartMode : int { kFtEither = 0, kFtSendOnly = 1, kFtReceiveOnly = 2 };

// True when an entry of this direction is listed in this start mode.
bool FtShownInMode(int startMode, int direction);

// One line of the queue list.
struct TFtQueueLine {
  std::string name;
  std::string pcFile;    // base name of the PC file
  std::string dir;       // "-->" send, "<--" receive
  std::string hostFile;  // "CMS: ", "TSO: " or "CICS: " and the host file name
  bool damaged = false;  // the entry could not be read

  bool operator==(const TFtQueueLine&) const = default;
};
TFtQueueLine FtQueueLine(std::string_view name, const TIndFileSettings& settings);

// The name of a new entry: the moment as yyyymmddhhmmss in local time, with
// "_2", "_3", ... appended while the name is taken.
std::string FtQueueEntryName(std::chrono::system_clock::time_point now,
                             const std::vector<std::string>& taken);

// The outcome of a queue operation: the message to show when it did not
// happen, the line it added or changed.
struct TFtQueueResult {
  bool ok = false;
  std::string message;
  std::optional<TFtQueueLine> line;
};

// The settings a queue entry is read over: CICS, default record format, no
// Ascii, no CrLf, record length 0, buffer size 2048.
TIndFileSettings FtScratchSettings();

// The queue: entries of one section of a profile store.
class TFtQueue {
 public:
  // Entries are the transfer's settings records; an entry is read over a
  // copy of scratch (the form's own defaults for what a short record lacks).
  TFtQueue(std::shared_ptr<TZebProfiles> store, std::string section,
           TIndFileSettings scratch = FtScratchSettings());

  bool HasStore() const { return store_ != nullptr; }
  bool ReadOnly() const;

  // The lines shown in this start mode, in the store's order; an entry that
  // cannot be read is listed as damaged whatever the mode.
  std::vector<TFtQueueLine> List(int startMode) const;
  // Adds the settings as a new entry named by the moment.
  TFtQueueResult Add(const TIndFileSettings& settings,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  // Writes the settings over the entry of that name (it must exist).
  TFtQueueResult Replace(std::string_view name, const TIndFileSettings& settings);
  TFtQueueResult Delete(std::string_view name);
  // The settings of an entry; nothing for a missing or damaged one.
  std::optional<TIndFileSettings> Load(std::string_view name) const;

 private:
  std::shared_ptr<TZebProfiles> store_;
  std::string section_;
  TIndFileSettings scratch_;
};

}  // namespace zeb
