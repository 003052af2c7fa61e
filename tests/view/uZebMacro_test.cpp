// Macros: the macro stream byte for byte and against hostile bytes,
// recording and playing driven by a session's events, the password rule, the
// name rules, and the manager's operations on a real profile store.
#include "view/uZebMacro.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/uZebProfiles.h"
#include "engine/uZebValueStream.h"
#include "view/FakeComApi.h"
#include "view/uZebMacroEd.h"

namespace zeb {
namespace {

namespace fs = std::filesystem;
using test::FieldSpec;
using test::kInput;
using test::kProt;

using Bytes = std::vector<uint8_t>;

Bytes Hex(std::string_view hex) {
  Bytes out;
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}
Bytes Ascii(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr std::string_view kCreated = "2024-01-02 03:04:05";
constexpr int kCursor = 341;  // row 5, column 21: just after the typed "T"

// The macro 1(5,20,"T") 2(341,ENTER) 0 2(341,PF03) named "A", built by hand
// from the stream layout.
Bytes HandBuiltStream() {
  return Cat({Hex("02 01"),                                   // version 1
              Hex("06 01"), Ascii("A"),                       // Name
              Hex("06 13"), Ascii(kCreated),                  // Created
              Hex("08"),                                      // StoredFlag False
              Hex("02 04"),                                   // four actions
              Hex("01"),                                      // list begin
              Hex("02 01  02 05  02 14  06 01"), Ascii("T"),  // PutField 5, 20, "T"
              Hex("02 02  03 55 01  06 05"), Ascii("ENTER"),  // SendAid 341, ENTER
              Hex("02 00"),                                   // wait
              Hex("02 02  03 55 01  06 04"), Ascii("PF03"),   // SendAid 341, PF03
              Hex("00")});                                    // list end
}

// A session without a host whose AID keys fire the AID event as the real
// sessions do (name set, subscribers called, then the fields "sent").
class TMacroHost : public test::TFakeComApi {
 public:
  struct TSent {
    std::string aid;
    int cursor;
    std::vector<std::string> modified;  // "R5C20=T"
  };
  bool SendAidKey(std::string_view name) override {
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "BOGUS") throw std::invalid_argument("Invalid AidKey");
    if (!connected || systemLocked_) return false;
    if (upper.size() == 3 && upper.starts_with("PF")) upper = "PF0" + upper.substr(2);
    SetAidName(upper);
    FireEvent(ceSendAid);
    TSent s{upper, editFields_.Cursor, {}};
    for (TZebField* f : editFields_)
      if (f->Modified())
        s.modified.push_back("R" + std::to_string(f->Row()) + "C" + std::to_string(f->Col()) + "=" +
                             f->Data());
    sent.push_back(s);
    return true;
  }
  // A new host screen: the lists rebuilt, then the screen event.
  void Screen(const std::vector<FieldSpec>& specs) {
    Build(specs);
    editFields_.Cursor = 1;
    FireEvent(ceScreenChanged);
  }
  // What the terminal does with a user's typing: the field's data, modified.
  void Type(int row, int col, const std::string& text) {
    TZebField* f = editFields_.FindField(0, false, row, col);
    ASSERT_NE(f, nullptr);
    f->SetModified(true);
    f->SetData(text);
    editFields_.Cursor = static_cast<int16_t>((row - 1) * 80 + col + static_cast<int>(text.size()));
  }
  void SetCursor(int position) { editFields_.Cursor = static_cast<int16_t>(position); }
  std::vector<TSent> sent;
};

// A password field as the sessions build it: both hiding members set.
constexpr TZEBFieldAttribute kHidden = AttrSet(
    {attUnProtected, attAlphanumeric, attNormal, attNonDisplay, attInvisible, attNonModified});
const std::vector<FieldSpec> kLogon = {{1, 2, 20, kProt, "LOGON"}, {5, 20, 8, kInput}};
const std::vector<FieldSpec> kOther = {{1, 2, 20, kProt, "OTHER"}, {7, 10, 8, kInput}};
const std::vector<FieldSpec> kPassword = {{1, 2, 20, kProt, "PASSWORD"}, {5, 20, 8, kHidden}};

class MacroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zebmacro.XXXXXX";
    home_ = mkdtemp(tmpl);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    store_ = std::make_shared<TZebProfiles>();
    store_->SetFileName("Macros.zpf");
    store_->SetKey("Macros");
    macro_.SetSubKey(MacroSection("SIM-AX"));
    macro_.SetZebProfiles(store_);
    macro_.SetZebCom(&host_);
    macro_.OnMacroError = [this](const std::string& text) { errors_.push_back(text); };
    macro_.OnStopPlaying = [this] { ++stops_; };
  }
  void TearDown() override {
    macro_.SetZebCom(nullptr);
    fs::remove_all(home_);
  }
  Bytes FileBytes() const {
    std::ifstream in(home_ / "data" / "zebsrv" / "profiles" / "Macros.zpf", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Stores the hand-built macro as "A".
  void StoreHandBuilt() {
    TTMMacro m;
    m.LoadFromStream(HandBuiltStream());
    macro_.StoreMacro("A", m);
  }

  fs::path home_;
  std::shared_ptr<TZebProfiles> store_;
  TMacroHost host_;
  TZebMacro macro_;
  std::vector<std::string> errors_;
  int stops_ = 0;
};

// ---------------------------------------------------------------- stream

TEST(MacroStream, HandBuiltBytesRoundTripExactly) {
  TTMMacro m("A");
  m.Created = std::string(kCreated);
  auto* put = static_cast<TZebPutFieldAction*>(m.AddAction(matPutField));
  put->Row = 5;
  put->Col = 20;
  put->Text = "T";
  auto* enter = static_cast<TSendAidAction*>(m.AddAction(matSendAid));
  enter->Cursor = kCursor;
  enter->AidKey = "ENTER";
  m.AddAction(matWait);
  auto* pf3 = static_cast<TSendAidAction*>(m.AddAction(matSendAid));
  pf3->Cursor = kCursor;
  pf3->AidKey = "PF03";
  EXPECT_EQ(m.AddAction(3), nullptr);
  EXPECT_EQ(m.SaveToStream(), HandBuiltStream());

  TTMMacro back;
  back.LoadFromStream(HandBuiltStream());
  EXPECT_EQ(back.Name, "A");
  EXPECT_EQ(back.Created, kCreated);
  ASSERT_EQ(back.Count(), 4u);
  EXPECT_EQ(back.SaveToStream(), HandBuiltStream());

  // An empty macro "M": 1, "M", the creation text, False, 0, begin, end.
  TTMMacro empty("M");
  empty.Created = "x";
  EXPECT_EQ(empty.SaveToStream(), Hex("02 01 06 01 4D 06 01 78 08 02 00 01 00"));
}

TEST(MacroStream, HostileStreamsLeaveTheMacroAsItWas) {
  const Bytes head = Hex("02 01 06 01 41 06 01 78 08");  // version, "A", "x", False
  Bytes tooMany = Cat({head, Hex("04 01 00 01 00"), Hex("01")});
  for (uint32_t i = 0; i < TTMMacro::kMaxActions + 1; ++i) tooMany.insert(tooMany.end(), {2, 0});
  tooMany.push_back(0);
  tooMany[10] = 0x01;  // count 65537 = 0x00010001
  tooMany[11] = 0x00;
  tooMany[12] = 0x01;
  tooMany[13] = 0x00;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"nothing", {}},
      {"only the version", Hex("02 01")},
      {"count larger than the list", Cat({head, Hex("02 05 01 02 00 00")})},
      {"count smaller than the list", Cat({head, Hex("02 00 01 02 00 00")})},
      {"negative count", Cat({head, Hex("02 FF 01 00")})},
      {"count of two billion, empty list", Cat({head, Hex("04 00 94 35 77 01 00")})},
      {"list never ends", Cat({head, Hex("02 01 01 02 00")})},
      {"text cut short", Cat({head, Hex("02 01 01 02 01 02 05 02 14 06 09 41")})},
      {"long text length past the end",
       Cat({head, Hex("02 01 01 02 01 02 05 02 14 0C FF FF FF 7F")})},
      {"a list where the type is", Cat({head, Hex("02 01 01 01 00 00")})},
      {"a text where the row is", Cat({head, Hex("02 01 01 02 01 06 01 41 02 05 06 00 00")})},
      {"no list begin", Cat({head, Hex("02 00 00")})},
      {"65537 actions", tooMany},
  };
  for (const auto& c : cases) {
    TTMMacro m;
    m.LoadFromStream(HandBuiltStream());
    EXPECT_ANY_THROW(m.LoadFromStream(c.bytes)) << c.what;
    EXPECT_EQ(m.SaveToStream(), HandBuiltStream()) << c.what;
  }
  // An unknown action type makes no action and reads nothing for itself.
  TTMMacro m;
  m.LoadFromStream(Cat({head, Hex("02 02 01 02 07 02 00 00")}));
  ASSERT_EQ(m.Count(), 1u);
  EXPECT_EQ(m.GetAction(0).ActionType(), matWait);
}

