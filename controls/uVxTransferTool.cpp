// The transfer tool of a session form. The page's upload and download
// buttons open the settings dialog; its answer (with the uploaded file's
// slot) starts the form's TZebIndFile, whose events drive the progress
// dialog. Queue operations of the open settings dialog come as "ft"
// messages and run on the store's own thread.
#include "controls/uVxTransferTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>

#include "controls/uVxPoolImpl.h"
#include "engine/uZeb3270E.h"
#include "engine/uZebProfiles.h"
#include "platform/uZebPaths.h"
#include "platform/uZebStrandAsio.h"
#include "view/uZebIndFileDlg.h"
#include "view/uZebIndFileRun.h"
#include "webserver/uEwRandom.h"

namespace zeb {

namespace json = boost::json;

namespace {

std::atomic<uint64_t> gMaxTransferBytes{kDefaultMaxTransferBytes};

constexpr std::string_view kNeeds3270 = "File transfer needs a 3270 session.";
constexpr std::string_view kBusy = "A file transfer is running.";
constexpr std::string_view kTitle = "File Transfer Settings";
constexpr auto kSlotLifetime = std::chrono::minutes(15);
constexpr size_t kMaxToolControls = 64;

std::string SysError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// The queue's file work runs here, one operation after the other, never on
// a form's strand.
boost::asio::thread_pool& StoreWorker() {
  static boost::asio::thread_pool pool(1);
  return pool;
}

constexpr std::string_view kLacksCharacter = "The host code page lacks a character of this name";

// The text controls of the form (their values are texts of the session's
// code page inside the server).
bool IsTextControl(std::string_view name) {
  return name == "eHostFileName" || name == "eLocalFileName" || name == "eFtProgram";
}

}  // namespace

void SetMaxTransferBytes(uint64_t bytes) {
  gMaxTransferBytes = bytes;
}
uint64_t MaxTransferBytes() {
  return gMaxTransferBytes;
}

// --- slots ---

std::shared_ptr<TTransferSlot> TTransferSlot::Create(uint64_t limit) {
  try {
    EnsurePrivateDir(RuntimeHome());
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("transfer folder: ") + e.what());
  }
  return CreateIn((RuntimeHome() / "ft").string(), limit);
}

std::shared_ptr<TTransferSlot> TTransferSlot::CreateIn(const std::string& folder, uint64_t limit) {
  if (!EnsureDir(folder, 0700)) throw std::runtime_error(SysError("transfer folder"));
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error(SysError("transfer folder"));
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(dir);
    throw std::runtime_error("transfer folder: not this user's");
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(dir, 0700) != 0) {
    ::close(dir);
    throw std::runtime_error(SysError("transfer folder"));
  }
  // An unnamed file: nothing is left behind, whatever happens to the server.
  int fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // File systems without unnamed files: a fresh name, unlinked at once.
    std::string name = "slot-" + RandomHex(16);
    fd = ::openat(dir, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::unlinkat(dir, name.c_str(), 0);
  }
  int saved = errno;
  ::close(dir);
  errno = saved;
  if (fd < 0) throw std::runtime_error(SysError("transfer file"));
  return std::shared_ptr<TTransferSlot>(new TTransferSlot(fd, limit));
}

TTransferSlot::~TTransferSlot() {
  if (fd_ >= 0) ::close(fd_);
}

size_t TTransferSlot::ReadAt(uint64_t offset, uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n && offset + done < size_) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, size_ - offset - done));
    ssize_t got = ::pread(fd_, p + done, want, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = got < 0 ? SysError("read") : "read: unexpected end of file";
      break;
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

bool TTransferSlot::WriteAt(uint64_t offset, const uint8_t* p, size_t n) {
  if (offset > limit_ || n > limit_ - offset) {
    error_ = "The file is larger than the transfer limit (" + std::to_string(limit_) + " bytes)";
    return false;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      error_ = SysError("write");
      return false;
    }
    done += static_cast<size_t>(put);
  }
  size_ = std::max<uint64_t>(size_, offset + n);
  return true;
}

