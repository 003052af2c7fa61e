#include "engine/uZebTrace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ByteHelpers.h"
#include "engine/FileHelpers.h"
#include "engine/uZebBasFld.h"
#include "engine/uZebComApi.h"
#include "engine/uZebValueStream.h"
#include "platform/uZebIniFile.h"
#include "platform/uZebStrand.h"

namespace fs = std::filesystem;
using namespace zeb;

namespace {

// A session with a protected title, an input field and a password field.
class TTraceSession : public TZebComApi {
 public:
  explicit TTraceSession(TZebStrand strand = {}) : TZebComApi(std::move(strand)) {}
  std::string GetRowText(int) override { return {}; }
  std::string GetConversionTable() const override { return {}; }
  void SetConversionTable(std::string) override {}
  void BuildFields() override {
    editFields_.Clear();
    fields_.FreeFields();
    struct {
      int row;
      bool input, hidden;
      const char* text;
    } const layout[] = {{1, false, false, "LOGON"}, {2, true, false, "USER1"}, {3, true, true, ""}};
    for (const auto& f : layout) {
      auto& field = fields_.Add(std::make_unique<TZebField>(80, 24));
      field.SetRow(static_cast<int16_t>(f.row));
      field.SetCol(2);
      field.SetLen(8);
      field.SetAttr(f.input ? AttrSet({f.hidden ? attNonDisplay : attDisplay, attUnProtected})
                            : AttrSet({attProtected, attDisplay}));
      field.SetData(f.text);
      if (f.input) editFields_.Add(&field);
    }
  }
  void SendKeys(std::string_view) override {}
  bool SendAidKey(std::string_view) override { return true; }
  bool IsConnected() const override { return true; }
};

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zebtrace_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    Configure(268435456);
  }
  void TearDown() override {
    TTraceServer::Instance().Clear();
    fs::remove_all(dir);
  }
  void Configure(int64_t maxBytes) {
    TTraceSettings s;
    s.maxBytes = maxBytes;
    TTraceServer::Instance().Configure(s, dir);
  }
  static std::vector<TTraceRecord> Records(const fs::path& path) {
    std::vector<TTraceRecord> out;
    auto reader = TTraceFileReader::Open(path);
    std::vector<uint8_t> body;
    while (reader && reader->Next(body)) out.push_back(DecodeTraceBody(body));
    return out;
  }
  std::shared_ptr<TZebTrace> Bound(TTraceSession& session) {
    auto trace = std::make_shared<TZebTrace>();
    trace->PurgeTraceFiles = false;
    trace->SetZebCom(&session);
    trace->SetActive(true);
    return trace;
  }
  fs::path dir;
};

}  // namespace

TEST(TraceRecord, BodyBytesFollowTheRecordLayout) {
  const TTraceStamp stamp{730120, 45296789};  // 2000-01-01 12:34:56.789
  struct {
    const char* what;
    uint32_t thread;
    int kind;
    bool binary;
    std::string value;
    std::string hex;  // after the common day/ms/format/name head
  } const cases[] = {
      {"text", 7, 8, false, "OnConnect", "02 07 02 08 02 08 06 09 4F 6E 43 6F 6E 6E 65 63 74"},
      {"a thread id past 2^31 takes the 64-bit form", 3000000000u, 13, false, "ENTER",
       "13 00 5E D0 B2 00 00 00 00 02 0D 02 08 06 05 45 4E 54 45 52"},
      {"bytes run to the end without tag or length", 1, 9, true, "\x01\x02",
       "02 01 02 09 03 11 20 01 02"},
      {"an empty binary record ends with its type", 1, 10, true, "", "02 01 02 0A 03 11 20"},
  };
  const std::string name = "20000101_123456_01";
  const std::string head =
      "04 08 24 0B 00 04 95 2C B3 02 02 05 06 12 " + test::ToHex({name.begin(), name.end()});
  for (const auto& c : cases) {
    std::vector<uint8_t> body;
    if (c.binary)
      BuildTraceBody(body, stamp, "20000101_123456_01", c.thread, c.kind,
                     std::span(reinterpret_cast<const uint8_t*>(c.value.data()), c.value.size()));
    else
      BuildTraceBody(body, stamp, "20000101_123456_01", c.thread, c.kind, c.value);
    EXPECT_EQ(test::ToHex(body), head + " " + c.hex) << c.what;
    const TTraceRecord r = DecodeTraceBody(body);
    EXPECT_EQ(r.stamp, stamp);
    EXPECT_EQ(r.format, 5);
    EXPECT_EQ(r.thread, static_cast<int64_t>(c.thread)) << c.what;
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(c.binary ? std::string(r.data.begin(), r.data.end()) : r.text, c.value);
  }
}

