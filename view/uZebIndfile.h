// TZebIndFile: one file moved between the user's side and an IBM host
// through the host program IND$FILE. The component types the IND$FILE
// command into the host screen; the host then drives the transfer either in
// CUT mode (frames written onto the 3270 screen, answered through the input
// fields and Enter/PF2) or in DFT mode (Write Structured Field 0xD0 requests,
// answered by structured-field replies built here and sent at once by the
// session).
//
// The local file is an ITransferFile the caller provides (a temp-file slot
// in the server, memory in tests): pieces are read or written at offsets as
// the transfer needs them. Bytes travel unchanged in both directions (the
// host converts text in Ascii mode), except for the line ends of an Ascii
// transfer with CrLf: LF becomes CR LF on the way to the host and CR LF
// becomes LF on the way back (see namespace lineends).
//
// Threads: everything runs on the bound session's strand -- Start, Cancel,
// the session's events, the structured-field handler (called inside the
// 3270 parse) and the one-second watch timer. Nothing here locks.
//
// Interface stability: this header is used by the transfer dialogs and the
// queue; changes to it are noted here.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebTables.h"

namespace zeb {

class TZebComApi;
class TZebProfiles;
class TValueReader;
class TValueWriter;

enum THostKind : uint8_t { hVM = 0, hTSO = 1, hCics = 2 };
enum TRecordFmt : uint8_t { rfDefault = 0, rfFixed = 1, rfVariable = 2, rfUndefined = 3 };
enum TUnits : uint8_t { uDefault = 0, uTracks = 1, uCylinders = 2, uAvBlock = 3 };
enum TFtDirection : uint8_t { ftSend = 0, ftReceive = 1 };

// The local side of a transfer. ReadAt answers the count read (0 at the
// end; fewer than n only at the end); WriteAt answers false on failure.
// Error texts for a failure come from LastError.
struct ITransferFile {
  virtual ~ITransferFile() = default;
  virtual int64_t Size() = 0;
  virtual size_t ReadAt(uint64_t offset, uint8_t* p, size_t n) = 0;
  virtual bool WriteAt(uint64_t offset, const uint8_t* p, size_t n) = 0;
  virtual std::string LastError() { return "I/O error"; }
};

// A transfer file held in memory (tests, small files).
class TMemoryTransferFile final : public ITransferFile {
 public:
  TMemoryTransferFile() = default;
  explicit TMemoryTransferFile(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}
  int64_t Size() override { return static_cast<int64_t>(Bytes.size()); }
  size_t ReadAt(uint64_t offset, uint8_t* p, size_t n) override;
  bool WriteAt(uint64_t offset, const uint8_t* p, size_t n) override;
  std::vector<uint8_t> Bytes;
  bool FailWrites = false;  // tests: every write fails
};

// The transfer settings: the record that the queue stores and the settings
// dialog edits. Defaults are the component's.
struct TIndFileSettings {
  THostKind HostKind = hVM;
  TRecordFmt Recfm = rfFixed;
  bool Ascii = true;
  int BufSize = 8192;  // 1024 to 8192
  bool CrLf = true;
  bool Append = false;
  int LRecl = 80;
  int BlkSize = 0;
  TUnits Units = uDefault;
  int PrimSpace = 0;
  int SecSpace = 0;
  TFtDirection Direction = ftSend;
  std::string FtCommand = "IND$FILE";
  std::string HostFileName;
  // Display text only: the picked file's name or the download's name. Never
  // a path that is opened.
  std::string LocalFilename;
  int TimeOut = 30;
  std::string HostCodePage = "CP037";
  std::string HostCodePage2 = "CP037";  // only kept with the settings
  bool Reserved = false;                // kept with the settings, unused
};

// The IND$FILE command for the settings ("IND$FILE put PROFILE EXEC A (ASCII
// CRLF RECFM F LRECL 80" with the defaults, VM/CMS, sending).
std::string BuildCommand(const TIndFileSettings& s);

// Settings record (version 257, value stream).
void WriteSettings(TValueWriter& writer, const TIndFileSettings& s);
enum class TSettingsRead : uint8_t {
  Ok,
  Damaged,    // an enumeration (direction, host kind, record format, units) out of range
  Malformed,  // not a value stream of the record (cut short, wrong value kinds)
};
// Reads a record into s. On Ok, s holds it: an out-of-range BufSize (outside
// 1024..8192) and TimeOut (below 1) keep s's value; a record that ends after
// the units keeps s's code pages, time-out, buffer size and reserved flag.
// Damaged and Malformed leave s unchanged. Never throws.
TSettingsRead ReadSettings(TValueReader& reader, TIndFileSettings& s);
TSettingsRead ReadSettings(std::span<const uint8_t> record, TIndFileSettings& s);
std::vector<uint8_t> SettingsRecord(const TIndFileSettings& s);

// CUT encoding: data bytes as characters of a 77-character alphabet in four
// quadrants; six-bit digits for lengths and checksums. Characters here are
// the display ("ANSI") characters of the session's code page, converted with
// the pair of tables given.
namespace cut {
inline constexpr std::string_view kAlphabet =
    " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%&_()<+,-./:>?";
inline constexpr std::string_view kSixBitAlphabet =
    "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
struct TQuadrant {
  uint8_t Selector;  // EBCDIC
  char SelectorAscii;
  std::array<uint8_t, 77> Bytes;
};
extern const std::array<TQuadrant, 4> kQuadrants;
// The most data characters a send frame is filled to.
inline constexpr size_t kFrameChars = 1909;

// v & 63 as its digit.
char SixBitDigit(unsigned v);
// A digit's value; a character that is no digit reads 0.
unsigned SixBitValue(char c);
// The XOR of the EBCDIC values of the characters, low six bits.
unsigned Checksum(std::string_view chars, const TCodeTable& ansiToEbcdic);

// Encodes data from its start until at least minChars characters are made or
// the data ends; answers the bytes consumed. The quadrant carries over.
size_t Encode(std::span<const uint8_t> data, int& quadrant, const TCodeTable& ebcdicToAnsi,
              std::string& out, size_t minChars = kFrameChars);
// Decodes characters (stops at an EBCDIC 0); false on a conversion error.
bool Decode(std::string_view chars, int& quadrant, const TCodeTable& ansiToEbcdic,
            const TCodeTable& ebcdicToAnsi, std::vector<uint8_t>& out);
}  // namespace cut

// The line ends of an Ascii transfer with CrLf. The host ends each record at
// CR LF; a file made on Linux ends its lines with LF alone.
namespace lineends {
// To the host: a CR goes before every LF that has none right before it (a
// CR LF stays as it is, a lone CR too). The state carries over from piece
// to piece, so a CR LF split between two reads stays one CR LF.
struct TAddCr {
  bool PrevCr = false;  // the last source byte was a CR
  bool OwedLf = false;  // a CR went out for an LF that did not fit
  // Converts from src into out (at most room bytes); answers the source
  // bytes used and sets produced. A pending LF goes out first.
  size_t Convert(std::span<const uint8_t> src, uint8_t* out, size_t room, size_t& produced);
  // Nothing is pending.
  bool Idle() const { return !OwedLf; }
};
// From the host: every CR LF becomes LF; any other CR stays. A CR at the
// end of a piece waits for the next piece (or Flush).
struct TDropCr {
  bool HeldCr = false;
  // Appends the converted bytes to out.
  void Convert(std::span<const uint8_t> in, std::vector<uint8_t>& out);
  // Appends a held CR to out (the transfer ended after it).
  void Flush(std::vector<uint8_t>& out);
};
}  // namespace lineends

class TZebIndFile : public TIndFileSettings {
 public:
  TZebIndFile();
  // Clears the structured-field handler when it is still this component's.
  ~TZebIndFile();
  TZebIndFile(const TZebIndFile&) = delete;
  TZebIndFile& operator=(const TZebIndFile&) = delete;

