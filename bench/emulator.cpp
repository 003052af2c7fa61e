// The emulator's server cost per widget, set up as a session form sets up
// its control (the same colours, font, code page and text converter) over a
// real 3270 session fed host records built here:
// - a new host screen: RefreshFromHost, the full frame painted on the
//   recorder, its ops as JSON and the frame (and caret) messages encoded, on
//   24 x 80 with 60 fields and on 27 x 132 with 400 fields;
// - one typed character: the widget's `key` message decoded, the key
//   through the keyboard hook, KeyPress, the dirty range painted and the
//   echo frame and the caret encoded;
// - the font fit of one cell size.
// Byte counts are reported as counters: the full frame of the logon fixture
// screen (tests/webapp/fixture_screens.py, through python3) and the echo
// frame plus its caret.
//
//   bench_emulator [Google Benchmark options]
//   bench_emulator --fixed OPERATION COUNT
//   bench_emulator --bytes
// The second form runs one operation (refresh24, refresh27, echo, fitfont)
// COUNT times inside zeb_emulator_measure, for instruction counts under
// callgrind (bench/callgrind_gate.py emulator). The third prints the byte
// counts and fails when one is over its limit (12 KiB for the logon frame,
// 400 bytes for the echo frame with its caret).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "controls/uVxPoolImpl.h"
#include "controls/uVxWidgetProtocol.h"
#include "engine/uZeb3270E.h"
#include "engine/uZebSessionCharset.h"
#include "engine/uZebTables.h"
#include "platform/uZebCanvas.h"
#include "platform/uZebText.h"
#include "view/uZebAidHook.h"
#include "view/uZebEmulator.h"
#include "view/uZebPanel.h"