TEST(TraceRecord, PlainTextKeepsAHostsControlBytesFromTheTerminal) {
  struct {
    std::string ansi, plain;
  } const cases[] = {
      {"READY", "READY"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},                    // window title, BEL
      {"\x1b]52;c;ZWNobw==\x1b\\", "\\x1B]52;c;ZWNobw==\\x1B\\\\"},  // clipboard
      {"a\rb\nc\td\x7f", "a\\x0Db\\x0Ac\\x09d\\x7F"},
      {"\x9d\x90\x8f", "\\x9D\\x90\\x8F"},         // bytes the code page leaves as C1 controls
      {"\x80\xe9\\", "\xe2\x82\xac\xc3\xa9\\\\"},  // euro sign, e acute, backslash
  };
  for (const auto& c : cases) EXPECT_EQ(TraceTerminalText(c.ansi), c.plain) << c.plain;

  std::vector<uint8_t> body;
  BuildTraceBody(body, {730120, 45296789}, "t", 7, tkText, "\x1b[2J\x07");
  EXPECT_EQ(TraceRecordText(DecodeTraceBody(body)),
            "2000-01-01 12:34:56.789 7 " + TraceKindName(tkText) +
                std::string(10 - TraceKindName(tkText).size(), ' ') + " \\x1B[2J\\x07\n");
}

TEST(TraceRecord, DayNumbersAndStampTexts) {
  EXPECT_EQ(TraceDayNumber(1, 1, 1), 1);
  EXPECT_EQ(TraceDayNumber(2000, 1, 1), 730120);
  EXPECT_EQ(TraceDayNumber(2000, 3, 1), 730120 + 60);                      // a leap year
  EXPECT_EQ(TraceDayNumber(1900, 3, 1) - TraceDayNumber(1900, 2, 28), 1);  // not one
  EXPECT_EQ(TraceStampText({730120, 45296789}), "2000-01-01 12:34:56.789");
  EXPECT_EQ(TraceStampText({TraceDayNumber(2024, 2, 29), 0}), "2024-02-29 00:00:00.000");
  EXPECT_EQ(TraceStampText({0, 0}), "");
}

