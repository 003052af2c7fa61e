// The widget socket's inbound side, end to end: each input line is one text
// frame after a valid hello. The decoded messages go two ways.
//
// 1. Into a TNimbEm holding a real session form, as the socket does: its
//    output and the browser session's side are fakes, and the form's strand
//    runs on this thread (the pool's one context is polled here), so a run
//    is one thread and the same input always does the same thing. Calls
//    that would open a host connection are left out (there is no host);
//    everything else (attach bags, property writes, method calls, keys,
//    text, mouse, pastes, dialog answers, acks, resyncs, the connection
//    dialog's stored-connection requests) goes in.
// 2. Into a terminal view, key hook and status line bound to a TN3270
//    session that counts as connected and is fed a logon screen, with the
//    handling the widget half gives each message: there the hook is live,
//    AIDs reach the session and pastes are allowed.
//
// A line that starts with byte 0x01 is the host's instead: the next byte
// picks a screen ('0'-'2'), the quiet time after host data ('q'), or a
// disconnect and reconnect ('d'). Every message the server writes must be a
// JSON object; the encoders are also fed the decoded texts and the raw
// input. Exceptions other than those the widget half catches are findings.
#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "FuzzLog.h"
#include "controls/uVxPoolImpl.h"
#include "controls/uVxWebImpl.h"
#include "controls/uVxWidgetProtocol.h"
#include "engine/uZeb3270E.h"
#include "platform/uZebCanvas.h"
#include "platform/uZebStrand.h"
#include "platform/uZebStrandAsio.h"
#include "view/uZebAidHook.h"
#include "view/uZebEmulator.h"
#include "view/uZebStatusBar.h"

namespace {

using namespace zeb;

void Check(bool ok) {
  if (!ok) std::abort();
}

void MustBeJson(std::string_view text) {
  std::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  Check(!ec && v.is_object());
}

void MustBeJsonArray(std::string_view text) {
  std::error_code ec;
  boost::json::value v = boost::json::parse(text, ec);
  Check(!ec && v.is_array());
}

// --- the decoder's promises ---

void Inspect(const TWidgetMessage& message) {
  std::visit(
      [](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, TWidgetKey>) {
          Check(m.sc >= 1 && m.sc <= 511 && m.m <= 127 && m.ch <= 0x10FFFF);
        } else if constexpr (std::is_same_v<T, TWidgetMouse>) {
          Check(m.x >= -kWidgetMaxCoordinate && m.x <= kWidgetMaxCoordinate);
          Check(m.y >= -kWidgetMaxCoordinate && m.y <= kWidgetMaxCoordinate);
        } else if constexpr (std::is_same_v<T, TWidgetAttach>) {
          Check(m.bag.size() <= kWidgetMaxBagEntries);
          for (const auto& [name, value] : m.bag) {
            Check(name.size() <= kWidgetMaxBagName && value.size() <= kWidgetMaxBagValue);
            MustBeJson(EncodeNotice(name + "=" + value));
          }
          Check(m.w >= 0 && m.h >= 0 && m.dpr > 0);
        } else if constexpr (std::is_same_v<T, TWidgetResize>) {
          Check(m.w >= 0 && m.w <= kWidgetMaxCanvas && m.h >= 0 && m.h <= kWidgetMaxCanvas);
        } else if constexpr (std::is_same_v<T, TWidgetPaste> || std::is_same_v<T, TWidgetText>) {
          TWidgetSelection sel;
          sel.text = m.s;
          MustBeJson(EncodeSelection(sel));
        } else if constexpr (std::is_same_v<T, TWidgetSet>) {
          MustBeJson(EncodeResult(m.id, false, m.p, m.v));
        } else if constexpr (std::is_same_v<T, TWidgetCall>) {
          Check(m.a.size() <= kWidgetMaxArgs);
          MustBeJson(EncodeResult(m.id, true, {}, m.a.empty() ? TWidgetScalar{} : m.a.front()));
        } else if constexpr (std::is_same_v<T, TWidgetAnswer>) {
          Check(m.result >= 1 && m.result <= 3);
          if (const auto* fields = std::get_if<TWidgetAnswerFields>(&m.value)) {
            Check(fields->size() <= kWidgetMaxAnswerFields);
            for (const auto& [name, value] : *fields)
              MustBeJson(EncodeDialogError(m.id, name, value));
          }
        }
      },
      message);
}

// --- the host ---

std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  int half = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (half < 0) {
      half = v;
    } else {
      out.push_back(static_cast<uint8_t>(half << 4 | v));
      half = -1;
    }
  }
  return out;
}