namespace zeb {
namespace {

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();
constexpr std::string_view kCodePage = "United States [CP037/2]";
constexpr size_t kLogonFrameLimit = 12 * 1024;
constexpr size_t kEchoLimit = 400;

// --- host records ---

// The 6-bit codes of 3270 buffer addresses.
constexpr uint8_t kAddressCodes[64] = {
    0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};

// Field attributes as sent, and colours of the extended attribute.
constexpr uint8_t kProt = 0x60, kProtHigh = 0xE8, kInput = 0x40, kInputNumeric = 0x50;
constexpr uint8_t kGreen = 0xF4, kTurquoise = 0xF5, kYellow = 0xF6, kWhite = 0xF7;

// CP037 of the characters the screens use.
uint8_t Ebcdic(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<uint8_t>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  switch (c) {
    case '=':
      return 0x7E;
    case '>':
      return 0x6E;
    case '.':
      return 0x4B;
    case ':':
      return 0x7A;
    case '-':
      return 0x60;
    case '/':
      return 0x61;
    default:
      return 0x40;
  }
}

// An Erase/Write (or Erase/Write Alternate) record with the keyboard
// restored, built field by field.
class TRecord {
 public:
  TRecord(int cols, bool alternate) : cols_(cols) {
    bytes_ = {static_cast<uint8_t>(alternate ? 0x7E : 0xF5), 0xC3};
  }
  // A field whose first data cell is the 1-based (row, col).
  TRecord& Field(int row, int col, uint8_t attr, std::string_view text, uint8_t colour = 0) {
    Sba(row, col - 1);
    if (colour) {
      bytes_.insert(bytes_.end(), {0x29, 0x02, 0xC0, attr, 0x42, colour});
    } else {
      bytes_.insert(bytes_.end(), {0x1D, attr});
    }
    for (char c : text) bytes_.push_back(Ebcdic(c));
    return *this;
  }
  TRecord& Cursor(int row, int col) {
    Sba(row, col);
    bytes_.push_back(0x13);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void Sba(int row, int col) {
    const int pos = (row - 1) * cols_ + col - 1;
    bytes_.insert(bytes_.end(), {0x11, kAddressCodes[(pos >> 6) & 63], kAddressCodes[pos & 63]});
  }
  int cols_;
  std::vector<uint8_t> bytes_;
};

// 24 x 80, 60 fields: 20 rows of a label, an input and a comment, in the
// colours and intensities of a typical menu; the cursor in the first input.
std::vector<uint8_t> Menu24() {
  TRecord r(80, false);
  for (int row = 2; row <= 21; ++row) {
    const std::string n = std::to_string(row);
    r.Field(row, 2, row % 5 == 0 ? kProtHigh : kProt, "OPTION " + n + " ===>",
            row % 3 == 0 ? kTurquoise : 0);
    r.Field(row, 20, row % 4 == 0 ? kInputNumeric : kInput, row % 2 ? "VALUE" + n : "",
            row % 7 == 0 ? kGreen : 0);
    r.Field(row, 52, kProt, "Description of option " + n, row % 2 ? kYellow : 0);
  }
  r.Cursor(2, 20);
  return r.Bytes();
}

// 27 x 132, 400 fields: 27 rows of 15 (the last row 10), alternately
// protected labels and inputs, eight cells apart.
std::vector<uint8_t> Wide27() {
  TRecord r(132, true);
  int n = 0;
  for (int row = 1; row <= 27 && n < 400; ++row) {
    for (int k = 0; k < 15 && n < 400; ++k, ++n) {
      const int col = 2 + 8 * k;
      if (k % 2 == 0)
        r.Field(row, col, n % 9 == 0 ? kProtHigh : kProt, "F" + std::to_string(n),
                n % 5 == 0 ? kWhite : 0);
      else
        r.Field(row, col, kInput, n % 3 ? "abc" + std::to_string(n % 100) : "", 0);
    }
  }
  r.Cursor(1, 10);
  return r.Bytes();
}

std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The logon fixture screen's record, as the scripted host sends it; empty
// when python3 cannot print it.
std::vector<uint8_t> LogonRecord() {
  const std::string cmd = "python3 -c \"import sys; sys.path.insert(0, '" +
                          (kSource / "tests/webapp").string() +
                          "'); import fixture_screens as f; print(f.SCREENS['logon'][2])\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return FromHex(out);
}

// --- the control ---

// A 3270 session that takes host records without a link and counts as
// connected, so that the control types and the hook maps keys.
class TBenchSession : public TZeb3270E {
 public:
  bool IsConnected() const override { return true; }
};

// Parts waiting for the next flush, as the session form keeps them.
enum : unsigned { kPartScreen = 1, kPartCaret = 2 };

// One session form's control, its keyboard hook and its session, showing a
// host screen on a canvas of w x h CSS pixels.
struct TRig {
  TRig(std::string_view terminal, const std::vector<uint8_t>& record, int w, int h) {
    session.RawSink = [](const uint8_t*, size_t) {};
    session.GetStream()->SendProc = [this](const uint8_t* d, size_t n) {
      session.SendRecord(d, n);
    };
    session.SetTerminalTypeName(terminal);
    session.SetCodePage(std::string(kCodePage));
    hook.SetKbdKind(TKbdKind::kbd3270);
    hook.SetActive(true);

    emu.BeginLoad();
    ApplyFormEmulatorSettings(emu);
    emu.SetZebCom(&session);
    emu.SetZebAidHook(&hook);
    emu.Loaded();
    // The form's conversion, with the code page looked up once (a lookup
    // by name for every run costs about a fifth of a full frame).
    emu.SetTextConverter([&cs = TSessionCharset::Of(CodePageCharset(kCodePage))](
                             std::string_view ansi) { return cs.Utf8(ansi); });
    TScreenSink sink;
    sink.Invalidate = [this] { pending |= kPartScreen; };
    sink.CaretChanged = [this] { pending |= kPartCaret; };
    emu.SetSink(std::move(sink));
    emu.SetBounds(w, h);
    emu.GotFocus();

    for (const std::vector<uint8_t>& block :
         {std::vector<uint8_t>{0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00}, Eor(record)})
      session.ReceiveBlock(block.data(), block.size());
    emu.RefreshFromHost();
    Flush(true);
  }

  static std::vector<uint8_t> Eor(std::vector<uint8_t> record) {
    record.insert(record.end(), {0xFF, 0xEF});
    return record;
  }

