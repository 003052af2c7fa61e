// A TN3270 host for load runs: takes any number of clients on one loopback
// port, negotiates plain TN3270 (TERMINAL-TYPE, EOR, BINARY), or with
// --tn3270e TN3270E (DEVICE-TYPE with an assigned name, the functions the
// client asks for, a BIND image of 24x80 when BIND-IMAGE is one of them;
// plain TN3270 when the client refuses), sends each a numbered screen and
// answers every AID record at once with the next screen of that connection
// (keyboard restored).
//
//   bench_scale_host [--screen small|wide|fields] [--tn3270e] [--threads N]
//
// Prints the port on the first line of standard output, then serves until
// standard input closes or SIGTERM; prints what it answered on standard error
// at the end.
//
// Screens (row 1 always starts "SCREEN nnnnnn", the answer's number on its
// connection):
//   small: a logon-like screen of the model's size (24x80 by Erase/Write, or
//          32x80 or 43x80 by Erase/Write Alternate, by the terminal type's
//          model digit), 15 or 24 fields, one input with the
//          cursor at row 3 column 8.
//   wide:  Erase/Write Alternate of 27x132 with exactly 400 fields, every
//          other one an input holding four characters (the cursor in the
//          first input).
//   fields: an application screen of 24x80 with exactly 60 fields, each
//          started by a Start Field Extended with a colour (inputs also
//          underscored): a title row, eleven rows of two labelled inputs
//          holding text, a command line with the cursor and a row of keys.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240, kEor = 239;
constexpr uint8_t kBinary = 0, kTtype = 24, kOptEor = 25, kTn3270e = 40;
// TN3270E sub-negotiation (RFC 2355).
constexpr uint8_t kEConnect = 1, kEDeviceType = 2, kEFunctions = 3, kEIs = 4, kERequest = 7,
                  kESend = 8;

std::atomic<bool> stopping{false};
std::atomic<long> answered{0};
std::atomic<long> accepted{0};

// EBCDIC (CP037) of the printable ASCII the screens use.
uint8_t Ebcdic(char c) {
  static const std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static const uint8_t upperCodes[] = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
                                       0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                                       0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9};
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  if (auto p = upper.find(c); p != std::string_view::npos) return upperCodes[p];
  switch (c) {
    case '=':
      return 0x7E;
    case '>':
      return 0x6E;
    case '<':
      return 0x4C;
    case '&':
      return 0x50;
    case '.':
      return 0x4B;
    default:
      return 0x40;
  }
}