namespace {

using TTimer = boost::asio::steady_timer;

class TTool final : public TTransferTool {
 public:
  explicit TTool(THalvernForm& form) : form_(form), store_(std::make_shared<TZebProfiles>()) {
    try {
      store_->SetFileName("Transfers.zpf");
    } catch (const std::exception&) {
    }
    store_->SetKey("Transfers");
    transfer_.ZebProfiles = store_;
    transfer_.SubKey = "ZebIndFile";
    // The session form's own defaults.
    transfer_.Recfm = rfDefault;
    transfer_.FtCommand = "IND$FILE";
    transfer_.OnRunning = [this] { Progress(); };
    transfer_.OnUpdateLength = [this] { Progress(); };
    transfer_.OnComplete = [this] { Ended(true); };
    transfer_.OnAborting = [this] { Ended(false); };
  }
  ~TTool() override { End(); }

  std::vector<std::string_view> MessageTypes() const override { return {"ft"}; }

  void BeforeConnect(TZebTelnet& session) override {
    // Only a 3270 session gets the handler (and so the DDM query reply).
    transfer_.SetZebCom(dynamic_cast<TZeb3270E*>(&session));
  }

  void Disconnected() override {
    // A transfer the session's own event left running ends here.
    if (transfer_.State() != 0) {
      TZebComApi* session = transfer_.ZebCom();
      transfer_.SetZebCom(nullptr);
      transfer_.SetZebCom(session);
    }
  }

  void Attached() override {
    if (run_ && run_->dialog) PushProgress(false);
  }

  void FillState(TWidgetState& state) const override { state.transfer = true; }

  bool Call(std::string_view member, const std::vector<TWidgetScalar>&,
            const TToolReply& reply) override {
    if (member != "FileUpload" && member != "FileDownload") return false;
    std::string error = OpenSettings(member == "FileUpload" ? kFtSendOnly : kFtReceiveOnly);
    if (!error.empty()) {
      ShowMessage(error);
      reply(false, error, {});
    } else {
      reply(true, {}, {});
    }
    return true;
  }

  void Message(std::string_view, std::string_view frame) override;

  TUploadAnswer Upload(std::string_view slot, uint64_t offset, std::string_view bytes) override;
  std::optional<TDownload> TakeDownload(std::string_view slot) override;
  TZebIndFile& Transfer() override { return transfer_; }

  void End() override {
    if (ended_) return;
    ended_ = true;
    alive_.reset();
    transfer_.OnRunning = transfer_.OnUpdateLength = transfer_.OnComplete = transfer_.OnAborting =
        nullptr;
    transfer_.SetZebCom(nullptr);
    run_.reset();
    slots_.clear();
  }

 private:
  enum class TUse { Upload, Running, Done, Partial };
  struct TSlot {
    std::shared_ptr<TTransferSlot> file;
    TUse use = TUse::Upload;
    std::string name;  // UTF-8 download name
    std::shared_ptr<TTimer> expiry;
  };
  struct TRun {
    explicit TRun(bool receiving) : receiving(receiving), text(receiving) {}
    bool receiving;
    TFtRunText text;
    int64_t dialog = 0;
    std::string slot;
    std::string name;  // UTF-8 download name
    bool partial = false;
    std::shared_ptr<TTimer> pending, close;
  };

  bool Busy() const { return settingsDialog_ != 0 || transfer_.State() != 0; }
  bool Is3270() const { return dynamic_cast<TZeb3270E*>(form_.ActiveSession()) != nullptr; }
  TZebStrand Strand() const { return form_.Strand(); }
  std::weak_ptr<bool> Alive() const { return alive_; }

  std::string OpenSettings(int mode);
  bool SettingsAnswer(const TWidgetAnswer& a);
  void StartRun(const std::string& slot, const std::string& downloadName);

  void Progress();
  void Ended(bool complete);
  void PushProgress(bool end);
  void ArmPending();
  void CloseLater();
  void ExpireLater(const std::string& token);
  void DropFinishedSlots();
  std::string NewSlot();

  void ShowMessage(std::string_view text) {
    TWidgetDialogFields fields;
    fields.emplace_back("title", std::string("File Transfer"));
    fields.emplace_back("text", std::string(text));
    form_.OpenDialog("message", std::move(fields), [](const TWidgetAnswer&) { return true; });
  }

