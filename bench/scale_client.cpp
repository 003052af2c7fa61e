// Load client of the HTML emulation's scale runs (bench/scale.py drives it),
// and a timed driver of s3270 for the peer's figures.
//
//   bench_scale_client closed --port P --plan FILE --conns C --seconds S
//                             [--warmup S] [--threads T] [--grace S]
//                             [--mixed]
//       C keep-alive connections in a closed loop: each connection posts
//       Enter for its sessions in turn, each as soon as the previous answer
//       arrived. As a browser's connections carry its own cookie only, a
//       connection serves sessions of one browser session (one Cookie of the
//       plan): each browser session gets connections in proportion to its
//       sessions (at least one), and deals its sessions out over them.
//       --mixed: connection j serves the plan's sessions j, j+C, j+2C, ...
//       whatever their browser sessions (no browser does that: a server's
//       worst case, each request of a connection naming another one).
//   bench_scale_client open --port P --plan FILE --rate R --seconds S
//                           [--warmup S] [--threads T] [--grace S]
//       one keep-alive connection per session of the plan; each session posts
//       R times a second on a fixed schedule (spread evenly over the
//       sessions). A post due while the previous one is still out waits, and
//       its time counts from when it was due.
//   bench_scale_client s3270 --port HOSTPORT --n N [--model M] [--type]
//       one s3270 process through its standard input: Connect, then N times
//       Enter() and Wait(Output) (after String(X) with --type), each timed.
//
// The plan has one line per HTML session: the Cookie header, a tab, the
// screen id the page was drawn from, a tab, and the urlencoded form without
// its screen id, ending "&hSID=" (the client appends the id of the last
// page it got for that session, as a browser posts the form).
//
// Prints one JSON object: counts (sent, ok, errors: non-200 answers, stale:
// a page whose screen id did not move, unanswered: still out at the end of
// the grace time, or lost with a connection, connect_failures) and the
// latencies of the answered posts in milliseconds (p50, p90, p99, max),
// answered posts per second over the measured time, and for s3270 its CPU
// seconds from /proc.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TSession {
  std::string cookie;
  long sid = 0;
  std::string prefix;
};

struct TOptions {
  std::string mode;
  int port = 0;
  std::string plan;
  int conns = 1;
  double rate = 1.0;
  double seconds = 5.0;
  double warmup = 0.0;
  double grace = 5.0;
  int threads = 2;
  long n = 1000;
  int model = 2;
  bool type = false;
  bool mixed = false;
};

struct TCounts {
  long sent = 0, ok = 0, errors = 0, stale = 0, unanswered = 0, connectFailures = 0;
  long reconnects = 0;
  std::vector<double> latencies;  // ms, measured posts only
  void Add(const TCounts& o) {
    sent += o.sent;
    ok += o.ok;
    errors += o.errors;
    stale += o.stale;
    unanswered += o.unanswered;
    connectFailures += o.connectFailures;
    reconnects += o.reconnects;
    latencies.insert(latencies.end(), o.latencies.begin(), o.latencies.end());
  }
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Pct(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p));
  return v[i];
}

void Print(const char* mode, TCounts& c, double measured, const std::string& extra = "") {
  std::sort(c.latencies.begin(), c.latencies.end());
  printf(
      "{\"mode\": \"%s\", \"sent\": %ld, \"ok\": %ld, \"errors\": %ld, \"stale\": %ld, "
      "\"unanswered\": %ld, \"connect_failures\": %ld, \"reconnects\": %ld, \"measured\": %zu, "
      "\"p50_ms\": %.4f, \"p90_ms\": %.4f, \"p99_ms\": %.4f, \"max_ms\": %.4f, "
      "\"seconds\": %.3f, \"per_second\": %.1f%s}\n",
      mode, c.sent, c.ok, c.errors, c.stale, c.unanswered, c.connectFailures, c.reconnects,
      c.latencies.size(), Pct(c.latencies, 0.5), Pct(c.latencies, 0.9), Pct(c.latencies, 0.99),
      c.latencies.empty() ? 0.0 : c.latencies.back(), measured,
      measured > 0 ? static_cast<double>(c.latencies.size()) / measured : 0.0, extra.c_str());
}

