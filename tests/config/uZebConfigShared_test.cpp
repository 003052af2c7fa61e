// The shared profiles: the shared folder's files in every user's working
// documents, and the moves of an item between a user's file and the shared
// file, all or nothing.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "ConfigFixture.h"
#include "HangGuard.h"
#include "config/uZebConfigEdit.h"
#include "config/uZebConfigFiles.h"
#include "config/uZebConfigLog.h"
#include "config/uZebXmlParse.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::ModeOf;
using testing::ReadFile;
using testing::THangGuard;
using testing::WriteFile;

constexpr char kBusy[] =
    "the shared folder is busy (locked by another process); nothing was changed";

constexpr char kMine[] =
    "<Connections><Connection Name='Mine' Id='{M1}'><Host Address='a' Port='23'/></Connection>"
    "<Connection Name='Secret' Id='{M2}'><DisplayTerminal Password='pw'/></Connection>"
    "<Connection Name='Twin' Id='{M3}'/><Connection Name='Other' Id='{S1}'/></Connections>";
constexpr char kShared[] =
    "<?xml version=\"1.0\"?>\n<Connections><Connection Name='Team' Id='{S1}'><Host "
    "Address='team' Port='992'/></Connection><Connection Name='twin' Id='{S2}'/><Connection "
    "Name='Free' Id='{S3}'/></Connections>\n";

// What a list shows: name and owner of each item.
std::vector<std::string> Listed(const TXmlNode& root) {
  std::vector<std::string> out;
  for (TXmlNode n = root.FirstElement(); n; n = n.NextElement())
    out.push_back(n.AttributeText("Name") + "/" + n.AttributeText("Owner"));
  return out;
}

// The item names a file holds, in order.
std::vector<std::string> NamesIn(const std::filesystem::path& file) {
  std::vector<std::string> out;
  XmlDocPtr doc = ParseXmlText(ReadFile(file));
  for (TXmlNode n = TXmlNode::RootOf(doc).FirstElement(); n; n = n.NextElement())
    out.push_back(n.AttributeText("Name"));
  return out;
}

// A process of another local user, forked from this one: it runs act
// (system calls only) as that user, tells its result, and keeps what it
// opened until Release.
class TNeighbour {
 public:
  TNeighbour(const passwd& user, const std::function<int()>& act) {
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      int result = -1;
      if (setgroups(0, nullptr) == 0 && setgid(user.pw_gid) == 0 && setuid(user.pw_uid) == 0)
        result = act();
      (void)!write(ready[1], &result, sizeof result);
      char c;
      while (read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    ready_ = ready[0];
    release_ = release[1];
  }
  ~TNeighbour() { Release(); }
  TNeighbour(const TNeighbour&) = delete;
  TNeighbour& operator=(const TNeighbour&) = delete;

  // What act returned (-1 when it could not become the user).
  int Result() {
    int result = -1;
    if (read(ready_, &result, sizeof result) != sizeof result) result = -1;
    return result;
  }
  // Ends the process, which lets go of what it holds.
  void Release() {
    int fd = release_.exchange(-1);
    if (fd < 0) return;
    close(fd);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (ready_ >= 0) close(ready_);
  }

 private:
  pid_t pid_ = -1;
  int ready_ = -1;
  std::atomic<int> release_{-1};
};

// Opens path for reading and takes an exclusive flock: 0, else errno.
int HoldForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}
// Opens path for writing: 0, else errno.
int OpenForWriting(const char* path) {
  int fd = open(path, O_RDWR | O_CLOEXEC);
  return fd >= 0 ? 0 : errno;
}

class SharedTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    WriteFile(root_ / "globals.xml",
              GlobalsWith(Entry("Connections", "connections.xml") +
                          Entry("ScreenLayouts", "screens.xml") + Entry("Macros", "macros.xml")));
    WriteFile(UserDir() / "connections.xml", kMine);
    std::filesystem::create_directories(SharedDir());
    WriteFile(SharedDir() / "connections.xml", kShared);
  }
  std::filesystem::path MineFile() { return UserDir() / "connections.xml"; }
  std::filesystem::path SharedFile() { return SharedDir() / "connections.xml"; }
};