TEST_F(TraceTest, SessionEventsMakeMaskedRecordsInAPrivateFile) {
  TTraceSession session;
  session.SetHost("host.example");
  session.BuildFields();
  auto trace = Bound(session);
  session.Connect();
  session.FireEvent(ceSessionConnected);
  session.FireEvent(ceScreenChanged);
  session.EditFields()[1].SetData("SECRET");
  session.SetAidName("ENTER");
  session.FireEvent(ceSendAid);
  session.Disconnect();
  const fs::path path = trace->Current()->Path();
  session.FireEvent(ceSessionDisconnected);
  EXPECT_EQ(trace->Current(), nullptr);

  const auto records = Records(path);
  std::vector<std::string> seen;
  for (const auto& r : records)
    seen.push_back(std::to_string(r.kind) + ":" + (r.type == kTraceText ? r.text : "fields"));
  EXPECT_EQ(seen, (std::vector<std::string>{"11:host.example", "8:OnConnect", "8:OnScreenChange",
                                            "9:fields", "13:ENTER", "10:fields",
                                            "12:", "8:OnDisconnect", "12:"}));
  // The password field's text is masked, the other fields are not.
  const auto bytes = test::ReadFile(path);
  const std::string all(bytes.begin(), bytes.end());
  EXPECT_EQ(all.find("SECRET"), std::string::npos);
  EXPECT_NE(all.find("********"), std::string::npos);
  EXPECT_NE(all.find("USER1"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing after the trace closed is lost or added: the next event starts
  // a new trace.
  session.FireEvent(ceSessionConnected);
  ASSERT_NE(trace->Current(), nullptr);
  EXPECT_NE(trace->Current()->Path(), path);
}

TEST_F(TraceTest, TakenNamesAreBumpedAndLinksNotFollowed) {
  // Two local traces of the same second, a file and a link already there.
  auto first = TTraceServer::Instance().NewTrace(false, false);
  ASSERT_NE(first, nullptr);
  const std::string stem = first->Name().substr(0, first->Name().size() - 3);
  std::ofstream(dir / (stem + "_02.hst")) << "keep";
  fs::create_symlink(dir / "elsewhere", dir / (stem + "_03.hst"));
  auto second = TTraceInfo::Create(dir, stem, 1, false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->Name(), stem + "_01");
  EXPECT_EQ(second->Name(), stem + "_04");
  EXPECT_EQ(test::ReadFile(dir / (stem + "_02.hst")), test::Bytes("keep"));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// Written at once (no strand) and buffered on the session's strand (the
// limit counts the records still waiting).
TEST_F(TraceTest, SizeLimitEndsTheTraceWithOneRecord) {
  Configure(4096);
  TZebIoPool pool(1);
  for (const bool onStrand : {false, true}) {
    SCOPED_TRACE(onStrand ? "on the strand" : "no strand");
    TTraceSession session(onStrand ? TZebStrand(pool) : TZebStrand());
    session.RunOnStrand([&] {
      auto trace = Bound(session);
      for (int i = 0; i < 200; ++i) trace->WriteText(tkCallStart, "SendKeys(12 characters)");
      auto info = trace->Current();
      ASSERT_NE(info, nullptr);
      EXPECT_TRUE(info->Finished());
      EXPECT_LE(fs::file_size(info->Path()), 4096u);
      const auto records = Records(info->Path());
      ASSERT_GT(records.size(), 10u);
      EXPECT_EQ(records.back().kind, tkText);
      EXPECT_EQ(records.back().text, "Trace size limit reached");
      EXPECT_EQ(std::count_if(records.begin(), records.end(),
                              [](const TTraceRecord& r) { return r.kind == tkText; }),
                1);
      // The full trace stays current until the disconnect; the next
      // connection traces again.
      session.FireEvent(ceSessionDisconnected);
      session.FireEvent(ceSessionConnected);
      ASSERT_NE(trace->Current(), nullptr);
      EXPECT_NE(trace->Current(), info);
      session.FireEvent(ceSessionDisconnected);
      EXPECT_EQ(Records(info->Path()).size(), records.size());
      trace->SetZebCom(nullptr);
    });
    const auto traces = TTraceServer::Instance().Traces();
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(Records(traces.back()->Path()).size(), 3u);  // OnConnect, OnDisconnect, profile
    TTraceServer::Instance().Clear();
  }
}

// On the session's strand the records of one task reach the file together
// once the task is over, and a viewer woken then reads every one of them
// whole; closing the trace writes what waits at once.
TEST_F(TraceTest, RecordsOfAStrandTaskAreWrittenTogetherAfterIt) {
  TZebIoPool pool(1);
  TTraceSession session{TZebStrand(pool)};
  std::shared_ptr<TZebTrace> trace;
  std::shared_ptr<TTraceInfo> info;
  std::vector<std::pair<uint64_t, size_t>> wakes;  // Records() and the records readable
  uint64_t key = 0;
  auto readable = [&] {
    auto reader = TTraceFileReader::Open(info->Path());
    std::vector<uint8_t> body;
    size_t n = 0;
    while (reader->Next(body, static_cast<int64_t>(info->Size()))) ++n;
    return n;
  };
  session.RunOnStrand([&] {
    session.BuildFields();
    trace = Bound(session);
    session.FireEvent(ceSessionConnected);
    info = trace->Current();
    ASSERT_NE(info, nullptr);
    key = info->Listen([&] { wakes.emplace_back(info->Records(), readable()); });
    session.FireEvent(ceScreenChanged);
    session.SetAidName("ENTER");
    session.FireEvent(ceSendAid);
    EXPECT_EQ(info->Size(), 0u);
    EXPECT_EQ(fs::file_size(info->Path()), 0u);
    EXPECT_GT(info->Bytes(), 0u);
  });
  session.RunOnStrand([] {});  // after the queued write
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Records(), 5u);
  EXPECT_EQ(info->Size(), info->Bytes());
  EXPECT_EQ(fs::file_size(info->Path()), info->Size());
  EXPECT_EQ(wakes, (std::vector<std::pair<uint64_t, size_t>>{{5, 5}}));
  session.RunOnStrand([&] {
    trace->WriteText(tkText, "last");
    session.FireEvent(ceSessionDisconnected);
    EXPECT_TRUE(info->Finished());
    EXPECT_EQ(info->Records(), 8u);
  });
  std::vector<std::string> seen;
  for (const auto& r : Records(info->Path()))
    seen.push_back(std::to_string(r.kind) + ":" + (r.type == kTraceText ? r.text : "fields"));
  EXPECT_EQ(seen,
            (std::vector<std::string>{"8:OnConnect", "8:OnScreenChange", "9:fields", "13:ENTER",
                                      "10:fields", "3:last", "8:OnDisconnect", "12:"}));
  ASSERT_EQ(wakes.size(), 2u);  // the close, after its write
  EXPECT_EQ(wakes[1], (std::pair<uint64_t, size_t>{8, 8}));
  info->Unlisten(key);
  // A trace freed with records waiting keeps them.
  session.RunOnStrand([&] {
    session.FireEvent(ceSessionConnected);
    info = trace->Current();
    trace->WriteText(tkText, "kept");
    trace->SetZebCom(nullptr);
    trace.reset();
  });
  EXPECT_EQ(Records(info->Path()).size(), 2u);
}

// A run past the buffer's size is written while the task goes on; nothing
// is lost or reordered.
TEST_F(TraceTest, ALongRunIsWrittenWithoutWaiting) {
  TZebIoPool pool(1);
  TTraceSession session{TZebStrand(pool)};
  std::shared_ptr<TZebTrace> trace;
  const std::string filler(1000, 'x');
  int count = 0;
  session.RunOnStrand([&] {
    trace = Bound(session);
    while (trace->Current() == nullptr || trace->Current()->Bytes() < 3 * kTraceBufferBytes)
      trace->WriteText(tkText, std::to_string(count++) + filler);
    EXPECT_GT(trace->Current()->Size(), 2 * kTraceBufferBytes);
    EXPECT_LT(trace->Current()->Bytes() - trace->Current()->Size(), kTraceBufferBytes);
  });
  session.RunOnStrand([] {});
  const auto records = Records(trace->Current()->Path());
  ASSERT_EQ(records.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) EXPECT_EQ(records[i].text, std::to_string(i) + filler);
  session.RunOnStrand([&] { trace->SetZebCom(nullptr); });
}

// A failed write drops the run it held and the size stays: the next run
// follows the last whole record, and the closed file ends there.
TEST_F(TraceTest, AFailedWriteDropsItsRunOnly) {
  TZebIoPool pool(1);
  TTraceSession session{TZebStrand(pool)};
  std::shared_ptr<TZebTrace> trace;
  std::shared_ptr<TTraceInfo> info;
  session.RunOnStrand([&] {
    trace = Bound(session);
    trace->WriteText(tkText, "one");
    trace->WriteText(tkText, "two");
    info = trace->Current();
  });
  session.RunOnStrand([] {});
  ASSERT_NE(info, nullptr);
  const uint64_t size = info->Size();
  ASSERT_GT(size, 0u);
  // The file may grow by 10 bytes only: the next run's write fails part way.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  rlimit was{};
  ::getrlimit(RLIMIT_FSIZE, &was);
  rlimit small = was;
  small.rlim_cur = size + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  session.RunOnStrand([&] {
    trace->WriteText(tkText, "lost three");
    trace->WriteText(tkText, "lost four");
  });
  session.RunOnStrand([] {});
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(info->Size(), size);
  EXPECT_EQ(info->Records(), 2u);
  session.RunOnStrand([&] { trace->WriteText(tkText, "five"); });
  session.RunOnStrand([&] {
    EXPECT_EQ(info->Records(), 3u);
    trace->SetActive(false);
    trace->SetZebCom(nullptr);
  });
  std::vector<std::string> texts;
  for (const auto& r : Records(info->Path())) texts.push_back(r.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"one", "two", "five"}));
  EXPECT_EQ(fs::file_size(info->Path()), info->Size());
}

