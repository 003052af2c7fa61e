// The session trace: what happens on one host session (events, the host, the
// profile, the AID keys sent, the field lists of the screens received and of
// the input sent) written as records into a ".hst" file, and the process's
// list of traces that the trace viewers (the /traces page, zebtrace, the
// viewer socket of uZebTraceServer.cpp) read.
//
// File: a sequence of records, each a 32-bit little-endian length N and N
// bytes of body; the body is value-stream values without a version or end
// tag: day number, milliseconds of the day, format 5, trace name, thread id,
// kind, value type (8 text, 8209 bytes) and the value (a string, or raw
// bytes up to the end of the body).
//
// Ownership: a TZebTrace is held by a shared_ptr and bound to its session
// weakly (TZebComApi::SetTrace). A TTraceInfo is owned jointly by the list
// and by the trace writing it, so clearing the list never frees a trace that
// is still written. Field lists are always written with the contents of
// unprotected non-display fields masked.
//
// Threads: a TZebTrace runs on its session's strand. There it only builds a
// record and adds it to its trace's buffer; the buffer is written with one
// pwrite by a task queued to the strand once per run of records, so the
// write follows the AID sent or the screen handed on. Without a strand (or
// off it) each record is written at once. A TTraceInfo writes under its own
// lock at the published size and publishes the new size after the write;
// readers use pread on descriptors of their own and never read past the
// published size, so they see whole records only. The list has a lock of
// its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/uZebEvents.h"
#include "platform/uZebStrand.h"

namespace zeb {

class TZebComApi;
class TZebIniFile;
class TZebIoPool;

// [Trace] of zebsrv.ini.
struct TTraceSettings {
  bool active = false;  // every new connection starts with tracing on
  bool server = false;  // the viewer socket listens
  int keepDays = 7;     // finished files older than this are removed at start
  int64_t maxBytes = 268435456;

  static TTraceSettings FromIni(const TZebIniFile& ini);
};

enum TTraceKind : uint8_t {
  tkError = 0,        // the session's error text after a failed connect
  tkHeader = 2,       // a header text (repeated at the head of the next trace)
  tkText = 3,         // any text
  tkCallStart = 4,    // a call of an outside caller starts
  tkCallEnd = 5,      // ... and ends
  tkEvent = 8,        // a session event's name
  tkScreen = 9,       // the field list of all fields of a new screen
  tkSentFields = 10,  // the field list of the editable fields as an AID went out
  tkHost = 11,        // the host, as the connect starts
  tkProfile = 12,     // the profile name, at the disconnect
  tkAid = 13,         // the AID name sent
};

// A short name of a record kind ("Event", "Screen", ...); "Kind<n>" otherwise.
std::string TraceKindName(int kind);

inline constexpr int32_t kTraceFormat = 5;
inline constexpr int32_t kTraceText = 8;
inline constexpr int32_t kTraceBytes = 0x2011;
// Bodies the readers accept at most (a field list of the largest screen is
// far below).
inline constexpr uint32_t kMaxTraceRecord = 16u << 20;
// Buffered records of a trace past this many bytes are written at once.
inline constexpr size_t kTraceBufferBytes = 64u << 10;

// Local time as the records carry it: the day number (1 January of year 1 is
// day 1) and the milliseconds since midnight.
struct TTraceStamp {
  int32_t day = 0;
  int32_t ms = 0;
  bool operator==(const TTraceStamp&) const = default;
};
TTraceStamp TraceStampNow();
// The day number of a date of the proleptic Gregorian calendar.
int32_t TraceDayNumber(int year, int month, int day);
// "yyyy-mm-dd hh:nn:ss.zzz" of a stamp; "" for 0, 0.
std::string TraceStampText(TTraceStamp stamp);

// One decoded record.
struct TTraceRecord {
  TTraceStamp stamp;
  int32_t format = 0;
  std::string name;
  int64_t thread = 0;
  int32_t kind = 0;
  int32_t type = 0;
  std::string text;           // type 8
  std::vector<uint8_t> data;  // type 8209
};

// Appends a record body to out.
void BuildTraceBody(std::vector<uint8_t>& out, TTraceStamp stamp, std::string_view name,
                    uint32_t thread, int kind, std::string_view text);
void BuildTraceBody(std::vector<uint8_t>& out, TTraceStamp stamp, std::string_view name,
                    uint32_t thread, int kind, std::span<const uint8_t> data);
// Decodes one body; raises EReadError (uZebValueStream.h) when it is not one.
TTraceRecord DecodeTraceBody(std::span<const uint8_t> body);

// A field list record taken apart: the cursor, the status field's text and
// each field's place, attribute mask and (masked) text.
struct TTraceField {
  int row = 0, col = 0, len = 0;
  int64_t attr = 0;
  std::string text;  // ANSI
};
struct TTraceFields {
  int cursor = 0;
  std::string status;
  std::vector<TTraceField> fields;
};
// Raises EReadError when data is no field list record.
TTraceFields DecodeTraceFields(std::span<const uint8_t> data);
// One record as a JSON object: day, ms, time, thread, kind, kindName, name,
// and text, or for a field list cursor, status and fields (row, col, len,
// attr, text), or for other bytes their hex. Texts are given as UTF-8.
std::string TraceRecordJson(const TTraceRecord& record);
// ANSI text made safe for a terminal, as UTF-8: control characters (C0, DEL
// and the C1 controls the ANSI code page leaves) are written as \xNN and a
// backslash as \\, so a host's ESC or BEL never reaches the terminal.
std::string TraceTerminalText(std::string_view ansi);
// One record as plain lines for a terminal: time, thread, kind and the
// text, or the cursor and one indented line per field; every text passes
// through TraceTerminalText. Ends with a newline.
std::string TraceRecordText(const TTraceRecord& record);

// Reads the records of a trace file from a descriptor of its own with pread,
// up to a limit (a live trace's published size) or the end of the file. A
// record cut short or longer than kMaxTraceRecord ends the reading.
class TTraceFileReader {
 public:
  // Takes ownership of fd.
  explicit TTraceFileReader(int fd);
  ~TTraceFileReader();
  TTraceFileReader(const TTraceFileReader&) = delete;
  TTraceFileReader& operator=(const TTraceFileReader&) = delete;
  // Opens path read-only (no symbolic link); false when it cannot.
  static std::unique_ptr<TTraceFileReader> Open(const std::filesystem::path& path);