// 12-bit buffer address code of a 0-based position.
void Address(std::string& out, int pos) {
  static const uint8_t codes[64] = {
      0x40, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0x4A, 0x4B, 0x4C,
      0x4D, 0x4E, 0x4F, 0x50, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
      0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x61, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6,
      0xE7, 0xE8, 0xE9, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0xF0, 0xF1, 0xF2, 0xF3,
      0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
  out += static_cast<char>(codes[(pos >> 6) & 63]);
  out += static_cast<char>(codes[pos & 63]);
}

constexpr uint8_t kProt = 0x60, kProtHigh = 0xE8, kInput = 0x40;

struct TScreenBuilder {
  std::string s;
  int cols;
  void Sba(int row, int col) {  // 1-based
    s += '\x11';
    Address(s, (row - 1) * cols + (col - 1));
  }
  void Sf(uint8_t attr) {
    s += '\x1D';
    s += static_cast<char>(attr);
  }
  void Text(std::string_view t) {
    for (char c : t) s += static_cast<char>(Ebcdic(c));
  }
  void Field(int row, int col, uint8_t attr, std::string_view t) {
    Sba(row, col);
    Sf(attr);
    Text(t);
  }
  // Start Field Extended: the attribute, a foreground colour and, when
  // given, a highlighting.
  void Sfe(uint8_t attr, uint8_t colour, uint8_t highlight = 0) {
    s += '\x29';
    s += static_cast<char>(highlight ? 3 : 2);
    s += '\xC0';
    s += static_cast<char>(attr);
    s += '\x42';
    s += static_cast<char>(colour);
    if (highlight) {
      s += '\x41';
      s += static_cast<char>(highlight);
    }
  }
  void FieldE(int row, int col, uint8_t attr, uint8_t colour, std::string_view t,
              uint8_t highlight = 0) {
    Sba(row, col);
    Sfe(attr, colour, highlight);
    Text(t);
  }
};

std::string Number(long n) {
  char buf[32];
  snprintf(buf, sizeof buf, "SCREEN %06ld", n % 1000000);
  return buf;
}

std::string SmallScreen(long n, int rows) {
  // Erase/Write gives every model 24x80; a larger screen needs the
  // alternate size.
  TScreenBuilder b{rows > 24 ? "\x7E\xC3" : "\xF5\xC3", 80};
  b.Field(1, 2, kProtHigh, Number(n));
  b.Field(1, 20, kProt, "");
  b.Field(3, 1, kProt, "CMD ==>");
  b.Sf(kInput);
  b.s += '\x13';  // insert cursor
  b.Sba(3, 17);
  b.Sf(kProt);
  b.Field(5, 2, kProt, "ACCOUNT ===> 1234");
  for (int r = 7; r < rows - 4; r += 2) b.Field(r, 2, kProt, "LINE OF THE SCREEN " + Number(n));
  b.Field(rows - 2, 2, kProtHigh, "ENTER A COMMAND AND PRESS <ENTER>");
  b.Field(rows, 2, kProt, "PF3=END  PF10=HELP");
  return b.s;
}

constexpr uint8_t kBlue = 0xF1, kGreen = 0xF4, kTurquoise = 0xF5, kWhite = 0xF7, kUnderscore = 0xF4;

std::string FieldsScreen(long n) {
  TScreenBuilder b{"\xF5\xC3", 80};
  int fields = 0;
  b.FieldE(1, 2, kProtHigh, kWhite, Number(n));
  b.FieldE(1, 30, kProtHigh, kWhite, "CUSTOMER ACCOUNT MAINTENANCE");
  fields += 2;
  static const char* const labels[] = {"NAME",    "STREET", "CITY",  "COUNTRY", "PHONE", "EMAIL",
                                       "ACCOUNT", "BRANCH", "LIMIT", "BALANCE", "STATUS"};
  // Five fields a row: label, input, label (ending the first input), input,
  // and a protected end.
  for (int i = 0; i < 11; ++i, fields += 5) {
    const int row = 4 + i;
    b.FieldE(row, 2, kProt, kTurquoise, std::string(labels[i]) + " ===>");
    b.FieldE(row, 20, kInput, kGreen, "VALUE " + std::to_string(i), kUnderscore);
    b.FieldE(row, 37, kProt, kTurquoise, std::string("OLD ") + labels[i] + " ===>");
    b.FieldE(row, 55, kInput, kGreen, "PREVIOUS " + std::to_string(i), kUnderscore);
    b.FieldE(row, 71, kProt, kBlue, "");
  }
  b.FieldE(21, 2, kProt, kTurquoise, "COMMAND ===>");
  b.Sba(21, 16);
  b.Sfe(kInput, kGreen, kUnderscore);
  b.s += '\x13';  // insert cursor
  b.FieldE(23, 2, kProt, kBlue, "PF1=HELP  PF3=END  PF7=UP  PF8=DOWN  PF12=CANCEL");
  fields += 3;
  if (fields != 60) abort();
  return b.s;
}

std::string WideScreen(long n) {
  TScreenBuilder b{"\x7E\xC3", 132};
  // Row 1: the number in a field of 18 positions, then fields of 8 (an
  // attribute and 7 characters) on every row until there are 400.
  b.Field(1, 1, kProtHigh, Number(n));
  int fields = 1, inputs = 0;
  for (int row = 1; row <= 27 && fields < 400; ++row) {
    for (int col = row == 1 ? 19 : 1; col + 7 <= 132 && fields < 400; col += 8, ++fields) {
      bool input = fields % 2 == 1;
      b.Sba(row, col);
      b.Sf(input ? kInput : kProt);
      if (input && inputs++ == 0) b.s += '\x13';
      b.Text(input ? "DATA" : "LABEL");
    }
  }
  return b.s;
}

void Append(std::string& out, const std::string& record) {
  for (char c : record) {
    out += c;
    if (static_cast<uint8_t>(c) == kIac) out += c;
  }
  out += static_cast<char>(kIac);
  out += static_cast<char>(kEor);
}

enum class TParse { Data, Iac, Option, Sb, SbIac };

struct TClient {
  int fd = -1;
  TParse state = TParse::Data;
  uint8_t verb = 0;
  std::string sb, record, out;
  int rows = 24;
  bool wide = false;
  int agreed = 0;  // answers to DO/WILL EOR and BINARY seen
  bool started = false;
  bool tn3270e = false;  // TN3270E agreed: records carry its header
  uint16_t sequence = 0;
  long number = 0;
};

bool wideScreens = false;
bool fieldScreens = false;
bool offerTn3270e = false;

void SendScreen(TClient& c) {
  std::string record;
  if (c.tn3270e) {  // 3270-DATA, no response asked for, the sequence number
    record = {0, 0, 0, static_cast<char>(c.sequence >> 8), static_cast<char>(c.sequence & 0xFF)};
    c.sequence = static_cast<uint16_t>((c.sequence + 1) & 0x7FFF);
  }
  record += c.wide         ? WideScreen(c.number)
            : fieldScreens ? FieldsScreen(c.number)
                           : SmallScreen(c.number, c.rows);
  Append(c.out, record);
  ++c.number;
}

void SetModel(TClient& c, std::string_view name) {
  // IBM-3278-M or IBM-3279-M (and -E): the model digit sets the size.
  int model = 2;
  if (name.size() >= 10 && name.compare(0, 7, "IBM-327") == 0) model = name[9] - '0';
  c.rows = model == 3 ? 32 : model == 4 ? 43 : 24;
  c.wide = wideScreens || model == 5;
}

void SubNegotiation(TClient& c, const std::string& out) {
  c.out += static_cast<char>(kIac);
  c.out += static_cast<char>(kSb);
  c.out += out;
  c.out += static_cast<char>(kIac);
  c.out += static_cast<char>(kSe);
}

// The client's TN3270E sub-negotiation: its DEVICE-TYPE REQUEST is granted
// with an assigned name, its FUNCTIONS REQUEST agreed as asked, and the
// first screen follows.
void Tn3270eSb(TClient& c) {
  const std::string& sb = c.sb;
  if (sb.size() < 3 || static_cast<uint8_t>(sb[2]) != kERequest) return;
  if (sb[1] == kEDeviceType) {
    std::string name = sb.substr(3, sb.find(static_cast<char>(kEConnect), 3) - 3);
    SetModel(c, name);
    SubNegotiation(c, std::string{char(kTn3270e), char(kEDeviceType), char(kEIs)} + name +
                          char(kEConnect) + "LU" + std::to_string(accepted.load() % 1000000));
  } else if (sb[1] == kEFunctions) {
    const std::string functions = sb.substr(3);
    SubNegotiation(c, std::string{char(kTn3270e), char(kEFunctions), char(kEIs)} + functions);
    c.tn3270e = true;
    if (!c.started) {
      c.started = true;
      // BIND-IMAGE agreed: the session is bound first, at 24x80 both ways.
      if (functions.find('\0') != std::string::npos) {
        static const uint8_t bind[] = {3,    0,    0,    0,    0,    0x31, 0x01, 0x03,
                                       0x03, 0xB1, 0x90, 0x30, 0x80, 0x00, 0x01, 0x85,
                                       0x85, 0x0A, 0x00, 0x02, 0x80, 0x00, 0x00, 0x00,
                                       0x00, 24,   80,   24,   80,   0x7F, 0x00};
        Append(c.out, std::string(reinterpret_cast<const char*>(bind), sizeof bind));
      }
      SendScreen(c);
    }
  }
}

void Negotiated(TClient& c) {
  SetModel(c, c.sb.substr(2));  // after TTYPE IS
  const uint8_t answer[] = {kIac, kDo, kOptEor, kIac, kWill, kOptEor,
                            kIac, kDo, kBinary, kIac, kWill, kBinary};
  c.out.append(reinterpret_cast<const char*>(answer), sizeof answer);
}

void Option(TClient& c, uint8_t verb, uint8_t opt) {
  if (opt == kTn3270e) {  // our DO answered: TN3270E, or plain TN3270 after all
    if (verb == kWill) {
      SubNegotiation(c, std::string{char(kTn3270e), char(kESend), char(kEDeviceType)});
    } else if (verb == kWont) {
      c.out += std::string{char(kIac), char(kDo), char(kTtype)};
    }
    return;
  }
  if (opt == kTtype && verb == kWill) {
    const uint8_t send[] = {kIac, kSb, kTtype, 1, kIac, kSe};
    c.out.append(reinterpret_cast<const char*>(send), sizeof send);
    return;
  }
  if (opt == kOptEor || opt == kBinary) {
    if (verb == kWill || verb == kDo) ++c.agreed;
    if (c.agreed == 4 && !c.started) {
      c.started = true;
      SendScreen(c);
    }
    return;
  }
  if (verb == kDo) c.out += std::string{char(kIac), char(kWont), char(opt)};
  if (verb == kWill) c.out += std::string{char(kIac), char(kDont), char(opt)};
}

void Feed(TClient& c, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    switch (c.state) {
      case TParse::Data:
        if (b == kIac)
          c.state = TParse::Iac;
        else
          c.record += static_cast<char>(b);
        break;
      case TParse::Iac:
        c.state = TParse::Data;
        if (b == kIac) {
          c.record += static_cast<char>(b);
        } else if (b == kEor) {
          // An AID record of a user's key (not a read's answer) gets the
          // next screen; in TN3270E only a 3270-DATA record after its header.
          const size_t at = c.tn3270e ? 5 : 0;
          if (c.record.size() > at && (!c.tn3270e || c.record[0] == 0)) {
            uint8_t aid = static_cast<uint8_t>(c.record[at]);
            if (aid != 0x60 && aid != 0x61 && aid != 0x88) {
              SendScreen(c);
              answered.fetch_add(1, std::memory_order_relaxed);
            }
          }
          c.record.clear();
        } else if (b == kSb) {
          c.sb.clear();
          c.state = TParse::Sb;
        } else if (b >= kWill && b <= kDont) {
          c.verb = b;
          c.state = TParse::Option;
        }
        break;
      case TParse::Option:
        Option(c, c.verb, b);
        c.state = TParse::Data;
        break;
      case TParse::Sb:
        if (b == kIac)
          c.state = TParse::SbIac;
        else
          c.sb += static_cast<char>(b);
        break;
      case TParse::SbIac:
        if (b == kSe) {
          c.state = TParse::Data;
          if (c.sb.size() >= 2 && static_cast<uint8_t>(c.sb[0]) == kTtype && c.sb[1] == 0)
            Negotiated(c);
          else if (!c.sb.empty() && static_cast<uint8_t>(c.sb[0]) == kTn3270e)
            Tn3270eSb(c);
        } else {
          c.sb += static_cast<char>(b);
          c.state = TParse::Sb;
        }
        break;
    }
  }
}