TEST(MacroNames, RulesAndSections) {
  const struct {
    std::string name;
    bool ok;
  } names[] = {
      {"A", true},
      {"Logon to TSO", true},
      {std::string(31, 'x'), true},
      {"Zürich", true},
      {"", false},
      {std::string(32, 'x'), false},
      {"../../etc/passwd", false},
      {"a\\b", false},
      {"c:", false},
      {"hi!", false},
      {"tab\there", false},
      {"del\x7f", false},
      {"\xff\xfe", false},
  };
  for (const auto& n : names) EXPECT_EQ(MacroNameError(n.name).empty(), n.ok) << n.name;

  EXPECT_EQ(MacroSection("SIM-AX"), "ZebMacro\\SIM-AX");
  EXPECT_EQ(MacroSection("a/b:c"), "ZebMacro\\a_b_c");
  EXPECT_EQ(MacroSection(""), "ZebMacro\\_");
  const std::string longA = MacroSection(std::string(40, 'q') + "1");
  const std::string longB = MacroSection(std::string(40, 'q') + "2");
  EXPECT_NE(longA, longB);
  EXPECT_TRUE(MacroNameError(longA.substr(9)).empty()) << longA;
}

// ---------------------------------------------------------------- recording

TEST_F(MacroTest, RecordingGivesTheHandBuiltStreamInTheStore) {
  host_.Screen(kLogon);
  macro_.StartRecording();
  ASSERT_EQ(macro_.State(), msRecording);
  host_.Type(5, 20, "T");
  host_.SendAidKey("ENTER");
  host_.Screen(kOther);  // implied by the AID
  host_.SetLocked(true);
  host_.FireEvent(ceScreenChanged);  // while the host holds the keyboard: nothing
  host_.SetLocked(false);
  host_.FireEvent(ceSystemUnLocked);  // one more screen event: a wait
  host_.SetCursor(kCursor);
  host_.SendAidKey("PF3");
  macro_.Macro().Created = std::string(kCreated);
  macro_.StopRecording("A");
  EXPECT_EQ(macro_.State(), msIdle);
  EXPECT_EQ(macro_.MacroName(), "A");
  EXPECT_EQ(store_->LoadProfile("ZebMacro\\SIM-AX", "A"), HandBuiltStream());
  EXPECT_EQ(macro_.ListMacros(), std::vector<std::string>{"A"});
}

