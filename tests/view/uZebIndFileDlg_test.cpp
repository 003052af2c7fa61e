// The transfer settings form's model (controls in and out, every value
// checked), the transfer queue on a real profile store, and the progress
// form's texts and pace.
#include "view/uZebIndFileDlg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/uZebProfiles.h"
#include "view/uZebIndFileRun.h"
#include "view/uZebIndfile.h"

namespace {

using namespace zeb;
using std::chrono::milliseconds;

// The control texts a page would answer for these settings.
TFtControlTexts Answer(const TIndFileSettings& s) {
  TFtControlTexts out;
  for (const auto& [name, value] : LoadControls(s)) {
    if (auto* b = std::get_if<bool>(&value))
      out.emplace_back(name, *b ? "true" : "false");
    else if (auto* n = std::get_if<int64_t>(&value))
      out.emplace_back(name, std::to_string(*n));
    else
      out.emplace_back(name, std::get<std::string>(value));
  }
  return out;
}

void Set(TFtControlTexts& controls, const std::string& name, const std::string& value) {
  for (auto& [n, v] : controls)
    if (n == name) {
      v = value;
      return;
    }
  controls.emplace_back(name, value);
}

TIndFileSettings Tso() {
  TIndFileSettings s;
  s.HostKind = hTSO;
  s.Recfm = rfVariable;
  s.Ascii = false;
  s.CrLf = false;
  s.Append = true;
  s.LRecl = 255;
  s.BlkSize = 30;
  s.Units = uCylinders;
  s.PrimSpace = 10;
  s.SecSpace = 5;
  s.Direction = ftReceive;
  s.FtCommand = "APVUFILE";
  s.HostFileName = "USER.DATA(MEM)";
  s.LocalFilename = "mem.txt";
  s.TimeOut = 240;
  return s;
}

// What the form shows is what it stores again: every field, every value
// of each radio group, and the edges of each range.
TEST(IndFileDlgControls, RoundTripKeepsEverySetting) {
  std::vector<TIndFileSettings> cases;
  cases.push_back(TIndFileSettings{});
  cases.push_back(Tso());
  for (int r = 0; r < 4; ++r) {
    TIndFileSettings s = Tso();
    s.Recfm = static_cast<TRecordFmt>(r);
    s.Units = static_cast<TUnits>(r);
    s.HostKind = static_cast<THostKind>(r % 3);
    s.TimeOut = r % 2 ? 10 : 240;
    s.LRecl = r % 2 ? 0 : 32767;
    cases.push_back(s);
  }
  for (const auto& original : cases) {
    TIndFileSettings stored;
    stored.BufSize = 4096;
    stored.HostCodePage = "CP273";
    auto error = StoreControls(Answer(original), stored);
    ASSERT_FALSE(error) << error->control << ": " << error->text;
    TIndFileSettings expected = original;
    // What the form has no control for stays the component's own.
    expected.BufSize = 4096;
    expected.HostCodePage = "CP273";
    EXPECT_EQ(stored.HostKind, expected.HostKind);
    EXPECT_EQ(stored.Recfm, expected.Recfm);
    EXPECT_EQ(stored.Units, expected.Units);
    EXPECT_EQ(stored.Direction, expected.Direction);
    EXPECT_EQ(stored.TimeOut, expected.TimeOut);
    EXPECT_EQ(stored.LRecl, expected.LRecl);
    EXPECT_EQ(stored.BlkSize, expected.BlkSize);
    EXPECT_EQ(stored.PrimSpace, expected.PrimSpace);
    EXPECT_EQ(stored.SecSpace, expected.SecSpace);
    EXPECT_EQ(stored.Ascii, expected.Ascii);
    EXPECT_EQ(stored.CrLf, expected.CrLf);
    EXPECT_EQ(stored.Append, expected.Append);
    EXPECT_EQ(stored.FtCommand, expected.FtCommand);
    EXPECT_EQ(stored.HostFileName, expected.HostFileName);
    EXPECT_EQ(stored.LocalFilename, expected.LocalFilename);
    EXPECT_EQ(stored.BufSize, 4096);
    EXPECT_EQ(stored.HostCodePage, "CP273");
  }
}

// Every value outside what the form's control allows is refused, names the
// control, and stores nothing at all (not even the good values before it).
TEST(IndFileDlgControls, RefusesEveryValueOutOfRange) {
  struct Case {
    const char* control;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"cbHostKind", "3"},
      {"cbHostKind", "-1"},
      {"cbHostKind", "TSO"},
      {"eTimeout", "9"},
      {"eTimeout", "241"},
      {"eFixed", "32768"},
      {"eFixed", "-1"},
      {"udSpace", "32768"},
      {"udIncrement", "-5"},
      {"eBlockSize", "33"},
      {"eBlockSize", "1e3"},
      {"eTimeout", "99999999999999"},
      {"chAscii", "yes"},
      {"rbTracks", "2"},
      {"eHostFileName", "A\x01"},
      {"eHostFileName", std::string(256, 'A')},
      {"eLocalFileName", "../etc/passwd"},
      {"eLocalFileName", "C:\\x\\y.txt"},
      {"eFtProgram", ""},
      {"eFtProgram", "IND FILE"},
      {"eFtProgram", std::string(33, 'X')},
  };
  for (const auto& c : cases) {
    TIndFileSettings before;
    TFtControlTexts answer = Answer(before);
    // A good change ahead of the bad one must not land either.
    Set(answer, "eHostFileName", "NEW FILE A");
    Set(answer, c.control, c.value);
    TIndFileSettings s = before;
    auto error = StoreControls(answer, s);
    ASSERT_TRUE(error) << c.control << "=" << c.value;
    EXPECT_EQ(error->control, c.control);
    EXPECT_FALSE(error->text.empty());
    EXPECT_EQ(s.HostFileName, before.HostFileName) << c.control;
    EXPECT_EQ(s.TimeOut, before.TimeOut);
  }
  // Both directions at once is no answer the form can give.
  TIndFileSettings s;
  TFtControlTexts both = Answer(s);
  Set(both, "rbReceive", "true");
  EXPECT_TRUE(StoreControls(both, s));
}