  // --- component properties ---
  std::string SubKey = "ZebIndFile";
  std::weak_ptr<TZebProfiles> ZebProfiles;
  // 0 either direction, 1 send only, 2 receive only (for the settings form).
  uint8_t StartMode = 0;

  // Binds the session (nullptr: none). Installs the structured-field handler
  // and passes BufSize on; clears the handler of the session left while it
  // is still this component's. A running transfer on the old session ends
  // with "Disconnected.".
  void SetZebCom(TZebComApi* session);
  TZebComApi* ZebCom() const { return session_; }
  // 1024..8192, else std::out_of_range "Value out of range" and nothing
  // changes; passed on to a bound session.
  void SetBufSize(int value);

  // Settings as a record / from a record (see ReadSettings above).
  void WriteSettings(TValueWriter& writer) const;
  TSettingsRead ReadSettings(TValueReader& reader);

  // --- transfer ---
  // Runs one transfer with the current settings (Direction says which way)
  // on the bound, connected 3270 session: types the command into the input
  // field at the cursor, from the field's start over all the rows it spans,
  // with the rest of the field erased, and presses Enter. True when the command went out
  // (state 1); the transfer then ends with OnComplete or OnAborting. False
  // when it did not start; Message says why ("File transfer needs a 3270
  // session.", "The IND$FILE command does not fit the input field.", "A file
  // transfer is already running.", "The keyboard is locked.", empty when no
  // session is bound or it is not connected); no event fires then.
  bool Start(std::shared_ptr<ITransferFile> file);
  // Start with StartMode 1 / 2 and Direction send / receive for its duration.
  bool Send(std::shared_ptr<ITransferFile> file);
  bool Receive(std::shared_ptr<ITransferFile> file);
  // The user's abort. Idle: nothing. Starting: "can't start.", abort.
  // Running: the host is told at its next request.
  void Cancel();

  // 0 idle, 1 starting, 2 running, 3 cancel requested, 4 aborting.
  uint8_t State() const { return state_; }
  const std::string& Message() const { return message_; }
  int64_t BytesDone() const { return bytesDone_; }
  // Size of the file being sent (0 when receiving or idle).
  int64_t FileSize() const { return fileSize_; }
  // True while the host drives the transfer in DFT mode.
  bool DftMode() const { return dft_; }

  // --- events (fired on the strand) ---
  std::function<void()> OnUpdateLength, OnRunning, OnComplete, OnAborting;

  // --- plumbing, public for the session glue and for tests ---
  // The structured-field handler: field from its two-byte length on; a reply
  // (starting 0x88) appended to reply is sent by the session.
  void DftHandler(std::span<const uint8_t> field, std::vector<uint8_t>& reply);
  // The last Data-to-host reply, for a Read Modified while a DFT file is
  // open; false when there is none.
  bool Resend(std::vector<uint8_t>& out);
  // The one-second watch: time-outs. Called by the timer; tests call it.
  void Tick();
  // The clock of the watch (tests replace it).
  std::function<std::chrono::steady_clock::time_point()> Now = [] {
    return std::chrono::steady_clock::now();
  };

 private:
  // The ends of a transfer and its progress (one clean-up path).
  void Complete(const std::string& message);
  void Running();
  void UpdateLength();
  void Abort();

  struct Impl;
  std::unique_ptr<Impl> impl_;
  friend struct Impl;

  TZebComApi* session_ = nullptr;
  uint8_t state_ = 0;
  std::string message_;
  int64_t bytesDone_ = 0;
  int64_t fileSize_ = 0;
  bool dft_ = false;
};

}  // namespace zeb
