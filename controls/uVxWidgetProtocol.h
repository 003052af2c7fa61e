// The messages between the emulator widget in the page and the server
// (version 1): decoding of what the widget sends into typed messages with
// hard limits, the socket's protocol rules (hello first, the page origin,
// the malformed-message count) and the encoders of what the server sends.
// Pure functions and one small per-socket object; the caller runs them on
// the strand of the socket's session form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zeb {

struct TScreenLayout;

// --- protocol constants ---
inline constexpr int kWidgetProtocolVersion = 1;
// The largest text frame the widget may send.
inline constexpr size_t kWidgetMaxMessage = 64 * 1024;
// Malformed messages tolerated per socket; the next one closes it.
inline constexpr int kWidgetMaxMalformed = 100;
// The largest file a `download` carries (before base64).
inline constexpr size_t kWidgetMaxDownload = 256 * 1024;

// Limits of single fields.
inline constexpr size_t kWidgetMaxBagEntries = 64;
inline constexpr size_t kWidgetMaxBagName = 64;
inline constexpr size_t kWidgetMaxBagValue = 32 * 1024;
inline constexpr size_t kWidgetMaxName = 64;       // property, method, family, dialog field names
inline constexpr size_t kWidgetMaxArgs = 8;        // arguments of a call
inline constexpr size_t kWidgetMaxText = 4096;     // `text` (IME) bytes
inline constexpr size_t kWidgetMaxPageUrl = 4096;  // hello's page
inline constexpr size_t kWidgetMaxAnswerFields = 64;
inline constexpr size_t kWidgetMaxAnswerValue = 4096;
inline constexpr int kWidgetMaxCoordinate = 65535;  // CSS pixels, either sign (pointer capture)
inline constexpr int kWidgetMaxCanvas = 32767;      // canvas width or height
inline constexpr int64_t kWidgetMaxId = 2147483647;

// Close codes of the widget socket.
enum TWidgetClose : uint16_t {
  kWidgetCloseGoingAway = 1001,  // zebsrv stopping
  kWidgetCloseProtocol = 4400,   // protocol (version, hello, origin, malformed)
  kWidgetCloseNoSession = 4401,  // no browser session
  kWidgetCloseRefused = 4403,    // attach refused
  kWidgetCloseTooSlow = 4408,    // send queue over its cap
};

// --- widget to server ---

// A value of a property write, a call argument or a dialog answer.
using TWidgetScalar = std::variant<std::monostate, bool, int64_t, std::string>;

struct TWidgetMetrics {
  std::string family;
  double asc = 0, desc = 0, advX = 0;  // at 100 px
  bool bold = false;
};

struct TWidgetHello {
  int64_t v = 0;
  std::string page;
  // The widget reads a JSON array as that many messages: the server may
  // join what it sends in one turn into one.
  bool batch = false;
};
struct TWidgetAttach {
  std::vector<std::pair<std::string, std::string>> bag;  // page order
  int w = 0, h = 0;
  double dpr = 1;
  std::optional<TWidgetMetrics> metrics;
};
struct TWidgetSet {
  int64_t id = 0;
  std::string p;
  TWidgetScalar v;
};
struct TWidgetCall {
  int64_t id = 0;
  std::string m;
  std::vector<TWidgetScalar> a;
};
struct TWidgetKey {
  bool down = false;
  bool repeat = false;  // a key-down the keyboard repeats
  uint16_t sc = 0;      // set-1 scan code, +256 for E0 keys
  uint8_t m = 0;        // the six modifier bits, and 64 for Num Lock on
  char32_t ch = 0;      // the key's one character, 0 when none
};
struct TWidgetText {
  std::string s;  // UTF-8
};
enum class TMouseEvent : uint8_t { Down, Move, Up, Double };
struct TWidgetMouse {
  TMouseEvent e = TMouseEvent::Down;
  int x = 0, y = 0;  // CSS pixels of the canvas; may lie outside it
  int b = 0;         // the buttons held (bit 1 left)
};
struct TWidgetResize {
  int w = 0, h = 0;
  double dpr = 1;
};
enum class TPasteSource : uint8_t { Key, Menu, Method };
struct TWidgetPaste {
  std::string s;  // UTF-8
  TPasteSource src = TPasteSource::Method;
};
// A dialog answer's value: nothing, a number, a text, or named fields.
using TWidgetAnswerFields = std::vector<std::pair<std::string, std::string>>;
using TWidgetAnswerValue = std::variant<std::monostate, int64_t, std::string, TWidgetAnswerFields>;
struct TWidgetAnswer {
  int64_t id = 0;
  int result = 2;  // 1 OK, 2 none, 3 cancel
  TWidgetAnswerValue value;
};
struct TWidgetAck {
  int64_t seq = 0;
};
struct TWidgetResync {};
struct TWidgetDetach {};
// A message for one of the session form's tools (kWidgetToolTypes): the
// tool decodes the object itself, with its own limits.
struct TWidgetTool {
  std::string type;
  std::string json;  // the whole frame
};
// The message types the form's tools take.
inline constexpr std::array<std::string_view, 3> kWidgetToolTypes = {"macro", "ft", "conndlg"};

using TWidgetMessage =
    std::variant<TWidgetHello, TWidgetAttach, TWidgetSet, TWidgetCall, TWidgetKey, TWidgetText,
                 TWidgetMouse, TWidgetResize, TWidgetMetrics, TWidgetPaste, TWidgetAnswer,
                 TWidgetAck, TWidgetResync, TWidgetDetach, TWidgetTool>;

