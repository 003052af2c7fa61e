/*
 * Tests the engine's logging: the dated text (.SYS) and dump (.DMP) files kept by CFechaLogg, the
 * static CLogg helpers that build stamps, escaped text and hex dump frames, and the process-wide
 * Log* functions that write by a shared folder and level. A fake clock, the settable g_now and the
 * fixed thread number 1234, makes the file names and stamps predictable, so SetLocalTime must run
 * before such a logger writes. LogTest gives each test a fresh temporary folder and sets the
 * shared level back to 0 afterwards, so the next test starts with logging off. Tests that change
 * XDG_STATE_HOME or XDG_CONFIG_HOME put the old value back.
 */
#include "engine/uZebLogg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/uZebEngineSettings.h"
#include "engine/uZebGlbl.h"
#include "engine/uZebIntfLogg.h"
#include "platform/uZebSettings.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  // Binary mode keeps each CR LF as two bytes; a file that cannot be opened reads as an empty
  // string.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on CR LF only, so "a\r\nb\r\n" gives {"a", "b"} and start ends at 6, the size; text
  // after the last CR LF fails the check and is left out.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text does not end in CR LF";
  return lines;
}

// The fake clock: a local time set by the test, and thread number 1234.
timespec g_now{};
timespec FakeNow() {
  return g_now;
}
unsigned FakeThread() {
  return 1234;
}
// Loggers built with this clock take their time and thread number from the two functions above,
// not from the system.
const zeb::TLogClock kFakeClock{&FakeNow, &FakeThread};

void SetLocalTime(int year, int month, int day, int hour, int minute, int second, long millis) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime settle daylight saving itself, so the seconds map back to the same local wall
  // clock.
  local.tm_isdst = -1;
  g_now.tv_sec = mktime(&local);
  // Milliseconds become nanoseconds: 123 gives 123000000.
  g_now.tv_nsec = millis * 1000000;
}

// A stamp is "T:hh.mm.ss.mmm I:" plus five thread digits and a space, then the text.
const std::regex kTextLine(R"(^T:\d\d\.\d\d\.\d\d\.\d{3} I:\d{5} .*$)");

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/zeblogg.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // The shared level outlives the test, so it is turned off before the folder goes.
    zeb::LogSetLevel(0);
    fs::remove_all(dir_);
  }
  // The files of the folder whose names end in ext.
  std::vector<fs::path> Files(const fs::path& dir, std::string_view ext) const {
    std::vector<fs::path> found;
    if (!fs::is_directory(dir)) return found;
    for (auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ext) found.push_back(entry.path());
    return found;
  }
  std::string OnlyFile(std::string_view ext) const {
    auto files = Files(dir_, ext);
    EXPECT_EQ(files.size(), 1u) << ext;
    // Exactly one file is expected; with none the content reads as empty.
    return files.empty() ? std::string() : ReadAll(files[0]);
  }
  fs::path dir_;
};

TEST_F(LogTest, DumpFramesMatchGoldenFiles) {
  SetLocalTime(2026, 12, 10, 14, 5, 9, 123);
  zeb::CFechaLogg log(6, "DMP", "WEB_", dir_.string(), kFakeClock);
  // The name is the prefix, then day, month and two-digit year of 10 Dec 2026, then the extension.
  EXPECT_EQ(log.FileName(), (dir_ / "WEB_101226.DMP").string());
  const std::vector<uint8_t> data20{0x00, 0x01, 0x1F, 0x20, 0x41, 0x42, 0x43, 0x7E, 0x7F, 0x80,
                                    0xFF, 0x30, 0x31, 0x32, 0x33, 0x34, 0x61, 0x62, 0x63, 0x0D};
  log.Dump(6, "TN STREAM SENT (ASCII): 0 BYTES", {});
  const std::string zero = ReadAll(log.FileName());
  EXPECT_EQ(zero, ReadAll(fs::path(ZEB_TEST_DATA_DIR) / "dump_zero.golden"));
  log.Dump(6, "TN STREAM SENT (ASCII): 20 BYTES", data20);
  // The second frame is appended, so only the bytes after the first frame are compared.
  EXPECT_EQ(ReadAll(log.FileName()).substr(zero.size()),
            ReadAll(fs::path(ZEB_TEST_DATA_DIR) / "dump_20.golden"));
}