// ---------------------------------------------------------------------------
// HTTP

struct TConn {
  int fd = -1;
  bool connected = false;
  bool busy = false;  // a post is out
  std::string out;
  size_t outOff = 0;
  std::string in;
  std::vector<int> sessions;
  size_t next = 0;
  int current = -1;
  Clock::time_point started;          // when the post was due (open) or sent (closed)
  std::deque<Clock::time_point> due;  // open loop: posts due, not yet sent
  Clock::time_point nextDue;
};

class TWorker {
 public:
  TWorker(const TOptions& o, std::vector<TSession>& sessions, std::vector<TConn> conns,
          Clock::time_point start)
      : o_(o), sessions_(sessions), conns_(std::move(conns)), start_(start) {
    measureFrom_ = start_ + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(o.warmup));
    stopAt_ = measureFrom_ +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    graceEnd_ = stopAt_ +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.grace));
  }

  void Run() {
    ep_ = epoll_create1(0);
    for (size_t i = 0; i < conns_.size(); ++i) Connect(i);
    std::vector<epoll_event> events(512);
    for (;;) {
      auto now = Clock::now();
      if (o_.mode == "open" && now < stopAt_) Schedule(now);
      if (now >= graceEnd_ || (now >= stopAt_ && Idle())) break;
      int timeout = 50;
      if (o_.mode == "open") {
        auto soonest = graceEnd_;
        for (auto& c : conns_)
          if (c.nextDue < soonest) soonest = c.nextDue;
        timeout = std::clamp(static_cast<int>(Ms(soonest - now)), 0, 50);
      }
      int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()), timeout);
      for (int i = 0; i < n; ++i) Event(events[i].data.u32, events[i].events);
    }
    for (auto& c : conns_) {
      if (c.busy) ++counts.unanswered;
      counts.unanswered += static_cast<long>(c.due.size());
      if (c.fd >= 0) close(c.fd);
    }
    close(ep_);
  }

  TCounts counts;

 private:
  bool Idle() const {
    for (auto& c : conns_)
      if (c.busy || !c.due.empty()) return false;
    return true;
  }

  void Connect(size_t i) {
    TConn& c = conns_[i];
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      ++counts.connectFailures;
      return;
    }
    int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o_.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ++counts.connectFailures;
      close(c.fd);
      c.fd = -1;
      return;
    }
    c.connected = false;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(ep_, EPOLL_CTL_ADD, c.fd, &ev);
  }

  void Lost(size_t i) {
    TConn& c = conns_[i];
    if (c.busy) ++counts.unanswered;
    c.busy = false;
    epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
    c.in.clear();
    c.out.clear();
    c.outOff = 0;
    if (Clock::now() < stopAt_) {
      ++counts.reconnects;
      Connect(i);
    }
  }

  void Schedule(Clock::time_point now) {
    for (size_t i = 0; i < conns_.size(); ++i) {
      TConn& c = conns_[i];
      while (c.nextDue <= now && c.nextDue < stopAt_) {
        c.due.push_back(c.nextDue);
        c.nextDue += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / o_.rate));
      }
      if (!c.busy && c.connected && !c.due.empty()) Send(i);
    }
  }

  void Send(size_t i) {
    TConn& c = conns_[i];
    if (c.sessions.empty()) return;
    int s = c.sessions[c.next++ % c.sessions.size()];
    TSession& ses = sessions_[static_cast<size_t>(s)];
    std::string body = ses.prefix + std::to_string(ses.sid);
    c.out = "POST /emulator.cgi HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(o_.port) +
            "\r\nCookie: " + ses.cookie +
            "\r\nOrigin: http://127.0.0.1:" + std::to_string(o_.port) +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
    c.outOff = 0;
    c.current = s;
    c.busy = true;
    if (o_.mode == "open") {
      c.started = c.due.front();
      c.due.pop_front();
    } else {
      c.started = Clock::now();
    }
    ++counts.sent;
    Write(i);
  }

  void Write(size_t i) {
    TConn& c = conns_[i];
    while (c.outOff < c.out.size()) {
      ssize_t w = send(c.fd, c.out.data() + c.outOff, c.out.size() - c.outOff, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno != EAGAIN) Lost(i);
        return;
      }
      c.outOff += static_cast<size_t>(w);
    }
  }

  void Event(size_t i, uint32_t what) {
    TConn& c = conns_[i];
    if (c.fd < 0) return;
    if (!c.connected && (what & EPOLLOUT)) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        ++counts.connectFailures;
        epoll_ctl(ep_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
        return;
      }
      c.connected = true;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.u32 = static_cast<uint32_t>(i);
      epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &ev);
      if (o_.mode == "closed") {
        if (Clock::now() < stopAt_) Send(i);
      } else if (!c.due.empty()) {
        Send(i);
      }
      return;
    }
    if (what & EPOLLIN) {
      char buf[65536];
      for (;;) {
        ssize_t r = recv(c.fd, buf, sizeof buf, 0);
        if (r > 0) {
          c.in.append(buf, static_cast<size_t>(r));
          // A read that did not fill the buffer took all there was (the
          // poll is level-triggered: anything later is reported again).
          if (static_cast<size_t>(r) < sizeof buf) break;
          continue;
        }
        if (r == 0 || errno != EAGAIN) {
          if (!Answer(i)) Lost(i);
          return;
        }
        break;
      }
      Answer(i);
      return;
    }
    if (what & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) Lost(i);
  }

  // Takes a whole answer off the input; true when one was taken.
  bool Answer(size_t i) {
    TConn& c = conns_[i];
    if (!c.busy) return false;
    size_t end = c.in.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string_view head(c.in.data(), end);
    size_t length = 0;
    bool closing = false;
    for (size_t p = head.find("\r\n"); p != std::string_view::npos;) {
      size_t q = head.find("\r\n", p + 2);
      std::string_view line = head.substr(p + 2, q == std::string_view::npos ? q : q - p - 2);
      if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0)
        length = strtoul(std::string(line.substr(15)).c_str(), nullptr, 10);
      if (line.size() > 11 && strncasecmp(line.data(), "connection:", 11) == 0 &&
          line.find("close") != std::string_view::npos)
        closing = true;
      p = q;
    }
    if (c.in.size() < end + 4 + length) return false;
    int status = head.size() > 12 ? atoi(head.data() + 9) : 0;
    std::string_view body(c.in.data() + end + 4, length);
    auto now = Clock::now();
    TSession& ses = sessions_[static_cast<size_t>(c.current)];
    bool good = false;
    if (status != 200) {
      ++counts.errors;
    } else {
      static constexpr std::string_view kSid = "NAME=\"hSID\" VALUE=\"";
      size_t p = body.find(kSid);
      long sid = p == std::string_view::npos ? -1 : atol(body.data() + p + kSid.size());
      if (sid < 0 || sid == ses.sid) {
        ++counts.stale;
      } else {
        ses.sid = sid;
        good = true;
      }
    }
    if (good) {
      ++counts.ok;
      if (c.started >= measureFrom_ && c.started < stopAt_)
        counts.latencies.push_back(Ms(now - c.started));
    }
    c.busy = false;
    c.in.erase(0, end + 4 + length);
    if (closing) {
      Lost(i);
      return true;
    }
    if (o_.mode == "closed") {
      if (now < stopAt_) Send(i);
    } else if (!c.due.empty()) {
      Send(i);
    }
    return true;
  }

  const TOptions& o_;
  std::vector<TSession>& sessions_;
  std::vector<TConn> conns_;
  Clock::time_point start_, measureFrom_, stopAt_, graceEnd_;
  int ep_ = -1;
};

