#include "uVxKeyboardMap.h"

#include <boost/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/uZebAscii.h"
#include "uZebLoadConfig.h"
#include "view/uZebKbdMap.h"
#include "webserver/uEwEscape.h"

namespace zeb {

namespace {

constexpr std::string_view k3270 = "TN3270", k5250 = "TN5250";

std::unique_ptr<TZebCustomKeyboardMap> NewMap(bool is3270) {
  if (is3270) return std::make_unique<TZeb3270KeyboardMap>();
  return std::make_unique<TZeb5250KeyboardMap>();
}

// Every key the system names ("Esc", "Num 8", "Page Up" ...), so that the
// page composes the names of combinations as the server does, also for keys
// that are not on its picture: a JSON object, safe in a script element.
// Built once.
const std::string& KeyNamesJson() {
  static const std::string names = [] {
    boost::json::object out;
    for (int32_t sc = 1; sc <= kMaxKeyMapScanCode; ++sc) {
      std::string name = KeyDisplayName(sc);
      if (name != "Key " + std::to_string(sc)) out[std::to_string(sc)] = name;
    }
    return JsonForScript(out);
  }();
  return names;
}

unsigned BitsOf(const TZebKeybMap& m) {
  return (m.LShift ? kKeyLShift : 0u) | (m.RShift ? kKeyRShift : 0u) |
         (m.LControl ? kKeyLCtrl : 0u) | (m.RControl ? kKeyRCtrl : 0u) | (m.LMenu ? kKeyLAlt : 0u) |
         (m.RMenu ? kKeyRAlt : 0u) | (m.NumLock ? kKeyNumLock : 0u);
}

// --- writing the element ---

// A Boolean attribute as the store writes them.
void AppendBool(std::string& out, const char* name, bool value) {
  out += ' ';
  out += name;
  out += value ? "=\"True\"" : "=\"False\"";
}

// --- reading a posted state ---

[[noreturn]] void Refuse(const std::string& why) {
  throw EKeyMapRefused(why);
}

constexpr char kNotAState[] = "The keyboard map sent by the page cannot be read.";

// A text the store may keep in a name: at most kMaxKeyMapNameChars
// characters (the JSON parser has checked the UTF-8), no control character
// (C0, DEL, C1).
bool TextOk(std::string_view text) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) ++chars;
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return false;  // U+0080 .. U+009F
  }
  return chars <= kMaxKeyMapNameChars;
}

std::string Label(size_t index, std::string_view name) {
  std::string label = "Function " + std::to_string(index + 1);
  if (!name.empty() && TextOk(name)) label += " (\"" + std::string(name) + "\")";
  return label;
}

// A string member: absent is "", another type is not a state.
std::string_view StringMember(const boost::json::object& o, std::string_view key) {
  const boost::json::value* v = o.if_contains(key);
  if (!v) return {};
  if (!v->is_string()) Refuse(kNotAState);
  return v->get_string();
}

// An integer member of a combination: a whole number within 0 .. max.
int64_t WholeNumber(const boost::json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) return v.get_uint64() > INT64_MAX ? INT64_MAX : int64_t(v.get_uint64());
  if (v.is_double()) {
    const double d = v.get_double();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -1e15 && d < 1e15)
      return static_cast<int64_t>(d);
  }
  Refuse(kNotAState);
}

struct TPostedMap {
  unsigned bits = 0;
  int32_t sc = 0;
};
struct TPostedFunction {
  std::string name, aid;
  std::vector<TPostedMap> maps;
};

}  // namespace

void AppendMappedKeys(std::string& out, const TZebKeybMap& keys) {
  out += "<MappedKeys";
  AppendBool(out, "LShift", keys.LShift);
  AppendBool(out, "RShift", keys.RShift);
  AppendBool(out, "LControl", keys.LControl);
  AppendBool(out, "RControl", keys.RControl);
  AppendBool(out, "LMenu", keys.LMenu);
  AppendBool(out, "RMenu", keys.RMenu);
  AppendBool(out, "NumLock", keys.NumLock);
  out += " ScanCode=\"";
  out += std::to_string(keys.ScanCode);
  out += "\"/>";
}

TKeyboardMap::TKeyboardMap() {
  LoadEmpty(k5250);
}

TKeyboardMap::~TKeyboardMap() = default;

void TKeyboardMap::Load(const TXmlNode& keyboardMap) {
  if (!keyboardMap) return LoadEmpty(k5250);
  const bool is3270 = EqualsNoCase(keyboardMap.AttributeText("Kind"), k3270);
  auto map = NewMap(is3270);
  // The document's keyboard alone: the built-in one goes, so a map named
  // like it ("Default") keeps its own functions.
  ReplaceKeyboards(keyboardMap, *map);
  if (map->Count() == 0) map->AddKeyboard("");
  name_ = keyboardMap.AttributeText("Name");
  map_ = std::move(map);
  is3270_ = is3270;
}

void TKeyboardMap::LoadEmpty(std::string_view kind, std::string_view name) {
  const bool is3270 = EqualsNoCase(kind, k3270);
  auto map = NewMap(is3270);
  map->Clear();
  map->AddKeyboard("");
  map_ = std::move(map);
  name_ = std::string(name);
  is3270_ = is3270;
}

const TZebKeyboard& TKeyboardMap::Keyboard() const {
  return *map_->GetActiveKeyboard();
}