TEST_F(TraceTest, ClearingTheListLeavesTracesToTheirWriters) {
  TTraceSession session;
  auto trace = Bound(session);
  trace->WriteText(tkText, "one");
  std::weak_ptr<TTraceInfo> info = trace->Current();
  const std::string name = info.lock()->Name();
  ASSERT_NE(TTraceServer::Instance().Find(name), nullptr);
  EXPECT_NE(TTraceServer::Instance().Find(name.substr(0, 8) + name.substr(8)), nullptr);
  TTraceServer::Instance().Clear();
  EXPECT_EQ(TTraceServer::Instance().Find(name), nullptr);
  trace->WriteText(tkText, "two");  // the writer's own reference keeps it
  ASSERT_FALSE(info.expired());
  EXPECT_EQ(Records(info.lock()->Path()).size(), 2u);
  // The session's reference is weak: the trace object goes with its owner.
  trace.reset();
  EXPECT_EQ(session.Trace(), nullptr);
  EXPECT_TRUE(info.expired());
  session.FireEvent(ceScreenChanged);  // no trace, no record, no crash
}

TEST_F(TraceTest, TextsHeadersAndArguments) {
  TTraceSession session;
  auto trace = Bound(session);
  const TTraceArg args[] = {TTraceArg(true), TTraceArg(std::string("abc")), TTraceArg(),
                            TTraceArg(int32_t{-5}), TTraceArg(2.5)};
  trace->WriteTextArgs(tkCallEnd, "Wait", args);
  trace->WriteText(tkHeader, "first header");
  session.FireEvent(ceSessionDisconnected);
  // The next trace starts with the pending header, the one after without;
  // a text of kind 3 would have cleared it.
  trace->WriteText(tkCallStart, "second trace");
  auto second = trace->Current()->Path();
  session.FireEvent(ceSessionDisconnected);
  trace->WriteText(tkCallStart, "third trace");
  auto third = trace->Current()->Path();
  session.FireEvent(ceSessionDisconnected);

  auto texts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& r : Records(p)) out.push_back(std::to_string(r.kind) + ":" + r.text);
    return out;
  };
  EXPECT_EQ(texts(second), (std::vector<std::string>{"2:first header", "4:second trace",
                                                     "8:OnDisconnect", "12:"}));
  EXPECT_EQ(texts(third), (std::vector<std::string>{"4:third trace", "8:OnDisconnect", "12:"}));
  auto traces = TTraceServer::Instance().Traces();
  ASSERT_GE(traces.size(), 1u);
  const auto first = Records(traces.front()->Path());
  ASSERT_GE(first.size(), 1u);
  EXPECT_EQ(first[0].text, "Wait,True,'abc',-5,2.5");
}