TEST_F(SharedTest, SharedItemsFollowTheUsersMarkedAndAreNeverSavedIntoTheUsersFile) {
  auto store = Store();
  TXmlNode root = store->GetConnections().Node();
  EXPECT_EQ(Listed(root),
            (std::vector<std::string>{"Mine/User", "Secret/User", "Twin/User", "Other/User",
                                      "Team/Common", "twin/Common", "Free/Common"}));
  EXPECT_EQ(store->FindConnectionByName("Team").Url().Get(), "connections.xml");
  EXPECT_EQ(store->Save(root), "");
  EXPECT_EQ(ReadFile(SharedFile()), kShared);
  EXPECT_EQ(ReadFile(MineFile()).find("Team"), std::string::npos);
  EXPECT_EQ(store->ReadProblems("Connections"), "");

  // A kind without a shared file yet, and macros, which are never shared.
  EXPECT_EQ(Listed(store->GetMacros().Node()), std::vector<std::string>{});
  EXPECT_EQ(store->GetScreenLayouts().ScreenLayout().Count(), 2);

  // No shared folder at all: nothing shared, nothing to report.
  std::filesystem::remove_all(SharedDir());
  auto other = Store("bob");
  WriteFile(UserDir("bob") / "connections.xml", "<Connections/>");
  EXPECT_EQ(Listed(other->GetConnections().Node()), std::vector<std::string>{});
  EXPECT_EQ(other->ReadProblems("Connections"), "");
}

TEST_F(SharedTest, AnItemMadeSharedReachesOtherUsersAndComesBackPrivate) {
  WriteFile(UserDir("bob") / "connections.xml", "<Connections/>");
  auto alice = Store();
  auto bob = Store("bob");
  EXPECT_EQ(Listed(bob->GetConnections().Node()),
            (std::vector<std::string>{"Team/Common", "twin/Common", "Free/Common"}));

  EXPECT_EQ(alice->MoveItem("connections", "{m1}", true), "");
  EXPECT_EQ(alice->FindConnectionByName("Mine").Owner().Get(), "Common");
  std::string shared = ReadFile(SharedFile());
  EXPECT_NE(shared.find("Name=\"Mine\""), std::string::npos);
  EXPECT_EQ(shared.find("Owner="), std::string::npos);
  EXPECT_EQ(ReadFile(MineFile()).find("Mine"), std::string::npos);
  EXPECT_EQ(ModeOf(SharedFile()), 0644u);

  // The other user's next page sees it, marked shared.
  bob->RetryUnreadable();
  EXPECT_EQ(Listed(bob->GetConnections().Node()),
            (std::vector<std::string>{"Mine/Common", "Team/Common", "twin/Common", "Free/Common"}));

  EXPECT_EQ(bob->MoveItem("Connections", "{M1}", false), "");
  EXPECT_EQ(ReadFile(SharedFile()).find("Mine"), std::string::npos);
  EXPECT_NE(ReadFile(UserDir("bob") / "connections.xml").find("Mine"), std::string::npos);
  EXPECT_EQ(bob->FindConnectionByName("Mine").Owner().Get(), "User");
}

// One who may write the shared folder changes a shared item in place: the
// save writes it to the shared file, never with a password; for others it
// is not changeable.
TEST_F(SharedTest, ASharedItemIsChangedInTheSharedFileByOneWhoMayWriteIt) {
  std::string error;
  {
    // One who may not write the shared folder: a shared item changed in
    // the session is refused, never answered as saved.
    auto reader = Store("bob", false);
    TXMLConnection item = reader->FindConnectionById("{S3}");
    EXPECT_FALSE(reader->MayChange(item.Node()));
    std::string mine = ReadFile(MineFile());
    TConfigEdit edit(*reader, reader->GetConnections().Node());
    edit.Protect(item.Node());
    item.Host().Port().Set(2424);
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Failed);
    EXPECT_NE(error.find("only an administrator"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(SharedFile()), kShared);
    EXPECT_EQ(ReadFile(MineFile()), mine);
  }
  auto store = Store();
  TXmlNode root = store->GetConnections().Node();
  TXMLConnection free = store->FindConnectionById("{S3}");
  ASSERT_TRUE(store->MayChange(free.Node()));
  {
    TConfigEdit edit(*store, root);
    edit.Protect(free.Node());
    free.Host().Port().Set(2323);  // an element the item did not have
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Saved) << error;
  }
  EXPECT_NE(ReadFile(SharedFile()).find("Port=\"2323\""), std::string::npos);
  EXPECT_EQ(NamesIn(SharedFile()), (std::vector<std::string>{"Team", "twin", "Free"}));
  EXPECT_EQ(NamesIn(MineFile()), (std::vector<std::string>{"Mine", "Secret", "Twin", "Other"}));

  std::string shared = ReadFile(SharedFile());
  {
    TConfigEdit edit(*store, root);
    edit.Protect(free.Node());
    free.Node().Child("DisplayTerminal").SetAttribute("Password", "pw");
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Failed);
  }
  EXPECT_NE(error.find("stored password"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(SharedFile()), shared);
  EXPECT_EQ(store->FindConnectionById("{S3}").Node().FindChild("DisplayTerminal"), TXmlNode());
}