// A message of a type this version does not know: skipped.
struct TWidgetUnknown {
  std::string type;  // safe to log (see WidgetTypeForLog)
};
// A message that breaks the rules: not JSON, not an object, no type, a field
// missing, of the wrong kind or out of range, or over the size limit.
struct TWidgetMalformed {
  std::string type;  // safe to log; "?" when there is none
};
using TWidgetDecoded = std::variant<TWidgetMessage, TWidgetUnknown, TWidgetMalformed>;

// Decodes one text frame. Never throws.
TWidgetDecoded DecodeWidgetMessage(std::string_view frame);

// The type name as it may be logged: letters, digits, '_' and '-', at most
// 32 of them; anything else gives "?".
std::string WidgetTypeForLog(std::string_view type);

// "http://" + host, when page is an absolute http URL on exactly that origin
// (no user part; host compared without regard to ASCII case).
bool WidgetPageOnHost(std::string_view page, std::string_view host);

// The rules of one socket: the first message must be a hello of this
// version from a page of the upgrade's Host; malformed messages are counted
// and logged by type; unknown types are logged once each.
class TWidgetInbox {
 public:
  using TLog = std::function<void(int level, std::string_view line)>;
  // host: the Host header of the upgrade. log: where the lines go (the
  // engine log when none is given).
  explicit TWidgetInbox(std::string host, TLog log = {});

  struct TVerdict {
    // A message to act on (none: skipped, or the socket closes).
    std::optional<TWidgetMessage> message;
    // Non-zero: close the socket with this code.
    uint16_t close = 0;
    std::string reason;
  };
  // Takes one text frame. A valid hello is answered by the caller with
  // EncodeWelcome(); it is not handed on.
  TVerdict Take(std::string_view frame);

  bool Greeted() const { return greeted_; }
  const std::string& Page() const { return page_; }
  // The hello's batch.
  bool Batches() const { return batches_; }
  int Malformed() const { return malformed_; }

 private:
  TVerdict Bad(const std::string& type);
  std::string host_;
  TLog log_;
  bool greeted_ = false;
  std::string page_;
  bool batches_ = false;
  int malformed_ = 0;
  std::set<std::string> unknownSeen_;
};

// --- server to widget ---

struct TWidgetFont {
  std::string family;
  double cssPx = 0;
  double scaleX = 1;
  bool bold = false;
};
struct TWidgetLayout {
  int rows = 24, cols = 80;
  int cw = 0, ch = 0;  // cell width and height
  int ml = 0, mt = 0;  // left and top margins
  TWidgetFont font;
  uint32_t back = 0;  // 0xRRGGBB
};
struct TWidgetRect {
  int x = 0, y = 0, w = 0, h = 0;
};
struct TWidgetCaret {
  TWidgetRect r;
  bool on = false;
};
struct TWidgetSelection {
  std::optional<TWidgetRect> r;
  std::string text;  // already masked
};
struct TWidgetStatus {
  std::array<std::pair<std::string, bool>, 5> panels;  // text, raised
  bool ssl = false;
};
struct TWidgetState {
  bool connected = false, connecting = false, hex = false, insert = false;
  std::string caption;
  std::vector<std::pair<std::string, bool>> actions;  // action name, enabled
  std::string connectCaption;
  bool macros = false, transfer = false, print = false;  // features
  std::string macroList, cnxXml, scrXml, kbdXml;
  bool operator==(const TWidgetState&) const = default;
};
// One entry of the key set: scan code, the six modifier bits, Num Lock (0
// off, 1 on, 2 either).
using TWidgetKeyCombo = std::array<uint16_t, 3>;

// A field of a dialog message: a flag, a number, a text, a list of texts, or
// a JSON text placed as it is (nested structures built by a dialog model).
struct TWidgetRawJson {
  std::string json;
};
using TWidgetDialogValue =
    std::variant<bool, int64_t, std::string, std::vector<std::string>, TWidgetRawJson>;
using TWidgetDialogFields = std::vector<std::pair<std::string, TWidgetDialogValue>>;

std::string EncodeWelcome();
std::string EncodeReady();
std::string EncodeLayout(const TWidgetLayout& layout);
// The layout message of a screen's layout (its grid, cell size, margins,
// font and background).
std::string EncodeLayout(const TScreenLayout& layout);
// ops: the JSON array the canvas recorder wrote ("[]" when empty).
std::string EncodeFrame(uint64_t seq, bool full, std::string_view ops);
std::string EncodeCaret(const TWidgetCaret& caret);
std::string EncodeSelection(const TWidgetSelection& sel);
std::string EncodeStatus(const TWidgetStatus& status);
std::string EncodeState(const TWidgetState& state);
// {"t":"keyset","k":[[sc,m,nl],...]}: the key-downs the widget swallows.
std::string EncodeKeySet(const std::vector<TWidgetKeyCombo>& keys);
std::string EncodeDialog(int64_t id, std::string_view kind, const TWidgetDialogFields& fields);
std::string EncodeDialogClose(int64_t id);
std::string EncodeDialogError(int64_t id, std::string_view field, std::string_view text);
std::string EncodeEvent(std::string_view name);
std::string EncodeFocus();
std::string EncodeNotice(std::string_view text);
// Nothing when data is larger than kWidgetMaxDownload.
std::optional<std::string> EncodeDownload(std::string_view name, std::string_view mime,
                                          std::string_view data);
std::string EncodeDetached(std::string_view reason);
// The answer to `set` or `call`; error only when !ok.
std::string EncodeResult(int64_t id, bool ok, std::string_view error = {},
                         const TWidgetScalar& value = {});

}  // namespace zeb