std::vector<TSession> ReadPlan(const std::string& path) {
  std::vector<TSession> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    out.push_back({line.substr(0, a), atol(line.c_str() + a + 1), line.substr(b + 1)});
  }
  return out;
}

// The sessions each of conns connections serves, a connection serving one
// browser session's: each browser session (a Cookie of the plan) gets
// connections in proportion to its sessions, at least one, the rest by the
// largest remainders; its sessions are dealt out over them in turn. More
// browser sessions than connections: one connection each.
std::vector<std::vector<int>> ByBrowser(const std::vector<TSession>& sessions, size_t conns) {
  std::vector<std::string> cookies;
  std::vector<std::vector<int>> groups;
  for (size_t s = 0; s < sessions.size(); ++s) {
    auto it = std::find(cookies.begin(), cookies.end(), sessions[s].cookie);
    size_t g = static_cast<size_t>(it - cookies.begin());
    if (it == cookies.end()) {
      cookies.push_back(sessions[s].cookie);
      groups.emplace_back();
    }
    groups[g].push_back(static_cast<int>(s));
  }
  std::vector<size_t> share(groups.size(), 1);
  size_t given = groups.size();
  if (conns > given) {
    std::vector<std::pair<double, size_t>> rest;
    for (size_t g = 0; g < groups.size(); ++g) {
      double exact = static_cast<double>(conns) * static_cast<double>(groups[g].size()) /
                     static_cast<double>(sessions.size());
      size_t whole = std::max<size_t>(1, static_cast<size_t>(exact));
      whole = std::min(whole, groups[g].size());
      given += whole - 1;
      share[g] = whole;
      rest.emplace_back(exact - static_cast<double>(whole), g);
    }
    std::sort(rest.rbegin(), rest.rend());
    for (auto& [r, g] : rest) {
      if (given >= conns) break;
      if (share[g] < groups[g].size()) {
        ++share[g];
        ++given;
      }
    }
  }
  std::vector<std::vector<int>> out;
  for (size_t g = 0; g < groups.size(); ++g) {
    size_t first = out.size();
    out.resize(first + share[g]);
    for (size_t i = 0; i < groups[g].size(); ++i) out[first + i % share[g]].push_back(groups[g][i]);
  }
  return out;
}