// Writes what is queued; false when the connection is gone.
bool Flush(TClient& c) {
  while (!c.out.empty()) {
    ssize_t w = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.out.erase(0, static_cast<size_t>(w));
  }
  return true;
}

void Serve(int listener) {
  int ep = epoll_create1(0);
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.ptr = nullptr;
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);
  std::vector<epoll_event> events(256);
  std::vector<uint8_t> buf(65536);
  while (!stopping.load()) {
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 200);
    for (int i = 0; i < n; ++i) {
      if (!events[i].data.ptr) {
        for (;;) {
          int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          accepted.fetch_add(1);
          auto* c = new TClient;
          c->fd = fd;
          const uint8_t first[] = {kIac, kDo, offerTn3270e ? kTn3270e : kTtype};
          c->out.append(reinterpret_cast<const char*>(first), sizeof first);
          Flush(*c);
          epoll_event cev{};
          cev.events = EPOLLIN | EPOLLOUT | EPOLLET;
          cev.data.ptr = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &cev);
        }
        continue;
      }
      auto* c = static_cast<TClient*>(events[i].data.ptr);
      bool alive = true;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        for (;;) {
          ssize_t r = recv(c->fd, buf.data(), buf.size(), 0);
          if (r > 0) {
            Feed(*c, buf.data(), static_cast<size_t>(r));
            // A read that did not fill the buffer took all there was: the
            // next bytes raise a new edge.
            if (static_cast<size_t>(r) < buf.size()) break;
            continue;
          }
          if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) alive = false;
          break;
        }
      }
      if (alive) alive = Flush(*c);
      if (!alive) {
        epoll_ctl(ep, EPOLL_CTL_DEL, c->fd, nullptr);
        close(c->fd);
        delete c;
      }
    }
  }
  close(ep);
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--screen" && i + 1 < argc) {
      std::string_view screen = argv[++i];
      wideScreens = screen == "wide";
      fieldScreens = screen == "fields";
    } else if (a == "--tn3270e") {
      offerTn3270e = true;
    } else if (a == "--threads" && i + 1 < argc) {
      threads = std::max(1, atoi(argv[++i]));
    } else {
      fprintf(stderr, "usage: %s [--screen small|wide|fields] [--tn3270e] [--threads N]\n",
              argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, [](int) { stopping = true; });
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    perror("scale host: listen");
    return 1;
  }
  printf("%d\n", ntohs(addr.sin_port));
  fflush(stdout);
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) workers.emplace_back(Serve, listener);
  // Standard input closing ends the host too (its parent went away).
  pollfd in{0, POLLIN, 0};
  while (!stopping.load()) {
    if (poll(&in, 1, 200) > 0) {
      char c;
      if (read(0, &c, 1) <= 0) stopping = true;
    }
  }
  for (auto& t : workers) t.join();
  fprintf(stderr, "scale host: %ld connections, %ld screens answered\n", accepted.load(),
          answered.load());
  return 0;
}
