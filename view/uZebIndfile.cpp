#include "view/uZebIndfile.h"

#include <algorithm>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "engine/uZeb3270E.h"
#include "engine/uZeb3270display.h"
#include "engine/uZebComApi.h"
#include "engine/uZebValueStream.h"
#include "platform/uZebStrandAsio.h"
#include "platform/uZebText.h"

namespace zeb {

namespace {

// CUT screen geometry: frames use a 24 x 80 screen.
constexpr int kCutCells = 1920;
constexpr int kCutDataStart = 7;        // first data character of a send frame
constexpr int kCutAbortAddress = 1915;  // the abort frame: C, sequence, code
constexpr uint16_t kCutStart = 0x8181, kCutEnd = 0x8189, kCutAbortUser = 0x8194,
                   kCutAbortHost = 0x8198;

// DFT request types (offsets 3 and 4 of the field).
constexpr uint16_t kDftOpen = 0x0012, kDftClose = 0x4112, kDftSetCursor = 0x4511,
                   kDftInsert = 0x4711, kDftData = 0x4704, kDftGet = 0x4611;
constexpr size_t kDftMaxData = 8192;

void PutBe16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}

}  // namespace

// ---------------------------------------------------------------- private state

namespace {
// Where the command is typed: the first cell (0-based) and the length of
// the host's input field.
struct TCommandField {
  bool found = false;
  int start = 0;
  int length = 0;
};
}  // namespace

struct TZebIndFile::Impl {
  explicit Impl(TZebIndFile& owner) : o(owner), alive(std::make_shared<int>(0)) {}

  // Told by the session when it goes away.
  class Client final : public ISessionClient {
   public:
    explicit Client(Impl& impl) : impl_(impl) {}
    void SessionGone(TZebComApi& session) override {
      if (impl_.o.session_ == &session) impl_.SessionGone();
    }

   private:
    Impl& impl_;
  };

  TZebIndFile& o;
  std::shared_ptr<int> alive;  // expires with the component (posted work checks it)
  std::shared_ptr<Client> client = std::make_shared<Client>(*this);
  TZeb3270E* tn3270 = nullptr;  // the bound session as a 3270 session
  TCodeTable a2e{}, e2a{};
  std::shared_ptr<ITransferFile> file;
  bool subscribedScreen = false;  // unlock and AID watch (CUT)
  bool subscribedLink = false;    // disconnect watch
  bool ended = false;             // OnComplete or OnAborting fired for this transfer
  bool ownKey = false;
  bool awaitCutAnswer = false;  // a CUT abort frame went to the host
  // The session's own setting, while a transfer shows a free keyboard at
  // once (each CUT frame is read as soon as the host's write is complete).
  bool unlockWhenDrained = false;
  bool drainedSet = false;
  std::chrono::steady_clock::time_point lastActivity{};
  std::unique_ptr<boost::asio::steady_timer> timer;
  // CUT
  int quadrant = -1;
  std::string screen;        // the frame being read, 1920 display characters
  std::vector<int> touched;  // cells written since the last key
  // Line ends of an Ascii transfer with CrLf (TextLines tells).
  lineends::TAddCr addCr;
  lineends::TDropCr dropCr;
  std::vector<uint8_t> scratch;  // source bytes before their conversion
  std::vector<uint8_t> stored;   // received bytes after it
  // DFT
  bool messageMode = false;
  bool eof = false;
  bool dftOpen = false;  // a data Open was answered and no Close yet
  uint32_t record = 1;
  std::vector<uint8_t> lastReply;

  static void Handler(void* object, std::span<const uint8_t> field, std::vector<uint8_t>& reply) {
    static_cast<TZebIndFile*>(object)->DftHandler(field, reply);
  }
  static bool ResendHook(void* object, std::vector<uint8_t>& reply) {
    return static_cast<TZebIndFile*>(object)->Resend(reply);
  }
  TStructuredFieldHandler MyHandler() const { return {&o, &Handler, &ResendHook}; }

  void Touch() { lastActivity = o.Now(); }

