// zebscreen: drives one host session from the command line.
//
//   zebscreen [--kind tn3270|tn5250] [--json] [--events] [--timeout SECONDS]
//             [--trace FILE] CONNECTION-STRING [STEP ...]
//
// Steps: wait, type:TEXT, cursor:ROW,COL (1-based), aid:NAME, key:MNEMONIC;
// "-" reads further steps from standard input, one per line ("type TEXT",
// "aid ENTER", "cursor R C" and "wait" are accepted there too). With no step
// it does one wait. After the last step it prints the screen, one line per
// row. Exit status 0 when connected, 2 when the connection failed.
//
// 5250 sessions (--kind tn5250, or a TRM= of a 5250 type) also take
// "dump:json" and "dump:text" (stdin: "dump json", "dump", "wait unlock",
// "key @E"); before every AID, key, typing or cursor step they wait for the
// keyboard to unlock.
//
// A SOCKS proxy (what the configuration loader sets for a session) comes
// from the environment: ZEBSCREEN_SOCKS=4|4A|5:HOST:PORT[:USER[:PASSWORD]].
#include <iconv.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/uZeb3270E.h"
#include "engine/uZebCp310.h"
#include "engine/uZebEngineSettings.h"
#include "engine/uZebGlbl.h"
#include "engine/uZebTables.h"
#include "platform/uZebSettings.h"
#include "platform/uZebStrand.h"
#include "platform/uZebText.h"
#include "zebscreen5250.h"