int RunHttp(const TOptions& o) {
  std::vector<TSession> sessions = ReadPlan(o.plan);
  if (sessions.empty()) {
    fprintf(stderr, "scale client: the plan %s holds no session\n", o.plan.c_str());
    return 2;
  }
  int conns = o.mode == "open" ? static_cast<int>(sessions.size()) : o.conns;
  std::vector<std::vector<int>> served(static_cast<size_t>(conns));
  if (o.mode == "closed" && !o.mixed)
    served = ByBrowser(sessions, static_cast<size_t>(conns));
  else
    for (size_t s = 0; s < sessions.size(); ++s)
      served[s % served.size()].push_back(static_cast<int>(s));
  conns = static_cast<int>(served.size());
  std::vector<std::vector<TConn>> parts(static_cast<size_t>(o.threads));
  auto start = Clock::now() + std::chrono::milliseconds(50);
  for (int j = 0; j < conns; ++j) {
    TConn c;
    c.sessions = std::move(served[static_cast<size_t>(j)]);
    // Open loop: the sessions' first posts spread evenly over one period.
    c.nextDue = start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(j) / conns / o.rate));
    parts[static_cast<size_t>(j % o.threads)].push_back(std::move(c));
  }
  // Sessions are shared by index; each is posted by one connection only
  // (closed: j, j+C, ...; open: one each), so threads never touch the same one.
  std::vector<std::unique_ptr<TWorker>> workers;
  for (auto& part : parts)
    workers.push_back(std::make_unique<TWorker>(o, sessions, std::move(part), start));
  std::vector<std::thread> threads;
  for (auto& w : workers) threads.emplace_back([&w] { w->Run(); });
  for (auto& t : threads) t.join();
  TCounts total;
  for (auto& w : workers) total.Add(w->counts);
  Print(o.mode.c_str(), total, o.seconds);
  return 0;
}

// ---------------------------------------------------------------------------
// s3270