TEST_F(LogTest, EbcdicDumpTranslatesOnlyTheCharacterColumn) {
  zeb::TEbcdicToAnsi table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  table[0xC1] = 'A';
  table[0x40] = ' ';
  table[0x05] = 0x09;  // a control character after translation still shows '.'
  table[0x4A] = 0x0A;
  const std::vector<uint8_t> data{0xC1, 0x40, 0x05, 0x4A, 0x00};
  std::string frame;
  zeb::CLogg::AppendDumpFrame(frame, "T", data, &table);
  // The hex column shows the raw bytes; only the character column goes through the table. Five
  // bytes fill 14 of the 47 hex places, hence 33 spaces; the five characters plus 11 spaces fill
  // the 16-wide column. 0x05 and 0x4A become tab and line feed and still show as '.'.
  EXPECT_NE(frame.find("00000000 | C1 40 05 4A 00" + std::string(33, ' ') + " | A ..." +
                       std::string(11, ' ') + "\r\n"),
            std::string::npos)
      << frame;
}

TEST(LogLine, ControlBytesAreEscaped) {
  struct Case {
    std::string_view text, written;
  } cases[] = {
      {"plain text", "plain text"},
      {"forged\r\nT:00.00.00.000 I:00001 line", "forged\\x0D\\x0AT:00.00.00.000 I:00001 line"},
      {std::string_view("nul\0tab\t", 8), "nul\\x00tab\\x09"},
      {"del\x7F high\x80\xFF", "del\\x7F high\x80\xFF"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) {
    std::string out;
    zeb::CLogg::AppendEscaped(out, c.text);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

TEST(LogLine, StampShape) {
  tm local{};
  local.tm_hour = 7;
  local.tm_min = 5;
  local.tm_sec = 9;
  struct Case {
    long millis;
    unsigned thread;
    std::string_view stamp;
  } cases[] = {{0, 0, "T:07.05.09.000 I:00000 "},
               {7, 42, "T:07.05.09.007 I:00042 "},
               {999, 1234567, "T:07.05.09.999 I:34567 "}};
  for (const auto& c : cases) {
    std::string out;
    zeb::CLogg::AppendStamp(out, local, c.millis, c.thread);
    EXPECT_EQ(out, c.stamp);
  }
}

TEST(LogSettings, SectionNameOfModuleFile) {
  struct Case {
    std::string_view module, section;
  } cases[] = {{"vxweb.dll", "WEB"},
               {"vxWeb.DLL", "WEB"},
               {"zzTelnet2.so", "TELNET"},
               {"ab.dll", ""},
               {"x", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(zeb::SectionName(c.module), c.section) << c.module;
  // This test program's module name gives the WEB_ prefix used by the files below.
  EXPECT_EQ(zeb::EngineGlobals().logPrefix, "WEB_");
}

// The text log picks its file by the date of each line, while the dump log keeps writing to the
// file of the date it opened with.
TEST_F(LogTest, TextLogMovesToNewFileAfterMidnightButDumpLogKeepsItsDate) {
  SetLocalTime(2026, 12, 31, 23, 59, 59, 999);
  zeb::CFechaLogg text(9, "SYS", "WEB_", dir_.string(), kFakeClock);
  zeb::CFechaLogg dump(9, "DMP", "WEB_", dir_.string(), kFakeClock);
  text.Log(4, "before");
  dump.Dump(6, "before", {});
  SetLocalTime(2027, 1, 1, 0, 0, 0, 1);
  text.Log(4, "after");
  dump.Dump(6, "after", {});
  EXPECT_EQ(SplitCrLf(ReadAll(dir_ / "WEB_311226.SYS")),
            std::vector<std::string>{"T:23.59.59.999 I:01234 before"});
  EXPECT_EQ(SplitCrLf(ReadAll(dir_ / "WEB_010127.SYS")),
            std::vector<std::string>{"T:00.00.00.001 I:01234 after"});
  EXPECT_NE(ReadAll(dir_ / "WEB_311226.DMP").find("I:01234 after"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "WEB_010127.DMP"));
  // A line stamped before midnight but written late stays in the newer file.
  SetLocalTime(2026, 12, 31, 23, 59, 59, 999);
  text.Log(4, "late");
  EXPECT_EQ(SplitCrLf(ReadAll(dir_ / "WEB_010127.SYS")).size(), 2u);
}

TEST_F(LogTest, LevelChangeIsNotedWhenTheFileIsOpen) {
  SetLocalTime(2026, 12, 10, 8, 0, 0, 0);
  zeb::CFechaLogg log(4, "SYS", "WEB_", dir_.string(), kFakeClock);
  // The level changes while no file is open, so no note is written.
  log.SetLevel(5);  // closed: nothing to note
  log.Log(5, "first");
  // With the file open, a change writes three lines giving the old and new level.
  log.SetLevel(9);
  log.Log(9, "second");
  // Level 0 turns the log off, so the level-1 line below is dropped.
  log.SetLevel(0);
  log.Log(1, "not written");
  EXPECT_EQ(SplitCrLf(ReadAll(log.FileName())),
            (std::vector<std::string>{
                "T:08.00.00.000 I:01234 first",
                "T:08.00.00.000 I:01234 Cambio de Nivel de Level",
                "T:08.00.00.000 I:01234 Level anterior: 5",
                "T:08.00.00.000 I:01234 Level nuevo   : 9",
                "T:08.00.00.000 I:01234 second",
            }));
}

TEST_F(LogTest, LevelsSelectWhatEachLogGets) {
  zeb::LogSetDir(dir_.string());
  zeb::LogSetLevel(0);
  zeb::LogWrite(1, "nothing at level 0");
  zeb::LogDump(1, "nothing", nullptr, 0);
  // At level 0 no file is even created.
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_FALSE(zeb::LogOn(1));

  const uint8_t bytes[] = {1, 2, 3};
  zeb::LogSetLevel(4);
  EXPECT_TRUE(zeb::LogOn(4));
  EXPECT_FALSE(zeb::LogOn(5));
  zeb::LogWrite(1, "error");
  zeb::LogPrintf(4, "event %d %s", 7, "connected");
  zeb::LogPrintf(5, "status %s", "not written");
  // Dumps need level 6, so at level 4 the dump is dropped and no .DMP file appears.
  zeb::LogDump(6, "dump not written", bytes, sizeof bytes);
  EXPECT_TRUE(Files(dir_, ".DMP").empty());
  auto lines = SplitCrLf(OnlyFile(".SYS"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" error"));
  EXPECT_TRUE(lines[1].ends_with(" event 7 connected"));

  zeb::LogSetLevel(6);
  zeb::LogDump(6, "dump written", bytes, sizeof bytes);
  zeb::LogDumpEbcdic(6, "ebcdic dump written", bytes, sizeof bytes, zeb::TEbcdicToAnsi{});
  // The 2000-character line must come out whole, not cut to a fixed buffer.
  zeb::LogPrintf(6, "%s", std::string(2000, 'x').c_str());  // longer than the stack buffer
  const std::string dumps = OnlyFile(".DMP");
  EXPECT_NE(dumps.find(" dump written\r\n"), std::string::npos);
  EXPECT_NE(dumps.find(" ebcdic dump written\r\n"), std::string::npos);
  lines = SplitCrLf(OnlyFile(".SYS"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].ends_with(" " + std::string(2000, 'x')));
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, kTextLine)) << line;
}

TEST_F(LogTest, DefaultFolderIsCreatedPrivateAndFilesAre0600) {
  const fs::path state = dir_ / "state";
  const char* old = getenv("XDG_STATE_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  // The default folder is $XDG_STATE_HOME/zebsrv/log, created by the first write.
  zeb::LogSetDir(zeb::DefaultLogDir().string());
  zeb::LogSetLevel(6);
  zeb::LogWrite(4, "event");
  const uint8_t byte = 0x40;
  zeb::LogDump(6, "dump", &byte, 1);
  // The environment is put back before the checks so a failed assertion cannot leave it changed.
  if (old)
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");

  const fs::path logDir = state / "zebsrv" / "log";
  EXPECT_EQ(zeb::LogDir(), logDir.string());
  struct stat st {};
  ASSERT_EQ(stat(logDir.c_str(), &st), 0);
  // The created folder is readable only by its owner, and each log file is mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (std::string_view ext : {".SYS", ".DMP"}) {
    auto files = Files(logDir, ext);
    ASSERT_EQ(files.size(), 1u) << ext;
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex("WEB_\\d{6}\\" + std::string(ext))));
    ASSERT_EQ(stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << ext;
  }
}

TEST_F(LogTest, MissingConfiguredFolderStaysMissingAndLinksAreNotFollowed) {
  const fs::path missing = dir_ / "missing";
  zeb::LogSetDir(missing.string());
  zeb::LogSetLevel(9);
  zeb::LogWrite(1, "nowhere");
  // A configured folder that does not exist is not created; the line is simply lost.
  EXPECT_FALSE(fs::exists(missing));

  // A symbolic link in place of the log file is never written through.
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "";
  SetLocalTime(2026, 12, 10, 8, 0, 0, 0);
  zeb::CFechaLogg log(9, "SYS", "WEB_", dir_.string(), kFakeClock);
  fs::create_symlink(target, log.FileName());
  // The logger refuses to open through the link, stays closed and leaves the target empty.
  log.Log(1, "through the link");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(fs::file_size(target), 0u);
}

// Writers on several threads while another thread moves the logs between two
// folders and changes the level: no line is lost in the middle or cut, and no
// writer touches a logger that is gone (checked by the sanitizer builds).
TEST_F(LogTest, WritersSurviveLoggerReplacement) {
  const fs::path a = dir_ / "a", b = dir_ / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  zeb::LogSetDir(a.string());
  zeb::LogSetLevel(6);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  const uint8_t bytes[40] = {};
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        // The CR LF in the text is escaped as \x0D\x0A, so each call stays one line in the file.
        zeb::LogPrintf(4, "writer %d line %d\r\n", t, i);
        if (i % 50 == 0) zeb::LogDump(6, "dump", bytes, sizeof bytes);
      }
    });
  std::thread mover([&] {
    for (int i = 0; !stop; ++i) {
      zeb::LogSetDir((i % 2 ? a : b).string());
      // The mover only sets level 6 or 9, both above 4, so no writer line is filtered and the
      // total is exact.
      zeb::LogSetLevel(i % 3 ? 6 : 9);
    }
  });
  for (auto& w : writers) w.join();
  // stop is set only after every writer has joined, so folder and level keep changing for the
  // whole run.
  stop = true;
  mover.join();
  zeb::LogSetLevel(0);
  size_t total = 0;
  for (const fs::path& dir : {a, b})
    for (const auto& file : Files(dir, ".SYS"))
      for (const auto& line : SplitCrLf(ReadAll(file))) {
        EXPECT_TRUE(
            std::regex_match(line, std::regex(R"(T:.* I:\d{5} writer \d line \d+\\x0D\\x0A)")))
            << line;
        ++total;
      }
  // Four writers times 500 lines, spread over both folders.
  EXPECT_EQ(total, 2000u);
}