  // The next record's body into body (replaced); false at the end (the limit
  // or a short or oversized record). limit < 0: the end of the file.
  bool Next(std::vector<uint8_t>& body, int64_t limit = -1);
  // Steps over the next record as Next does, reading only its length.
  bool Skip(int64_t limit = -1);
  uint64_t Position() const { return pos_; }

 private:
  // Reads the next record's length into n; false when Next is to stop.
  bool Head(uint32_t& n, int64_t limit);

  int fd_;
  uint64_t pos_ = 0;
};

// One trace: its file and the bookkeeping its viewers follow.
class TTraceInfo {
 public:
  // Creates folder/name.hst with O_EXCL, the number after the last "_"
  // bumped while the name is taken. Null when no file could be made.
  static std::shared_ptr<TTraceInfo> Create(const std::filesystem::path& folder,
                                            std::string_view stem, int number, bool purge);
  ~TTraceInfo();
  TTraceInfo(const TTraceInfo&) = delete;
  TTraceInfo& operator=(const TTraceInfo&) = delete;

  const std::string& Name() const { return name_; }
  const std::filesystem::path& Path() const { return path_; }
  TTraceStamp Start() const { return start_; }
  TTraceStamp End() const;
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Bytes of whole records written so far (the buffered ones not counted).
  uint64_t Size() const { return size_.load(std::memory_order_acquire); }
  // Records written so far.
  uint64_t Records() const { return records_.load(std::memory_order_acquire); }
  // Size() and the bytes buffered: what the trace takes once written.
  uint64_t Bytes() const;

  // Appends the buffered records, then the length and the body (body, then
  // tail), with one pwritev; false when the trace is finished or the write
  // fails (the size then stays and the buffered records are dropped).
  bool AppendRecord(std::span<const uint8_t> body, std::span<const uint8_t> tail = {});
  // Adds the length and the body to the buffer; with kTraceBufferBytes
  // buffered, the buffer is written at once. True when the caller is to
  // queue a Flush: records wait and none is queued since the last one.
  bool BufferRecord(std::span<const uint8_t> body, std::span<const uint8_t> tail = {});
  // Writes the buffered records with one pwrite and wakes the viewers; the
  // next BufferRecord asks for a new Flush. False when the write fails (the
  // records are dropped, the size stays).
  bool Flush();
  // Writes the buffer, marks the trace finished, takes the end stamp, closes
  // the writer's descriptor and wakes the viewers. Later calls do nothing.
  void Close();

  // Called after every write and at Close, on the writer's thread; a
  // listener must only hand the wake on. Returns the key for Unlisten.
  uint64_t Listen(std::function<void()> wake);
  void Unlisten(uint64_t key);

 private:
  TTraceInfo() = default;
  void Wake();
  // Writes the buffer and then the record of head, body and tail (none when
  // head is null) with lock_ held; publishes the size and the count.
  bool WriteLocked(const uint8_t* head, std::span<const uint8_t> body,
                   std::span<const uint8_t> tail);