  // What the form sends after a change: the frame (full when asked for or
  // when the dirty range covers more than half the grid) and the caret.
  // The bytes of both.
  size_t Flush(bool full) {
    const unsigned parts = pending;
    pending = 0;
    size_t bytes = 0;
    if (full || emu.HasDirty()) {
      const TScreenLayout l = emu.Layout();
      const int64_t cells = static_cast<int64_t>(l.Rows) * l.Cols;
      if (!full && static_cast<int64_t>(emu.DirtyCellCount()) * 2 > cells) full = true;
      TZebCanvas canvas;
      if (full)
        emu.PaintFull(canvas);
      else
        emu.PaintDirty(canvas);
      if (full || !canvas.Empty()) {
        frame = EncodeFrame(++seq, full, canvas.Json());
        bytes += frame.size();
      }
    }
    if (parts & kPartCaret) {
      const TCaretState c = emu.Caret();
      caret = EncodeCaret({{c.Rect.Left, c.Rect.Top, c.Rect.Width(), c.Rect.Height()}, c.Shown});
      bytes += caret.size();
    }
    return bytes;
  }

  // A new host screen shown: the rebuild and the full frame.
  size_t Refresh() {
    emu.RefreshFromHost();
    return Flush(true);
  }

  TBenchSession session;
  TZebAidHook hook;
  TZebEmulator emu;
  unsigned pending = 0;
  uint64_t seq = 0;
  std::string frame, caret;
};

// Typing into the first input field of the 24 x 80 screen: each step is one
// letter's key-down message; the cursor goes back to the field's start
// before the field is full.
struct TTyping {
  TTyping() : rig("IBM-3278-2-E", Menu24(), 960, 408) {
    static constexpr struct {
      int sc;
      char ch;
    } kLetters[] = {{0x1E, 'a'}, {0x1F, 's'}, {0x20, 'd'}, {0x21, 'f'}, {0x22, 'g'},
                    {0x23, 'h'}, {0x24, 'j'}, {0x25, 'k'}, {0x26, 'l'}};
    for (const auto& l : kLetters)
      messages.push_back("{\"t\":\"key\",\"d\":1,\"sc\":" + std::to_string(l.sc) +
                         ",\"m\":64,\"ch\":\"" + l.ch + "\"}");
    start = rig.emu.GetCursorPos();
  }

  // One key message to the bytes sent for it.
  size_t Step() {
    if (++typed % kRun == 0) rig.emu.SetCursorPos(start);
    const std::string& text = messages[static_cast<size_t>(typed) % messages.size()];
    const TWidgetDecoded decoded = DecodeWidgetMessage(text);
    const auto* message = std::get_if<TWidgetMessage>(&decoded);
    const auto* key = message ? std::get_if<TWidgetKey>(message) : nullptr;
    if (!key) std::abort();
    const bool taken = rig.emu.KeyEvent(key->sc, key->down, KeyStateFromBits(key->m));
    if (!taken && key->down && key->ch) {
      const TSessionCharset& cs = TSessionCharset::Of(CodePageCharset(kCodePage));
      if (auto b = cs.FromUnicode(key->ch)) rig.emu.KeyPress(static_cast<char>(*b));
    }
    return rig.Flush(false);
  }

