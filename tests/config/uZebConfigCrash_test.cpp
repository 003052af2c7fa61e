// A process killed at any moment of a save leaves the last or the one
// before last version of the file, whole.
#include <signal.h>
#include <sys/wait.h>

#include <random>

#include "ConfigFixture.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::ReadFile;

// Sets the version of the connections and saves them.
std::string SaveVersion(TZebConfig& store, int version) {
  TXMLConnections doc = store.GetConnections();
  TXMLConnection c = doc.Connection().Count() ? doc.Connection()[0] : doc.Connection().Add();
  c.Name().Set("crash");
  c.Node().SetIntAttribute("Version", version);
  for (int i = 0; i < 40; ++i) c.Node().SetAttribute(("Pad" + std::to_string(i)).c_str(), "x");
  return store.Save(doc.Node());
}

// The bytes a save of that version writes.
std::string TextOfVersion(int version) {
  TXMLConnections doc = NewConnections();
  TXMLConnection c = doc.Connection().Add();
  c.Name().Set("crash");
  c.Node().SetIntAttribute("Version", version);
  for (int i = 0; i < 40; ++i) c.Node().SetAttribute(("Pad" + std::to_string(i)).c_str(), "x");
  return XmlDocumentText(*doc.Node().Doc());
}

class CrashTest : public ConfigFixture {};

// How long after the child begins it may be killed: a few saves' time
// (saves are several times slower in an address-sanitized build).
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKillWindowUs = 30000;
#else
constexpr int kKillWindowUs = 3000;
#endif

TEST_F(CrashTest, KilledSavesLeaveAWholeRecentVersion) {
  testing::WriteFile(root_ / "globals.xml", GlobalsWith(Entry("Connections", "connections.xml")));
  std::filesystem::path file = UserDir() / "connections.xml";
  {
    auto store = Store();
    ASSERT_EQ(SaveVersion(*store, 0), "");
  }
  ASSERT_EQ(ReadFile(file), TextOfVersion(0));
  std::mt19937 random(12345);
  int last = 0;
  for (int round = 0; round < 200; ++round) {
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipefd[0]);
      auto store = Store();
      for (int v = last + 1;; ++v) {
        if (write(pipefd[1], &v, sizeof v) != sizeof v) _exit(2);
        if (!SaveVersion(*store, v).empty()) _exit(3);
      }
    }
    close(pipefd[1]);
    // Wait for the child to begin, then kill it at a random moment.
    int announced = last;
    ASSERT_EQ(read(pipefd[0], &announced, sizeof announced),
              static_cast<ssize_t>(sizeof announced));
    usleep(std::uniform_int_distribution<int>(0, kKillWindowUs)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
    for (int v; read(pipefd[0], &v, sizeof v) == sizeof v;) announced = v;
    close(pipefd[0]);

    std::string text = ReadFile(file);
    bool newest = text == TextOfVersion(announced);
    bool before = text == TextOfVersion(announced - 1);
    ASSERT_TRUE(newest || before) << "round " << round << ", version " << announced << ":\n"
                                  << text;
    last = newest ? announced : announced - 1;
    XmlDocPtr doc = LoadXmlFile(file);  // whole and well-formed
    ASSERT_TRUE(TXmlNode::RootOf(doc));
  }
  EXPECT_GT(last, 0);
  // The next save clears what killed saves left behind.
  auto store = Store();
  ASSERT_EQ(SaveVersion(*store, last + 1), "");
  for (auto& e : std::filesystem::directory_iterator(UserDir()))
    EXPECT_TRUE(e.path().filename() == "connections.xml" || e.path().filename() == ".lock")
        << e.path();
}

}  // namespace
}  // namespace zeb