// The dump files that the writer produces are read back by the Python reader
// of the frame, for sizes around the row width and a large record.
TEST_F(LogTest, PythonReaderAcceptsWrittenDumps) {
  // Without python3 the test is skipped rather than failed.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
  zeb::CFechaLogg log(6, "DMP", "WEB_", dir_.string());
  std::mt19937 random(7);
  // Sizes around the 16-byte row (15, 16, 17), none at all, and one large record.
  const size_t sizes[] = {0, 1, 15, 16, 17, 20, 255, 8192};
  for (size_t size : sizes) {
    std::vector<uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    log.Dump(6, "DATA STREAM SENT (EBCDIC): " + std::to_string(size) + " BYTES", data);
  }
  const std::string command =
      "python3 " ZEB_SOURCE_DIR "/tests/engine/logdump.py --plain '" + log.FileName() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // A nonzero exit from the reader fails the test and shows what it printed.
  ASSERT_EQ(pclose(pipe), 0) << output;
  std::istringstream in(output);
  std::string time, thread, title;
  size_t count = 0;
  for (size_t expected : sizes) {
    // Each record of the --plain output begins with time, thread and byte count; the rest of the
    // line is the title.
    ASSERT_TRUE(in >> time >> thread >> count) << output;
    std::getline(in, title);
    EXPECT_EQ(count, expected) << title;
  }
}

}  // namespace