// Binary mode both ways, then records ended by IAC EOR.
constexpr std::string_view kNegotiation = "fffd00 fffb00 fffd19 fffb19";
constexpr std::string_view kScreens[] = {
    // USER (IBMUSER), a non-display PASSWORD, a numeric ACCOUNT, the cursor
    // in USER.
    "f5c3 114040 1df0 e4e2c5d97a 1d40 13 c9c2d4e4e2c5d9 1140d3 1df0"
    " 11c150 1df0 d7c1e2e2e6d6d9c47a 1d4c c2c1c4 11c1e3 1df0"
    " 11c260 1df0 c1c3c3d6e4d5e37a 1d50 11c27d 1df0 ffef",
    // Erase/Write Alternate with one input field at the end of the screen
    // that wraps, and extended colours.
    "7ec3 114040 2902c0f0 42f2 d4d6c4c5d3f5 115d7f 290242f4c040 13 ffef",
    // A write that keeps the screen and restores the keyboard.
    "f1c2 ffef",
};

// A TN3270 session without a socket that counts as connected.
struct TLiveSession : TZeb3270E {
  using TZebTelnet::HookStream;
  TLiveSession() {
    RawSink = [this](const uint8_t*, size_t n) { sent += n; };
    Raise();
  }
  bool IsConnected() const override { return up; }
  void Drop() {
    up = false;
    FireEvent(ceSessionDisconnected);
  }
  void Raise() {
    up = true;
    HookStream();
    FireEvent(ceSessionConnected);
    Feed(kNegotiation);
  }
  void Feed(std::string_view hex) {
    const std::vector<uint8_t> b = Bytes(hex);
    ReceiveBlock(b.data(), b.size());
  }
  bool up = false;
  size_t sent = 0;
};

// --- 1: the widget half and a session form ---

class TOutput : public IWidgetOutput {
 public:
  void Send(std::string message) override { MustBeJson(message); }
  size_t QueuedBytes() const override { return 0; }
  void Close(uint16_t code, std::string) override { closed = code; }
  uint16_t closed = 0;
};

class TSide : public INimbSessionSide {
 public:
  void Fetch(std::string location, bool connection, TFetched done) override {
    TUrlLoadResult r;
    auto it = docs.find(location.substr(0, location.find('?')));
    if (it == docs.end()) {
      r.reason = "status 404";
    } else {
      r.ok = true;
      r.body = it->second;
    }
    std::optional<TConnectionSecrets> secrets;
    if (connection && r.ok) secrets = TConnectionSecrets{"terminal-pw", "socks-pw"};
    done(std::move(r), std::move(secrets));
  }
  void Request(std::string) override {}
  void FindForm(std::string id, TFound done) override {
    done(id == "1" ? form : nullptr, id == "1" ? 0 : kWidgetCloseRefused);
  }
  std::map<std::string, std::string> docs = {
      {"cnx.xml",
       "<?xml version=\"1.0\"?><Connection Name=\"SIM\" Kind=\"TN3270\" Id=\"p1\">"
       "<Host Address=\"127.0.0.1\" Port=\"1\"/>"
       "<DisplayTerminal Type=\"IBM-3278-2-E\" Password=\"page-pw\"/></Connection>"},
      {"cnx5250.xml",
       "<?xml version=\"1.0\"?><Connection Name=\"AS\" Kind=\"TN5250\" Id=\"p2\">"
       "<Host Address=\"127.0.0.1\" Port=\"1\"/></Connection>"},
  };
  std::shared_ptr<THalvernForm> form;
};

// A host connection would be opened: there is no host to reach.
bool Connects(const TWidgetMessage& m) {
  const auto* call = std::get_if<TWidgetCall>(&m);
  return call && (call->m == "Connect" || call->m == "SwitchConnection");
}

// The browser session's stored connections, in memory: every request is
// answered at once, as the store answers a well-formed one.
class TConnections : public IConnectionStore {
 public:
  void List(std::string, TConnStoreDone done) override { done({{}, list_, {}}); }
  void SaveAs(std::string, std::string name, TConnDlgFields fields, std::string,
              TConnStoreDone done) override {
    if (name.empty() || Find(name) || list_.size() >= 8) return done({"refused", list_, {}});
    list_.push_back({name, std::move(fields)});
    done({{}, list_, name});
  }
  void Save(std::string, std::string name, TConnDlgFields fields, std::string,
            TConnStoreDone done) override {
    TStoredConnection* s = Find(name);
    if (!s) return done({"refused", list_, {}});
    s->fields = std::move(fields);
    done({{}, list_, name});
  }
  void Rename(std::string, std::string from, std::string to, TConnStoreDone done) override {
    TStoredConnection* s = Find(from);
    if (!s || to.empty() || Find(to)) return done({"refused", list_, {}});
    s->name = to;
    done({{}, list_, to});
  }
  void Delete(std::string, std::string name, TConnStoreDone done) override {
    std::erase_if(list_, [&](const TStoredConnection& s) { return s.name == name; });
    done({{}, list_, {}});
  }

