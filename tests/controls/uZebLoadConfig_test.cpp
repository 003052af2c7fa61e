// Configuration documents applied to sessions, screen settings and keyboard
// maps: defaults, colours, the refusals that keep a page's document from
// reaching passwords, files or odd ports.
#include "controls/uZebLoadConfig.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/uZebXmlParse.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "view/uZebKbdMap.h"

namespace zeb {
namespace {

TXmlNode Doc(const std::string& text, const char* root) {
  return ConfigDocumentRoot(text, root);
}

TEST(ColorFromText, DecimalThenHexThenNamesIncludingSystemColours) {
  struct Case {
    const char* text;
    TColor color;
  };
  const Case cases[] = {
      {"#0000FF", 0x0000FF},  // red: the low byte is red
      {"#FF0000", 0xFF0000},  // blue
      {"#ff", 0xFF},
      {"#1FFFFFFF", clNone},
      {"#FF00000F", clBtnFace},
      {"red", clRed},
      {"Lime", clLime},
      {"AQUA", clAqua},
      {"MoneyGreen", clMoneyGreen},
      {"SkyBlue", clSkyBlue},
      {"Cream", clCream},
      {"MedGray", clMedGray},
      {"BtnFace", clBtnFace},
      {"CaptionText", clCaptionText},
      {"clRed", clNone},  // looked up as "clclRed"
      {"#", clNone},
      {"#12G", clNone},
      {"#123456789", clNone},
      // Signed decimal, as the screen styles editor writes colours.
      {"255", clRed},
      {"0", clBlack},
      {"16711680", clBlue},
      {"-16777201", clBtnFace},
      {"-16777211", clWindow},
      {"536870911", clNone},
      {"536870912", clDefault},
      {"-2147483648", 0x80000000},
      {"4294967295", 0xFFFFFFFF},
      {"4294967296", clNone},   // beyond 32 bits
      {"-2147483649", clNone},  // beyond 32 bits
      {"-", clNone},
      {"+255", clNone},
      {" 255", clNone},
      {"25 5", clNone},
      {"00000000255", clNone},  // more than ten digits
      {"", clNone},
      {"nonsense", clNone},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorFromText(c.text), c.color) << c.text;
}

TEST(ScreenLayout, DefaultsFieldMapsAndStyles) {
  TScreenProps props;
  props.ExtendedColors.MapToLimeStyle = fsItalic;
  ApplyScreenLayout(Doc(R"(<ScreenLayout Name="t">
      <General><Font Name="Halvern" Size="12" Encoding=""/><Screen Cursor="I-Beam" ReverseVideo="3d"/></General>
      <FieldMapping>
        <FieldMap><Input ExtColor="Blue" High="true"/><Output Color="#0000FF"/></FieldMap>
        <FieldMap><Input ExtColor="white"/><Output Attribute="bold underline"/></FieldMap>
        <FieldMap><Input ExtColor="Purple"/><Output Color="red"/></FieldMap>
        <FieldMap><Input High="true" Unprotected="true"/><Output Attribute="Bold italic underline"/></FieldMap>
        <FieldMap><Input High="false"/><Output Color="Cream"/></FieldMap>
        <FieldMap><Input Unprotected="true"/><Output BackColor="navy"/></FieldMap>
        <FieldMap><Input/><Output/></FieldMap>
      </FieldMapping></ScreenLayout>)",
                        "ScreenLayout"),
                    props);
  // ExtColor and High: an extended colour only; "#0000FF" is red.
  EXPECT_EQ(props.ExtendedColors.MapToBlue, 0x0000FFu);
  EXPECT_EQ(props.ExtendedColors.MapToBlueBack, clNone);
  EXPECT_EQ(props.BasicColors.ProtectedHigh, 0u);
  // The colour's own name is the default; two style words.
  EXPECT_EQ(props.ExtendedColors.MapToWhite, clWhite);
  EXPECT_EQ(props.ExtendedColors.MapToWhiteStyle, fsBold | fsUnderline);
  EXPECT_EQ(props.ExtendedColors.MapToLimeStyle, fsItalic);
  EXPECT_EQ(props.ExtendedColors.MapToRed, 0u);  // "Purple" is no host colour
  // Only the first two words count.
  EXPECT_EQ(props.BasicColors.UnprotectedHigh, clRed);
  EXPECT_EQ(props.BasicColors.UnprotectedHighStyle, fsBold | fsItalic);
  EXPECT_EQ(props.BasicColors.ProtectedNormal, clCream);
  EXPECT_EQ(props.EditBackColor, clNavy);
  EXPECT_EQ(props.BackColor, clBlack);
  EXPECT_EQ(props.Font.Name, "Halvern");
  EXPECT_EQ(props.Font.Size, 12);
  EXPECT_FALSE(props.FontAutoSize);  // "Auto" absent
  EXPECT_EQ(props.Font.Charset, 1);  // empty Encoding: a TrueType face
  EXPECT_EQ(props.CursorKind, 1);
  EXPECT_EQ(props.ReverseStyle, ebs3D);
  EXPECT_EQ(props.EditBorderStyle, ebsNone);
}

TEST(ScreenLayout, SplitWordsKeepsEmptyWordsBetweenDoubleBlanks) {
  EXPECT_EQ(SplitWords("bold  underline", 2), (std::vector<std::string>{"bold", ""}));
  EXPECT_EQ(SplitWords("a b c", 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitWords("", 2).empty());
}

TEST(KeyboardMapDoc, ReplacesTheKeyboardsAndSortsHostFromLocalFunctions) {
  TZeb3270KeyboardMap map;
  map.Reset();
  ASSERT_GE(map.Count(), 1u);
  ReplaceKeyboards(Doc(R"(<KeyboardMap Name="Mine" Kind="3270">
      <KeyMap><HostKey FunctionName="Exit" AidKey="pf3"/>
        <MappedKeys LShift="False" ScanCode="61"/>
        <MappedKeys LShift="True" NumLock="true" ScanCode="abc"/></KeyMap>
      <KeyMap><HostKey FunctionName="Tab" AidKey="NextField"/><MappedKeys ScanCode="15"/></KeyMap>
      </KeyboardMap>)",
                       "KeyboardMap"),
                   map);
  ASSERT_EQ(map.Count(), 1u);
  TZebKeyboard* keyboard = map.GetActiveKeyboard();
  ASSERT_NE(keyboard, nullptr);
  EXPECT_EQ(keyboard->KeyboardName(), "Mine");
  ASSERT_EQ(keyboard->FunctionCount(), 2u);
  const TZebKeybFunction& exit = keyboard->GetFunction(0);
  EXPECT_TRUE(exit.SendToHost());
  ASSERT_EQ(exit.KeyMaps().Count(), 2u);
  EXPECT_EQ(exit.KeyMaps().GetItem(0).ScanCode, 61);
  EXPECT_FALSE(exit.KeyMaps().GetItem(0).ProccessOnKeyUp);
  EXPECT_EQ(exit.KeyMaps().GetItem(1).ScanCode, 0);
  EXPECT_TRUE(exit.KeyMaps().GetItem(1).ProccessOnKeyUp);
  EXPECT_FALSE(keyboard->GetFunction(1).SendToHost());
}

class ConnectionDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    dir_ =
        std::filesystem::temp_directory_path() / ("zeb-loadconfig-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "zebsrv" / "tables" / "sub");
    std::ofstream(dir_ / "zebsrv" / "tables" / "good.ebc") << "[EbcdicToAscii]\n";
    std::ofstream(dir_ / "zebsrv" / "tables" / "sub" / "deep.ebc") << "[EbcdicToAscii]\n";
    std::ofstream(dir_ / "outside.ebc") << "[EbcdicToAscii]\n";
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    options_.log = [this](std::string_view line) { log_.emplace_back(line); };
  }
  void TearDown() override {
    if (old_.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }

  static std::string Cnx(const std::string& host, const std::string& more = "") {
    return R"(<Connection Name="SIM" Kind="TN5250"><Host )" + host + "/>" + more + "</Connection>";
  }

  std::string old_;
  std::filesystem::path dir_;
  std::vector<std::string> log_;
  TConnectionApplyOptions options_;
};

TEST_F(ConnectionDoc, PortDefaultsAndRefusals) {
  struct Case {
    const char* host;
    int port;  // 0: refused with "Invalid port"
  };
  const Case cases[] = {
      {R"(Address="h")", 23},
      {R"(Address="h" Port="abc")", 23},
      {R"(Address="h" Port="992")", 992},
      {R"(Address="h" Port="65535")", 65535},
      {R"(Address="h" Port="0")", 0},
      {R"(Address="h" Port="65536")", 0},
      {R"(Address="h" Port="99999")", 0},
      {R"(Address="h" Port="-23")", 0},
      {R"(Address="h" GatewayIP="g" GatewayPort="99999")", 0},
  };
  for (const auto& c : cases) {
    TZeb3270E session;
    session.SetConnectionString("before;PORT=24");
    try {
      ApplyConnection3270(Doc(Cnx(c.host), "Connection"), session, options_);
      EXPECT_EQ(session.Port, c.port) << c.host;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(c.port, 0) << c.host;
      EXPECT_STREQ(e.what(), "Invalid port");
      EXPECT_EQ(session.GetConnectionString(), "before;PORT=24") << c.host;
    }
  }
  TZeb5250 session;
  EXPECT_THROW(ApplyConnection5250(Doc(Cnx(R"(Address="h")",
                                           R"(<Socks Version="svSocks5" Host="p" Port="70000"/>)"),
                                       "Connection"),
                                   session, options_),
               std::invalid_argument);
}

TEST_F(ConnectionDoc, NoPasswordComesFromTheDocument) {
  const std::string doc = Cnx(
      R"(Address="h" Port="23")",
      R"(<DisplayTerminal UserId="qsecofr" Password="docpw"/>)"
      R"(<Socks Version="svSocks5" Authentication="saUsernamePassword" Host="proxy" Port="1080" UserId="su" Password="docsocks"/>)");
  TZeb5250 fromPage;
  ApplyConnection5250(Doc(doc, "Connection"), fromPage, options_);
  EXPECT_FALSE(fromPage.HasPassword());
  EXPECT_EQ(fromPage.Proxy.password, "");
  EXPECT_EQ(fromPage.Proxy.user, "su");
  EXPECT_EQ(fromPage.Proxy.version, TSocksVersion::V5);
  EXPECT_EQ(fromPage.UserId(), "QSECOFR");
  EXPECT_EQ(fromPage.GetConnectionString().find("docpw"), std::string::npos);
  EXPECT_EQ(fromPage.GetConnectionString().find("PWD="), std::string::npos);

  TConnectionSecrets secrets{"stored", "storedsocks"};
  options_.secrets = &secrets;
  TZeb5250 stored;
  ApplyConnection5250(Doc(doc, "Connection"), stored, options_);
  EXPECT_TRUE(stored.HasPassword());
  EXPECT_EQ(stored.Proxy.password, "storedsocks");
  EXPECT_EQ(stored.GetConnectionString().find("stored"), std::string::npos);
}

TEST_F(ConnectionDoc, TableNamesOnlyFromTheTablesFolder) {
  struct Case {
    const char* name;
    bool taken;
  };
  const Case cases[] = {
      {"good.ebc", true},        {"missing.ebc", false}, {"sub/deep.ebc", false},
      {"../outside.ebc", false}, {"/etc/passwd", false}, {"..", false},
      {"sub\\deep.ebc", false},
  };
  for (const auto& c : cases) {
    log_.clear();
    TZeb3270E session;
    ApplyConnection3270(
        Doc(Cnx(R"(Address="h")", std::string("<CharacterTable Name=\"") + c.name + "\"/>"),
            "Connection"),
        session, options_);
    bool named = session.GetConnectionString().find(";TBL=") != std::string::npos;
    EXPECT_EQ(named, c.taken) << c.name;
    EXPECT_EQ(log_.size(), c.taken ? 0u : 1u) << c.name;
    for (const auto& line : log_) EXPECT_EQ(line.find(c.name), std::string::npos) << line;
  }
}

TEST_F(ConnectionDoc, ValuesThatWouldAddItemsAreRefused) {
  const char* hosts[] = {R"(Address="h;DBG=9")", R"(Address="h" GatewayIP="g;TBL=/etc/x")",
                         R"(Address="h&#10;x")"};
  for (const char* host : hosts) {
    TZeb3270E session;
    EXPECT_THROW(ApplyConnection3270(Doc(Cnx(host), "Connection"), session, options_),
                 std::invalid_argument)
        << host;
  }
  TZeb3270E session;
  EXPECT_THROW(
      ApplyConnection3270(
          Doc(Cnx(R"(Address="h")", R"(<DisplayTerminal LUName="L;DBG=9"/>)"), "Connection"),
          session, options_),
      std::invalid_argument);
}

TEST_F(ConnectionDoc, SettingsOutsideTheStringAndTheDumpSwitch) {
  TZeb3270E session;
  ApplyConnection3270(Doc(R"(<Connection Name="SIM-AX" Kind="tn3270">
               <Host Address="sim" Port="3270" SSL="true" KeepAlive="true" Dump="true" Extended="true"/>
               <DisplayTerminal Type="NOSUCH-TYPE" LUName="LU1"/>
               <CharacterTable CodePage="Germany [CP273]"/></Connection>)",
                          "Connection"),
                      session, options_);
  EXPECT_EQ(session.GetHost(), "sim");
  EXPECT_EQ(session.Port, 3270);
  EXPECT_TRUE(session.SSL);
  EXPECT_TRUE(session.KeepAlive);
  EXPECT_TRUE(session.Extended);
  EXPECT_EQ(session.Kind(), "tn3270");
  EXPECT_EQ(session.GetDeviceName(), "LU1");
  EXPECT_EQ(session.CodePage(), "Germany [CP273]");
  EXPECT_EQ(session.GetConnectionString().find("TRM="),
            std::string::npos);  // refused type left out
  EXPECT_EQ(session.GetConnectionString().find("DBG="), std::string::npos);
  EXPECT_FALSE(session.Log().Level() == 9);  // Dump without AllowHostDump
  EXPECT_EQ(log_.size(), 2u);                // the type and the dump

  options_.allowHostDump = true;
  TZeb3270E allowed;
  ApplyConnection3270(
      Doc(Cnx(R"(Address="h" Dump="true")", R"(<CharacterTable CodePage="Atlantis [CP999]"/>)"),
          "Connection"),
      allowed, options_);
  EXPECT_TRUE(allowed.GetDebug());
  EXPECT_EQ(allowed.CodePage(), "United States [CP037/2]");  // an unknown one gives the default
}

}  // namespace
}  // namespace zeb