  std::string name_;
  std::filesystem::path path_;
  TTraceStamp start_;
  bool purge_ = false;
  mutable std::mutex lock_;  // the descriptor, the buffer, the end stamp, the listeners
  int fd_ = -1;
  std::vector<uint8_t> buffer_;  // whole records not yet written
  uint64_t buffered_ = 0;        // records in buffer_
  bool flushAsked_ = false;      // a Flush is queued for the buffer
  TTraceStamp end_;
  std::atomic<bool> finished_{false};
  std::atomic<uint64_t> size_{0};
  std::atomic<uint64_t> records_{0};
  std::map<uint64_t, std::function<void()>> listeners_;
  uint64_t nextListener_ = 1;
};

// The process's list of traces, their folder and limits, and the viewer
// socket (uZebTraceServer.cpp).
class TTraceServer {
 public:
  static TTraceServer& Instance();

  // The settings and the folder of the trace files (made 0700).
  void Configure(const TTraceSettings& settings, const std::filesystem::path& folder);
  TTraceSettings Settings() const;
  std::filesystem::path Folder() const;
  // $XDG_STATE_HOME/zebsrv/log/traces
  static std::filesystem::path DefaultFolder();

  // A new trace named after this moment: joined to the list (its number the
  // list's size) or local (number 1).
  std::shared_ptr<TTraceInfo> NewTrace(bool join, bool purge);
  std::vector<std::shared_ptr<TTraceInfo>> Traces() const;
  // The listed trace of that name (any ASCII case), or null.
  std::shared_ptr<TTraceInfo> Find(std::string_view name) const;
  // Forgets every trace; their writers keep theirs.
  void Clear();
  // Removes the finished ".hst" files of the folder last written more than
  // days ago; the count removed.
  int RemoveOlderThan(int days);

  // The viewer socket at path (0600) on pool. A socket answered by a live
  // process raises "Can't start trace server. Port %d is busy." with port.
  void Start(TZebIoPool& pool, const std::filesystem::path& path, int port);
  // Closes the socket and every viewer, and clears the list.
  void Stop();
  bool Listening() const;
  // $XDG_RUNTIME_DIR/zebsrv/trace.sock
  static std::filesystem::path DefaultSocket();

  struct TListener;

 private:
  TTraceServer() = default;
  mutable std::mutex lock_;
  TTraceSettings settings_;
  std::filesystem::path folder_;
  std::vector<std::shared_ptr<TTraceInfo>> traces_;
  std::shared_ptr<TListener> listener_;
};

// The list message of the viewer protocol: the value-stream list of each
// trace's start day, start milliseconds, name, end day, end milliseconds.
std::vector<uint8_t> TraceListBody(const std::vector<std::shared_ptr<TTraceInfo>>& traces);

// An argument of WriteTextArgs; any other kind adds nothing.
using TTraceArg = std::variant<std::monostate, int32_t, double, std::string, bool>;

class TZebTrace : public std::enable_shared_from_this<TZebTrace> {
 public:
  TZebTrace() = default;
  ~TZebTrace();
  TZebTrace(const TZebTrace&) = delete;
  TZebTrace& operator=(const TZebTrace&) = delete;

  // Binds to a session (none unbinds): the session's trace reference is
  // set to this object, whose records then follow its events, and records
  // made on the session's strand are written by a task queued to it. Call
  // on the session's strand, with the object held by a shared_ptr.
  void SetZebCom(TZebComApi* session);
  TZebComApi* ZebCom() const { return session_; }

  // Kept for the form's settings; the folder is always the server's.
  std::string Directory;
  // Above 0: traces join the process's list; 0 or less: one local trace,
  // made at activation.
  int Port = 1024;
  // Delete a trace's file when the trace is freed.
  bool PurgeTraceFiles = true;
  // Masking is always on.
  bool HidePasswordFields() const { return true; }

  // True while records are written.
  bool GetActive() const { return active_; }
  // True: records are written from now on (a local trace is made at once);
  // false: the current trace is closed and nothing more is written.
  void SetActive(bool value);

  void WriteText(uint8_t kind, std::string_view text);
  // text, then "," and each argument: integers in decimal, reals by the
  // shortest text, strings in single quotes, Booleans "True"/"False".
  void WriteTextArgs(uint8_t kind, std::string_view text, std::span<const TTraceArg> args);
  void WriteData(uint8_t kind, std::span<const uint8_t> data);

  // The records of one session event (called by the session).
  void SessionEvent(TZebComApi& session, TSessionEvent kind);

  std::shared_ptr<TTraceInfo> Current() const { return current_; }

 private:
  bool WriteRecord(int kind, std::string_view text, std::span<const uint8_t> data, bool binary);
  bool Append(int kind, std::string_view text, std::span<const uint8_t> data, bool binary);
  void CloseCurrent();
  void WriteFields(int kind, const class THostFields& fields);

  TZebComApi* session_ = nullptr;
  TZebStrand strand_;  // the session's, when bound
  bool active_ = false;
  bool full_ = false;     // the current trace reached the size limit
  int64_t maxBytes_ = 0;  // the limit when the current trace was made
  std::shared_ptr<TTraceInfo> current_;
  std::string pendingHeader_;
  std::vector<uint8_t> scratch_, body_;
};

}  // namespace zeb