TEST_F(MacroTest, AFailedSaveKeepsTheRecordingForAnotherName) {
  host_.Screen(kLogon);
  macro_.StartRecording();
  host_.Type(5, 20, "T");
  host_.SendAidKey("ENTER");
  macro_.EndRecording();
  for (const char* bad : {"", "../../etc/passwd", "a:b"}) {
    EXPECT_THROW(macro_.SaveRecorded(bad), EMacroError) << bad;
    EXPECT_EQ(macro_.Macro().Count(), 2u) << bad;
  }
  EXPECT_TRUE(macro_.ListMacros().empty());
  macro_.SaveRecorded("Good");
  EXPECT_EQ(macro_.ListMacros(), std::vector<std::string>{"Good"});
  // Not connected: recording does not start, only its end is told.
  int stopped = 0;
  macro_.OnStopRecording = [&] { ++stopped; };
  host_.connected = false;
  macro_.StartRecording();
  EXPECT_EQ(macro_.State(), msIdle);
  EXPECT_EQ(stopped, 1);
}

// ---------------------------------------------------------------- playing

TEST_F(MacroTest, PlaySendsTheSameAidsScreenByScreen) {
  StoreHandBuilt();
  host_.Screen(kLogon);
  macro_.Play("A");
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].aid, "ENTER");
  EXPECT_EQ(host_.sent[0].cursor, kCursor);
  EXPECT_EQ(host_.sent[0].modified, std::vector<std::string>{"R5C20=T"});
  EXPECT_EQ(macro_.State(), msPlaying);  // an AID of the macro does not stop it
  host_.Screen(kOther);                  // the wait
  EXPECT_EQ(host_.sent.size(), 1u);
  host_.FireEvent(ceSystemUnLocked);
  ASSERT_EQ(host_.sent.size(), 2u);
  EXPECT_EQ(host_.sent[1].aid, "PF03");
  EXPECT_EQ(macro_.State(), msPlaying);
  host_.Screen(kLogon);  // no action left
  EXPECT_EQ(macro_.State(), msIdle);
  EXPECT_EQ(stops_, 1);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MacroTest, AManualAidStopsPlay) {
  StoreHandBuilt();
  host_.Screen(kLogon);
  macro_.Play("A");
  ASSERT_EQ(host_.sent.size(), 1u);
  host_.SendAidKey("ENTER");  // the user's own
  EXPECT_EQ(macro_.State(), msIdle);
  EXPECT_EQ(stops_, 1);
  host_.Screen(kOther);
  host_.FireEvent(ceSystemUnLocked);
  EXPECT_EQ(host_.sent.size(), 2u);  // nothing more from the macro
}