namespace {

using namespace zeb;
using Clock = std::chrono::steady_clock;

const char* EventName(int kind) {
  switch (kind) {
    case ceSessionConnected:
      return "ceSessionConnected";
    case ceSessionConnectedFail:
      return "ceSessionConnectedFail";
    case ceSessionDisconnected:
      return "ceSessionDisconnected";
    case ceSessionState:
      return "ceSessionState";
    case ceScreenChanged:
      return "ceScreenChanged";
    case ceSystemLocked:
      return "ceSystemLocked";
    case ceSystemUnLocked:
      return "ceSystemUnLocked";
    case ceKeepAlive:
      return "ceKeepAlive";
    case ceSendAid:
      return "ceSendAid";
    case ceConnecting:
      return "ceConnecting";
    case ceDisconnecting:
      return "ceDisconnecting";
    default:
      return "event";
  }
}

struct Options {
  std::string kind;
  bool json = false;
  bool events = false;
  double timeout = 10.0;
  std::string trace;
  std::string connection;
  std::vector<std::string> steps;
};

int Usage() {
  std::cerr << "usage: zebscreen [--kind tn3270|tn5250] [--json] [--events] [--timeout SECONDS]\n"
               "                 [--trace FILE] CONNECTION-STRING [STEP ...]\n"
               "steps: wait, type:TEXT, cursor:ROW,COL, aid:NAME, key:MNEMONIC, - (stdin)\n";
  return 64;
}

// What the session's events tell the waiting main thread.
struct Watch {
  std::mutex m;
  std::condition_variable cv;
  bool connected = false;
  bool failed = false;
  bool closed = false;
  Clock::time_point lastActivity = Clock::now();
  bool events = false;
};

template <int Kind>
void OnEvent(void* object, TZebComApi& session) {
  auto* w = static_cast<Watch*>(object);
  {
    std::lock_guard lock(w->m);
    if (Kind == ceSessionConnected) w->connected = true;
    if (Kind == ceSessionConnectedFail) w->failed = true;
    if (Kind == ceSessionDisconnected) w->closed = true;
    w->lastActivity = Clock::now();
  }
  if (w->events) {
    std::printf("event %d %s ScreenCount=%d\n", Kind, EventName(Kind), session.ScreenCount());
    std::fflush(stdout);
  }
  w->cv.notify_all();
}

template <int... Kinds>
void SubscribeAll(TZebComApi& s, Watch& w, std::integer_sequence<int, Kinds...>) {
  (s.AddNotification(nullptr, static_cast<TSessionEvent>(Kinds), TNotifyMethod{&w, &OnEvent<Kinds>},
                     false, 0),
   ...);
}

std::string ToUtf8(const std::string& text, const std::string& charset) {
  if (charset.empty()) return text;
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out(text.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) {
      if (errno == EILSEQ || errno == EINVAL) {  // a byte the charset lacks
        *o++ = ' ';
        --outLeft;
        ++in;
        --inLeft;
        continue;
      }
      break;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Screen {
  std::vector<std::string> rows;  // UTF-8
  int cursorRow = 1, cursorCol = 1;
  bool locked = false;
  bool connected = false;
  int state = 0;
  struct Field {
    int row, col, len;
    std::string text;
    bool editable, modified, visible;
  };
  std::vector<Field> fields;
  std::vector<uint8_t> fieldRecord;  // the field list record of Fields
};

// The field list records of the editable fields at each AID sent, with and
// without hidden passwords (as a session trace stores them).
struct AidRecords {
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> records;
};
AidRecords g_aidRecords;

void OnSendAidRecord(void*, TZebComApi& session) {
  auto& s = static_cast<TZeb3270E&>(session);
  std::vector<uint8_t> hidden, plain;
  s.EditFields().SaveToStream(hidden, true);
  s.EditFields().SaveToStream(plain, false);
  g_aidRecords.records.emplace_back(std::move(hidden), std::move(plain));
}

// What a screen is made from, copied from the session as it stands: the
// planes, the cursor and state, the fields and their record. Cheap to take
// (the buffers are reused), so it can be taken after every host change.
struct RawScreen {
  int rows = 0, columns = 0;
  std::vector<uint8_t> chars, flags, sets;
  bool formatted = false;
  int cursorRow = 1, cursorCol = 1;
  bool locked = false, connected = false;
  int state = 0;
  std::vector<TZebFieldValue> fields;
  std::vector<uint8_t> fieldRecord;
  std::string charset;
};

void TakeRaw(TZeb3270E& s, RawScreen& raw) {
  TZeb3270display& d = s.GetStream()->Display3270();
  raw.rows = d.Rows();
  raw.columns = d.Columns();
  const auto n = static_cast<size_t>(d.CellCount());
  raw.chars.assign(d.Chars.begin(), d.Chars.begin() + static_cast<ptrdiff_t>(n));
  raw.flags.assign(d.CellFlags.begin(), d.CellFlags.begin() + static_cast<ptrdiff_t>(n));
  raw.sets.assign(d.CharSets.begin(), d.CharSets.begin() + static_cast<ptrdiff_t>(n));
  raw.formatted = d.Formatted;
  raw.cursorRow = d.CursorRow();
  raw.cursorCol = d.CursorCol();
  raw.locked = s.IsSystemLocked();
  raw.connected = s.IsConnected();
  raw.state = s.GetSessionState();
  raw.fields.resize(static_cast<size_t>(s.Fields().GetCount()));
  size_t i = 0;
  for (TZebField* f : s.Fields()) raw.fields[i++] = f->Value();
  s.Fields().SaveToStream(raw.fieldRecord, false);
  raw.charset = CodePageCharset(s.CodePage());
}

// The screen as shown: attribute cells, nulls and non-display cells blank.
Screen ShowRaw(const RawScreen& raw) {
  Screen out;
  const std::string& charset = raw.charset;
  for (int r = 0; r < raw.rows; ++r) {
    // Base characters go through the code page's charset a run at a time;
    // APL cells are drawn from the APL and line-drawing set.
    std::string row, run;
    for (int c = 0; c < raw.columns; ++c) {
      const auto k = static_cast<size_t>(r * raw.columns + c);
      const uint8_t ch = raw.chars[k];
      const bool hidden = raw.formatted && (raw.flags[k] & cf::kDisplay) == 3;
      if (!hidden && ch >= 2 && raw.sets[k] == cs3270::kCharSetApl) {
        row += ToUtf8(run, charset);
        run.clear();
        row += Cp310ToUtf8(ch);
        continue;
      }
      run += (ch < 2 || hidden) ? ' ' : static_cast<char>(ch);
    }
    row += ToUtf8(run, charset);
    out.rows.push_back(std::move(row));
  }
  out.cursorRow = raw.cursorRow;
  out.cursorCol = raw.cursorCol;
  out.locked = raw.locked;
  out.connected = raw.connected;
  out.state = raw.state;
  for (const TZebFieldValue& f : raw.fields) {
    const bool visible = HasAttr(f.Attr, attDisplay);
    std::string text = f.Data;
    if (!visible) text.assign(text.size(), ' ');
    out.fields.push_back({f.Row, f.Col, f.Len, ToUtf8(text, charset),
                          HasAttr(f.Attr, attUnProtected), HasAttr(f.Attr, attModified), visible});
  }
  out.fieldRecord = raw.fieldRecord;
  return out;
}

Screen TakeScreen(TZeb3270E& s) {
  RawScreen raw;
  TakeRaw(s, raw);
  return ShowRaw(raw);
}

// The screen as it stood after the host's last change. The session clears
// its screen when the connection ends, so a host that writes a screen and
// closes is shown from this copy; it is turned into text only when printed.
struct LastScreen {
  std::optional<RawScreen> screen;
};

void KeepLastScreen(void* object, TZebComApi& session) {
  auto& last = static_cast<LastScreen*>(object)->screen;
  if (!last) last.emplace();
  TakeRaw(static_cast<TZeb3270E&>(session), *last);
}

// The screen to print: the live one while connected, else the last one the
// host left (with the session's state now).
Screen FinalScreen(TZeb3270E& s, const LastScreen& last) {
  if (s.IsConnected() || !last.screen) return TakeScreen(s);
  Screen out = ShowRaw(*last.screen);
  out.connected = false;
  out.locked = s.IsSystemLocked();
  out.state = s.GetSessionState();
  return out;
}

void PrintJson(const Screen& sc) {
  std::printf("{\"rows\":[");
  for (size_t i = 0; i < sc.rows.size(); ++i)
    std::printf("%s%s", i ? "," : "", JsonText(sc.rows[i]).c_str());
  std::printf("],\"cursor\":{\"row\":%d,\"col\":%d},\"locked\":%s,\"connected\":%s,\"state\":%d,",
              sc.cursorRow, sc.cursorCol, sc.locked ? "true" : "false",
              sc.connected ? "true" : "false", sc.state);
  std::printf("\"fields\":[");
  for (size_t i = 0; i < sc.fields.size(); ++i) {
    const auto& f = sc.fields[i];
    std::printf(
        "%s{\"row\":%d,\"col\":%d,\"len\":%d,\"text\":%s,\"editable\":%s,\"modified\":%s,"
        "\"visible\":%s}",
        i ? "," : "", f.row, f.col, f.len, JsonText(f.text).c_str(), f.editable ? "true" : "false",
        f.modified ? "true" : "false", f.visible ? "true" : "false");
  }
  std::printf("],\"fieldRecord\":\"%s\",\"aidRecords\":[",
              HexOf(sc.fieldRecord, THexCase::Lower).c_str());
  for (size_t i = 0; i < g_aidRecords.records.size(); ++i) {
    const auto& [hidden, plain] = g_aidRecords.records[i];
    std::printf("%s{\"hidden\":\"%s\",\"plain\":\"%s\"}", i ? "," : "",
                HexOf(hidden, THexCase::Lower).c_str(), HexOf(plain, THexCase::Lower).c_str());
  }
  std::printf("]}\n");
}

// ZEBSCREEN_SOCKS=4|4A|5:HOST:PORT[:USER[:PASSWORD]]
bool ProxyFromEnvironment(TProxySettings& proxy) {
  const char* value = std::getenv("ZEBSCREEN_SOCKS");
  if (!value || !*value) return true;
  std::vector<std::string> parts;
  std::string rest = value;
  for (int k = 0; k < 4; ++k) {
    const size_t colon = rest.find(':');
    if (colon == std::string::npos) break;
    parts.push_back(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
  }
  parts.push_back(rest);
  if (parts.size() < 3) return false;
  if (parts[0] == "4")
    proxy.version = TSocksVersion::V4;
  else if (parts[0] == "4A" || parts[0] == "4a")
    proxy.version = TSocksVersion::V4A;
  else if (parts[0] == "5")
    proxy.version = TSocksVersion::V5;
  else
    return false;
  proxy.host = parts[1];
  proxy.port = static_cast<uint16_t>(std::atoi(parts[2].c_str()));
  if (parts.size() > 3) {
    proxy.authenticate = true;
    proxy.user = parts[3];
    if (parts.size() > 4) proxy.password = parts[4];
  }
  return true;
}

std::vector<std::string> StepsFromStdin() {
  std::vector<std::string> steps;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("type ", 0) == 0) {
      steps.push_back("type:" + line.substr(5));
    } else if (line.rfind("aid ", 0) == 0) {
      steps.push_back("aid:" + line.substr(4));
    } else if (line == "wait unlock") {
      steps.push_back("wait");
    } else if (line == "dump json" || line == "dump") {
      steps.push_back(line == "dump" ? "dump:text" : "dump:json");
    } else if (line.rfind("key ", 0) == 0) {
      steps.push_back("key:" + line.substr(4));
    } else if (line.rfind("cursor ", 0) == 0) {
      std::string rc = line.substr(7);
      for (char& c : rc)
        if (c == ' ') c = ',';
      steps.push_back("cursor:" + rc);
    } else {
      steps.push_back(line);
    }
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      opt.json = true;
    } else if (a == "--events") {
      opt.events = true;
    } else if ((a == "--kind" || a == "--timeout" || a == "--trace") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--kind") opt.kind = v;
      if (a == "--timeout") opt.timeout = std::atof(v.c_str());
      if (a == "--trace") opt.trace = v;
    } else if (a == "--help" || a == "-h") {
      return Usage();
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      break;
    }
  }
  if (i >= argc) return Usage();
  opt.connection = argv[i++];
  for (; i < argc; ++i) {
    if (std::string(argv[i]) == "-") {
      for (auto& s : StepsFromStdin()) opt.steps.push_back(std::move(s));
    } else {
      opt.steps.emplace_back(argv[i]);
    }
  }
  if (opt.steps.empty()) opt.steps.emplace_back("wait");
  if (opt.kind.empty()) {
    const std::string upper = [&] {
      std::string u = opt.connection;
      for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return u;
    }();
    const bool is5250 = upper.find("TRM=IBM-3179") != std::string::npos ||
                        upper.find("TRM=IBM-3477") != std::string::npos ||
                        upper.find("TRM=IBM-5") != std::string::npos ||
                        upper.find("TRM=IBM-3180") != std::string::npos ||
                        upper.find("TRM=IBM-3196") != std::string::npos ||
                        upper.find(";USR=") != std::string::npos;
    opt.kind = is5250 ? "tn5250" : "tn3270";
  }
  if (opt.kind != "tn3270" && opt.kind != "tn5250") {
    std::cerr << "zebscreen: session kind " << opt.kind << " is not available\n";
    return 2;
  }

  // The settings files, read once: the log level and folder now, the
  // transport settings for the session below.
  const TEngineSettings settings = TEngineSettings::From(TZebSettings::Load());
  ApplyLogSettings(settings);
  TProxySettings proxy;
  if (!ProxyFromEnvironment(proxy)) {
    std::cerr << "zebscreen: ZEBSCREEN_SOCKS is not VERSION:HOST:PORT[:USER[:PASSWORD]]\n";
    return 64;
  }

  TZebIoPool pool(2);
  TZebStrand strand(pool);
  Watch watch;
  watch.events = opt.events;
  LastScreen lastScreen;
  const bool is5250 = opt.kind == "tn5250";
  std::unique_ptr<TZebTelnet> session;
  if (is5250)
    session = std::make_unique<TZeb5250>(strand);
  else
    session = std::make_unique<TZeb3270E>(strand);
  auto* s5250 = dynamic_cast<TZeb5250*>(session.get());
  auto* s3270 = dynamic_cast<TZeb3270E*>(session.get());
  std::ofstream trace;
  if (!opt.trace.empty()) {
    const mode_t old = umask(077);
    trace.open(opt.trace, std::ios::out | std::ios::trunc);
    umask(old);
    if (!trace) {
      std::cerr << "zebscreen: cannot write " << opt.trace << "\n";
      return 2;
    }
  }
  std::mutex traceMutex;
  try {
    WaitOnStrand(strand, [&] {
      session->ApplySettings(settings);
      session->SetConnectionString(opt.connection);
      session->Proxy = proxy;
      SubscribeAll(*session, watch,
                   std::integer_sequence<int, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11>{});
      if (opt.json && s3270)
        session->AddNotification(nullptr, ceSendAid, TNotifyMethod{nullptr, &OnSendAidRecord},
                                 false, 0);
      if (s3270)
        session->AddNotification(nullptr, ceScreenChanged,
                                 TNotifyMethod{&lastScreen, &KeepLastScreen}, false, 0);
      if (trace.is_open()) {
        session->TrafficTap = [&](bool outbound, const uint8_t* d, size_t n) {
          std::lock_guard lock(traceMutex);
          char line[40];
          for (size_t off = 0; off < n; off += 32) {
            std::snprintf(line, sizeof line, "%c 0x%-5zx ", outbound ? '>' : '<', off);
            trace << line;
            trace << HexOf(std::span(d + off, std::min(n - off, size_t{32})), THexCase::Lower)
                  << '\n';
          }
          trace.flush();
        };
      }
      session->Connect();
    });
  } catch (const std::exception& e) {
    std::cerr << "zebscreen: " << e.what() << "\n";
    return 2;
  }

  const auto timeout = std::chrono::milliseconds(static_cast<long>(opt.timeout * 1000));
  const auto quiet = std::chrono::milliseconds(250);
  auto waitConnected = [&] {
    std::unique_lock lock(watch.m);
    watch.cv.wait_for(lock, timeout,
                      [&] { return watch.connected || watch.failed || watch.closed; });
    return watch.connected && !watch.failed;
  };
  if (!waitConnected()) {
    const std::string why = WaitOnStrand(strand, [&] { return session->ErrorText(); });
    std::cerr << "zebscreen: " << (why.empty() ? "Can't establish the connection." : why) << "\n";
    WaitOnStrand(strand, [&] { session.reset(); });
    return 2;
  }
  auto waitReady = [&] {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const bool locked = WaitOnStrand(strand, [&] { return session->IsSystemLocked(); });
      Clock::time_point last;
      bool closed;
      {
        std::lock_guard lock(watch.m);
        last = watch.lastActivity;
        closed = watch.closed;
      }
      const auto now = Clock::now();
      if (closed || now >= deadline) return;
      if (!locked && now - last >= quiet) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };

  const std::string charset =
      WaitOnStrand(strand, [&] { return std::string(CodePageCharset(session->CodePage())); });
  auto print5250 = [&](bool json) {
    WaitOnStrand(strand, [&] {
      if (json) {
        std::printf("%s\n",
                    zebscreen5250::Json(
                        *s5250, [&](const std::string& t) { return ToUtf8(t, charset); }, JsonText)
                        .c_str());
      } else {
        for (const std::string& row : zebscreen5250::Rows(*s5250))
          std::printf("%s\n", ToUtf8(row, charset).c_str());
      }
    });
    std::fflush(stdout);
  };

  int status = 0;
  for (const std::string& step : opt.steps) {
    try {
      // A 5250 AID sent while the keyboard is locked is dropped, and the lock
      // shows only after the quiet time: wait for the unlock first (also
      // before typing, so that the input lands on the screen that follows).
      if (is5250 && (step.rfind("aid:", 0) == 0 || step.rfind("key:", 0) == 0 ||
                     step.rfind("type:", 0) == 0 || step.rfind("cursor:", 0) == 0))
        waitReady();
      if (step.rfind("dump:", 0) == 0 && s5250) {
        print5250(step == "dump:json");
        continue;
      }
      if (step == "wait") {
        waitReady();
      } else if (step.rfind("type:", 0) == 0) {
        session->SendKeys(step.substr(5));
      } else if (step.rfind("key:", 0) == 0) {
        const std::string key = step.substr(4);
        session->SendKeys(key.rfind('@', 0) == 0 ? key : "@" + key);
      } else if (step.rfind("aid:", 0) == 0) {
        session->SendAidKey(step.substr(4));
      } else if (step.rfind("cursor:", 0) == 0) {
        int r = 0, c = 0;
        if (std::sscanf(step.c_str() + 7, "%d,%d", &r, &c) != 2)
          throw std::invalid_argument("bad cursor step");
        WaitOnStrand(strand, [&] {
          if (s5250) return zebscreen5250::SetCursor(*s5250, r, c);
          const int cols = session->GetColumns();
          const int pos = (r - 1) * cols + c;
          s3270->EditFields().Cursor = static_cast<int16_t>(pos);
          s3270->Fields().Cursor = static_cast<int16_t>(pos);
          s3270->GetStream()->Display3270().SetCursor(pos - 1);
        });
      } else {
        std::cerr << "zebscreen: unknown step " << step << "\n";
        status = 64;
        break;
      }
      {
        std::lock_guard lock(watch.m);
        watch.lastActivity = Clock::now();
      }
    } catch (const std::exception& e) {
      std::cerr << "zebscreen: " << step << ": " << e.what() << "\n";
    }
  }

  if (s5250) {
    print5250(opt.json);
    WaitOnStrand(strand, [&] { session->Disconnect(); });
    WaitOnStrand(strand, [&] { session.reset(); });
    pool.Shutdown();
    return status;
  }
  const Screen screen = WaitOnStrand(strand, [&] { return FinalScreen(*s3270, lastScreen); });
  if (opt.json) {
    PrintJson(screen);
  } else {
    for (const std::string& row : screen.rows) std::printf("%s\n", row.c_str());
  }
  std::fflush(stdout);
  WaitOnStrand(strand, [&] { session->Disconnect(); });
  WaitOnStrand(strand, [&] { session.reset(); });
  pool.Shutdown();
  return status;
}