  // --- subscriptions ---
  void Subscribe() {
    TZebComApi* s = o.session_;
    s->AddNotification(client, ceSystemUnLocked, NotifyMethod<&Impl::UnLocked>(this), true, 0);
    s->AddNotification(client, ceSendAid, NotifyMethod<&Impl::AidSent>(this), true, 0);
    s->AddNotification(client, ceSessionDisconnected, NotifyMethod<&Impl::Disconnected>(this), true,
                       0);
    subscribedScreen = subscribedLink = true;
  }
  void UnsubscribeScreen() {
    if (subscribedScreen && o.session_) {
      o.session_->RemoveNotification(ceSystemUnLocked, NotifyMethod<&Impl::UnLocked>(this));
      o.session_->RemoveNotification(ceSendAid, NotifyMethod<&Impl::AidSent>(this));
    }
    subscribedScreen = false;
  }
  void UnsubscribeAll() {
    UnsubscribeScreen();
    if (subscribedLink && o.session_)
      o.session_->RemoveNotification(ceSessionDisconnected,
                                     NotifyMethod<&Impl::Disconnected>(this));
    subscribedLink = false;
  }

  // The one clean-up path of every end.
  void Cleanup() {
    if (awaitCutAnswer) {
      // The host answers the abort frame with a control frame: keep reading
      // the screen for it, but nothing else.
      if (subscribedLink && o.session_)
        o.session_->RemoveNotification(ceSessionDisconnected,
                                       NotifyMethod<&Impl::Disconnected>(this));
      subscribedLink = false;
    } else {
      UnsubscribeAll();
      if (drainedSet && tn3270) tn3270->UnlockWhenDrained = unlockWhenDrained;
      drainedSet = false;
    }
    FlushHeldCr();
    file.reset();
    dftOpen = false;
    lastReply.clear();
  }

  // --- timer ---
  void StartTimer() {
    if (!o.session_ || !o.session_->Strand()) return;  // tests call Tick themselves
    timer = std::make_unique<boost::asio::steady_timer>(o.session_->Strand().Native().strand);
    Arm();
  }
  void Arm() {
    if (!timer) return;
    timer->expires_after(std::chrono::seconds(1));
    std::weak_ptr<int> token = alive;
    timer->async_wait([this, token](const boost::system::error_code& ec) {
      if (ec || token.expired()) return;
      o.Tick();
      if (o.state_ != 0) Arm();
    });
  }
  void StopTimer() {
    if (timer) timer->cancel();
  }

  // --- events of the session ---
  void UnLocked(TZebComApi& s) {
    // Read the frame once the session has finished with the host's record
    // (fields rebuilt, cursor known).
    if (s.Strand()) {
      std::weak_ptr<int> token = alive;
      TZebComApi* bound = o.session_;
      s.Strand().Post([this, token, bound] {
        if (!token.expired() && o.session_ == bound && subscribedScreen) CutFrame();
      });
    } else {
      CutFrame();
    }
  }
  void AidSent(TZebComApi&) {
    const bool own = ownKey;
    ownKey = false;
    if (!own && o.state_ != 0 && o.state_ != 4) o.Abort();
  }
  void Disconnected(TZebComApi&) {
    if (o.state_ == 0) return;
    o.message_ = "Disconnected.";
    o.Abort();
  }
  void SessionGone() {
    if (o.state_ != 0) {
      o.message_ = "Disconnected.";
      o.Abort();
    }
    subscribedScreen = subscribedLink = false;
    o.session_ = nullptr;
    tn3270 = nullptr;
    timer.reset();
  }

  // --- keys ---
  bool PressKey(const char* name) {
    Touch();
    if (!o.session_) return false;
    ownKey = true;
    o.session_->EditFields().SetByProgram = true;
    bool sent = false;
    try {
      sent = o.session_->SendAidKey(name);
    } catch (const std::exception&) {
      sent = false;
    }
    if (!sent) ownKey = false;
    return sent;
  }

