#include "webserver/uEwLogFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "webserver/TempRoot.h"

namespace zeb {
namespace {

using namespace std::chrono_literals;

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of a line after its time stamp "YYYY-MM-DDTHH:MM:SS.mmmZ ".
std::string Text(const std::string& line) {
  EXPECT_GE(line.size(), 25u) << line;
  EXPECT_EQ(line.substr(23, 2), "Z ") << line;
  return line.substr(25);
}

// Lines held for an hour: only the end of the file writes them, every one,
// whole, in the order each thread wrote them.
TEST(LogFile, HeldLinesAreAllWrittenInOrderAtTheEnd) {
  test::TempRoot root("logfile-held");
  auto path = root.path() / "access.log";
  constexpr int kThreads = 4, kLines = 500;
  {
    TLogFile log;
    ASSERT_TRUE(log.Open(path));
    log.HoldLines(std::chrono::hours(1), 64 * 1024 * 1024);
    log.Write("first");
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
      writers.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i)
          log.Write("GET /getprinterid.cgi 200 35 " + std::to_string(t) + " " + std::to_string(i));
      });
    for (auto& w : writers) w.join();
    log.Write("last\x01\n");
    EXPECT_EQ(ReadAll(path), "");  // all still held
  }
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines + 2});
  EXPECT_EQ(Text(lines.front()), "first");
  EXPECT_EQ(Text(lines.back()), "last??");
  std::map<int, int> next;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::istringstream fields(Text(lines[i]));
    std::string method, path_, status, bytes;
    int thread = -1, number = -1;
    fields >> method >> path_ >> status >> bytes >> thread >> number;
    ASSERT_EQ(method + " " + path_ + " " + status + " " + bytes, "GET /getprinterid.cgi 200 35")
        << lines[i];
    EXPECT_EQ(number, next[thread]++) << lines[i];
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

// Enough held bytes are written without waiting for the delay; lines held
// for a file that is opened anew go to the file they were written for.
TEST(LogFile, AFullBatchIsWrittenAtOnceAndReopenKeepsEachLineInItsFile) {
  test::TempRoot root("logfile-full");
  auto first = root.path() / "one.log", second = root.path() / "two.log";
  TLogFile log;
  ASSERT_TRUE(log.Open(first));
  log.HoldLines(std::chrono::hours(1), 200);
  for (int i = 0; i < 10; ++i) log.Write("line " + std::to_string(i));
  // Ten lines of 32 bytes pass 200: the batch goes out long before the hour.
  for (int wait = 0; wait < 1000 && Lines(first).size() < 7; ++wait)
    std::this_thread::sleep_for(10ms);
  auto lines = Lines(first);
  ASSERT_GE(lines.size(), 7u);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Text(lines[i]), "line " + std::to_string(i));
  log.Write("held for one");
  ASSERT_TRUE(log.Open(second));
  log.Write("for two");
  lines = Lines(first);
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(Text(lines[9]), "line 9");
  EXPECT_EQ(Text(lines[10]), "held for one");
  EXPECT_EQ(ReadAll(second), "");
}

// Without held lines, each line is in the file when Write returns.
TEST(LogFile, UnheldLinesAreWrittenAtOnce) {
  test::TempRoot root("logfile-now");
  auto path = root.path() / "zebsrv.log";
  TLogFile log;
  ASSERT_TRUE(log.Open(path));
  log.Write("listening\ton");
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Text(lines[0]), "listening?on");
}

}  // namespace
}  // namespace zeb