TEST_F(MacroTest, AMissingFieldSkipsToTheWait) {
  StoreHandBuilt();
  host_.Screen(kOther);  // no field at row 5, column 20
  macro_.Play("A");
  EXPECT_TRUE(host_.sent.empty()) << "the ENTER of the missing field is skipped";
  EXPECT_EQ(macro_.State(), msPlaying);
  host_.FireEvent(ceSystemUnLocked);
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].aid, "PF03");
  EXPECT_TRUE(errors_.empty());

  // With no AID after the missing field, play ends with the error message.
  TTMMacro lone;
  auto* put = static_cast<TZebPutFieldAction*>(lone.AddAction(matPutField));
  put->Row = 9;
  put->Col = 9;
  macro_.StoreMacro("Lone", lone);
  host_.Screen(kOther);
  macro_.Play("Lone");
  EXPECT_EQ(macro_.State(), msIdle);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], "An error occurred in the current macro!\r\n\r\nExecution aborted.");
}

TEST_F(MacroTest, AnAutomaticPlayWaitsForTheField) {
  StoreHandBuilt();
  macro_.SetAutoStartMacro("A");
  host_.FireEvent(ceSessionConnected);
  host_.SetLocked(false);  // the connect event locks; the first screen frees it
  EXPECT_EQ(macro_.State(), msPlaying);
  host_.Screen(kOther);
  host_.Screen(kOther);
  EXPECT_TRUE(host_.sent.empty());
  host_.Screen(kLogon);
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].modified, std::vector<std::string>{"R5C20=T"});
}