TEST_F(TraceTest, LocalTraceStartsAtActivationAndEndsWithTheConnection) {
  TTraceSession session;
  auto trace = std::make_shared<TZebTrace>();
  trace->Port = 0;
  trace->PurgeTraceFiles = true;
  trace->SetZebCom(&session);
  trace->SetActive(true);
  ASSERT_NE(trace->Current(), nullptr);
  EXPECT_EQ(trace->Current()->Name().substr(16), "01");
  EXPECT_EQ(TTraceServer::Instance().Find(trace->Current()->Name()), nullptr);  // not listed
  const fs::path path = trace->Current()->Path();
  session.FireEvent(ceSessionDisconnected);
  EXPECT_FALSE(trace->GetActive());
  session.FireEvent(ceSessionConnected);
  EXPECT_EQ(trace->Current(), nullptr);
  EXPECT_FALSE(fs::exists(path));  // purged once nobody holds it
}

TEST_F(TraceTest, ReaderStopsAtARecordCutShort) {
  fs::create_directories(dir);
  std::vector<uint8_t> body, file;
  BuildTraceBody(body, {1, 2}, "x", 1, 3, "whole");
  const uint8_t len[4] = {static_cast<uint8_t>(body.size()), 0, 0, 0};
  file.insert(file.end(), len, len + 4);
  file.insert(file.end(), body.begin(), body.end());
  file.insert(file.end(), {0x40, 0, 0, 0, 1, 2});  // announces 64 bytes, has 2
  std::ofstream(dir / "t.hst", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  const auto records = Records(dir / "t.hst");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "whole");
  // A limit inside a record ends the reading before it.
  auto reader = TTraceFileReader::Open(dir / "t.hst");
  EXPECT_FALSE(reader->Next(body, 3));
}

