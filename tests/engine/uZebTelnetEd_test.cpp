// The connection dialog model: connection strings read into fields and built
// back, the refusal of every value that could inject an item or name a path,
// the one-way password, and named connections stored without passwords.
#include "engine/uZebTelnetEd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileHelpers.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZebProfiles.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;
using test::ErrorOf;

const std::string kCp = ";CP=United States [CP037/2]";

// A fresh XDG data folder with a tables folder holding one table, a
// directory, a symbolic link and a file that is not a table.
class ConnDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebconndlg.XXXXXX";
    home_ = mkdtemp(tmpl);
    if (const char* old = std::getenv("XDG_DATA_HOME")) oldData_ = old;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRun_ = old;
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    tables_ = TablesDir();
    fs::create_directories(tables_);
    std::ofstream(tables_ / "nordic.ebc") << "[Ebcdic-To-Ascii]\r\n";
    std::ofstream(tables_ / "Arabic.EBC") << "[Ebcdic-To-Ascii]\r\n";
    std::ofstream(tables_ / "notes.txt") << "x";
    std::ofstream(home_ / "outside.ebc") << "x";
    fs::create_directory(tables_ / "folder.ebc");
    fs::create_symlink(home_ / "outside.ebc", tables_ / "link.ebc");
  }
  void TearDown() override {
    Restore("XDG_DATA_HOME", oldData_);
    Restore("XDG_RUNTIME_DIR", oldRun_);
    fs::remove_all(home_);
  }
  static void Restore(const char* name, const std::string& value) {
    if (value.empty())
      unsetenv(name);
    else
      setenv(name, value.c_str(), 1);
  }

  fs::path home_, tables_;
  std::string oldData_, oldRun_;
};

// A session of the kind: TN3270 and TN3287 on the 3270 session, the others
// on the 5250 session.
std::unique_ptr<TZebTelnet> SessionOf(const std::string& kind) {
  std::unique_ptr<TZebTelnet> s;
  if (kind == "TN3270" || kind == "TN3287")
    s = std::make_unique<TZeb3270E>();
  else
    s = std::make_unique<TZeb5250>();
  s->SetKind(kind);
  return s;
}

// The field an EConnDlgInput raised by f names, or "<none>".
std::string RefusedField(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConnDlgInput& e) {
    EXPECT_STREQ(e.what(), "Invalid input value");
    return std::string(ConnFieldName(e.Field()));
  }
  return "<none>";
}