// A refused move changes neither file nor the working document.
TEST_F(SharedTest, RefusedMovesChangeNothing) {
  struct Case {
    const char* user;
    bool admin;
    const char* id;
    bool toShared;
    const char* why;
  } cases[] = {
      {"alice", true, "{M3}", true, "already hold an item named \"Twin\""},
      {"alice", true, "{S1}", false, "already hold an item with the Id {S1}"},
      {"alice", true, "{M2}", true, "holds a stored password"},
      {"alice", true, "{S2}", true, "there is no such item"},  // already shared
      {"alice", true, "{none}", true, "there is no such item"},
      {"alice", false, "{M1}", true, "only an administrator"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string mine = ReadFile(MineFile());
    auto store = Store(c.user, c.admin);
    std::vector<std::string> before = Listed(store->GetConnections().Node());
    std::string error = store->MoveItem("Connections", c.id, c.toShared);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(Listed(store->GetConnections().Node()), before);
    EXPECT_EQ(ReadFile(MineFile()), mine);
    EXPECT_EQ(ReadFile(SharedFile()), kShared);
  }
  // A shared folder that cannot be written.
  if (geteuid() != 0) {
    chmod(SharedDir().c_str(), 0555);
    auto store = Store();
    EXPECT_NE(store->MoveItem("Connections", "{M1}", true).find("cannot be written"),
              std::string::npos);
    chmod(SharedDir().c_str(), 0755);
    EXPECT_EQ(ReadFile(SharedFile()), kShared);
  }
}

// Another session writes one of the two files after the store read it: the
// move stops, and the file written first is put back.
TEST_F(SharedTest, AMoveWhoseSecondWriteFailsPutsTheFirstBack) {
  struct Case {
    bool toShared;
    const char* id;
    bool changeMine;  // else the shared file changes
  } cases[] = {
      {true, "{M1}", true},    // shared file written, then the user's fails
      {false, "{S3}", false},  // user's file written, then the shared one fails
      {true, "{M1}", false},   // the first write fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.changeMine ? " mine" : " shared"));
    WriteFile(MineFile(), kMine);
    WriteFile(SharedFile(), kShared);
    auto store = Store();
    TXmlNode item = store->FindConnectionById(c.id).Node();
    std::string owner = item.AttributeText("Owner");
    std::filesystem::path changed = c.changeMine ? MineFile() : SharedFile();
    std::string elsewhere = ReadFile(changed) + "<!-- another session -->";
    WriteFile(changed, elsewhere);
    std::filesystem::path other = c.changeMine ? SharedFile() : MineFile();
    std::vector<std::string> otherItems = NamesIn(other);

    EXPECT_EQ(store->MoveItem("Connections", c.id, c.toShared), std::string(kSaveConflict));
    EXPECT_EQ(ReadFile(changed), elsewhere);
    EXPECT_EQ(NamesIn(other), otherItems);
    EXPECT_EQ(item.AttributeText("Owner"), owner);
  }
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// Another process holds the shared folder's lock (here another open of the
// lock file, which flock treats the same): "make shared", "make private"
// and a change of a shared item wait a moment, then give up saying so (on
// the page and in the log); neither file and no item changed. The wait is
// short: the thread that waits serves other browser sessions too, so a wait
// of seconds would stall them. Once the lock is free, the move is made.
TEST_F(SharedTest, WhileAnotherHoldsTheSharedLockNothingIsWrittenAndTheWaitEnds) {
  std::vector<std::string> logged;
  ConfigLogSink old = SetConfigLogSink([&](int level, std::string_view text) {
    if (level <= 1) logged.emplace_back(text);
  });
  const std::filesystem::path lockFile = SharedDir() / ".lock";
  int held = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto store = Store();
  TXmlNode root = store->GetConnections().Node();
  auto changeShared = [&]() {
    TXMLConnection free = store->FindConnectionById("{S3}");
    TConfigEdit edit(*store, root);
    edit.Protect(free.Node());
    free.Host().Port().Set(2323);
    std::string error;
    EXPECT_EQ(edit.Commit(error), TConfigEdit::TResult::Failed);
    return error;
  };
  struct Case {
    const char* name;
    std::function<std::string()> act;
  } cases[] = {
      {"make shared", [&] { return store->MoveItem("Connections", "{M1}", true); }},
      {"make private", [&] { return store->MoveItem("Connections", "{S3}", false); }},
      {"change a shared item", changeShared},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logged.clear();
    const std::vector<std::string> listed = Listed(root);
    std::string error;
    {
      // Should the store wait for the lock for seconds, it is let go.
      THangGuard guard([held] { flock(held, LOCK_UN); }, std::chrono::seconds(2));
      error = c.act();
      guard.Done();
      EXPECT_FALSE(guard.Fired()) << "the store waited for the lock";
    }
    EXPECT_NE(error.find(kBusy), std::string::npos) << error;
    EXPECT_EQ(ReadFile(MineFile()), kMine);
    EXPECT_EQ(ReadFile(SharedFile()), kShared);
    EXPECT_EQ(Listed(root), listed);
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
      return line.find(kBusy) != std::string::npos;
    })) << c.name;
  }
  EXPECT_EQ(store->FindConnectionById("{S3}").Node().FindChild("Host"), TXmlNode());
  close(held);
  EXPECT_EQ(store->MoveItem("Connections", "{M1}", true), "");
  EXPECT_NE(ReadFile(SharedFile()).find("Name=\"Mine\""), std::string::npos);
  SetConfigLogSink(old);
}