 private:
  TStoredConnection* Find(const std::string& name) {
    for (TStoredConnection& s : list_)
      if (s.name == name) return &s;
    return nullptr;
  }
  std::vector<TStoredConnection> list_;
};

struct TFormRun {
  TZebIoPool pool{1};
  boost::asio::io_context* context = nullptr;
  std::shared_ptr<TSide> side = std::make_shared<TSide>();
  std::shared_ptr<TOutput> out = std::make_shared<TOutput>();
  std::shared_ptr<THalvernForm> form;
  std::shared_ptr<TNimbEm> em;

  TFormRun() {
    // The pool's thread ends; its context runs here from now on.
    pool.Shutdown();
    context = pool.Native().contexts.front().get();
    TFormOptions options;
    options.connections = std::make_shared<TConnections>();
    form = THalvernForm::Create(TZebStrand(pool), "1", std::move(options));
    side->form = form;
    em = std::make_shared<TNimbEm>(side, out);
    Run();
  }
  ~TFormRun() {
    em->PostClose();
    Run();
    form->End();
    Run();
    side->form.reset();
  }
  void Run() {
    context->restart();
    context->poll();
  }
  void Take(const TWidgetMessage& m) {
    if (out->closed || Connects(m)) return;
    em->Post(m);
    Run();
    Check(em->Waiting() == 0);
  }
  // The host writes to the form's TN3270 session (not connected: no AID
  // leaves it).
  void Host(char what) {
    context->restart();
    form->Strand().Post([this, what] {
      if (form->Ended()) return;
      TZeb3270E& s = form->Session3270();
      if (!s.RawSink) {
        s.RawSink = [](const uint8_t*, size_t) {};
        (s.*(&TLiveSession::HookStream))();
      }
      if (what >= '0' && what <= '2') {
        const std::vector<uint8_t> b = Bytes(kScreens[what - '0']);
        s.ReceiveBlock(b.data(), b.size());
      } else if (what == 'q') {
        s.PublishStatus();
      }
    });
    Run();
  }
};

// --- 2: the terminal view on a live session ---

std::string Latin1Of(char32_t c) {
  return c < 0x100 ? std::string(1, static_cast<char>(c)) : std::string();
}

struct TViewRun {
  TLiveSession session;
  TZebAidHook hook;
  TZebEmulator emu;
  TZebStatusBar bar;
  std::deque<std::function<void()>> posted;
  TDialogDone dialog;