TEST_F(ConnDlgTest, ReadAndBuiltAgain) {
  struct Case {
    const char* kind;
    bool keepAlive;  // the session's
    bool allowDump;
    std::string read;
    std::string built;
  } cases[] = {
      // Only a host: the kind's defaults, keep-alive from the session.
      {"TN3270", false, true, "mvs1", "mvs1;KA=N;EXT=Y" + kCp},
      {"TN3270", true, true, "mvs1", "mvs1;KA=Y;EXT=Y" + kCp},
      // Items in any letter case come back in the dialog's order.
      {"TN3270", false, true, "mvs1;PORT=992;SSL=1;KA=y;TRM=IBM-3278-4-E",
       "mvs1;PORT=992;TRM=IBM-3278-4-E;KA=Y;EXT=Y;SSL=1" + kCp},
      {"TN3270", false, true, "mvs1;trm=ibm-3278-5;ext=N;dbg=1",
       "mvs1;TRM=IBM-3278-5;KA=N;DBG=9;EXT=N" + kCp},
      // A type the kind does not offer, and a code page not in the list.
      {"TN3270", false, true, "mvs1;TRM=IBM-3179-2;CP=Mars [CP999]",
       "mvs1;KA=N;EXT=Y;CP=Australia [CP037]"},
      // Dumps only where the owner allows them.
      {"TN3270", false, false, "mvs1;DBG=1", "mvs1;KA=N;EXT=Y" + kCp},
      {"TN3270", false, true, "mvs1;DBG=0;DBG=x", "mvs1;KA=N;EXT=Y" + kCp},
      // The query of a URL: the same address and items as the plain form.
      {"TN3270", false, true,
       "HTTPS://srv/emu/page?CONNSTRING=mvs1&ConnType=TN3270&ConnParam=;PORT=992;SSL=1",
       "mvs1;PORT=992;KA=N;EXT=Y;SSL=1" + kCp},
      {"TN3270", false, true, "connstring=mvs1&conntype=x&connparam=y&PORT=24",
       "mvs1;PORT=24;KA=N;EXT=Y" + kCp},
      {"TN3270", false, true, "CONNSTRING=mvs1", "mvs1;KA=N;EXT=Y" + kCp},
      // The gateway and certificate items go through unchanged, the
      // gateway's password does not.
      {"TN3270", false, true, "mvs1;GWIP=10.0.0.9;gwport=2323;GWUSR=gate;GWPWD=gpw;SSLPIN=ab12",
       "mvs1;KA=N;EXT=Y" + kCp + ";GWIP=10.0.0.9;gwport=2323;GWUSR=gate;SSLPIN=ab12"},
      // 5250: device name upper-cased, user and password, table by name.
      {"TN5250", false, true, "as400;DEV= qpadev01 ;USR=QSECOFR;PWD=s3cret;TBL=nordic.ebc",
       "as400;DEV=QPADEV01;KA=N;EXT=Y;USR=QSECOFR;PWD=s3cret" + kCp + ";TBL=nordic.ebc"},
      {"TN5250", false, true, "as400;TRM=IBM-3477-FC;EXT=N",
       "as400;TRM=IBM-3477-FC;KA=N;EXT=N" + kCp},
      // Printer kinds never write a terminal type.
      {"TN3287", false, true, "mvs1;DEV=PRT1", "mvs1;DEV=PRT1;KA=N;EXT=Y" + kCp},
      // The printer defaults; a paper only once one of the list is chosen.
      {"TN3812", false, true, "prt",
       "prt;KA=N;EXT=Y;MSGQLIB=*LIBL;WSCSTLIB=*NONE;MFRTYPMDL=*NONE" + kCp},
      {"TN3812", false, true, "prt;MSGQNAME=QSYSOPR;PPRSRC1=*a4;ENVELOPE=*WIDE;MFRTYPMDL=*HP4",
       "prt;KA=N;EXT=Y;MSGQNAME=QSYSOPR;MSGQLIB=*LIBL;WSCSTLIB=*NONE;MFRTYPMDL=*HP4;PPRSRC1=*A4" +
           kCp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    auto session = SessionOf(c.kind);
    session->KeepAlive = c.keepAlive;
    TZebConnDlg dlg;
    dlg.AllowDump = c.allowDump;
    dlg.SetSession(session.get());
    dlg.ParseConnectionString(c.read);
    EXPECT_EQ(dlg.BuildConnectionString(), c.built);
    // What was built reads back into the same string.
    dlg.ParseConnectionString(c.built);
    EXPECT_EQ(dlg.BuildConnectionString(), c.built);
  }
}

// Items absent from a string keep the fields they would set; the ones reset
// first do not.
TEST_F(ConnDlgTest, AbsentItemsKeepTheirFields) {
  auto session = SessionOf("TN5250");
  TZebConnDlg dlg;
  dlg.SetSession(session.get());
  dlg.ParseConnectionString("one;PORT=2323;DEV=DEV1;TRM=IBM-3180-2;EXT=N;SSL=1;USR=U1");
  dlg.ParseConnectionString("two");
  const TConnDlgFields f = dlg.Fields();
  EXPECT_EQ(f.Address, "two");
  EXPECT_EQ(f.Port, "23");
  EXPECT_EQ(f.TermType, "IBM-3179-2");
  EXPECT_TRUE(f.Extended);
  EXPECT_EQ(f.DeviceName, "DEV1");
  EXPECT_TRUE(f.SSL);
  EXPECT_EQ(f.UserId, "U1");
}

TEST_F(ConnDlgTest, EveryUncleanValueIsRefusedWithItsField) {
  struct Case {
    const char* kind;
    std::function<void(TConnDlgFields&)> change;
    const char* field;
  } cases[] = {
      {"TN3270", [](auto& f) { f.Address = ""; }, "address"},
      {"TN3270", [](auto& f) { f.Address = "   "; }, "address"},
      {"TN3270", [](auto& f) { f.Address = "h;DBG=9"; }, "address"},
      {"TN3270", [](auto& f) { f.Address = " h"; }, "address"},
      {"TN3270", [](auto& f) { f.Address = "h "; }, "address"},
      {"TN3270", [](auto& f) { f.Address = "h\tx"; }, "address"},
      {"TN3270", [](auto& f) { f.Address = "h\x7F"; }, "address"},
      {"TN3270", [](auto& f) { f.Address = "h\nTBL=x"; }, "address"},
      {"TN3270", [](auto& f) { f.Port = "99999"; }, "port"},
      {"TN3270", [](auto& f) { f.Port = "65536"; }, "port"},
      {"TN3270", [](auto& f) { f.Port = "0"; }, "port"},
      {"TN3270", [](auto& f) { f.Port = " 23"; }, "port"},
      {"TN3270", [](auto& f) { f.Port = ""; }, "port"},
      {"TN3270", [](auto& f) { f.Port = "-23"; }, "port"},
      {"TN3270", [](auto& f) { f.Port = "23;DBG=9"; }, "port"},
      {"TN3270", [](auto& f) { f.TermType = "IBM-3179-2"; }, "termType"},
      {"TN5250", [](auto& f) { f.TermType = "IBM-3179-2;DBG=9"; }, "termType"},
      {"TN5250", [](auto& f) { f.DeviceName = "DEV1;TBL=x"; }, "deviceName"},
      {"TN5250", [](auto& f) { f.DeviceName = " DEV1"; }, "deviceName"},
      {"TN5250", [](auto& f) { f.DeviceName = "ABCDEFGHIJK"; }, "deviceName"},
      {"TN5250", [](auto& f) { f.DeviceName = "DEV-1"; }, "deviceName"},
      {"TN3270", [](auto& f) { f.DeviceName = "LU 1"; }, "deviceName"},
      {"TN5250", [](auto& f) { f.UserId = "QSECOFR;DBG=9"; }, "userId"},
      {"TN5250", [](auto& f) { f.UserId = "ABCDEFGHIJK"; }, "userId"},
      {"TN5250", [](auto& f) { f.Password = "pw;TBL=x"; }, "password"},
      {"TN5250", [](auto& f) { f.Password = "12345678901"; }, "password"},
      {"TN5250", [](auto& f) { f.Password = "pw\r"; }, "password"},
      {"TN3270", [](auto& f) { f.CodePage = "CP037"; }, "codePage"},
      {"TN3270", [](auto& f) { f.CodePage = ""; }, "codePage"},
      {"TN3812", [](auto& f) { f.MsgQueueName = "Q;DBG=9"; }, "msgQueueName"},
      {"TN3812", [](auto& f) { f.MsgQueueLib = "*LIBL "; }, "msgQueueLib"},
      {"TN3812", [](auto& f) { f.WscstLib = "\x1B"; }, "wscstLib"},
      {"TN3812", [](auto& f) { f.PrinterType = "*HP4;X=1"; }, "printerType"},
      // The table: a bare name of a regular file in the tables folder.
      {"TN3270", [](auto& f) { f.TableName = "/etc/passwd"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "../outside.ebc"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = ".."; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "sub/x.ebc"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "C:\\t\\x.ebc"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "missing.ebc"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "link.ebc"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "folder.ebc"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = "nordic.ebc;DBG=9"; }, "tableName"},
      {"TN3270", [](auto& f) { f.TableName = ""; }, "tableName"},
  };
  for (const Case& c : cases) {
    auto session = SessionOf(c.kind);
    const std::string before = "good;PORT=2323";
    session->SetConnectionString(before);
    TZebConnDlg dlg;
    dlg.SetSession(session.get());
    TConnDlgFields f = dlg.Fields();
    c.change(f);
    SCOPED_TRACE(std::string(c.kind) + " " + c.field + " [" + f.Address + "|" + f.Port + "|" +
                 f.DeviceName + "|" + f.TableName + "]");
    dlg.SetFields(f);
    EXPECT_EQ(RefusedField([&] { dlg.BuildConnectionString(); }), c.field);
    // Nothing reaches the session.
    EXPECT_EQ(RefusedField([&] { dlg.ApplySettings(); }), c.field);
    EXPECT_EQ(session->GetConnectionString(), before);
  }
}

TEST_F(ConnDlgTest, ValuesAtTheLimitsAreTaken) {
  struct Case {
    std::function<void(TConnDlgFields&)> change;
    const char* item;
  } cases[] = {
      {[](auto& f) { f.Port = "1"; }, "h;PORT=1;"},
      {[](auto& f) { f.Port = "65535"; }, "h;PORT=65535;"},
      {[](auto& f) { f.Address = "host name with inner blanks"; }, "host name with inner blanks;"},
      {[](auto& f) { f.DeviceName = "a#$@_67890"; }, ";DEV=A#$@_67890;"},
      {[](auto& f) { f.DeviceName = "   "; }, "h;KA=N;"},  // blank: no item
      {[](auto& f) { f.UserId = "ABCDEFGHIJ"; }, ";USR=ABCDEFGHIJ;"},
      {[](auto& f) { f.Password = "p w;"; }, "<refused>"},
      {[](auto& f) { f.Password = "1234567890"; }, ";PWD=1234567890;"},
      {[](auto& f) { f.TableName = "Arabic.EBC"; }, ";TBL=Arabic.EBC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto session = SessionOf("TN5250");
    TZebConnDlg dlg;
    dlg.SetSession(session.get());
    TConnDlgFields f = dlg.Fields();
    f.Address = "h";
    c.change(f);
    dlg.SetFields(f);
    std::string built;
    try {
      built = dlg.BuildConnectionString();
    } catch (const EConnDlgInput&) {
      built = "<refused>";
    }
    EXPECT_NE(built.find(c.item), std::string::npos) << built;
  }
}

// The dialog's device names are the ones the TN5250 session takes.
TEST_F(ConnDlgTest, DeviceNamesAsTheTn5250SessionTakesThem) {
  for (const char* name :
       {"QPADEV0001", "qpadev0001", "A", "ABCDEFGHIJ", "ABCDEFGHIJK", "A#$@_", "A-B", "A.B", "A*",
        "\xC4"
        "B",
        "A/B", "A=B"}) {
    SCOPED_TRACE(name);
    TZeb5250 session;
    TZebConnDlg dlg;
    dlg.SetSession(&session);
    TConnDlgFields f = dlg.Fields();
    f.Address = "h";
    f.DeviceName = name;
    dlg.SetFields(f);
    const bool dialogTakes = RefusedField([&] { dlg.ApplySettings(); }) == "<none>";
    TZeb5250 other;
    const bool sessionTakes = ErrorOf([&] { other.SetDeviceName(name); }) == "<no error>";
    EXPECT_EQ(dialogTakes, sessionTakes);
    if (dialogTakes) {
      EXPECT_EQ(session.DeviceName(), other.DeviceName());
    }
  }
}

// Every terminal type offered is one the session takes.
TEST_F(ConnDlgTest, OfferedTerminalTypesReachTheSession) {
  TZeb3270E s3270;
  TZeb5250 s5250;
  for (TZebTelnet* session : std::initializer_list<TZebTelnet*>{&s3270, &s5250}) {
    TZebConnDlg dlg;
    dlg.SetSession(session);
    for (const std::string& type : TZebConnDlg::TermTypes(session->Kind())) {
      SCOPED_TRACE(type);
      TConnDlgFields f = dlg.Fields();
      f.Address = "h";
      f.TermType = type;
      dlg.SetFields(f);
      dlg.ApplySettings();
      const std::string shown = session == &s3270
                                    ? std::string(TZeb3270E::TerminalTypeName(s3270.TerminalType()))
                                    : std::string(TZeb5250::TerminalTypeName(s5250.TerminalType()));
      EXPECT_EQ(shown, type);
    }
  }
}

TEST_F(ConnDlgTest, ThePasswordGoesOneWay) {
  TZeb5250 session;
  session.SetConnectionString("as400;USR=QSECOFR;PWD=s3cret");
  TZebConnDlg dlg;
  dlg.SetSession(&session);
  EXPECT_TRUE(dlg.HasPassword());
  EXPECT_EQ(dlg.Fields().Password, "");
  EXPECT_EQ(dlg.Fields().UserId, "QSECOFR");
  // An empty answer keeps the stored password.
  TConnDlgFields f = dlg.Fields();
  f.Port = "2323";
  dlg.SetFields(f);
  EXPECT_EQ(dlg.Fields().Password, "");
  dlg.ApplySettings();
  EXPECT_EQ(session.GetConnectionString(),
            "as400;PORT=2323;KA=N;EXT=Y;USR=QSECOFR;PWD=s3cret" + kCp);
  // A new one replaces it; clearing drops it.
  f.Password = "n3w";
  dlg.SetFields(f);
  EXPECT_NE(dlg.BuildConnectionString().find(";PWD=n3w;"), std::string::npos);
  dlg.ClearPassword();
  EXPECT_FALSE(dlg.HasPassword());
  EXPECT_EQ(dlg.BuildConnectionString().find("PWD="), std::string::npos);
}

TEST_F(ConnDlgTest, StripPasswords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"h;USR=U;PWD=pw;KA=Y", "h;USR=U;KA=Y"},
      {"h;pwd=pw;GWIP=g;gwpwd=x;CP=c", "h;GWIP=g;CP=c"},
      {"h;PWD=a;PWD=b", "h"},
      {"h;PWDX=1;XPWD=2", "h;PWDX=1;XPWD=2"},
      {"PWD=host", "PWD=host"},  // the address is no item
      {"h", "h"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TZebConnDlg::StripPasswords(c.in), c.out) << c.in;
}

TEST_F(ConnDlgTest, TableNamesListsOnlyTableFilesOfTheFolder) {
  std::ofstream(tables_ / "bad;DBG=9.ebc") << "x";
  EXPECT_EQ(TZebConnDlg::TableNames(), (std::vector<std::string>{"Arabic.EBC", "nordic.ebc"}));
  fs::remove_all(tables_);
  EXPECT_TRUE(TZebConnDlg::TableNames().empty());
}

// Named connections in a profile store.
class ConnDlgProfiles : public ConnDlgTest {
 protected:
  void SetUp() override {
    ConnDlgTest::SetUp();
    store_ = std::make_shared<TZebProfiles>();
    store_->SetFileName("dlg.zpf");
  }
  std::string Stored(const std::string& name) {
    const auto data = store_->LoadProfile("Zeb5250", name);
    return {data.begin(), data.end()};
  }
  void Answer(TZebConnDlg& dlg, const std::string& address, const std::string& device = "") {
    TConnDlgFields f = dlg.Fields();
    f.Address = address;
    f.DeviceName = device;
    dlg.SetFields(f);
  }

  std::shared_ptr<TZebProfiles> store_;
};

TEST_F(ConnDlgProfiles, StoredWithoutPasswordsAppliedWithThem) {
  TZeb5250 session;
  session.SetZebProfiles(store_);
  TZebConnDlg dlg;
  dlg.SetSession(&session);
  ASSERT_TRUE(dlg.HasProfileStore());
  session.SetConnectionString("x;USR=U;PWD=s3cret;GWIP=g;GWPWD=gw");
  dlg.ParseConnectionString(session.GetConnectionString());
  Answer(dlg, "as400");
  dlg.SaveProfileAs("Prod");
  EXPECT_EQ(dlg.CurrentProfile(), "Prod");
  EXPECT_EQ(Stored("Prod"), "as400;KA=N;EXT=Y;USR=U" + kCp + ";GWIP=g");
  EXPECT_EQ(store_->GetCurrentProfile("Zeb5250"), "");  // only OK makes it current

  dlg.ApplySettings();
  EXPECT_EQ(store_->GetCurrentProfile("Zeb5250"), "Prod");
  EXPECT_EQ(Stored("Prod").find("PWD"), std::string::npos);
  EXPECT_NE(session.GetConnectionString().find(";PWD=s3cret;"), std::string::npos);
  EXPECT_TRUE(session.HasPassword());

  // A new dialog on the session selects the current profile.
  TZebConnDlg again;
  again.SetSession(&session);
  EXPECT_EQ(again.Profiles(), std::vector<std::string>{"Prod"});
  EXPECT_EQ(again.CurrentProfile(), "Prod");
  EXPECT_EQ(again.Fields().Address, "as400");
}

TEST_F(ConnDlgProfiles, SaveAsRenameDeleteAndChoose) {
  TZeb5250 session;
  session.SetZebProfiles(store_);
  TZebConnDlg dlg;
  dlg.SetSession(&session);
  Answer(dlg, "one", "DEV1");
  dlg.SaveProfileAs("beta");
  Answer(dlg, "two");
  dlg.SaveProfileAs("Alpha");
  EXPECT_EQ(dlg.Profiles(), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(ErrorOf([&] { dlg.SaveProfileAs("ALPHA"); }),
            "The specified connection already exists!");
  dlg.SaveProfileAs("");  // nothing
  EXPECT_EQ(dlg.Profiles().size(), 2u);
  EXPECT_EQ(RefusedField([&] { dlg.SaveProfileAs(" gamma"); }), "profile");

  // Choosing a profile saves the fields under the selected one first; the
  // device name of the earlier one stays where the chosen one has none.
  EXPECT_EQ(dlg.CurrentProfile(), "Alpha");
  Answer(dlg, "two-changed", "DEV1");
  dlg.ChooseProfile("BETA");
  EXPECT_EQ(dlg.CurrentProfile(), "beta");
  EXPECT_EQ(Stored("Alpha").substr(0, 12), "two-changed;");
  EXPECT_EQ(dlg.Fields().Address, "one");
  EXPECT_EQ(store_->GetCurrentProfile("Zeb5250"), "beta");
  Answer(dlg, "one", "");
  dlg.ChooseProfile("Alpha");
  Answer(dlg, "two-changed", "DEV9");
  dlg.LoadProfile("beta");  // no DEV= stored: the field keeps DEV9
  EXPECT_EQ(dlg.Fields().DeviceName, "DEV9");

  // A choice while the fields are refused changes nothing.
  Answer(dlg, "bad;DBG=9");
  EXPECT_EQ(RefusedField([&] { dlg.ChooseProfile("beta"); }), "address");
  EXPECT_EQ(dlg.CurrentProfile(), "Alpha");
  EXPECT_EQ(RefusedField([&] { dlg.ChooseProfile("nosuch"); }), "profile");
  Answer(dlg, "two");

  EXPECT_EQ(ErrorOf([&] { dlg.RenameProfile("Beta"); }), "The connection name already exists!");
  dlg.RenameProfile("alpha");  // the same name in another case: no change
  EXPECT_EQ(dlg.Profiles(), (std::vector<std::string>{"Alpha", "beta"}));
  dlg.RenameProfile("Gamma");
  EXPECT_EQ(dlg.Profiles(), (std::vector<std::string>{"beta", "Gamma"}));
  EXPECT_EQ(dlg.CurrentProfile(), "Gamma");
  EXPECT_EQ(store_->ListProfiles("Zeb5250").size(), 2u);

  dlg.DeleteProfile();
  EXPECT_EQ(dlg.Profiles(), std::vector<std::string>{"beta"});
  EXPECT_EQ(dlg.CurrentProfile(), "beta");
  dlg.DeleteProfile();
  EXPECT_TRUE(dlg.Profiles().empty());
  EXPECT_EQ(dlg.CurrentProfile(), "");
  EXPECT_TRUE(store_->ListProfiles("Zeb5250").empty());
}

// The character table's swap changes exactly the two characters' entries of
// the table a download saves.
TEST(SwapTableChars, ChangesExactlyTwoEntriesOfTheSavedTable) {
  const auto lines = [](const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
  };
  const auto onlyIn = [](const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    for (const std::string& line : a)
      if (!b.count(line)) out.insert(line);
    return out;
  };
  TZeb3270E session;
  const std::string before = session.SaveEbcdicTable();
  ASSERT_EQ(before.rfind("[Ebcdic-To-Ascii]\r\n", 0), 0u);
  session.SwapTableChars('A', 0xC4);  // "A" is EBCDIC C1 and "Ä" EBCDIC 63 in CP037
  const std::string after = session.SaveEbcdicTable(1);
  EXPECT_EQ(onlyIn(lines(after), lines(before)), (std::set<std::string>{"63=41\r", "C1=C4\r"}));
  EXPECT_EQ(onlyIn(lines(before), lines(after)), (std::set<std::string>{"63=C4\r", "C1=41\r"}));
  EXPECT_EQ(session.Stream()->AnsiToEbcdic['A'], 0x63);
  EXPECT_EQ(session.Stream()->AnsiToEbcdic[0xC4], 0xC1);

  // The saved text reads back as the session's table; the binary form is
  // the 256 bytes.
  TCodeTable toEbcdic, toAnsi;
  ConversionTablesFromText(after, toEbcdic, toAnsi);
  EXPECT_EQ(toAnsi, session.Stream()->EbcdicToAnsi);
  const std::string binary = session.SaveEbcdicTable(2);
  EXPECT_EQ(binary, std::string(toAnsi.begin(), toAnsi.end()));

  // With itself nothing changes; swapping again restores the table.
  session.SwapTableChars('B', 'B');
  EXPECT_EQ(session.SaveEbcdicTable(), after);
  session.SwapTableChars(0xC4, 'A');
  EXPECT_EQ(session.SaveEbcdicTable(), before);
}

}  // namespace
}  // namespace zeb