TEST_F(MacroTest, BadAidActionsEndPlayWithTheMessage) {
  const struct {
    int cursor;
    const char* aid;
  } cases[] = {{0, "ENTER"}, {-5, "ENTER"}, {24 * 80 + 1, "ENTER"}, {100000, "PF1"}, {1, "BOGUS"}};
  for (const auto& c : cases) {
    TTMMacro m;
    auto* send = static_cast<TSendAidAction*>(m.AddAction(matSendAid));
    send->Cursor = c.cursor;
    send->AidKey = c.aid;
    macro_.StoreMacro("Bad", m);
    errors_.clear();
    host_.Screen(kLogon);
    macro_.Play("Bad");
    EXPECT_TRUE(host_.sent.empty()) << c.cursor << " " << c.aid;
    EXPECT_EQ(macro_.State(), msIdle) << c.cursor;
    EXPECT_EQ(errors_.size(), 1u) << c.cursor << " " << c.aid;
  }
  // The last cell is still a place for the cursor.
  TTMMacro m;
  auto* send = static_cast<TSendAidAction*>(m.AddAction(matSendAid));
  send->Cursor = 24 * 80;
  send->AidKey = "ENTER";
  macro_.StoreMacro("Edge", m);
  macro_.Play("Edge");
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].cursor, 24 * 80);
}

TEST_F(MacroTest, PasswordsAreNeverStoredAndAskedAtPlay) {
  const std::string secret = "S3CRETPW";
  host_.Screen(kPassword);
  macro_.StartRecording();
  host_.Type(5, 20, secret);
  host_.SendAidKey("ENTER");
  macro_.StopRecording("Pw");
  const auto& put = static_cast<const TZebPutFieldAction&>(macro_.Macro().GetAction(0));
  EXPECT_EQ(put.Text, "");
  // Neither in ASCII nor in EBCDIC (CP037) anywhere in the store file.
  const Bytes file = FileBytes();
  ASSERT_FALSE(file.empty());
  const Bytes ebcdic = Hex("E2 F3 C3 D9 C5 E3 D7 E6");
  for (const Bytes& needle : {Ascii(secret), ebcdic})
    EXPECT_EQ(std::search(file.begin(), file.end(), needle.begin(), needle.end()), file.end());

  // Play asks; the answer is what the host gets.
  std::vector<std::pair<int, int>> asked;
  TZebMacro::TPasswordDone answer;
  macro_.OnAskPassword = [&](int row, int col, TZebMacro::TPasswordDone done) {
    asked.emplace_back(row, col);
    answer = std::move(done);
  };
  host_.sent.clear();
  host_.Screen(kPassword);
  macro_.Play("Pw");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(5, 20));
  EXPECT_TRUE(macro_.WaitingForPassword());
  host_.FireEvent(ceSystemUnLocked);  // no step while waiting
  EXPECT_TRUE(host_.sent.empty());
  answer(std::string("typed99"));
  ASSERT_EQ(host_.sent.size(), 1u);
  EXPECT_EQ(host_.sent[0].modified, std::vector<std::string>{"R5C20=typed99"});

  // Cancel ends play; a late answer of an ended play does nothing.
  host_.sent.clear();
  host_.Screen(kPassword);
  macro_.Play("Pw");
  answer(std::nullopt);
  EXPECT_EQ(macro_.State(), msIdle);
  answer(std::string("late"));
  EXPECT_TRUE(host_.sent.empty());
}

TEST_F(MacroTest, NamesResolveOnlyToStoredMacros) {
  StoreHandBuilt();
  host_.Screen(kLogon);
  for (const char* name : {"../../etc/passwd", "/etc/passwd", "Missing", "A\\..\\B"}) {
    EXPECT_THROW(macro_.SetMacroName(name), EMacroError) << name;
    EXPECT_THROW(macro_.Play(name), EMacroError) << name;
    EXPECT_EQ(macro_.MacroName(), "") << name;
  }
  EXPECT_TRUE(host_.sent.empty());
  macro_.SetMacroName("A");
  EXPECT_EQ(macro_.MacroName(), "A");
  EXPECT_EQ(macro_.Macro().Count(), 4u);

  // Without a store there are no names at all.
  TZebMacro bare;
  bare.SetZebCom(&host_);
  try {
    bare.Play("A");
    FAIL() << "played without a store";
  } catch (const EMacroError& e) {
    EXPECT_STREQ(e.what(), "Property ZebProfiles is empty!");
  }
  EXPECT_THROW(bare.ListMacros(), EMacroError);
  bare.SetZebCom(nullptr);
}

