// TNimbEm: the server half of one emulator widget in a page.
//
// It takes the widget's decoded messages in order, one at a time: the
// property bag of an attach (in the members' declared order, so the
// locations are fetched before the ID attaches a form), property writes and
// method calls (answered with `result`), keys, text, the mouse, pastes,
// dialog answers, acks and resyncs. It holds the form of its ID (as the
// form's IFormHolder) and sends the widget what it shows: layout, frames of
// display-list ops, caret, selection, status line, state, mapped keys.
//
// Frames are paced by the widget's acks: with two frames unacked, or a full
// send queue, no frame is built and the waiting cells only widen; the next
// ack sends one frame for all of them.
//
// Threads: Post may come from any thread. A message runs where its work is:
// fetches and the ID's look-up on the browser session's strand (through
// INimbSessionSide), everything touching the form on the form's strand. The
// texts the control keeps are guarded by a mutex; the frame state is the
// attached form's strand's.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uVxPoolImpl.h"
#include "controls/uVxUrlLoad.h"
#include "controls/uVxWidgetProtocol.h"

namespace zeb {

// Where the messages for the widget go. Thread-safe.
class IWidgetOutput {
 public:
  virtual ~IWidgetOutput() = default;
  virtual void Send(std::string message) = 0;
  virtual size_t QueuedBytes() const = 0;
  virtual void Close(uint16_t code, std::string reason) = 0;
};

// The browser session's side of a widget: each call does its work on the
// session's strand (wrapped like a request) and calls back from there.
class INimbSessionSide {
 public:
  virtual ~INimbSessionSide() = default;
  // The text at a location of the page. For a Connection document, secrets
  // are the passwords of the stored profile its Id names (if any).
  using TFetched = std::function<void(TUrlLoadResult result, std::optional<TConnectionSecrets>)>;
  virtual void Fetch(std::string location, bool connection, TFetched done) = 0;
  // A status report; the answer is ignored.
  virtual void Request(std::string location) = 0;
  // The form an ID names; null with the close code (4403 refused, 4401 no
  // browser session).
  using TFound = std::function<void(std::shared_ptr<THalvernForm>, uint16_t close)>;
  virtual void FindForm(std::string id, TFound done) = 0;
};

// The frame pacing limits.
inline constexpr int kFramesUnacked = 2;
inline constexpr size_t kFrameQueueBytes = 256 * 1024;

// The macro list document: declaration, Macros with the current name, one
// Macro per name, "</Macros>", each line ended by CR LF, attribute values
// escaped.
std::string MacroListDocument(std::string_view current, const std::vector<std::string>& names);
// A Connection document's text as the page may see it: every Password
// attribute removed; empty for a text that does not parse.
std::string WithoutPasswords(std::string_view xml);

class TNimbEm : public IFormHolder, public std::enable_shared_from_this<TNimbEm> {
 public:
  TNimbEm(std::shared_ptr<INimbSessionSide> side, std::shared_ptr<IWidgetOutput> out);
  ~TNimbEm() override;

  // Queues one message (any thread).
  void Post(TWidgetMessage message);
  // The socket closed: detach and let go.
  void PostClose();
  // Messages queued and not yet done.
  size_t Waiting() const { return waiting_.load(); }
  // Called (on any thread) whenever a message is done. The socket may set
  // or clear it while messages run on the form's strand.
  void SetOnDone(std::function<void()> f);

  // The stored texts (a snapshot).
  struct TProps {
    bool AutoScroll = false, AutoSize = false;
    int AxBorderStyle = 0;
    std::string ID, CnxName, ScrStyle, KbdMap;
    std::string CnxXml, ScrXml, KbdXml;
    std::string CnxXmlLocation, KbdXmlLocation, ScrXmlLocation;
    std::optional<TConnectionSecrets> secrets;  // of the fetched CnxXml
  };
  TProps Props() const;
  std::shared_ptr<THalvernForm> Form() const;
  // Frames sent on this socket.
  uint64_t LastSeq() const { return seq_; }

  // IFormHolder (the form's strand).
  void FormDetached(std::string_view reason) override;
  void FormSend(std::string message) override;
  void FormConnected() override;
  void FormDisconnected() override;
  void FormChanged(unsigned parts) override;

 private:
  using TDone = std::function<void()>;
  using TWriteDone = std::function<void(bool ok, std::string error)>;
  struct TClose {};
  using TItem = std::variant<TWidgetMessage, TClose>;

  void Pump();
  void Handle(TItem item, TDone done);
  // Runs f on the attached form's strand (inline when already there); done
  // follows f. Without a form, done only.
  void OnForm(std::function<void(THalvernForm&)> f, TDone done);

  // Property writes.
  void SetProperty(const std::string& name, const TWidgetScalar& value, TWriteDone done);
  void WriteLocation(int which, TWriteDone done);
  void WriteXml(int which, std::string text, std::optional<TConnectionSecrets> secrets,
                TWriteDone done);
  void WriteId(std::string id, TWriteDone done);
  void Detach(TDone done);
  void Call(const TWidgetCall& call, TDone done);
  void ApplyBag(std::vector<std::pair<std::string, std::string>> bag, size_t index, TDone done);

  // The form's strand.
  bool ApplyCnx(THalvernForm& form, std::string& error);
  bool ApplyScr(THalvernForm& form, std::string& error);
  bool ApplyKbd(THalvernForm& form, std::string& error);
  void Key(THalvernForm& form, const TWidgetKey& key);
  void Mouse(THalvernForm& form, const TWidgetMouse& mouse);
  void Paste(THalvernForm& form, const TWidgetPaste& paste);
  void TypeText(THalvernForm& form, std::string_view utf8);
  void Ack(THalvernForm& form, int64_t seq);
  void SendWhole(THalvernForm& form);
  void Flush(THalvernForm& form, bool force);
  void RetryLater(THalvernForm& form);
  void CharTable(THalvernForm& form);
  void ConnectionSettings(THalvernForm& form);
  void SendState(THalvernForm& form);
  std::string StatusPrefix() const;
  void Notice(std::string text) { out_->Send(EncodeNotice(text)); }
  void Result(int64_t id, bool ok, std::string_view error = {}, const TWidgetScalar& value = {}) {
    out_->Send(EncodeResult(id, ok, error, value));
  }

  std::shared_ptr<INimbSessionSide> side_;
  std::shared_ptr<IWidgetOutput> out_;

  mutable std::mutex mutex_;
  std::deque<TItem> queue_;
  bool running_ = false;
  bool closed_ = false;
  std::atomic<size_t> waiting_{0};
  TProps props_;                        // mutex_
  std::shared_ptr<THalvernForm> form_;  // mutex_
  std::string cnxMirror_;               // mutex_
  std::function<void()> onDone_;        // mutex_

  // The widget's canvas as last told.
  int w_ = 0, h_ = 0;
  std::optional<TWidgetMetrics> metrics_;

  // The attached form's strand.
  bool shown_ = false;  // holding the form and painting
  unsigned pending_ = 0;
  bool fullNext_ = false;
  int unacked_ = 0;
  bool retryArmed_ = false;
  // The state last sent (its text empty until one is): a state equal to it
  // is not encoded again, as the lock changes the status line with every
  // host answer.
  std::string lastState_;
  TWidgetState lastStateValue_;
  std::atomic<uint64_t> seq_{0};
};

}  // namespace zeb