std::string TKeyboardMap::State(bool readOnly) const {
  const TZebKeyboard& keyboard = Keyboard();
  boost::json::array functions;
  functions.reserve(keyboard.FunctionCount());
  for (const TZebKeybFunction& f : keyboard.Functions().Items()) {
    boost::json::array maps;
    maps.reserve(f.KeyMaps().Count());
    for (const TZebKeybMap& m : f.KeyMaps().Items())
      maps.push_back(boost::json::array{BitsOf(m), m.ScanCode});
    functions.push_back(boost::json::object{{"name", f.FunctionName()},
                                            {"aid", f.AidKey()},
                                            {"host", f.SendToHost()},
                                            {"maps", std::move(maps)}});
  }
  const boost::json::object state{{"kind", is3270_ ? k3270 : k5250},
                                  {"name", name_},
                                  {"readOnly", readOnly || keyboard.ReadOnly()},
                                  {"functions", std::move(functions)}};
  std::string json = JsonForScript(state);
  // The key names go in as the text built once.
  json.pop_back();  // the object's closing brace
  json += ",\"keyNames\":";
  json += KeyNamesJson();
  json += '}';
  return json;
}

void TKeyboardMap::ReadState(std::string_view json) {
  if (json.size() > kMaxKeyMapStateBytes)
    Refuse("The keyboard map sent by the page is larger than 256 KiB.");
  boost::system::error_code ec;
  boost::json::monotonic_resource memory;
  const boost::json::value root = boost::json::parse(json, ec, &memory);
  if (ec || !root.is_object()) Refuse(kNotAState);
  const boost::json::object& state = root.get_object();

  const std::string_view kind = StringMember(state, "kind");
  if (!EqualsNoCase(kind, k3270) && !EqualsNoCase(kind, k5250))
    Refuse("The keyboard kind must be TN3270 or TN5250.");
  const std::string_view name = StringMember(state, "name");
  if (!TextOk(name))
    Refuse("The keyboard name must be at most 64 characters, without control characters.");

  const boost::json::value* list = state.if_contains("functions");
  if (list && !list->is_array()) Refuse(kNotAState);
  std::vector<TPostedFunction> functions;
  if (list) {
    const boost::json::array& items = list->get_array();
    if (items.size() > kMaxKeyMapFunctions) Refuse("A keyboard map holds at most 256 functions.");
    functions.reserve(items.size());
    for (const boost::json::value& item : items) {
      if (!item.is_object()) Refuse(kNotAState);
      const boost::json::object& o = item.get_object();
      TPostedFunction& f = functions.emplace_back();
      f.name = std::string(StringMember(o, "name"));
      f.aid = std::string(StringMember(o, "aid"));
      const std::string label = Label(functions.size() - 1, f.name);
      if (!TextOk(f.name) || !TextOk(f.aid))
        Refuse(label +
               ": names and AID keys must be at most 64 characters, without control "
               "characters.");
      const boost::json::value* maps = o.if_contains("maps");
      if (!maps) continue;
      if (!maps->is_array()) Refuse(kNotAState);
      if (maps->get_array().size() > kMaxKeyMapCombinations)
        Refuse(label + " has more than 32 mapped keys.");
      for (const boost::json::value& m : maps->get_array()) {
        if (!m.is_array() || m.get_array().size() != 2) Refuse(kNotAState);
        const int64_t bits = WholeNumber(m.get_array()[0]);
        const int64_t sc = WholeNumber(m.get_array()[1]);
        if (bits < 0 || bits > kMaxKeyMapBits)
          Refuse(label + ": the key switches must be between 0 and 127.");
        if (sc < 0 || sc > kMaxKeyMapScanCode)
          Refuse(label + ": scan codes must be between 0 and 511.");
        f.maps.push_back({static_cast<unsigned>(bits), static_cast<int32_t>(sc)});
      }
    }
  }

  const bool is3270 = EqualsNoCase(kind, k3270);
  auto map = NewMap(is3270);
  map->Clear();
  TZebKeyboard* keyboard = map->AddKeyboard("");
  for (const TPostedFunction& posted : functions) {
    TZebKeybFunction& f = keyboard->AddFunction();
    f.SetFunctionName(posted.name);
    f.SetAidKey(posted.aid);
    f.SetSendToHost(IsHostAidKey(f.AidKey()));
    for (const TPostedMap& m : posted.maps) {
      const TKeyState s = KeyStateFromBits(m.bits);
      f.AddMap(s.LShift, s.RShift, s.LCtrl, s.RCtrl, s.LAlt, s.RAlt, 0, m.sc, s.NumLock);
    }
  }
  map_ = std::move(map);
  name_ = std::string(name);
  is3270_ = is3270;
}

std::string TKeyboardMap::BuildMap() const {
  // Written as text: the element is small and flat, and a document tree
  // only to serialise it costs several times more.
  std::string out;
  out.reserve(64 + Keyboard().FunctionCount() * 256);
  out += "<KeyboardMap Kind=\"";
  out += is3270_ ? k3270 : k5250;
  out += "\" Name=\"";
  AppendXmlAttr(out, name_);
  out += "\">";
  for (const TZebKeybFunction& f : Keyboard().Functions().Items()) {
    out += "<KeyMap><HostKey FunctionName=\"";
    AppendXmlAttr(out, f.FunctionName());
    out += "\" AidKey=\"";
    AppendXmlAttr(out, f.AidKey());
    out += "\"/>";
    for (const TZebKeybMap& m : f.KeyMaps().Items()) AppendMappedKeys(out, m);
    out += "</KeyMap>";
  }
  out += "</KeyboardMap>";
  return out;
}

}  // namespace zeb