// ---------------------------------------------------------------- manager

TEST_F(MacroTest, ManagerRenamesDeletesExportsAndImports) {
  StoreHandBuilt();
  TTMMacro b;
  macro_.StoreMacro("B", b);
  TZebMacroEditor ed(macro_);
  EXPECT_EQ(ed.List(), (std::vector<std::string>{"A", "B"}));

  // Rename: a taken name (any case), a refused name, a missing macro.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"A", "B"}, {"A", "b"}, {"A", "x/y"}, {"A", std::string(32, 'n')}, {"Z", "C"}}) {
    try {
      ed.Rename(from, to);
      ADD_FAILURE() << from << " -> " << to;
    } catch (const EMacroError& e) {
      EXPECT_EQ(e.what(), TZebMacroEditor::kRenameError);
    }
  }
  EXPECT_FALSE(ed.Rename("A", ""));
  EXPECT_EQ(ed.List(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(ed.Rename("B", "Logoff"));
  EXPECT_EQ(ed.List(), (std::vector<std::string>{"A", "Logoff"}));

  // Export gives the stored bytes; an old macro with stored text keeps them.
  EXPECT_EQ(ed.Export("A"), HandBuiltStream());
  EXPECT_THROW(ed.Export("Nope"), EMacroError);

  // Import: the stream re-written under the file's name.
  Bytes withTail = HandBuiltStream();
  withTail.push_back(0x42);  // bytes after the list end are not kept
  ed.Import("Logon", withTail);
  EXPECT_EQ(store_->LoadProfile("ZebMacro\\SIM-AX", "Logon"), HandBuiltStream());
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"Junk", Ascii("not a macro")},
           {"Big", Bytes(TZebMacroEditor::kMaxImportBytes + 1, 0)},
           {"../x", HandBuiltStream()},
           {"", HandBuiltStream()}}) {
    try {
      ed.Import(name, bytes);
      ADD_FAILURE() << name;
    } catch (const EMacroError& e) {
      EXPECT_EQ(e.what(), TZebMacroEditor::kImportError);
    }
  }
  EXPECT_EQ(ed.List(), (std::vector<std::string>{"A", "Logon", "Logoff"}));

  EXPECT_FALSE(ed.Delete("Nope"));
  EXPECT_TRUE(ed.Delete("Logoff"));
  EXPECT_EQ(ed.List(), (std::vector<std::string>{"A", "Logon"}));
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// A renamed connection takes its macros and its current macro along; a
// macro the new name already has (in any letter case) stays, and so does
// the old name's macro of that name.
TEST_F(MacroTest, RenamedConnectionTakesItsMacrosAlong) {
  const Bytes a = {1, 2, 3}, b = {4, 5}, theirs = {9};
  const std::string from = MacroSection("SIM-AX"), to = MacroSection("Renamed host");
  store_->SaveProfile(from, "A", a);
  store_->SaveProfile(from, "B", b);
  store_->SetCurrentProfile(from, "A");
  store_->SaveProfile(to, "b", theirs);

  RenameMacroSection(*store_, "SIM-AX", "Renamed host");

  EXPECT_EQ(store_->LoadProfile(to, "A"), a);
  EXPECT_EQ(store_->LoadProfile(to, "b"), theirs);
  EXPECT_EQ(store_->GetCurrentProfile(to), "A");
  EXPECT_EQ(store_->ListProfiles(from), std::vector<std::string>{"B"});
  EXPECT_EQ(store_->LoadProfile(from, "B"), b);

  // The same section (a name the store cannot tell apart) changes nothing;
  // a connection without macros is no error.
  RenameMacroSection(*store_, "Renamed host", "Renamed host");
  RenameMacroSection(*store_, "No macros", "Still none");
  EXPECT_EQ(store_->ListProfiles(to).size(), 2u);
  EXPECT_TRUE(store_->ListProfiles(MacroSection("Still none")).empty());
}

}  // namespace
}  // namespace zeb
