// Documents that cannot be read and saves that are refused: each is logged
// at level 1 and shown as what it is (never as an empty configuration), and
// what can be read again is read once it can.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ConfigFixture.h"
#include "HangGuard.h"
#include "config/uZebConfigLog.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::THangGuard;
using testing::WriteFile;

constexpr char kOneHost[] =
    "<Connections><Connection Name='MVS1' Id='{1}'><Host Address='a' Port='23'/></Connection>"
    "</Connections>";

class UnreadableTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    old_ = SetConfigLogSink([this](int level, std::string_view text) {
      if (level <= 1) lines_.emplace_back(text);
    });
  }
  void TearDown() override {
    SetConfigLogSink(old_);
    ConfigFixture::TearDown();
  }
  bool Logged(std::string_view part) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  // The connection list page as the store draws it.
  std::string ListPage(TZebConfig& store) {
    return store.TransformNode(store.GetConnections().Node(), "zeblistconnections.xsl");
  }

  ConfigLogSink old_;
  std::vector<std::string> lines_;
};

// A connections file that cannot be read, for each way it can fail: the
// page says which file and why, the first-run text does not show, the log
// has it, a save is refused; once the file is fixed the next page reads it.
TEST_F(UnreadableTest, AnUnreadableDocumentIsShownAsSuchUntilItReads) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* reason;
  };
  const Case cases[] = {
      {"a folder in its place",
       [](const std::filesystem::path& p) { std::filesystem::create_directories(p); },
       "Not a regular file"},
      {"not XML", [](const std::filesystem::path& p) { WriteFile(p, "<Connections><Conn"); },
       "could not be read: "},
      {"past a shape limit",
       [](const std::filesystem::path& p) {
         std::string attributes;
         for (int i = 0; i < 300; ++i) attributes += " a" + std::to_string(i) + "='1'";
         WriteFile(p, "<Connections>\n<Connection Name='x'" + attributes + "/></Connections>");
       },
       "An element has more than 256 attributes (line 2)"},
  };
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  const std::filesystem::path file = UserDir() / "connections.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    std::filesystem::remove_all(file);
    c.spoil(file);
    auto store = Store();
    std::string problems = store->ReadProblems("Connections");
    EXPECT_NE(problems.find("The connections document \"connections.xml\" could not be read: "),
              std::string::npos)
        << problems;
    EXPECT_NE(problems.find(c.reason), std::string::npos) << problems;
    std::string page = ListPage(*store);
    EXPECT_EQ(page.find("No connection is set up yet."), std::string::npos);
    EXPECT_NE(page.find("could not be read"), std::string::npos);
    EXPECT_TRUE(Logged("Cannot read the configuration file \"connections.xml\": ")) << c.name;
    EXPECT_NE(store->Save(store->GetConnections().Node()).find("could not be read"),
              std::string::npos);
    EXPECT_TRUE(Logged("was not saved: not saved: connections.xml could not be read"));
    // Fixed on disk: the next page start reads it.
    std::filesystem::remove_all(file);
    WriteFile(file, kOneHost);
    store->RetryUnreadable();
    EXPECT_EQ(store->ReadProblems("Connections"), "");
    EXPECT_TRUE(store->FindConnectionById("{1}"));
    EXPECT_EQ(ListPage(*store).find("could not be read"), std::string::npos);
  }
  // An empty list that was read is the first-run page.
  WriteFile(file, "<Connections/>");
  auto store = Store();
  EXPECT_NE(ListPage(*store).find("No connection is set up yet."), std::string::npos);
}

