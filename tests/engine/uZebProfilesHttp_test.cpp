// Profile files fetched over HTTP, against a small Python web server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "FileHelpers.h"
#include "engine/uZebProfiles.h"
#include "platform/uZebCD.h"

namespace fs = std::filesystem;
using namespace zeb;

namespace {

using test::Bytes;
using test::ErrorOf;
using test::ReadFile;

class ProfilesHttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zebhttp.XXXXXX";
    home_ = mkdtemp(tmpl);
    served_ = home_ / "served";
    fs::create_directories(served_);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_ = fork();
    ASSERT_GE(server_, 0);
    if (server_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string script = std::string(ZEB_TEST_DATA_DIR) + "/profile_http_server.py";
      execlp(ZEB_PYTHON3, ZEB_PYTHON3, script.c_str(), served_.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    int port = 0;
    ASSERT_EQ(std::fscanf(in, "%d", &port), 1) << "the test web server did not start";
    std::fclose(in);
    base_ = "http://127.0.0.1:" + std::to_string(port);
  }
  static void TearDownTestSuite() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    fs::remove_all(home_);
  }

  void SetUp() override {
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    // The served file: one profile and a current name.
    TZebProfiles maker;
    maker.SetFileName("good.zpf");
    maker.SaveProfile("Zeb3270E", "Prod", Bytes("HOST=mvs1"));
    maker.SetCurrentProfile("Zeb3270E", "Prod");
    fs::copy_file(maker.EffectiveFile(), served_ / "good.zpf",
                  fs::copy_options::overwrite_existing);
  }

  static inline fs::path home_, served_;
  static inline pid_t server_ = -1;
  static inline std::string base_;
};

TEST_F(ProfilesHttpTest, FetchedFileIsAPrivateReadOnlyCopy) {
  fs::path copy;
  for (const std::string& url : {base_ + "/good.zpf", "HTTP" + base_.substr(4) + "/moved"}) {
    SCOPED_TRACE(url);
    TZebProfiles store;
    ASSERT_TRUE(TZebProfiles::IsUrlName(url));
    store.SetFileName(url);
    EXPECT_TRUE(store.ReadOnly());
    EXPECT_EQ(store.FileName(), url);
    copy = store.EffectiveFile();
    EXPECT_EQ(copy.parent_path(), home_ / "run" / "zebsrv");
    EXPECT_EQ(copy.filename().string().substr(0, 3), "ZEB");
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(store.LoadProfile("Zeb3270E", "Prod"), Bytes("HOST=mvs1"));
    EXPECT_EQ(store.GetCurrentProfile("Zeb3270E"), "Prod");
    EXPECT_EQ(store.ListProfiles("Zeb3270E"), std::vector<std::string>{"Prod"});
    // Saving and setting the current name change nothing.
    const std::vector<uint8_t> before = ReadFile(copy);
    store.SaveProfile("Zeb3270E", "New", Bytes("x"));
    store.SetCurrentProfile("Zeb3270E", "New");
    EXPECT_EQ(ReadFile(copy), before);
  }
  // The copy goes with the store.
  EXPECT_FALSE(fs::exists(copy));

  // ... and when the name changes.
  TZebProfiles store;
  store.SetFileName(base_ + "/good.zpf");
  copy = store.EffectiveFile();
  ASSERT_TRUE(fs::exists(copy));
  store.SetFileName("local.zpf");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(store.ReadOnly());
}

TEST_F(ProfilesHttpTest, FailedFetchRaisesAndKeepsThePreviousFile) {
  struct Case {
    std::string path;
    std::string error;  // the message starts with this
  };
  const Case cases[] = {
      {"/missing", "Not found:   [31m<b>  xxx"},
      {"/empty404", "HTTP status 404"},
      {"/to-file", "HTTP fetch failed: "},
      {"/to-ftp", "HTTP fetch failed: "},
      {"/huge", "HTTP fetch failed: the file is larger than 16 MiB"},
      {"/huge-stream", "HTTP fetch failed: the file is larger than 16 MiB"},
  };
  TZebProfiles store;
  store.SetFileName(base_ + "/good.zpf");
  const fs::path copy = store.EffectiveFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string message = ErrorOf([&] { store.SetFileName(base_ + c.path); });
    EXPECT_EQ(message.rfind(c.error, 0), 0u) << message;
    EXPECT_LE(message.size(), 1024u);
    for (char ch : message) EXPECT_GE(static_cast<unsigned char>(ch), 0x20u);
    EXPECT_EQ(store.FileName(), base_ + c.path);
    EXPECT_TRUE(store.ReadOnly());
    EXPECT_EQ(store.EffectiveFile(), copy);
    EXPECT_EQ(store.LoadProfile("Zeb3270E", "Prod"), Bytes("HOST=mvs1"));
  }
  // A 404 body is cut to 1 KiB.
  EXPECT_EQ(ErrorOf([&] { store.SetFileName(base_ + "/missing"); }).size(), 1024u);

  // A fresh store that never had a file stays without one.
  TZebProfiles fresh;
  EXPECT_NE(ErrorOf([&] { fresh.SetFileName(base_ + "/missing"); }), "<no error>");
  EXPECT_TRUE(fresh.ReadOnly());
  EXPECT_TRUE(fresh.EffectiveFile().empty());
}

TEST_F(ProfilesHttpTest, NamesThatAreNoUsableUrlAreLocal) {
  struct Case {
    std::string name;
    bool url;
  };
  const Case cases[] = {
      {base_ + "/good.zpf", true},
      {"HtTpS://example.invalid/x", true},
      {"http:", false},
      {"http://", false},
      {"ftp://host/x", false},
      {"https:/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TZebProfiles::IsUrlName(c.name), c.url) << c.name;
  TZebProfiles store;
  store.SetFileName("http:");
  EXPECT_EQ(store.EffectiveFile(), home_ / "data" / "zebsrv" / "profiles" / "http:");
  EXPECT_FALSE(store.ReadOnly());
}

TEST(ProfilesHttpText, ErrorBodyIsCutOnACharacterBoundary) {
  std::string text = std::string(1023, 'a') + "\xC3\xA9z";  // "é" straddles byte 1024
  std::vector<uint8_t> body = Bytes(text);
  EXPECT_EQ(ZebHttpErrorText(body), std::string(1023, 'a'));
  EXPECT_EQ(ZebHttpErrorText(Bytes("a\tb\r\nc\x7f")), "a b  c ");
}

}  // namespace