// With a second local user: a lock file readable by all (as zebsrv made it
// before) lets a user who may only read the shared folder hold its lock;
// zebsrv then gives up after a short wait, changes nothing, and makes the
// lock file its folder's writers' only, so that such a user can no longer
// open it. In a folder that its group may write, the group's members can.
TEST_F(SharedTest, OnlyThoseWhoMayWriteTheSharedFolderCanHoldItsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as a second local user needs root";
  const passwd* found = getpwnam("nobody");
  if (!found) GTEST_SKIP() << "no user \"nobody\" to act as the second user";
  const passwd nobody = *found;
  ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(SharedDir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(SharedFile().c_str(), 0644), 0);
  const std::string lockFile = (SharedDir() / ".lock").string();
  int made = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(made, 0);
  ASSERT_EQ(fchmod(made, 0644), 0);
  close(made);

  auto store = Store();
  {
    TNeighbour reader(nobody, [&] { return HoldForReading(lockFile.c_str()); });
    ASSERT_EQ(reader.Result(), 0) << "the second user holds the lock";
    std::string error;
    {
      THangGuard guard([&] { reader.Release(); }, std::chrono::seconds(2));
      error = store->MoveItem("Connections", "{M1}", true);
      guard.Done();
      EXPECT_FALSE(guard.Fired()) << "the store waited for the lock";
    }
    EXPECT_NE(error.find(kBusy), std::string::npos) << error;
    EXPECT_EQ(ReadFile(MineFile()), kMine);
    EXPECT_EQ(ReadFile(SharedFile()), kShared);
  }
  EXPECT_EQ(ModeOf(lockFile), 0600u);
  {
    TNeighbour reader(nobody, [&] { return HoldForReading(lockFile.c_str()); });
    EXPECT_EQ(reader.Result(), EACCES);
  }
  EXPECT_EQ(store->MoveItem("Connections", "{M1}", true), "");

  // A folder its group writes: the lock file is the group's too.
  ASSERT_EQ(chown(SharedDir().c_str(), static_cast<uid_t>(-1), nobody.pw_gid), 0);
  ASSERT_EQ(chmod(SharedDir().c_str(), 0770), 0);
  EXPECT_EQ(store->MoveItem("Connections", "{M1}", false), "");
  struct stat st {};
  ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, nobody.pw_gid);
  TNeighbour member(nobody, [&] { return OpenForWriting(lockFile.c_str()); });
  EXPECT_EQ(member.Result(), 0);
}

// The threads of this process take turns on a folder's lock: one that asks
// while another thread of zebsrv holds it (a save) waits for it, however
// long that save takes, and is not told that another process holds it.
TEST_F(SharedTest, ThreadsOfThisProcessTakeTurnsOnTheSharedLock) {
  const TConfigFolder folder(SharedDir(), 0644);
  std::optional<TConfigFolder::Lock> first(std::in_place, folder, "", "the shared folder");
  std::promise<void> asking;
  std::atomic<bool> secondHeld{false};
  std::string second;
  std::thread other([&] {
    asking.set_value();
    try {
      TConfigFolder::Lock lock(folder, "", "the shared folder");
      secondHeld = true;
      second = "held";
    } catch (const std::exception& e) {
      second = e.what();
    }
  });
  asking.get_future().wait();
  // A save that outlasts the wait for another process's lock.
  std::this_thread::sleep_for(TConfigFolder::kLockWait * 3);
  EXPECT_FALSE(secondHeld) << "both threads held the lock";
  first.reset();
  other.join();
  EXPECT_EQ(second, "held");
}

}  // namespace
}  // namespace zeb