  // --- the command ---
  // The host field that holds the cursor: its first cell and its length up
  // to the next attribute, over as many rows as it spans (the session keeps
  // one input field per row). An unformatted screen counts from the cursor
  // to its end.
  TCommandField CommandField() const {
    TCommandField f;
    TZeb3270display* d = Display();
    if (!d || !o.session_) return f;
    const int n = d->CellCount();
    const int cursor = o.session_->EditFields().Cursor - 1;
    if (n <= 0 || cursor < 0 || cursor >= n) return f;
    bool editable = false;
    for (TZebField* piece : o.session_->EditFields())
      if (cursor >= piece->Pos() - 1 && cursor < piece->Pos() - 1 + piece->Len()) editable = true;
    if (!editable) return f;
    if (!d->Formatted) {
      f = {true, cursor, n - cursor};
      return f;
    }
    int attr = d->FindPreviousAttribute(cursor);
    if (attr < 0) attr = d->FindPreviousAttribute(n - 1);  // the field wraps
    if (attr < 0 || attr == cursor) return f;
    const int start = (attr + 1) % n;
    int next = d->FindNextAttribute(start);
    if (next < 0) next = d->FindNextAttribute(0);  // the field wraps
    if (next < 0) return f;
    const int length = (next - start + n) % n;
    f = {true, start, length};
    return f;
  }
  // Types the command from the field's first cell; every cell after it, to
  // the field's end, becomes null (so neither blanks nor old text go with
  // it). The cursor stands after the command.
  void TypeCommand(const TCommandField& target, const std::string& command) {
    TZebComApi& s = *o.session_;
    const int n = Display()->CellCount();
    TZEBFieldRefs& inputs = s.EditFields();
    for (TZebField* piece : inputs) {
      const int first = piece->Pos() - 1;
      const int at = (first - target.start + n) % n;
      if (at < target.length) {
        const size_t from = std::min(static_cast<size_t>(at), command.size());
        piece->SetData(std::string_view(command).substr(from, static_cast<size_t>(piece->Len())));
        piece->SetModified(true);
      } else if (const int inside = (target.start - first + n) % n; inside < piece->Len()) {
        // The command starts inside this piece (an unformatted screen,
        // typed at the cursor): what stands before it stays.
        std::string text = piece->Data();
        text.resize(static_cast<size_t>(inside), ' ');
        text.append(command, 0, static_cast<size_t>(piece->Len() - inside));
        piece->SetData(text);
        piece->SetModified(true);
      }
    }
    inputs.Cursor = static_cast<int16_t>((target.start + static_cast<int>(command.size())) % n + 1);
  }

  // --- CUT screen ---
  TZeb3270display* Display() const {
    if (!tn3270 || !tn3270->GetStream()) return nullptr;
    return &tn3270->GetStream()->Display3270();
  }
  void ReadScreen() {
    screen.assign(kCutCells, ' ');
    TZeb3270display* d = Display();
    if (!d) return;
    const int n = std::min(kCutCells, d->CellCount());
    for (int k = 0; k < n; ++k) {
      const uint8_t c = d->Chars[k];
      screen[static_cast<size_t>(k)] = c < 2 ? ' ' : static_cast<char>(c);
    }
  }
  // One character into the image and, in an input field, onto the screen.
  void PutScreenChar(int address, char c, bool raw) {
    if (address < 0 || address >= kCutCells) return;
    const char shown = raw ? c : static_cast<char>(e2a[static_cast<uint8_t>(c)]);
    screen[static_cast<size_t>(address)] = shown;
    TZeb3270display* d = Display();
    if (!d || address >= d->CellCount() || d->IsAttribute(address)) return;
    if (d->CellFlags[address] & cf::kProtected) return;
    d->Chars[address] = static_cast<uint8_t>(shown);
    d->CharSets[address] = cs3270::kCharSetBase;
    d->CellFlags[address] |= cf::kChanged;
    touched.push_back(address);
  }
  // The fields written to are modified (one pass per field, not per cell).
  void MarkTouchedFields() {
    TZeb3270display* d = Display();
    if (d)
      for (int a : touched)
        if (a < d->CellCount() && !(d->CellFlags[a] & cf::kMdt)) d->MarkFieldModified(a);
    touched.clear();
  }
  // The input fields' own texts stay out of the answer: the frame is on the
  // screen already.
  void KeepScreenAnswer() {
    MarkTouchedFields();
    if (!o.session_) return;
    for (TZebField* f : o.session_->EditFields())
      if (f->Modified()) f->SetModified(false);
  }
  uint8_t Ebcdic(int address) const {
    return a2e[static_cast<uint8_t>(screen[static_cast<size_t>(address)])];
  }