double CpuSeconds(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  std::ifstream f(path);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t p = text.rfind(')');
  if (p == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t q = p + 2;
  while (q < text.size()) {
    size_t e = text.find(' ', q);
    fields.push_back(text.substr(q, e - q));
    if (e == std::string::npos) break;
    q = e + 1;
  }
  if (fields.size() < 13) return 0;
  return static_cast<double>(atol(fields[11].c_str()) + atol(fields[12].c_str())) /
         static_cast<double>(sysconf(_SC_CLK_TCK));
}

class TS3270 {
 public:
  explicit TS3270(int model) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) exit(1);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string m = "3278-" + std::to_string(model);
      execlp("s3270", "s3270", "-model", m.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  pid_t Pid() const { return pid_; }
  // Runs one action; false on "error".
  bool Run(const std::string& action, std::string* data = nullptr) {
    std::string line = action + "\n";
    if (write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl == std::string::npos) {
        char b[4096];
        ssize_t r = read(from_, b, sizeof b);
        if (r <= 0) return false;
        buf_.append(b, static_cast<size_t>(r));
        continue;
      }
      std::string l = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      if (l == "ok") return true;
      if (l == "error") return false;
      if (data) *data += l + "\n";
    }
  }
  void Quit() {
    Run("Quit()");
    close(to_);
    close(from_);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
  int to_, from_;
  std::string buf_;
};

int RunS3270(const TOptions& o) {
  TS3270 s(o.model);
  if (!s.Run("Connect(N:127.0.0.1:" + std::to_string(o.port) + ")") || !s.Run("Wait(10,Unlock)")) {
    fprintf(stderr, "scale client: s3270 did not connect\n");
    return 1;
  }
  TCounts c;
  long warm = std::min<long>(20, o.n / 10);
  double cpu0 = 0;
  Clock::time_point t0;
  for (long i = 0; i < o.n + warm; ++i) {
    if (i == warm) {
      cpu0 = CpuSeconds(s.Pid());
      t0 = Clock::now();
    }
    auto t = Clock::now();
    ++c.sent;
    bool good = (!o.type || s.Run("String(X)")) && s.Run("Enter()") && s.Run("Wait(10,Output)");
    if (!good) {
      ++c.errors;
      continue;
    }
    ++c.ok;
    if (i >= warm) c.latencies.push_back(Ms(Clock::now() - t));
  }
  double measured = Ms(Clock::now() - t0) / 1000;
  double cpu = CpuSeconds(s.Pid()) - cpu0;
  std::string first;
  s.Run("Ascii(0,0,1,14)", &first);
  s.Run("Disconnect()");
  s.Quit();
  char extra[256];
  std::string shown = first.substr(0, first.find('\n'));
  if (shown.rfind("data: ", 0) == 0) shown = shown.substr(6);
  snprintf(extra, sizeof extra, ", \"cpu_seconds\": %.3f, \"last_screen\": \"%s\"", cpu,
           shown.c_str());
  Print("s3270", c, measured, extra);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (argc < 2) {
    fprintf(stderr, "usage: %s closed|open|s3270 [options] (see the source's header)\n", argv[0]);
    return 2;
  }
  o.mode = argv[1];
  for (int i = 2; i + 1 < argc || (i < argc && (std::string_view(argv[i]) == "--type" ||
                                                std::string_view(argv[i]) == "--mixed"));
       ++i) {
    std::string_view a = argv[i];
    if (a == "--type") {
      o.type = true;
      continue;
    }
    if (a == "--mixed") {
      o.mixed = true;
      continue;
    }
    const char* v = argv[++i];
    if (a == "--port")
      o.port = atoi(v);
    else if (a == "--plan")
      o.plan = v;
    else if (a == "--conns")
      o.conns = std::max(1, atoi(v));
    else if (a == "--rate")
      o.rate = atof(v);
    else if (a == "--seconds")
      o.seconds = atof(v);
    else if (a == "--warmup")
      o.warmup = atof(v);
    else if (a == "--grace")
      o.grace = atof(v);
    else if (a == "--threads")
      o.threads = std::max(1, atoi(v));
    else if (a == "--n")
      o.n = atol(v);
    else if (a == "--model")
      o.model = atoi(v);
    else {
      fprintf(stderr, "scale client: unknown option %s\n", argv[i - 1]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (o.mode == "s3270") return RunS3270(o);
  if (o.mode == "closed" || o.mode == "open") {
    o.threads = std::min(o.threads, o.mode == "open" ? 1 << 20 : o.conns);
    return RunHttp(o);
  }
  fprintf(stderr, "scale client: unknown mode %s\n", o.mode.c_str());
  return 2;
}