// Values beyond the ranges (an old queue entry) show at the nearest bound;
// a stored path shows as its base name; average block checks no unit and
// comes back as average block; a missing control keeps its value.
TEST(IndFileDlgControls, LoadShowsWhatTheControlsCanHold) {
  TIndFileSettings s;
  s.TimeOut = 5;
  s.BlkSize = 6160;
  s.LRecl = 40000;
  s.Units = uAvBlock;
  s.LocalFilename = "C:\\Users\\me\\report.txt";
  TFtControlTexts shown = Answer(s);
  auto value = [&shown](const std::string& name) {
    for (const auto& [n, v] : shown)
      if (n == name) return v;
    return std::string("<missing>");
  };
  EXPECT_EQ(value("eTimeout"), "10");
  EXPECT_EQ(value("eBlockSize"), "32");
  EXPECT_EQ(value("eFixed"), "32767");
  EXPECT_EQ(value("eLocalFileName"), "report.txt");
  EXPECT_EQ(value("rbBlocks") + value("rbTracks") + value("rbCylinders"), "falsefalsefalse");
  TIndFileSettings back;
  back.Units = uTracks;
  ASSERT_FALSE(StoreControls(shown, back));
  EXPECT_EQ(back.Units, uAvBlock);

  TIndFileSettings kept = Tso();
  ASSERT_FALSE(StoreControls({{"eHostFileName", "X"}}, kept));
  EXPECT_EQ(kept.HostFileName, "X");
  EXPECT_EQ(kept.TimeOut, 240);
  EXPECT_EQ(kept.Units, uCylinders);
}