  void CutAbort(const char* text, uint16_t code) {
    o.message_ = text;
    PutScreenChar(kCutAbortAddress, static_cast<char>(0xC3), false);
    PutScreenChar(kCutAbortAddress + 1, screen[1], true);
    PutScreenChar(kCutAbortAddress + 2, static_cast<char>(code >> 8), false);
    PutScreenChar(kCutAbortAddress + 3, static_cast<char>(code & 0xFF), false);
    KeepScreenAnswer();
    awaitCutAnswer = PressKey("PF2");
    o.Abort();
  }

  void CutFrame() {
    if (o.state_ == 0 || !subscribedScreen) return;
    Touch();
    ReadScreen();
    if (o.state_ == 4 && screen[0] != 'C') return;  // only the host's answer to an abort
    switch (screen[0]) {
      case '<':
        CutAbort("ftCutRetransmit", kCutAbortHost);
        break;
      case 'A':
        CutReceiveData();
        break;
      case 'B':
        CutSendData();
        break;
      case 'C':
        CutControlFrame();
        break;
      default:
        if (o.state_ == 2) CutAbort("ftCutUnknownFrame", kCutAbortHost);
        break;
    }
  }

  void CutControlFrame() {
    const uint16_t code = static_cast<uint16_t>(Ebcdic(2) << 8 | Ebcdic(3));
    switch (code) {
      case kCutStart:
        quadrant = -1;
        KeepScreenAnswer();
        PressKey("ENTER");
        o.Running();
        break;
      case kCutEnd:
        KeepScreenAnswer();
        PressKey("ENTER");
        o.Complete("");
        break;
      case kCutAbortUser:
      case kCutAbortHost: {
        KeepScreenAnswer();
        PressKey("ENTER");
        std::string msg;
        if (o.state_ == 4 && !o.message_.empty()) {
          msg = o.message_;
        } else {
          std::string_view text = TrimRight(std::string_view(screen).substr(4, 80), " ");
          if (!text.empty() && text.back() == '$') text.remove_suffix(1);
          msg = TrimRight(text, " ");
          if (msg.empty()) msg = "ftHostCancel";
        }
        o.Complete(msg);
        break;
      }
      default:
        CutAbort("ftCutUnknownControl", kCutAbortHost);
        break;
    }
  }

  void CutReceiveData() {
    if (o.state_ == 3) return CutAbort("ftUserCancel", kCutAbortUser);
    const unsigned n = cut::SixBitValue(screen[3]) * 64 + cut::SixBitValue(screen[4]);
    if (n >= 1910) return CutAbort("ftCutOversize", kCutAbortHost);
    const std::string_view chars(screen.data() + 5, n);
    if (cut::Checksum(chars, a2e) != cut::SixBitValue(screen[2]))
      return CutAbort("Checksum Error", kCutAbortUser);
    if (n == 2 && chars == "*z") {
      KeepScreenAnswer();
      PressKey("ENTER");
      return;
    }
    std::vector<uint8_t> bytes;
    if (!cut::Decode(chars, quadrant, a2e, e2a, bytes))
      return CutAbort("ftCutConversionError", kCutAbortHost);
    if (o.Ascii && !bytes.empty() && bytes.back() == 0x1A) bytes.pop_back();
    if (!Store(bytes.data(), bytes.size())) {
      const std::string why = "write(" + o.LocalFilename + "): " + (file ? file->LastError() : "");
      o.message_ = why;
      CutAbort(o.message_.c_str(), kCutAbortUser);
      return;
    }
    o.UpdateLength();
    KeepScreenAnswer();
    PressKey("ENTER");
  }