  // Queue work on the store's thread; done runs on the strand when the tool
  // is still there.
  template <class Work, class Done>
  void OnStore(Work work, Done done) {
    boost::asio::post(StoreWorker(), [work = std::move(work), done = std::move(done),
                                      strand = Strand(), alive = Alive()]() mutable {
      auto result = work();
      strand.Post([result = std::move(result), done = std::move(done), alive]() mutable {
        if (alive.lock()) done(std::move(result));
      });
    });
  }
  void QueueOp(const json::object& o);
  void PushQueue(const std::vector<TFtQueueLine>& lines, bool readOnly, std::string_view message);
  std::optional<TFtControlTexts> ControlsOf(const json::value* v, std::string& error) const;
  // A control's value from the page as the model reads it: a text control's
  // in the session's code page. Nothing when a name other than the PC file's
  // holds a character the code page lacks.
  std::optional<std::string> ControlValue(std::string_view name, std::string_view value) const;
  json::object ControlsJson(const TIndFileSettings& s) const;

  THalvernForm& form_;
  TZebIndFile transfer_;
  std::shared_ptr<TZebProfiles> store_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool ended_ = false;
  std::map<std::string, TSlot, std::less<>> slots_;
  int64_t settingsDialog_ = 0;
  int settingsMode_ = kFtEither;
  std::string settingsSlot_;
  std::optional<TRun> run_;
};

// --- the settings dialog ---

std::string TTool::NewSlot() {
  std::string token = RandomHex(16);
  TSlot slot;
  slot.file = TTransferSlot::Create(MaxTransferBytes());
  slots_.emplace(token, std::move(slot));
  return token;
}

void TTool::DropFinishedSlots() {
  for (auto it = slots_.begin(); it != slots_.end();) {
    if (it->second.use == TUse::Done || it->second.use == TUse::Partial)
      it = slots_.erase(it);
    else
      ++it;
  }
}

json::object TTool::ControlsJson(const TIndFileSettings& s) const {
  json::object o;
  for (const auto& [name, value] : LoadControls(s)) {
    if (auto* b = std::get_if<bool>(&value))
      o[name] = *b;
    else if (auto* n = std::get_if<int64_t>(&value))
      o[name] = *n;
    else
      o[name] = form_.ToUtf8(std::get<std::string>(value));
  }
  return o;
}

std::string TTool::OpenSettings(int mode) {
  if (ended_) return {};
  if (!Is3270()) return std::string(kNeeds3270);
  if (Busy()) return std::string(kBusy);
  DropFinishedSlots();
  std::string slot;
  try {
    slot = NewSlot();
  } catch (const std::exception& e) {
    return e.what();
  }
  TIndFileSettings shown = transfer_;
  shown.Direction = mode == kFtReceiveOnly ? ftReceive : ftSend;
  // The picked file names the transfer; a receive offers the host file's name.
  shown.LocalFilename.clear();
  TWidgetDialogFields fields;
  fields.emplace_back("title", std::string(kTitle));
  fields.emplace_back("mode", int64_t{mode});
  fields.emplace_back("slot", slot);
  fields.emplace_back("maxBytes", static_cast<int64_t>(MaxTransferBytes()));
  fields.emplace_back("chunk", static_cast<int64_t>(kTransferUploadChunk));
  fields.emplace_back("controls", TWidgetRawJson{json::serialize(ControlsJson(shown))});
  settingsMode_ = mode;
  settingsSlot_ = slot;
  settingsDialog_ = form_.OpenDialog("ftsettings", std::move(fields),
                                     [this, alive = Alive()](const TWidgetAnswer& a) {
                                       if (!alive.lock()) return true;
                                       return SettingsAnswer(a);
                                     });
  return {};
}

bool TTool::SettingsAnswer(const TWidgetAnswer& a) {
  const int64_t id = settingsDialog_;
  const std::string slot = settingsSlot_;
  auto done = [this, &slot](bool keepSlot) {
    settingsDialog_ = 0;
    settingsSlot_.clear();
    if (!keepSlot) slots_.erase(slot);
    return true;
  };
  auto* fields = std::get_if<TWidgetAnswerFields>(&a.value);
  if (a.result != 1 || !fields) return done(false);
  // The controls, in the session's code page.
  TFtControlTexts controls;
  int64_t size = -1;
  std::string fileName;
  for (const auto& [name, value] : *fields) {
    if (name == "size") {
      try {
        size = std::stoll(value);
      } catch (const std::exception&) {
        size = -1;
      }
      continue;
    }
    if (name == "slot") continue;
    if (name == "eLocalFileName") fileName = value;
    auto text = ControlValue(name, value);
    if (!text) {
      form_.DialogError(id, name, kLacksCharacter);
      return false;
    }
    controls.emplace_back(name, std::move(*text));
  }
  TIndFileSettings edited = transfer_;
  if (auto error = StoreControls(controls, edited)) {
    form_.DialogError(id, error->control, error->text);
    return false;
  }
  if (settingsMode_ == kFtSendOnly) edited.Direction = ftSend;
  if (settingsMode_ == kFtReceiveOnly) edited.Direction = ftReceive;
  if (edited.HostFileName.empty()) {
    form_.DialogError(id, "eHostFileName", "Enter the host file name");
    return false;
  }
  auto it = slots_.find(slot);
  if (it == slots_.end()) return done(false);
  if (edited.Direction == ftSend) {
    if (fileName.empty()) {
      form_.DialogError(id, "eLocalFileName", "Choose the file to send");
      return false;
    }
    if (size < 0 || it->second.file->Size() != size) {
      form_.DialogError(id, "eLocalFileName", "The file has not arrived whole; try again");
      return false;
    }
  }
  std::string downloadName = FtBaseName(fileName.empty() ? edited.HostFileName : fileName);
  edited.LocalFilename =
      FtBaseName(edited.LocalFilename.empty() ? edited.HostFileName : edited.LocalFilename);
  static_cast<TIndFileSettings&>(transfer_) = edited;
  settingsDialog_ = 0;
  settingsSlot_.clear();
  StartRun(slot, downloadName);
  return true;
}

// --- the run ---

void TTool::StartRun(const std::string& slot, const std::string& downloadName) {
  auto it = slots_.find(slot);
  if (it == slots_.end()) return;
  it->second.use = TUse::Running;
  const bool receiving = transfer_.Direction == ftReceive;
  run_.emplace(receiving);
  run_->slot = slot;
  run_->name = downloadName;
  std::shared_ptr<TTransferSlot> file = it->second.file;
  // The progress dialog is queued first, so the events of a start that
  // fails at once reach it.
  TWidgetDialogFields fields;
  fields.emplace_back("title", std::string(" "));
  fields.emplace_back("text", run_->text.Starting());
  run_->dialog = form_.OpenDialog("ftprogress", std::move(fields),
                                  [this, alive = Alive()](const TWidgetAnswer&) {
                                    if (!alive.lock()) return true;
                                    // Closing the form in any way cancels.
                                    if (run_) run_->dialog = 0;
                                    transfer_.Cancel();
                                    return true;
                                  });
  if (!transfer_.Start(file)) {
    std::string why = transfer_.Message();
    if (run_ && run_->dialog) form_.CloseDialog(run_->dialog);
    run_.reset();
    slots_.erase(slot);
    if (!why.empty()) ShowMessage(why);
  }
}

void TTool::PushProgress(bool end) {
  if (!run_ || !run_->dialog) return;
  json::object o;
  o["t"] = "ftProgress";
  o["id"] = run_->dialog;
  o["text"] = form_.ToUtf8(run_->text.Text());
  o["end"] = end || run_->text.Ended();
  if (run_->partial) {
    json::object p;
    p["url"] = "ftdownload.cgi?CnxId=" + form_.PoolId() + "&Slot=" + run_->slot;
    p["name"] = run_->name + ".partial";
    p["bytes"] = transfer_.BytesDone();
    o["partial"] = std::move(p);
  }
  form_.Push(json::serialize(o));
}

void TTool::Progress() {
  if (!run_ || run_->text.Ended()) return;
  if (run_->text.Progress(transfer_.BytesDone()))
    PushProgress(false);
  else
    ArmPending();
}

void TTool::ArmPending() {
  if (!run_ || run_->pending) return;
  auto at = run_->text.PendingAt();
  if (!at) return;
  auto timer = std::make_shared<TTimer>(Strand().Native().strand);
  run_->pending = timer;
  timer->expires_at(*at);
  timer->async_wait([this, alive = Alive(), timer](const boost::system::error_code& ec) {
    if (ec || !alive.lock() || !run_ || run_->pending != timer) return;
    run_->pending.reset();
    if (run_->text.Pending()) PushProgress(false);
  });
}

void TTool::Ended(bool complete) {
  if (!run_ || run_->text.Ended()) return;
  run_->pending.reset();
  if (complete)
    run_->text.Complete();
  else
    run_->text.Aborted(transfer_.Message());
  auto it = slots_.find(run_->slot);
  const bool haveBytes = transfer_.BytesDone() > 0;
  if (it != slots_.end()) {
    if (run_->receiving && (complete || haveBytes)) {
      it->second.use = complete ? TUse::Done : TUse::Partial;
      it->second.name = complete ? run_->name : run_->name + ".partial";
      ExpireLater(run_->slot);
    } else {
      slots_.erase(it);
    }
  }
  run_->partial = run_->receiving && !complete && haveBytes;
  PushProgress(true);
  if (complete && run_->receiving) {
    json::object o;
    o["t"] = "ftDone";
    o["url"] = "ftdownload.cgi?CnxId=" + form_.PoolId() + "&Slot=" + run_->slot;
    o["name"] = run_->name;
    form_.Push(json::serialize(o));
  }
  // A partial file waits for the user; otherwise the form goes by itself.
  if (!run_->partial) CloseLater();
}

void TTool::CloseLater() {
  auto timer = std::make_shared<TTimer>(Strand().Native().strand);
  run_->close = timer;
  timer->expires_after(kFtCloseDelay);
  timer->async_wait([this, alive = Alive(), timer](const boost::system::error_code& ec) {
    if (ec || !alive.lock() || !run_ || run_->close != timer) return;
    int64_t dialog = run_->dialog;
    run_->dialog = 0;
    if (dialog) form_.CloseDialog(dialog);
  });
}

void TTool::ExpireLater(const std::string& token) {
  auto it = slots_.find(token);
  if (it == slots_.end()) return;
  auto timer = std::make_shared<TTimer>(Strand().Native().strand);
  it->second.expiry = timer;
  timer->expires_after(kSlotLifetime);
  timer->async_wait([this, alive = Alive(), token, timer](const boost::system::error_code& ec) {
    if (ec || !alive.lock()) return;
    auto found = slots_.find(token);
    if (found != slots_.end() && found->second.expiry == timer) slots_.erase(found);
  });
}

// --- web actions ---

TTransferTool::TUploadAnswer TTool::Upload(std::string_view token, uint64_t offset,
                                           std::string_view bytes) {
  auto it = slots_.find(token);
  if (it == slots_.end() || it->second.use != TUse::Upload || token != settingsSlot_)
    return {404, "No such transfer file"};
  TTransferSlot& file = *it->second.file;
  if (bytes.size() > kTransferUploadChunk) return {413, "Piece too large"};
  if (offset > static_cast<uint64_t>(file.Size())) return {409, "Pieces must come in order"};
  if (offset + bytes.size() > file.Limit())
    return {413, "The file is larger than the transfer limit (" + std::to_string(file.Limit()) +
                     " bytes)"};
  if (!file.WriteAt(offset, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
    return {500, file.LastError()};
  return {200, std::to_string(file.Size())};
}

std::optional<TTransferTool::TDownload> TTool::TakeDownload(std::string_view token) {
  auto it = slots_.find(token);
  if (it == slots_.end()) return std::nullopt;
  if (it->second.use != TUse::Done && it->second.use != TUse::Partial) return std::nullopt;
  TDownload d{it->second.file, it->second.name};
  slots_.erase(it);
  if (run_ && run_->slot == token) run_->partial = false;
  return d;
}

// --- widget messages ---

void TTool::Message(std::string_view, std::string_view frame) {
  std::error_code ec;
  json::value v = json::parse(frame, ec);
  if (ec || !v.is_object()) return;
  const json::object& o = v.get_object();
  const json::value* op = o.if_contains("op");
  if (!op || !op->is_string()) return;
  std::string_view name = op->get_string();
  if (name == "abort") {
    if (!run_ || run_->text.Ended()) return;
    transfer_.Cancel();
    if (run_ && !run_->text.Ended()) {
      run_->text.Aborting();
      PushProgress(false);
    }
    return;
  }
  // The rest belongs to the open settings dialog.
  if (!settingsDialog_) return;
  QueueOp(o);
}

std::optional<std::string> TTool::ControlValue(std::string_view name,
                                               std::string_view value) const {
  if (!IsTextControl(name)) return std::string(value);
  size_t missing = 0;
  std::string ansi = form_.ToAnsi(value, &missing);
  if (missing && name != "eLocalFileName") return std::nullopt;
  return ansi;
}

std::optional<TFtControlTexts> TTool::ControlsOf(const json::value* v, std::string& error) const {
  if (!v || !v->is_object() || v->get_object().size() > kMaxToolControls) {
    error = "Invalid controls";
    return std::nullopt;
  }
  TFtControlTexts out;
  for (const auto& [key, value] : v->get_object()) {
    std::string name(key);
    if (name.size() > 32) continue;
    std::string text;
    if (value.is_bool()) {
      text = value.get_bool() ? "true" : "false";
    } else if (value.is_int64()) {
      text = std::to_string(value.get_int64());
    } else if (value.is_string()) {
      if (value.get_string().size() > 4096) {
        error = "Invalid controls";
        return std::nullopt;
      }
      auto ansi = ControlValue(name, value.get_string());
      if (!ansi) {
        error = std::string(kLacksCharacter);
        return std::nullopt;
      }
      text = std::move(*ansi);
    } else {
      continue;
    }
    out.emplace_back(std::move(name), std::move(text));
  }
  return out;
}

void TTool::PushQueue(const std::vector<TFtQueueLine>& lines, bool readOnly,
                      std::string_view message) {
  json::object o;
  o["t"] = "ftQueue";
  o["id"] = settingsDialog_;
  json::array list;
  for (const TFtQueueLine& l : lines) {
    json::object line;
    line["name"] = form_.ToUtf8(l.name);
    line["pc"] = form_.ToUtf8(l.pcFile);
    line["dir"] = l.dir;
    line["host"] = form_.ToUtf8(l.hostFile);
    line["damaged"] = l.damaged;
    list.push_back(std::move(line));
  }
  o["lines"] = std::move(list);
  o["readOnly"] = readOnly;
  o["message"] = std::string(message);
  form_.Push(json::serialize(o));
}

void TTool::QueueOp(const json::object& o) {
  std::string_view op = o.at("op").get_string();
  std::string name;
  if (const json::value* n = o.if_contains("name"); n && n->is_string()) {
    if (n->get_string().size() > 255) return;
    name = form_.ToAnsi(std::string(n->get_string()));
  }
  const int mode = settingsMode_;
  auto store = store_;
  struct TOut {
    std::vector<TFtQueueLine> lines;
    bool readOnly = false;
    std::string message;
    std::optional<TIndFileSettings> loaded;
  };
  auto finish = [this](TOut out) {
    if (!settingsDialog_) return;
    if (out.loaded) {
      json::object m;
      m["t"] = "ftLoad";
      m["id"] = settingsDialog_;
      m["controls"] = ControlsJson(*out.loaded);
      form_.Push(json::serialize(m));
    }
    PushQueue(out.lines, out.readOnly, out.message);
  };
  if (op == "list" || op == "delete" || op == "load") {
    OnStore(
        [store, mode, op = std::string(op), name] {
          TFtQueue queue(store, "ZebIndFile");
          TOut out;
          if (op == "delete") out.message = queue.Delete(name).message;
          if (op == "load") {
            out.loaded = queue.Load(name);
            if (!out.loaded) out.message = std::string(kFtQueueDamaged);
          }
          out.lines = queue.List(mode);
          out.readOnly = queue.ReadOnly();
          return out;
        },
        finish);
    return;
  }
  if (op != "add" && op != "replace") return;
  std::string error;
  auto controls = ControlsOf(o.if_contains("controls"), error);
  TIndFileSettings edited = transfer_;
  std::optional<TFtControlError> bad;
  if (controls) bad = StoreControls(*controls, edited);
  if (!controls || bad) {
    json::object m;
    m["t"] = "ftQueue";
    m["id"] = settingsDialog_;
    m["message"] = bad ? bad->text : error;
    m["field"] = bad ? bad->control : std::string();
    form_.Push(json::serialize(m));
    return;
  }
  if (op == "replace" && name.empty()) return;
  OnStore(
      [store, mode, add = op == "add", name, edited] {
        TFtQueue queue(store, "ZebIndFile");
        TOut out;
        out.message = add ? queue.Add(edited).message : queue.Replace(name, edited).message;
        out.lines = queue.List(mode);
        out.readOnly = queue.ReadOnly();
        return out;
      },
      finish);
}

}  // namespace

std::unique_ptr<IFormTool> MakeTransferTool(THalvernForm& form) {
  return std::make_unique<TTool>(form);
}

}  // namespace zeb