  // Keys per run; the input field has room for 30.
  static constexpr int kRun = 25;
  TRig rig;
  std::vector<std::string> messages;
  int32_t start = 0;
  int typed = 0;
};

// The fit of one canvas size, alternating two sizes so that each call works.
struct TFit {
  TFit() {
    TFontMetrics m;
    m.Family = "Halvern";
    m.Asc = 92.8, m.Desc = 23.6, m.AdvX = 60.2;
    scaler.SetMetrics(m);
  }
  void Step() {
    flip = !flip;
    benchmark::DoNotOptimize(scaler.FitFont(flip ? 17 : 22, flip ? 12 : 9));
  }
  TZebFontScaler scaler;
  bool flip = false;
};

// --- Google Benchmark ---

void RefreshBench(benchmark::State& state, std::string_view terminal,
                  const std::vector<uint8_t>& record, int w, int h) {
  TRig rig(terminal, record, w, h);
  size_t bytes = 0;
  for (auto _ : state) bytes = rig.Refresh();
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ops_bytes"] = static_cast<double>(rig.frame.size());
}

void BM_Refresh24x80(benchmark::State& state) {
  RefreshBench(state, "IBM-3278-2-E", Menu24(), 960, 408);
}
BENCHMARK(BM_Refresh24x80)->Unit(benchmark::kMicrosecond);

void BM_Refresh27x132(benchmark::State& state) {
  RefreshBench(state, "IBM-3278-5-E", Wide27(), 1320, 540);
}
BENCHMARK(BM_Refresh27x132)->Unit(benchmark::kMicrosecond);

void BM_RefreshLogon(benchmark::State& state) {
  const std::vector<uint8_t> record = LogonRecord();
  if (record.empty()) return state.SkipWithError("python3 could not print the logon screen");
  RefreshBench(state, "IBM-3278-2-E", record, 960, 408);
}
BENCHMARK(BM_RefreshLogon)->Unit(benchmark::kMicrosecond);

void BM_Echo(benchmark::State& state) {
  TTyping t;
  size_t bytes = 0;
  for (auto _ : state) bytes = t.Step();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Echo)->Unit(benchmark::kMicrosecond);

void BM_FitFont(benchmark::State& state) {
  TFit f;
  for (auto _ : state) f.Step();
}
BENCHMARK(BM_FitFont)->Unit(benchmark::kNanosecond);

// --- fixed runs ---

struct TOperation {
  virtual ~TOperation() = default;
  virtual void Run() = 0;
};

template <class F>
struct TLambdaOp : TOperation {
  explicit TLambdaOp(F f) : f_(std::move(f)) {}
  void Run() override { f_(); }
  F f_;
};

template <class F>
std::unique_ptr<TOperation> Op(F f) {
  return std::make_unique<TLambdaOp<F>>(std::move(f));
}

std::unique_ptr<TOperation> MakeOperation(std::string_view name) {
  if (name == "refresh24") {
    auto rig = std::make_shared<TRig>("IBM-3278-2-E", Menu24(), 960, 408);
    return Op([rig] { rig->Refresh(); });
  }
  if (name == "refresh27") {
    auto rig = std::make_shared<TRig>("IBM-3278-5-E", Wide27(), 1320, 540);
    return Op([rig] { rig->Refresh(); });
  }
  if (name == "echo") {
    auto t = std::make_shared<TTyping>();
    return Op([t] { t->Step(); });
  }
  if (name == "fitfont") {
    auto f = std::make_shared<TFit>();
    return Op([f] { f->Step(); });
  }
  return nullptr;
}

// The byte counts against their limits; 0 when all are within.
int Bytes() {
  const std::vector<uint8_t> logon = LogonRecord();
  if (logon.empty()) {
    std::printf("python3 could not print the logon screen\n");
    return 1;
  }
  TRig rig("IBM-3278-2-E", logon, 960, 408);
  rig.Refresh();
  const size_t frame = rig.frame.size();
  TTyping t;
  size_t echo = 0;
  for (int i = 0; i < 3 * TTyping::kRun; ++i) echo = std::max(echo, t.Step());
  std::printf("logon full frame %zu bytes (limit %zu)\n", frame, kLogonFrameLimit);
  std::printf("echo frame and caret %zu bytes at most (limit %zu), the last:\n%s\n%s\n", echo,
              kEchoLimit, t.rig.frame.c_str(), t.rig.caret.c_str());
  return frame <= kLogonFrameLimit && echo <= kEchoLimit && echo > 0 ? 0 : 1;
}

}  // namespace
}  // namespace zeb

// What callgrind counts (--toggle-collect=zeb_emulator_measure).
extern "C" __attribute__((noinline)) void zeb_emulator_measure(zeb::TOperation* op, long count) {
  for (long i = 0; i < count; ++i) op->Run();
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fixed") {
    std::unique_ptr<zeb::TOperation> op = zeb::MakeOperation(argv[2]);
    if (!op) return 64;
    op->Run();  // first run: the allocations that later runs reuse
    zeb_emulator_measure(op.get(), std::atol(argv[3]));
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--bytes") return zeb::Bytes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
