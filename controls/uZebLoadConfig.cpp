#include "uZebLoadConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "config/uZebConfigAttr.h"
#include "config/uZebFontCatalog.h"
#include "config/uZebXmlParse.h"
#include "engine/uZeb3270E.h"
#include "engine/uZeb5250.h"
#include "engine/uZebIntfLogg.h"
#include "engine/uZebKeys.h"
#include "engine/uZebTables.h"
#include "platform/uZebAscii.h"
#include "platform/uZebPaths.h"
#include "platform/uZebText.h"
#include "view/uZebKbdMap.h"

namespace zeb {

namespace {

void Note(const TConnectionApplyOptions& options, std::string_view line) {
  if (options.log)
    options.log(line);
  else
    LogWrite(1, line);
}

bool ValidPort(int32_t port) {
  return port >= 1 && port <= 65535;
}

// A value that goes into the connection string: no item separator, no
// control character; blanks around it are dropped.
std::string Item(std::string_view value) {
  for (char c : value)
    if (c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      throw std::invalid_argument("Invalid input value");
  return std::string(Trim(value));
}

// The table name when it is a plain name of a file in the tables folder.
bool TableInFolder(std::string_view name) {
  if (!IsBareFileName(name, 64) || name.find("..") != std::string_view::npos) return false;
  int fd = OpenBeneath(TablesDir(), name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// What both session kinds take from the document.
struct TCommon {
  std::string name, kind, host, gatewayIp, gatewayPort, terminalType, device, table, codePage;
  std::string sslPin;
  int32_t port = 23;
  bool ssl = false, sslVerify = true, keepAlive = false, extended = false, dump = false;
  std::string userId;  // 5250
  // SOCKS, when the document has a Socks element that asks for one.
  bool socks = false, socksAuth = false;
  TSocksVersion socksVersion = TSocksVersion::None;
  bool socksVersionKnown = false;
  std::string socksHost, socksUser;
  int32_t socksPort = 1080;
};

TCommon ReadCommon(const TXmlNode& c, const TConnectionApplyOptions& options) {
  TCommon s;
  const TXmlNode host = ConfigChild(c, "Host");
  const TXmlNode terminal = ConfigChild(c, "DisplayTerminal");
  const TXmlNode table = ConfigChild(c, "CharacterTable");
  s.name = GetConfigAttr(c, "Name", "");
  s.kind = GetConfigAttr(c, "Kind", "TN5250");
  s.host = Item(GetConfigAttr(host, "Address", ""));
  s.port = GetConfigAttrInt(host, "Port", 23);
  if (!ValidPort(s.port)) throw std::invalid_argument("Invalid port");
  s.ssl = GetConfigAttrBool(host, "SSL", false);
  s.sslVerify = GetConfigAttrBool(host, "SSLVerify", true);
  for (char ch : Item(GetConfigAttr(host, "SSLPin", "")))
    if (ch != ':' && ch != ' ') s.sslPin += ch;
  s.sslPin = UpperAscii(s.sslPin);
  s.gatewayIp = Item(GetConfigAttr(host, "GatewayIP", ""));
  s.gatewayPort = Item(GetConfigAttr(host, "GatewayPort", ""));
  if (!s.gatewayPort.empty()) {
    auto gp = ParseConfigInt(s.gatewayPort);
    if (!gp || !ValidPort(*gp)) throw std::invalid_argument("Invalid port");
  }
  s.keepAlive = GetConfigAttrBool(host, "KeepAlive", false);
  s.extended = GetConfigAttrBool(host, "Extended", false);
  s.dump = GetConfigAttrBool(host, "Dump", false);
  s.terminalType = Item(GetConfigAttr(terminal, "Type", ""));
  s.device = Item(GetConfigAttr(terminal, "LUName", ""));
  s.userId = Item(GetConfigAttr(terminal, "UserId", ""));
  s.codePage = Item(GetConfigAttr(table, "CodePage", ""));
  std::string tableName = GetConfigAttr(table, "Name", "");
  if (!tableName.empty()) {
    if (TableInFolder(tableName))
      s.table = tableName;
    else
      Note(options, "CharacterTable Name ignored: not a table of the tables folder");
  }
  const TXmlNode socks = ConfigChild(c, "Socks");
  if (socks) {
    // Read without defaults: a SOCKS setting that is not there is an error.
    std::string version = GetConfigAttr(socks, "Version", "");
    if (!EqualsNoCase(version, "svNoSocks")) {
      s.socks = true;
      s.socksVersionKnown = true;
      if (EqualsNoCase(version, "svSocks4A"))
        s.socksVersion = TSocksVersion::V4A;
      else if (EqualsNoCase(version, "svSocks5"))
        s.socksVersion = TSocksVersion::V5;
      else if (EqualsNoCase(version, "svSocks4"))
        s.socksVersion = TSocksVersion::V4;
      else
        s.socksVersionKnown = false;
      s.socksHost = GetConfigAttr(socks, "Host", "");
      auto port = ParseConfigInt(GetConfigAttr(socks, "Port", ""));
      if (!port || !ValidPort(*port)) throw std::invalid_argument("Invalid port");
      s.socksPort = *port;
      s.socksAuth = !EqualsNoCase(GetConfigAttr(socks, "Authentication", ""), "saNoAuthentication");
      if (s.socksAuth) s.socksUser = GetConfigAttr(socks, "UserId", "");
    }
  }
  return s;
}

std::string ConnectionString(const TCommon& s, bool is3270) {
  std::string text = s.host;
  auto add = [&text](std::string_view key, std::string_view value) {
    text += ';';
    text.append(key);
    text.append(value);
  };
  add("PORT=", std::to_string(s.port));
  if (!s.terminalType.empty()) add("TRM=", s.terminalType);
  if (!s.device.empty()) add("DEV=", s.device);
  if (!s.codePage.empty()) add("CP=", s.codePage);
  if (!s.table.empty()) add("TBL=", s.table);
  if (is3270) add("EXT=", s.extended ? "Y" : "N");
  if (s.ssl) add("SSL=", "1");
  if (!s.gatewayIp.empty()) add("GWIP=", s.gatewayIp);
  if (!s.gatewayPort.empty()) add("GWPORT=", s.gatewayPort);
  if (!s.sslPin.empty()) add("SSLPIN=", s.sslPin);
  if (!s.sslVerify) add("SSLVERIFY=", "N");
  if (!is3270 && !s.userId.empty()) add("USR=", s.userId);
  return text;
}

template <class TSession>
void ApplyCommon(TCommon& s, TSession& session, const TConnectionApplyOptions& options,
                 bool is3270) {
  // A terminal type the session does not offer is left out.
  if (!s.terminalType.empty()) {
    try {
      session.SetTerminalTypeName(s.terminalType);
    } catch (const std::exception&) {
      Note(options, "DisplayTerminal Type ignored: not a type of this session");
      s.terminalType.clear();
    }
  }
  session.SetConnectionString(ConnectionString(s, is3270));
  // A code page the session does not know leaves its default.
  if (!s.codePage.empty() && session.CodePage() != s.codePage)
    session.SetCodePage(std::string(kDefaultCodePage));
  session.SetProfileName(s.name);
  session.SetKind(s.kind);
  session.KeepAlive = s.keepAlive;
  session.Extended = s.extended;
  if (s.socks) {
    if (s.socksVersionKnown) session.Proxy.version = s.socksVersion;
    session.Proxy.host = s.socksHost;
    session.Proxy.port = static_cast<uint16_t>(s.socksPort);
    session.Proxy.authenticate = s.socksAuth;
    session.Proxy.user = s.socksAuth ? s.socksUser : std::string();
    session.Proxy.password =
        s.socksAuth && options.secrets ? options.secrets->socks : std::string();
  }
  if (s.dump && options.allowHostDump)
    session.SetDebug(true);
  else if (s.dump)
    Note(options, "Host Dump of a connection ignored: AllowHostDump is off in zebsrv.ini");
}

}  // namespace

void ApplyConnection3270(const TXmlNode& connection, TZeb3270E& session,
                         const TConnectionApplyOptions& options) {
  TCommon s = ReadCommon(connection, options);
  ApplyCommon(s, session, options, true);
}

void ApplyConnection5250(const TXmlNode& connection, TZeb5250& session,
                         const TConnectionApplyOptions& options) {
  TCommon s = ReadCommon(connection, options);
  ApplyCommon(s, session, options, false);
  session.SetUserId(s.userId);
  // The sign-on password of a stored profile; a document's own is ignored.
  session.SetPassword(options.secrets ? options.secrets->terminal : std::string());
}

namespace {

// A whole decimal number, with an optional "-", that fits 32 bits: the
// colour value (negative numbers are the system colours).
std::optional<TColor> DecimalColor(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > static_cast<int64_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<TColor>(static_cast<uint32_t>(value));
}

}  // namespace

TColor ColorFromText(std::string_view text) {
  if (auto decimal = DecimalColor(text)) return *decimal;
  if (!text.empty() && text.front() == '#') {
    std::string_view digits = text.substr(1);
    if (!digits.empty() && digits.size() <= 8) {
      uint32_t value = 0;
      bool ok = true;
      for (char c : digits) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) {
          ok = false;
          break;
        }
        value = value << 4 | static_cast<uint32_t>(v);
      }
      if (ok) return value;
    }
  }
  if (auto named = ColorFromName("cl" + std::string(text))) return *named;
  return clNone;
}

const std::vector<TFaceCharsets>& EnumFontCharsets() {
  static const std::vector<TFaceCharsets> list = [] {
    std::vector<TFaceCharsets> faces;
    const TFontCatalog& catalog = TFontCatalog::Get();
    auto add = [&faces](std::string name, const TCatalogFace* face) {
      TFaceCharsets f{std::move(name), {{"", face && face->scalable ? 1 : 0}}};
      if (face)
        for (const TCatalogScript& s : face->scripts) f.scripts.push_back({s.name, s.charset});
      faces.push_back(std::move(f));
    };
    for (const TCatalogFace& face : catalog.Faces()) add(face.name, &face);
    // The embedded face is DejaVu Sans Mono under another name.
    if (!catalog.Find(kEmbeddedFace)) {
      const TCatalogFace* same = catalog.Find("DejaVu Sans Mono");
      add(kEmbeddedFace, same);
      if (!same) faces.back().scripts = {{"", 1}, {"Western", 0}};
      std::sort(faces.begin(), faces.end(), [](const TFaceCharsets& a, const TFaceCharsets& b) {
        return LowerAscii(a.face) < LowerAscii(b.face);
      });
    }
    return faces;
  }();
  return list;
}

TFontStyles ParseFontStyle(const std::vector<std::string>& words) {
  TFontStyles style = 0;
  for (const auto& word : words) {
    if (EqualsNoCase(word, "Bold"))
      style |= fsBold;
    else if (EqualsNoCase(word, "italic"))
      style |= fsItalic;
    else if (EqualsNoCase(word, "underline"))
      style |= fsUnderline;
  }
  return style;
}

std::vector<std::string> SplitWords(std::string_view text, size_t n) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (words.size() < n && pos < text.size()) {
    size_t blank = text.find(' ', pos);
    if (blank == std::string_view::npos) blank = text.size();
    words.emplace_back(text.substr(pos, blank - pos));
    pos = blank + 1;
  }
  return words;
}

namespace {

// The character set of a script name as the font dialogs name scripts.
// Browser faces are TrueType, so the empty name gives 1.
bool CharsetOfScript(std::string_view script, int32_t& charset) {
  struct TScript {
    std::string_view name;
    int32_t charset;
  };
  static constexpr TScript kScripts[] = {
      {"", 1},
      {"Western", 0},
      {"Occidental", 0},
      {"Symbol", 2},
      {"Japanese", 128},
      {"Hangul", 129},
      {"CHINESE_GB2312", 134},
      {"CHINESE_BIG5", 136},
      {"Greek", 161},
      {"Turkish", 162},
      {"Vietnamese", 163},
      {"Hebrew", 177},
      {"Arabic", 178},
      {"Baltic", 186},
      {"Cyrillic", 204},
      {"Thai", 222},
      {"Central European", 238},
      {"OEM/DOS", 255},
  };
  for (const auto& s : kScripts) {
    if (EqualsNoCase(s.name, script)) {
      charset = s.charset;
      return true;
    }
  }
  return false;
}

struct TExtSlot {
  const char* name;
  TColor THostExtendedColors::*fore;
  TColor THostExtendedColors::*back;
  TFontStyles THostExtendedColors::*style;
};
constexpr TExtSlot kExtSlots[] = {
    {"Lime", &THostExtendedColors::MapToLime, &THostExtendedColors::MapToLimeBack,
     &THostExtendedColors::MapToLimeStyle},
    {"Blue", &THostExtendedColors::MapToBlue, &THostExtendedColors::MapToBlueBack,
     &THostExtendedColors::MapToBlueStyle},
    {"Aqua", &THostExtendedColors::MapToAqua, &THostExtendedColors::MapToAquaBack,
     &THostExtendedColors::MapToAquaStyle},
    {"Red", &THostExtendedColors::MapToRed, &THostExtendedColors::MapToRedBack,
     &THostExtendedColors::MapToRedStyle},
    {"Yellow", &THostExtendedColors::MapToYellow, &THostExtendedColors::MapToYellowBack,
     &THostExtendedColors::MapToYellowStyle},
    {"Fuchsia", &THostExtendedColors::MapToFuchsia, &THostExtendedColors::MapToFuchsiaBack,
     &THostExtendedColors::MapToFuchsiaStyle},
    {"White", &THostExtendedColors::MapToWhite, &THostExtendedColors::MapToWhiteBack,
     &THostExtendedColors::MapToWhiteStyle},
};

}  // namespace

void ApplyScreenLayout(const TXmlNode& layout, TScreenProps& props) {
  const TXmlNode general = ConfigChild(layout, "General");
  const TXmlNode font = ConfigChild(general, "Font");
  const TXmlNode screen = ConfigChild(general, "Screen");
  props.Mono = GetConfigAttrBool(font, "Mono", false);
  props.Font.Size = GetConfigAttrInt(font, "Size", 10);
  props.FontAutoSize = GetConfigAttrBool(font, "Auto", false);
  props.Font.Name = GetConfigAttr(font, "Name", "Arial");
  props.CharSpacing = GetConfigAttrInt(font, "ChSpacing", 0);
  props.EditBorderStyle =
      EqualsNoCase(GetConfigAttr(screen, "UnprotectedField", "None"), "3D") ? ebs3D : ebsNone;
  props.ReverseStyle =
      EqualsNoCase(GetConfigAttr(screen, "ReverseVideo", "Normal"), "3D") ? ebs3D : ebsNone;
  props.SetCursorKind(GetConfigAttr(screen, "Cursor", "Block") == "Block" ? 0 : 1);

  const TXmlNode mapping = ConfigChild(layout, "FieldMapping");
  for (const TXmlNode& map : mapping ? mapping.ElementChildren() : std::vector<TXmlNode>{}) {
    if (!map.NameIs("FieldMap")) continue;
    const TXmlNode input = ConfigChild(map, "Input");
    const TXmlNode output = ConfigChild(map, "Output");
    const TFontStyles style = ParseFontStyle(SplitWords(GetConfigAttr(output, "Attribute", ""), 2));
    if (input && input.HasAttribute("ExtColor")) {
      const std::string ext = input.AttributeText("ExtColor");
      for (const TExtSlot& slot : kExtSlots) {
        if (!EqualsNoCase(ext, slot.name)) continue;
        props.ExtendedColors.*slot.fore = ColorFromText(GetConfigAttr(output, "Color", slot.name));
        props.ExtendedColors.*slot.back =
            ColorFromText(GetConfigAttr(output, "BackColor", "#1FFFFFFF"));
        props.ExtendedColors.*slot.style = style;
        break;
      }
    } else if (input && input.HasAttribute("High")) {
      const bool unprotected = GetConfigAttrBool(input, "Unprotected", false);
      const bool high = GetConfigAttrBool(input, "High", false);
      THostBasicColors& b = props.BasicColors;
      if (unprotected && high) {
        b.UnprotectedHigh = ColorFromText(GetConfigAttr(output, "Color", "red"));
        b.UnprotectedHighStyle = style;
      } else if (unprotected) {
        b.UnprotectedNormal = ColorFromText(GetConfigAttr(output, "Color", "lime"));
        b.UnprotectedNormalStyle = style;
      } else if (high) {
        b.ProtectedHigh = ColorFromText(GetConfigAttr(output, "Color", "blue"));
        b.ProtectedHighStyle = style;
      } else {
        b.ProtectedNormal = ColorFromText(GetConfigAttr(output, "Color", "white"));
        b.ProtectedNormalStyle = style;
      }
    } else {
      const TColor back = ColorFromText(GetConfigAttr(output, "BackColor", "Black"));
      if (GetConfigAttrBool(input, "Unprotected", false))
        props.EditBackColor = back;
      else
        props.BackColor = back;
    }
  }
  int32_t charset = 0;
  if (CharsetOfScript(GetConfigAttr(font, "Encoding", "Occidental"), charset))
    props.Font.Charset = charset;
}

void ApplyKeyboardMap(const TXmlNode& keyboardMap, TZebCustomKeyboardMap& map) {
  TZebKeyboard* keyboard = map.AddKeyboard(GetConfigAttr(keyboardMap, "Name", ""));
  if (!keyboard) return;
  for (const TXmlNode& keyMap : keyboardMap.ElementChildren()) {
    if (!keyMap.NameIs("KeyMap")) continue;
    TZebKeybFunction& function = keyboard->AddFunction();
    const TXmlNode hostKey = ConfigChild(keyMap, "HostKey");
    function.SetFunctionName(GetConfigAttr(hostKey, "FunctionName", ""));
    function.SetAidKey(GetConfigAttr(hostKey, "AidKey", ""));
    function.SetSendToHost(IsHostAidKey(function.AidKey()));
    for (const TXmlNode& keys : keyMap.ElementChildren()) {
      if (!keys.NameIs("MappedKeys")) continue;
      function.AddMap(
          GetConfigAttrBool(keys, "LShift", false), GetConfigAttrBool(keys, "RShift", false),
          GetConfigAttrBool(keys, "LControl", false), GetConfigAttrBool(keys, "RControl", false),
          GetConfigAttrBool(keys, "LMenu", false), GetConfigAttrBool(keys, "RMenu", false),
          GetConfigAttrInt(keys, "VirtualKey", 0), GetConfigAttrInt(keys, "ScanCode", 0),
          GetConfigAttrBool(keys, "NumLock", false));
    }
  }
}

void ReplaceKeyboards(const TXmlNode& keyboardMap, TZebCustomKeyboardMap& map) {
  map.Clear();
  ApplyKeyboardMap(keyboardMap, map);
  if (map.Count() > 0) map.SetActiveIndex(static_cast<int32_t>(map.Count() - 1));
}

TXmlNode ConfigDocumentRoot(std::string_view text, const char* rootTag) {
  TXmlNode root = TXmlNode::RootOf(ParseXmlText(text));
  if (!root || !root.NameIs(rootTag))
    throw std::invalid_argument(std::string("The document is not a ") + rootTag + " document");
  return root;
}

}  // namespace zeb