TEST(IndFileDlgControls, BaseNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.txt", "a.txt"},
      {"/tmp/x/b.bin", "b.bin"},
      {"C:\\dir\\c.dat", "c.dat"},
      {"dir/", "file"},
      {"..", "file"},
      {"", "file"},
      {"ev\x01il\x7f.txt", "evil.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FtBaseName(in), out) << in;
}

// --- queue ---

class IndFileQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebftqueue.XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    store_ = std::make_shared<TZebProfiles>();
    store_->SetFileName("Transfers.zpf");
    store_->SetKey("Transfers");
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // The store as a profile file fetched over HTTP that could not be
  // written back: it keeps its file and turns read-only.
  void MakeReadOnly() {
    TZebProfiles::TFetch failed;
    failed.error = std::make_exception_ptr(EZebProfileError("fetch failed"));
    try {
      store_->SetFetchedFileName("http://127.0.0.1:1/Transfers.zpf", failed);
    } catch (const EZebProfileError&) {
    }
    ASSERT_TRUE(store_->ReadOnly());
  }

  std::filesystem::path home_;
  std::shared_ptr<TZebProfiles> store_;
};

TEST_F(IndFileQueue, NamesTakenInTheSameSecondGetANumber) {
  auto t = std::chrono::system_clock::now();
  std::string first = FtQueueEntryName(t, {});
  ASSERT_EQ(first.size(), 14u);
  EXPECT_EQ(FtQueueEntryName(t, {first}), first + "_2");
  EXPECT_EQ(FtQueueEntryName(t, {first, first + "_2"}), first + "_3");
  EXPECT_EQ(FtQueueEntryName(t, {first + "_2"}), first);

  // Three adds within one second keep three entries.
  TFtQueue queue(store_, "ZebIndFile");
  TIndFileSettings a, b = Tso(), c;
  a.HostFileName = "A FILE A";
  c.HostFileName = "C FILE A";
  for (const auto* s : {&a, &b, &c}) ASSERT_TRUE(queue.Add(*s, t).ok);
  auto lines = queue.List(kFtEither);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name, first);
  EXPECT_EQ(lines[1].name, first + "_2");
  EXPECT_EQ(lines[2].name, first + "_3");
  EXPECT_EQ(queue.Load(first + "_3")->HostFileName, "C FILE A");
}

TEST_F(IndFileQueue, ListsByStartModeAndShowsLines) {
  TFtQueue queue(store_, "ZebIndFile");
  TIndFileSettings send;
  send.HostFileName = "PROFILE EXEC A";
  send.LocalFilename = "/home/u/profile.exec";
  TIndFileSettings receive = Tso();
  auto t = std::chrono::system_clock::now();
  ASSERT_TRUE(queue.Add(send, t).ok);
  ASSERT_TRUE(queue.Add(receive, t).ok);
  // A record with a host kind the form has no entry for.
  TIndFileSettings bad;
  bad.HostKind = static_cast<THostKind>(7);
  store_->SaveProfile("ZebIndFile", "zz", SettingsRecord(bad));

  // The store keeps its own order (the compound file's: shorter names
  // first); lines are found by name.
  auto all = queue.List(kFtEither);
  ASSERT_EQ(all.size(), 3u);
  auto line = [](const std::vector<TFtQueueLine>& lines, const std::string& name) {
    for (const auto& l : lines)
      if (l.name == name) return l;
    TFtQueueLine missing;
    missing.name = "<missing>";
    return missing;
  };
  const std::string first = FtQueueEntryName(t, {}), second = first + "_2";
  EXPECT_EQ(line(all, first), (TFtQueueLine{first, "profile.exec", "-->", "CMS: PROFILE EXEC A"}));
  EXPECT_EQ(line(all, second), (TFtQueueLine{second, "mem.txt", "<--", "TSO: USER.DATA(MEM)"}));
  EXPECT_TRUE(line(all, "zz").damaged);
  EXPECT_FALSE(queue.Load("zz"));

  // The damaged entry is listed in every mode.
  auto sends = queue.List(kFtSendOnly);
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(line(sends, first).dir, "-->");
  EXPECT_EQ(line(sends, second).name, "<missing>");
  auto receives = queue.List(kFtReceiveOnly);
  ASSERT_EQ(receives.size(), 2u);
  EXPECT_EQ(line(receives, second).dir, "<--");
  EXPECT_EQ(line(receives, first).name, "<missing>");

  // Replace and Delete act on the named entry only.
  TIndFileSettings changed = send;
  changed.HostFileName = "OTHER EXEC A";
  ASSERT_TRUE(queue.Replace(first, changed).ok);
  EXPECT_EQ(queue.Load(first)->HostFileName, "OTHER EXEC A");
  EXPECT_EQ(queue.Load(second)->HostFileName, "USER.DATA(MEM)");
  EXPECT_FALSE(queue.Replace("nope", changed).ok);
  ASSERT_TRUE(queue.Delete(second).ok);
  EXPECT_EQ(queue.List(kFtEither).size(), 2u);
}