  void CutSendData() {
    if (o.state_ == 3) return CutAbort("ftUserCancel", kCutAbortUser);
    const char seq = screen[3];
    std::string data;
    const int64_t size = file ? file->Size() : 0;
    if (o.bytesDone_ < size || !addCr.Idle()) {
      // Enough bytes for a full frame: each byte gives one or two characters.
      std::vector<uint8_t> piece(cut::kFrameChars);
      if (!TextLines()) {
        const size_t got =
            file->ReadAt(static_cast<uint64_t>(o.bytesDone_), piece.data(), piece.size());
        piece.resize(got);
        const size_t used = cut::Encode(piece, quadrant, e2a, data);
        o.bytesDone_ += static_cast<int64_t>(used);
      } else {
        // Convert a frame's worth, encode what fits, then convert again
        // just as far as the encoder went, to know the source bytes used.
        scratch.resize(cut::kFrameChars);
        const size_t got =
            file->ReadAt(static_cast<uint64_t>(o.bytesDone_), scratch.data(), scratch.size());
        const std::span<const uint8_t> src(scratch.data(), got);
        lineends::TAddCr probe = addCr;
        size_t made = 0;
        probe.Convert(src, piece.data(), piece.size(), made);
        piece.resize(made);
        const size_t usedOut = cut::Encode(piece, quadrant, e2a, data);
        const size_t usedSrc = addCr.Convert(src, piece.data(), usedOut, made);
        o.bytesDone_ += static_cast<int64_t>(usedSrc);
      }
      if (data.empty()) data = "*z";
    } else {
      data = "*z";
    }
    for (size_t i = 0; i < data.size(); ++i)
      PutScreenChar(kCutDataStart + static_cast<int>(i), data[i], true);
    PutScreenChar(3, seq, true);
    PutScreenChar(4, cut::SixBitDigit(cut::Checksum(data, a2e)), true);
    PutScreenChar(5, cut::SixBitDigit(static_cast<unsigned>(data.size()) >> 6), true);
    PutScreenChar(6, cut::SixBitDigit(static_cast<unsigned>(data.size())), true);
    o.UpdateLength();
    KeepScreenAnswer();
    PressKey("ENTER");
  }

  // LF and CR LF line ends are converted (Ascii with CrLf).
  bool TextLines() const { return o.Ascii && o.CrLf; }

  bool WriteFile(const uint8_t* p, size_t n) {
    if (n == 0) return true;
    if (!file) return false;
    return file->WriteAt(static_cast<uint64_t>(o.bytesDone_), p, n);
  }
  // Received bytes to the local file, after the line ends' conversion;
  // BytesDone counts what the file holds.
  bool Store(const uint8_t* p, size_t n) {
    if (TextLines()) {
      stored.clear();
      dropCr.Convert(std::span<const uint8_t>(p, n), stored);
      p = stored.data();
      n = stored.size();
    }
    if (!WriteFile(p, n)) return false;
    o.bytesDone_ += static_cast<int64_t>(n);
    return true;
  }
  // A CR held back at the end of a download goes to the file.
  void FlushHeldCr() {
    if (!dropCr.HeldCr) return;
    stored.clear();
    dropCr.Flush(stored);
    if (file && o.Direction == ftReceive && WriteFile(stored.data(), stored.size()))
      o.bytesDone_ += static_cast<int64_t>(stored.size());
  }
  void ResetLineEnds() {
    addCr = {};
    dropCr = {};
  }

  // --- DFT ---
  void DftError(const std::string& text, uint16_t type, std::vector<uint8_t>& reply) {
    o.message_ = text;
    reply = {0x88, 0x00, 0x09, 0xD0, static_cast<uint8_t>(type >> 8), 0x08, 0x69, 0x04, 0x01, 0x00};
    o.Abort();
  }
};

// ---------------------------------------------------------------- component

TZebIndFile::TZebIndFile() : impl_(std::make_unique<Impl>(*this)) {
  LoadCodePage(HostCodePage, impl_->a2e, impl_->e2a);
}

TZebIndFile::~TZebIndFile() {
  impl_->alive.reset();
  impl_->timer.reset();
  OnUpdateLength = OnRunning = OnComplete = OnAborting = nullptr;
  SetZebCom(nullptr);
  impl_->file.reset();
}