TEST(TraceSettings, ReadFromTheTraceSection) {
  struct {
    const char* ini;
    bool active, server;
    int keepDays;
    int64_t maxBytes;
  } const cases[] = {
      {"", false, false, 7, 268435456},
      {"[Trace]\nActive=true\nServer=1\nKeepDays=1\nMaxBytes=1048576\n", true, true, 1, 1048576},
      {"[Trace]\nActive=maybe\nKeepDays=-3\nMaxBytes=12x\n", false, false, 0, 268435456},
      {"[Server]\nActive=true\n[Trace]\nServer=TRUE\n", false, true, 7, 268435456},
  };
  for (const auto& c : cases) {
    const TTraceSettings s = TTraceSettings::FromIni(TZebIniFile::FromText(c.ini));
    EXPECT_EQ(s.active, c.active) << c.ini;
    EXPECT_EQ(s.server, c.server) << c.ini;
    EXPECT_EQ(s.keepDays, c.keepDays) << c.ini;
    EXPECT_EQ(s.maxBytes, c.maxBytes) << c.ini;
  }
}

namespace {

// A Unix stream socket bound at path; listening or left behind closed.
int BoundSocket(const fs::path& path, bool listen) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  if (listen) {
    EXPECT_EQ(::listen(fd, 1), 0);
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

TEST_F(TraceTest, ViewerSocketRefusesALiveHolderAndReplacesALeftOne) {
  fs::create_directories(dir);
  const fs::path path = dir / "trace.sock";
  TZebIoPool pool(1);
  const int held = BoundSocket(path, true);
  EXPECT_EQ(test::ErrorOf([&] { TTraceServer::Instance().Start(pool, path, 2067); }),
            "Can't start trace server. Port 2067 is busy.");
  EXPECT_FALSE(TTraceServer::Instance().Listening());
  ::close(held);
  fs::remove(path);
  BoundSocket(path, false);  // nobody answers it any more
  TTraceServer::Instance().Start(pool, path, 2067);
  EXPECT_TRUE(TTraceServer::Instance().Listening());
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The list comes first: an empty list.
  const int viewer = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::connect(viewer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  uint8_t got[6] = {};
  size_t n = 0;
  while (n < sizeof got) {
    const ssize_t r = ::recv(viewer, got + n, sizeof got - n, 0);
    if (r <= 0) break;
    n += static_cast<size_t>(r);
  }
  EXPECT_EQ(test::ToHex({got, got + n}), "02 00 00 00 01 00");
  TTraceServer::Instance().Stop();
  EXPECT_FALSE(fs::exists(path));
  // The viewer is let go.
  EXPECT_EQ(::recv(viewer, got, 1, 0), 0);
  ::close(viewer);
}