  TViewRun() {
    hook.SetKbdKind(TKbdKind::kbd3270);
    hook.SetActive(true);
    emu.SetPoster([this](std::function<void()> f) { posted.push_back(std::move(f)); });
    emu.SetZebCom(&session);
    emu.SetZebAidHook(&hook);
    emu.SetDialogs([this](const TEmulatorDialog& d, TDialogDone done) {
      MustBeJson(EncodeDialog(1, d.Kind, {{"title", d.Title}, {"prompt", d.Prompt}}));
      if (dialog) dialog({});  // the previous one is given up: Cancel
      dialog = std::move(done);
    });
    emu.SetBounds(800, 600);
    bar.SetZebCom(&session);
    bar.SetZebEmulator(&emu);
    Host('0');
  }
  ~TViewRun() {
    if (dialog) std::exchange(dialog, nullptr)({});
    RunPosted();
    bar.SetZebEmulator(nullptr);
    bar.SetZebCom(nullptr);
    emu.SetZebCom(nullptr);
  }
  void RunPosted() {
    for (int i = 0; i < 64 && !posted.empty(); ++i) {
      auto f = std::move(posted.front());
      posted.pop_front();
      f();
    }
  }
  void Host(char what) {
    if (what >= '0' && what <= '2') {
      session.Feed(kScreens[what - '0']);
    } else if (what == 'q') {
      session.PublishStatus();
    } else if (what == 'd') {
      session.Drop();
      RunPosted();
      session.Raise();
    }
    RunPosted();
    Paint(false);
  }
  void Type(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\r' || c == '\n' || c == '\t') continue;
      try {
        emu.KeyPress(c);
      } catch (const EHexaKey& x) {
        MustBeJson(EncodeNotice(x.what()));
      }
    }
  }
  void Paint(bool full) {
    TZebCanvas canvas;
    if (full)
      emu.PaintFull(canvas);
    else if (emu.HasDirty())
      emu.PaintDirty(canvas);
    else
      return;
    MustBeJsonArray(canvas.Json());
    MustBeJson(EncodeFrame(1, full, canvas.Json()));
  }
  void Take(const TWidgetMessage& m) {
    const bool dialogOpen = static_cast<bool>(dialog);
    if (auto* k = std::get_if<TWidgetKey>(&m)) {
      if (dialogOpen) return;
      bool taken = emu.KeyEvent(k->sc, k->down, KeyStateFromBits(k->m));
      if (!taken && k->down && k->ch) Type(Latin1Of(k->ch));
    } else if (auto* t = std::get_if<TWidgetText>(&m)) {
      if (!dialogOpen) Type(t->s);
    } else if (auto* mo = std::get_if<TWidgetMouse>(&m)) {
      if (dialogOpen) return;
      switch (mo->e) {
        case TMouseEvent::Down:
          emu.MouseDown(mo->x, mo->y);
          break;
        case TMouseEvent::Move:
          emu.MouseMove(mo->x, mo->y);
          break;
        case TMouseEvent::Up:
          emu.MouseUp(mo->x, mo->y);
          break;
        case TMouseEvent::Double:
          emu.DoubleClick(mo->x, mo->y);
          break;
      }
      TWidgetSelection sel;
      sel.text = emu.SelectionText();
      MustBeJson(EncodeSelection(sel));
    } else if (auto* r = std::get_if<TWidgetResize>(&m)) {
      emu.SetBounds(r->w, r->h);
    } else if (auto* mt = std::get_if<TWidgetMetrics>(&m)) {
      emu.SetFontMetrics({mt->family, mt->asc, mt->desc, mt->advX, mt->bold});
    } else if (auto* p = std::get_if<TWidgetPaste>(&m)) {
      if (dialogOpen) return;
      if (p->src == TPasteSource::Key)
        emu.PasteKeyText(p->s);
      else
        emu.PasteText(p->s);
    } else if (auto* an = std::get_if<TWidgetAnswer>(&m)) {
      if (!dialog) return;
      TDialogAnswer answer;
      answer.Result = an->result;
      if (auto* text = std::get_if<std::string>(&an->value)) answer.Value = *text;
      std::exchange(dialog, nullptr)(answer);
    } else if (std::holds_alternative<TWidgetResync>(m)) {
      Paint(true);
    } else if (auto* c = std::get_if<TWidgetCall>(&m)) {
      if (c->m == "SendAid" && !c->a.empty())
        if (auto* s = std::get_if<std::string>(&c->a[0])) try {
            emu.SendAidKey(*s);
          } catch (const std::exception& x) {
            MustBeJson(EncodeResult(c->id, false, x.what()));
          }
    }
    RunPosted();
    Paint(false);
    const TCaretState caret = emu.Caret();
    MustBeJson(EncodeCaret(
        {{caret.Rect.Left, caret.Rect.Top, caret.Rect.Width(), caret.Rect.Height()}, caret.Shown}));
    const int cells = emu.Rows() * std::max(emu.Columns(), emu.GetCols());
    Check(emu.GetCursorPos() >= 0 && (cells == 0 || emu.GetCursorPos() < cells));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zeb::fuzz::LogNowhere();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TWidgetInbox inbox("127.0.0.1:8270", [](int, std::string_view line) {
    // Type names only ever reach the log.
    Check(line.find('"') == std::string_view::npos);
  });
  Check(inbox.Take(R"({"t":"hello","v":1,"page":"http://127.0.0.1:8270/AxEmulator.htm"})").close ==
        0);
  {
    TFormRun form;
    TViewRun view;
    while (!text.empty()) {
      size_t end = text.find('\n');
      std::string_view frame = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (frame.size() >= 2 && frame[0] == '\x01') {
        form.Host(frame[1]);
        view.Host(frame[1]);
        continue;
      }
      auto verdict = inbox.Take(frame);
      if (verdict.message) {
        Inspect(*verdict.message);
        view.Take(*verdict.message);
        form.Take(*verdict.message);
      }
      if (verdict.close) break;
    }
  }
  // The encoders with raw bytes where texts go.
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  MustBeJson(EncodeNotice(raw));
  MustBeJson(EncodeDialog(1, raw,
                          {{std::string(raw.substr(0, 16)), std::string(raw)},
                           {"raw", TWidgetRawJson{std::string(raw)}}}));
  if (auto download = EncodeDownload("x.ebc", "text/plain", raw)) MustBeJson(*download);
  return 0;
}