void TZebIndFile::SetZebCom(TZebComApi* session) {
  Impl& m = *impl_;
  TZebComApi* old = session_;
  if (old && old != session) {
    if (state_ != 0) {
      message_ = "Disconnected.";
      Abort();
      state_ = 0;
    }
    m.awaitCutAnswer = false;
    m.UnsubscribeAll();
    old->RemoveNotificationClient(m.client.get());
    if (old->GetStructuredFieldHandler() == m.MyHandler())
      old->SetStructuredFieldHandler(TStructuredFieldHandler{});
    m.timer.reset();
    session_ = nullptr;
    m.tn3270 = nullptr;
  }
  if (!session) return;
  session_ = session;
  m.tn3270 = dynamic_cast<TZeb3270E*>(session);
  session->SetStructuredFieldHandler(m.MyHandler());
  try {
    session->SetTransferBufferSize(BufSize);
  } catch (const std::exception&) {
  }
  HostCodePage = session->EbcdicToAnsiTable();
  LoadCodePage(HostCodePage, m.a2e, m.e2a);
}

void TZebIndFile::SetBufSize(int value) {
  if (value < 1024 || value > 8192) throw std::out_of_range("Value out of range");
  BufSize = value;
  if (session_) session_->SetTransferBufferSize(value);
}

void TZebIndFile::WriteSettings(TValueWriter& writer) const {
  zeb::WriteSettings(writer, *this);
}

TSettingsRead TZebIndFile::ReadSettings(TValueReader& reader) {
  return zeb::ReadSettings(reader, static_cast<TIndFileSettings&>(*this));
}

namespace {

// Start in one direction, with the start mode set only while it runs.
bool StartIn(TZebIndFile& t, uint8_t mode, TFtDirection direction,
             std::shared_ptr<ITransferFile> file) {
  struct TModeBack {
    TZebIndFile& t;
    ~TModeBack() { t.StartMode = 0; }
  } back{t};
  t.StartMode = mode;
  t.Direction = direction;
  return t.Start(std::move(file));
}

}  // namespace

bool TZebIndFile::Send(std::shared_ptr<ITransferFile> file) {
  return StartIn(*this, 1, ftSend, std::move(file));
}

bool TZebIndFile::Receive(std::shared_ptr<ITransferFile> file) {
  return StartIn(*this, 2, ftReceive, std::move(file));
}

bool TZebIndFile::Start(std::shared_ptr<ITransferFile> file) {
  Impl& m = *impl_;
  message_.clear();
  if (!session_ || !session_->IsConnected()) return false;
  if (!m.tn3270 || !m.tn3270->GetStream()) {
    message_ = "File transfer needs a 3270 session.";
    return false;
  }
  if (!file) {
    message_ = "No local file.";
    return false;
  }
  if (state_ != 0 && state_ != 4) {  // an aborted one may still wait for the host
    message_ = "A file transfer is already running.";
    return false;
  }
  // The command goes as data into the input field at the cursor.
  const std::string command = BuildCommand(*this);
  const TCommandField target = m.CommandField();
  if (!target.found || command.size() > static_cast<size_t>(target.length)) {
    message_ = "The IND$FILE command does not fit the input field.";
    return false;
  }
  // A new transfer: everything of the last one is gone.
  m.awaitCutAnswer = false;
  m.Cleanup();
  m.file = std::move(file);
  m.ended = false;
  m.quadrant = -1;
  m.messageMode = m.eof = m.dftOpen = false;
  m.record = 1;
  m.ResetLineEnds();
  bytesDone_ = 0;
  fileSize_ = Direction == ftSend ? m.file->Size() : 0;
  dft_ = false;
  try {
    session_->SetTransferBufferSize(BufSize);
  } catch (const std::exception&) {
  }
  session_->SetStructuredFieldHandler(m.MyHandler());
  m.Subscribe();
  m.unlockWhenDrained = m.tn3270->UnlockWhenDrained;
  m.tn3270->UnlockWhenDrained = m.drainedSet = true;

  m.TypeCommand(target, command);
  state_ = 1;
  m.StartTimer();
  if (!m.PressKey("ENTER")) {
    state_ = 0;
    m.Cleanup();
    m.StopTimer();
    message_ = "The keyboard is locked.";
    return false;
  }
  m.Touch();  // the host has from now on to answer
  return true;
}

