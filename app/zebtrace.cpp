// zebtrace: prints the records of a session trace, from a ".hst" file or
// from zebsrv's trace socket.
//
//   zebtrace FILE.hst [--json]
//   zebtrace --socket PATH [NAME] [--json]
//
// With a socket and no name it prints the list of traces; with a name it
// follows that trace until zebsrv closes it (the trace is finished). Plain
// output is one line per record: time, thread, kind, text or the fields;
// --json prints one JSON object per line.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebAnsiCharset.h"
#include "engine/uZebTrace.h"
#include "engine/uZebValueStream.h"
#include "platform/uZebCanvas.h"

using namespace zeb;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zebtrace FILE.hst [--json]\n"
               "       zebtrace --socket PATH [NAME] [--json]\n");
  return 2;
}

void Print(const std::vector<uint8_t>& body, bool json) {
  TTraceRecord rec;
  try {
    rec = DecodeTraceBody(body);
  } catch (const EReadError&) {
    std::printf(json ? "{\"error\":\"unreadable record\"}\n" : "unreadable record\n");
    return;
  }
  const std::string line = json ? TraceRecordJson(rec) + '\n' : TraceRecordText(rec);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

bool ReadAll(int fd, uint8_t* out, size_t n) {
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadFrame(int fd, std::vector<uint8_t>& body) {
  uint8_t head[4];
  if (!ReadAll(fd, head, 4)) return false;
  const uint32_t n = head[0] | (head[1] << 8) | (head[2] << 16) | (uint32_t{head[3]} << 24);
  if (n > kMaxTraceRecord) return false;
  body.resize(n);
  return n == 0 || ReadAll(fd, body.data(), n);
}

void PrintList(const std::vector<uint8_t>& body, bool json) {
  try {
    TValueReader r(body);
    r.ReadListBegin();
    while (!r.EndOfList()) {
      TTraceStamp start{r.ReadInteger(), 0};
      start.ms = r.ReadInteger();
      const std::string name = r.ReadString();
      TTraceStamp end{r.ReadInteger(), 0};
      end.ms = r.ReadInteger();
      if (json) {
        std::string line = "{\"name\":";
        AppendJsonString(line, AnsiToUtf8(name));
        std::printf("%s,\"start\":\"%s\",\"end\":\"%s\"}\n", line.c_str(),
                    TraceStampText(start).c_str(), TraceStampText(end).c_str());
      } else {
        std::printf("%s  %s  %s\n", TraceTerminalText(name).c_str(), TraceStampText(start).c_str(),
                    end.day ? TraceStampText(end).c_str() : "live");
      }
    }
  } catch (const EReadError&) {
    std::fprintf(stderr, "zebtrace: unreadable trace list\n");
  }
}

int FromSocket(const std::string& path, const std::string& name, bool json) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) return Usage();
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "zebtrace: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> body;
  if (!ReadFrame(fd, body)) return 1;
  if (name.empty()) {
    PrintList(body, json);
    ::close(fd);
    return 0;
  }
  if (!WriteAll(fd, name + "\r\n")) return 1;
  // Records until the trace is finished and the server closes; a list in
  // their place says the name is unknown.
  bool first = true;
  while (ReadFrame(fd, body)) {
    if (first && !body.empty() && body[0] == static_cast<uint8_t>(TValueType::List)) {
      std::fprintf(stderr, "zebtrace: no trace named %s\n", name.c_str());
      ::close(fd);
      return 1;
    }
    first = false;
    Print(body, json);
    std::fflush(stdout);
    if (!WriteAll(fd, "\n")) break;
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::string socket, file, name;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--json")
      json = true;
    else if (a == "--socket" && i + 1 < argc)
      socket = argv[++i];
    else if (a.starts_with("--"))
      return Usage();
    else
      rest.emplace_back(a);
  }
  if (!socket.empty()) {
    if (rest.size() > 1) return Usage();
    return FromSocket(socket, rest.empty() ? std::string() : rest[0], json);
  }
  if (rest.size() != 1) return Usage();
  auto reader = TTraceFileReader::Open(rest[0]);
  if (!reader) {
    std::fprintf(stderr, "zebtrace: %s: %s\n", rest[0].c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> body;
  while (reader->Next(body)) Print(body, json);
  return 0;
}