TEST_F(IndFileQueue, ReadOnlyStoreSaysSoForEveryChange) {
  TFtQueue queue(store_, "ZebIndFile");
  TIndFileSettings s;
  s.HostFileName = "KEEP ME A";
  ASSERT_TRUE(queue.Add(s).ok);
  const std::string name = queue.List(kFtEither).at(0).name;
  MakeReadOnly();

  TIndFileSettings other;
  other.HostFileName = "CHANGED A";
  for (const TFtQueueResult& r :
       {queue.Add(other), queue.Replace(name, other), queue.Delete(name)}) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, kFtQueueReadOnly);
  }
  auto lines = queue.List(kFtEither);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(queue.Load(name)->HostFileName, "KEEP ME A");
}

// --- progress texts ---

TEST(IndFileRunText, Texts) {
  EXPECT_EQ(FtStartedText(false, 32768), "File transfer started: 32768 bytes sent.");
  EXPECT_EQ(FtStartedText(true, 0), "File transfer started: 0 bytes received.");
  const std::vector<std::pair<std::string, std::string>> aborted = {
      {"cancelled by user.", "File transfer aborted. cancelled by user."},
      {"Disconnected.", "File transfer aborted. Disconnected."},
      {"Checksum Error", "File transfer aborted. Checksum Error."},
      {"", "File transfer aborted."},
  };
  for (const auto& [reason, text] : aborted) EXPECT_EQ(FtAbortedText(reason), text);
}

// Progress lines at most every 100 ms, the newest count held back for the
// timer, and the closing line always, right after a progress line too.
TEST(IndFileRunText, PaceOfUpdates) {
  TFtRunText run(false);
  EXPECT_EQ(run.Starting(), kFtStarting);
  auto t0 = TFtRunText::TClock::now();
  EXPECT_EQ(run.Progress(0, t0), FtStartedText(false, 0));
  EXPECT_FALSE(run.Progress(8175, t0 + milliseconds(10)));
  EXPECT_FALSE(run.Progress(16350, t0 + milliseconds(50)));
  EXPECT_EQ(run.PendingAt(), t0 + milliseconds(100));
  EXPECT_FALSE(run.Pending(t0 + milliseconds(99)));
  EXPECT_EQ(run.Pending(t0 + milliseconds(100)), FtStartedText(false, 16350));
  EXPECT_FALSE(run.Pending(t0 + milliseconds(300)));
  EXPECT_EQ(run.Progress(24525, t0 + milliseconds(200)), FtStartedText(false, 24525));
  EXPECT_FALSE(run.Progress(32700, t0 + milliseconds(201)));
  EXPECT_EQ(run.Complete(), kFtComplete);
  EXPECT_TRUE(run.Ended());
  // Nothing after the end, held back or new.
  EXPECT_FALSE(run.Pending(t0 + milliseconds(1000)));
  EXPECT_FALSE(run.Progress(40000, t0 + milliseconds(1000)));

  TFtRunText aborted(true);
  aborted.Starting();
  EXPECT_EQ(aborted.Aborting(), kFtAborting);
  EXPECT_EQ(aborted.Aborted("cancelled by user."), "File transfer aborted. cancelled by user.");
}

}  // namespace