void TZebIndFile::Cancel() {
  if (state_ == 0) return;
  if (state_ == 1) {
    message_ = "can't start.";
    Abort();
  }
  if (state_ != 4 && state_ != 0) state_ = 3;
}

void TZebIndFile::Complete(const std::string& message) {
  Impl& m = *impl_;
  m.awaitCutAnswer = false;
  m.Cleanup();
  m.StopTimer();
  state_ = 0;
  message_ = std::string(Trim(message, " "));
  if (m.ended) return;
  m.ended = true;
  if (!message_.empty()) {
    if (OnAborting) OnAborting();
  } else if (OnComplete) {
    OnComplete();
  }
}

void TZebIndFile::Running() {
  if (state_ == 1) state_ = 2;
  bytesDone_ = 0;
  impl_->ResetLineEnds();
  UpdateLength();
  if (OnRunning) OnRunning();
}

void TZebIndFile::UpdateLength() {
  if (OnUpdateLength) OnUpdateLength();
}

void TZebIndFile::Abort() {
  Impl& m = *impl_;
  if (state_ == 2 || state_ == 3) state_ = 4;
  m.Cleanup();
  if (m.ended) return;
  m.ended = true;
  if (OnAborting) OnAborting();
}

void TZebIndFile::Tick() {
  Impl& m = *impl_;
  if (state_ == 0) return;
  const auto idle = Now() - m.lastActivity;
  const auto limit = std::chrono::seconds(std::max(TimeOut, 1));
  switch (state_) {
    case 1:
      if (idle > std::chrono::seconds(9)) Cancel();
      break;
    case 2:
    case 3:
      if (idle > limit) {
        message_ = "Timeout.";
        Abort();
      }
      break;
    case 4:
      // Aborted and the host is silent: nothing more will come.
      if (idle > limit) {
        state_ = 0;
        m.awaitCutAnswer = false;
        m.Cleanup();
        m.StopTimer();
      }
      break;
  }
}

bool TZebIndFile::Resend(std::vector<uint8_t>& out) {
  Impl& m = *impl_;
  if (state_ == 0 || !m.dftOpen || m.lastReply.empty()) return false;
  out = m.lastReply;
  return true;
}