// A FIFO planted where the configuration reads a file (by a neighbour in a
// shared folder, or by mistake) is refused at once as no regular file, named
// with the reason like any file that cannot be read: nothing waits in open()
// for a writer of the FIFO.
TEST_F(UnreadableTest, AFifoInThePlaceOfAFileIsRefusedWithoutWaiting) {
  const std::filesystem::path elsewhere = base_ / "elsewhere" / "connections.xml";
  const std::string globals =
      GlobalsWith(Entry("Connections", "connections.xml") + Entry("Connections", elsewhere));
  auto problems = [](const char* kind) {
    return [kind](TZebConfig& store) { return store.ReadProblems(kind); };
  };
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::function<std::string(TZebConfig&)> answer;
    std::string expected;
  };
  const Case cases[] = {
      {"the machine's globals.xml", root_ / "globals.xml", problems("Connections"),
       "The configuration (globals.xml) could not be read: Not a regular file"},
      {"the user's globals.xml", UserDir() / "globals.xml", problems("Globals"),
       "Your settings (globals.xml) could not be read: Not a regular file"},
      {"the settings of all users", root_ / "All Users" / "globals.xml", problems("Globals"),
       "The settings of all users (globals.xml) could not be read: Not a regular file"},
      {"the user's connections.xml", UserDir() / "connections.xml", problems("Connections"),
       "The connections document \"connections.xml\" could not be read: Not a regular file"},
      {"a connections file named by its full path", elsewhere, problems("Connections"),
       "The connections document \"" + elsewhere.string() +
           "\" could not be read: Not a regular file"},
      {"the shared connections.xml", SharedDir() / "connections.xml", problems("Connections"),
       "The shared connections document \"connections.xml\" could not be read: Not a regular "
       "file"},
      {"the lock of the user's folder", UserDir() / ".lock",
       [](TZebConfig& store) { return store.Save(store.GetConnections().Node()); },
       "not saved: the lock of your configuration folder is not a regular file"},
      {"the key of stored passwords", base_ / "data" / "secret.key",
       [this](TZebConfig&) -> std::string {
         TZebSecrets secrets(base_ / "data" / "secret.key");
         try {
           secrets.Seal("pw", "DisplayTerminal");
         } catch (const ESecretError& e) {
           return e.what();
         }
         return "sealed";
       },
       "The key file is not a key of 32 bytes"},
  };
  Home();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::filesystem::path& file :
         {root_ / "globals.xml", UserDir() / "globals.xml", root_ / "All Users" / "globals.xml",
          UserDir() / "connections.xml", elsewhere, SharedDir() / "connections.xml",
          UserDir() / ".lock", base_ / "data" / "secret.key"})
      std::filesystem::remove(file);
    WriteFile(root_ / "globals.xml", globals);
    WriteFile(UserDir() / "globals.xml", "<Globals/>");
    WriteFile(root_ / "All Users" / "globals.xml", "<Globals/>");
    WriteFile(UserDir() / "connections.xml", kOneHost);
    WriteFile(elsewhere, "<Connections/>");
    WriteFile(SharedDir() / "connections.xml", "<Connections/>");
    std::filesystem::remove(c.file);
    std::filesystem::create_directories(c.file.parent_path());
    ASSERT_EQ(mkfifo(c.file.c_str(), 0600), 0);
    lines_.clear();
    // Should an open() wait for a writer after all, one comes.
    const std::string fifo = c.file.string();
    THangGuard guard([fifo] {
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) close(fd);
    });
    std::string answer = c.answer(*Store());
    guard.Done();
    EXPECT_FALSE(guard.Fired()) << "open() waited on the FIFO";
    EXPECT_NE(answer.find(c.expected), std::string::npos) << answer;
    if (c.file.filename() != "secret.key") {
      EXPECT_TRUE(Logged("Not a regular file") || Logged("not a regular file"));
    }
  }
}

// At the open-file limit nothing can be opened: the machine's globals.xml
// is not read, which the pages say (instead of an empty configuration),
// and the store reads everything once files can be opened again.
TEST_F(UnreadableTest, AtTheOpenFileLimitTheStoreSaysSoAndReadsLater) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own memory checks open pipes: with no descriptor left
  // they take good objects for bad ones.
  GTEST_SKIP() << "needs descriptors the sanitizers take";
#endif
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  WriteFile(UserDir() / "connections.xml", kOneHost);
  Home();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int next = dup(0);
  ASSERT_GE(next, 0);
  close(next);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(next);  // every descriptor from here on is refused
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::unique_ptr<TZebConfig> store;
  std::string problems;
  {
    store = Store();
    problems = store->ReadProblems("Connections");
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(problems, "The configuration (globals.xml) could not be read: Too many open files");
  EXPECT_TRUE(Logged("Cannot read the machine settings globals.xml: Too many open files"));
  EXPECT_EQ(ListPage(*store).find("No connection is set up yet."), std::string::npos);
  store->RetryUnreadable();
  EXPECT_EQ(store->ReadProblems("Connections"), "");
  EXPECT_TRUE(store->FindConnectionById("{1}"));
}

// A save the store refuses (another session changed the file first) is
// logged with the document and the reason, for the Globals and for items.
TEST_F(UnreadableTest, RefusedSavesAreLogged) {
  WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  WriteFile(UserDir() / "connections.xml", kOneHost);
  auto first = Store();
  auto second = Store();
  first->GetGlobals().ConnPrefs().ScreenLayout().Set("{first}");
  ASSERT_EQ(first->Save(first->GetGlobals().Node()), "");
  second->GetGlobals().ConnPrefs().ScreenLayout().Set("{second}");
  EXPECT_EQ(second->Save(second->GetGlobals().Node()), kSaveConflict);
  EXPECT_TRUE(Logged("The Globals document of alice was not saved: changed by another session"));
  first->FindConnectionById("{1}").Host().Address().Set("first");
  second->FindConnectionById("{1}").Host().Address().Set("second");
  ASSERT_EQ(first->Save(first->GetConnections().Node()), "");
  EXPECT_EQ(second->Save(second->GetConnections().Node()), kSaveConflict);
  EXPECT_TRUE(
      Logged("The Connections document of alice was not saved: changed by another session"));
  EXPECT_EQ(lines_.size(), 2u);
}

}  // namespace
}  // namespace zeb