namespace {

TEST_F(LogTest, ModuleSettingsSetFolderAndLevel) {
  // Telnet.ini in its place, $XDG_CONFIG_HOME/zebsrv, read as the programs
  // read it at start.
  const char* oldHome = std::getenv("XDG_CONFIG_HOME");
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  fs::create_directories(dir_ / "zebsrv");
  const fs::path ini = dir_ / "zebsrv" / "Telnet.ini";
  const fs::path logs = dir_ / "logs";
  fs::create_directories(logs);
  struct Case {
    std::string text;
    int level;
    bool writes;
  } cases[] = {
      {"[web]\r\nlogdir = " + logs.string() + "\r\nLOGLEVEL=4\r\n", 4, true},
      {"[OTHER]\nLogLevel=9\n[WEB]\nLogDir=" + logs.string() + "\n", 0, false},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    // The folder is emptied for each case so the check below sees only this case's writes.
    fs::remove_all(logs);
    fs::create_directories(logs);
    std::ofstream(ini, std::ios::binary) << c.text;
    zeb::ApplyLogSettings(zeb::TEngineSettings::From(zeb::TZebSettings::Load()));
    EXPECT_EQ(zeb::LogLevel(), c.level) << c.text;
    zeb::LogWrite(1, "line");
    EXPECT_EQ(!fs::is_empty(logs), c.writes) << c.text;
  }
  // The empty file leaves no LogDir, so the folder returns to the default.
  EXPECT_EQ(zeb::LogDir(), zeb::DefaultLogDir().string());  // from the empty file
  if (oldHome)
    setenv("XDG_CONFIG_HOME", savedHome.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