void TZebIndFile::DftHandler(std::span<const uint8_t> f, std::vector<uint8_t>& reply) {
  Impl& m = *impl_;
  m.Touch();
  reply.clear();
  if (state_ == 0) return;
  if (f.size() < 5) {
    // Not even a request type: answered as an unusable Open.
    m.DftError("Invalid file transfer request.", 0x0000, reply);
    return;
  }
  dft_ = true;
  const size_t len = std::min<size_t>(f.size(), (size_t{f[0]} << 8) | f[1]);
  const uint16_t type = static_cast<uint16_t>(f[3] << 8 | f[4]);
  auto shortField = [&] { m.DftError("Invalid file transfer request.", type, reply); };
  switch (type) {
    case kDftOpen: {
      // The name sits at 28 in the short Open, at 34 in the long one.
      const size_t at = len >= 0x29 ? 34 : 28;
      if (len < at + 7) return shortField();
      m.UnsubscribeScreen();
      std::string name(reinterpret_cast<const char*>(f.data() + at), 7);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      m.messageMode = name == "FT:MSG ";
      m.eof = false;
      m.record = 1;
      if (!m.messageMode) {
        m.dftOpen = true;
        Running();
      }
      reply = {0x88, 0x00, 0x05, 0xD0, 0x00, 0x09};
      break;
    }
    case kDftClose:
      m.dftOpen = false;
      reply = {0x88, 0x00, 0x05, 0xD0, 0x41, 0x09};
      break;
    case kDftSetCursor:
    case kDftInsert:
      break;
    case kDftData: {
      if (state_ == 3) return m.DftError("cancelled by user.", type, reply);
      if (len < 10) return shortField();
      const int value = f[8] << 8 | f[9];
      if (value < 5) return shortField();
      const size_t n = static_cast<size_t>(value - 5);
      if (n > kDftMaxData) return;  // ignored, as the host may not send it
      if (10 + n > len) return shortField();
      const uint8_t* p = f.data() + 10;
      if (m.messageMode) {
        std::string text(reinterpret_cast<const char*>(p), n);
        // The host sends its message in ASCII; one in EBCDIC (letters from
        // 0x81 on) is shown through the code page.
        if (!text.empty() && static_cast<uint8_t>(text[0]) >= 0x80)
          for (char& c : text) c = static_cast<char>(m.e2a[static_cast<uint8_t>(c)]);
        const size_t dollar = text.find('$');
        if (dollar != std::string::npos) text.resize(dollar);
        std::vector<uint8_t> r = {0x88, 0x00, 0x0B, 0xD0, 0x47, 0x05, 0x63, 0x06};
        PutBe32(r, m.record++);
        reply = r;
        if (text.compare(0, 7, "TRANS03") == 0)
          Complete("");
        else if (state_ == 4 && !message_.empty())
          Complete(message_);
        else
          Complete(text.empty() ? "ftHostCancel" : text);
        return;
      }
      if (state_ == 4 || !m.file)
        return m.DftError(message_.empty() ? "cancelled by user." : message_, type, reply);
      size_t k = n;
      if (Ascii && k > 0 && p[k - 1] == 0x1A) --k;
      if (!m.Store(p, k)) return m.DftError("error writing file", type, reply);
      UpdateLength();
      reply = {0x88, 0x00, 0x0B, 0xD0, 0x47, 0x05, 0x63, 0x06};
      PutBe32(reply, m.record++);
      break;
    }
    case kDftGet: {
      if (!m.messageMode && (state_ == 3 || state_ == 4 || !m.file))
        return m.DftError(state_ == 4 && !message_.empty() ? message_ : "cancelled by user.", type,
                          reply);
      const size_t room = static_cast<size_t>(std::clamp(BufSize, 1024, 8192)) - 17;
      size_t n = 0;     // bytes in the record
      size_t used = 0;  // bytes of the file they come from
      if (!m.eof) {
        reply.assign(17 + room, 0);
        if (m.file && !m.TextLines()) {
          n = used = std::min(
              room, m.file->ReadAt(static_cast<uint64_t>(bytesDone_), reply.data() + 17, room));
        } else if (m.file) {
          // Each file byte gives at least one record byte: a record's worth
          // of the file is always enough.
          m.scratch.resize(room);
          const size_t got = std::min(room, m.file->ReadAt(static_cast<uint64_t>(bytesDone_),
                                                           m.scratch.data(), m.scratch.size()));
          used = m.addCr.Convert(std::span<const uint8_t>(m.scratch.data(), got), reply.data() + 17,
                                 room, n);
        }
        // A short record ends the file; the host never gets an empty one.
        if (n < room) m.eof = true;
      }
      if (n == 0) {
        m.eof = true;
        reply = {0x88, 0x00, 0x09, 0xD0, 0x46, 0x08, 0x69, 0x04, 0x22, 0x00};
        break;
      }
      reply.resize(17 + n);
      const uint8_t head[] = {0x88,
                              static_cast<uint8_t>((16 + n) >> 8),
                              static_cast<uint8_t>(16 + n),
                              0xD0,
                              0x46,
                              0x05,
                              0x63,
                              0x06,
                              static_cast<uint8_t>(m.record >> 24),
                              static_cast<uint8_t>(m.record >> 16),
                              static_cast<uint8_t>(m.record >> 8),
                              static_cast<uint8_t>(m.record),
                              0xC0,
                              0x80,
                              0x61,
                              static_cast<uint8_t>((n + 5) >> 8),
                              static_cast<uint8_t>(n + 5)};
      std::copy(std::begin(head), std::end(head), reply.begin());
      ++m.record;
      bytesDone_ += static_cast<int64_t>(used);
      UpdateLength();
      break;
    }
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "Unsupported(0x%.4x)", type);
      throw std::runtime_error(text);
    }
  }
  if (!reply.empty()) m.lastReply = reply;
}

}  // namespace zeb
