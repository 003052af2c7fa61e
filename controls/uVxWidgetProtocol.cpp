#include "uVxWidgetProtocol.h"

#include <boost/json.hpp>
#include <cctype>
#include <cmath>
#include <string>

#include "engine/uZebIntfLogg.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "view/uZebScreen.h"

namespace zeb {

namespace json = boost::json;

namespace {

// Thrown inside the decoder for a message that breaks the rules.
struct TBad {};

const json::value& Field(const json::object& o, std::string_view name) {
  auto it = o.find(name);
  if (it == o.end()) throw TBad{};
  return it->value();
}

const json::value* Optional(const json::object& o, std::string_view name) {
  auto it = o.find(name);
  return it == o.end() || it->value().is_null() ? nullptr : &it->value();
}

// A whole number in [lo, hi]; a JSON number written with a fraction or an
// exponent counts when its value is whole.
int64_t IntOf(const json::value& v, int64_t lo, int64_t hi) {
  int64_t n;
  if (v.is_int64()) {
    n = v.get_int64();
  } else if (v.is_uint64()) {
    if (v.get_uint64() > static_cast<uint64_t>(hi)) throw TBad{};
    n = static_cast<int64_t>(v.get_uint64());
  } else if (v.is_double()) {
    double d = v.get_double();
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) ||
        d > static_cast<double>(hi))
      throw TBad{};
    n = static_cast<int64_t>(d);
  } else {
    throw TBad{};
  }
  if (n < lo || n > hi) throw TBad{};
  return n;
}

int64_t Int(const json::object& o, std::string_view name, int64_t lo, int64_t hi) {
  return IntOf(Field(o, name), lo, hi);
}

double Real(const json::object& o, std::string_view name, double lo, double hi) {
  const json::value& v = Field(o, name);
  if (!v.is_number()) throw TBad{};
  double d = v.to_number<double>();
  if (!std::isfinite(d) || d < lo || d > hi) throw TBad{};
  return d;
}

bool Bool(const json::value& v) {
  if (v.is_bool()) return v.get_bool();
  // 0 and 1 are taken as well.
  return IntOf(v, 0, 1) != 0;
}

std::string Text(const json::value& v, size_t maxBytes) {
  if (!v.is_string()) throw TBad{};
  const json::string& s = v.get_string();
  if (s.size() > maxBytes) throw TBad{};
  return std::string(s.data(), s.size());
}

std::string Text(const json::object& o, std::string_view name, size_t maxBytes) {
  return Text(Field(o, name), maxBytes);
}

// A name: printable ASCII, not empty.
std::string Name(const json::value& v) {
  std::string s = Text(v, kWidgetMaxName);
  if (s.empty()) throw TBad{};
  for (char c : s)
    if (c <= ' ' || c > '~') throw TBad{};
  return s;
}

TWidgetScalar Scalar(const json::value& v, size_t maxText) {
  if (v.is_null()) return std::monostate{};
  if (v.is_bool()) return v.get_bool();
  if (v.is_string()) return Text(v, maxText);
  return IntOf(v, -kWidgetMaxId - 1, kWidgetMaxId);
}

TWidgetMetrics Metrics(const json::object& o) {
  TWidgetMetrics m;
  m.family = Text(o, "family", 256);
  m.asc = Real(o, "asc", 0, 1000);
  m.desc = Real(o, "desc", 0, 1000);
  m.advX = Real(o, "advX", 0, 1000);
  m.bold = Bool(Field(o, "bold"));
  return m;
}

const json::object& ObjectOf(const json::value& v) {
  if (!v.is_object()) throw TBad{};
  return v.get_object();
}

TWidgetMessage Decode(std::string_view type, const json::object& o) {
  if (type == "hello") {
    TWidgetHello m;
    m.v = Int(o, "v", 0, kWidgetMaxId);
    m.page = Text(o, "page", kWidgetMaxPageUrl);
    if (const json::value* b = Optional(o, "batch")) m.batch = Bool(*b);
    return m;
  }
  if (type == "attach") {
    TWidgetAttach m;
    const json::value& bag = Field(o, "bag");
    if (!bag.is_array() || bag.get_array().size() > kWidgetMaxBagEntries) throw TBad{};
    for (const json::value& row : bag.get_array()) {
      if (!row.is_array() || row.get_array().size() != 2) throw TBad{};
      const json::array& pair = row.get_array();
      std::string name = Name(pair[0]);
      if (name.size() > kWidgetMaxBagName) throw TBad{};
      m.bag.emplace_back(std::move(name), Text(pair[1], kWidgetMaxBagValue));
    }
    m.w = static_cast<int>(Int(o, "w", 0, kWidgetMaxCanvas));
    m.h = static_cast<int>(Int(o, "h", 0, kWidgetMaxCanvas));
    m.dpr = Real(o, "dpr", 0.1, 16);
    if (const json::value* metrics = Optional(o, "metrics"))
      m.metrics = Metrics(ObjectOf(*metrics));
    return m;
  }
  if (type == "set") {
    TWidgetSet m;
    m.id = Int(o, "id", 0, kWidgetMaxId);
    m.p = Name(Field(o, "p"));
    const json::value* v = Optional(o, "v");
    m.v = v ? Scalar(*v, kWidgetMaxBagValue) : TWidgetScalar{};
    return m;
  }
  if (type == "call") {
    TWidgetCall m;
    m.id = Int(o, "id", 0, kWidgetMaxId);
    m.m = Name(Field(o, "m"));
    if (const json::value* a = Optional(o, "a")) {
      if (!a->is_array() || a->get_array().size() > kWidgetMaxArgs) throw TBad{};
      for (const json::value& arg : a->get_array()) m.a.push_back(Scalar(arg, kWidgetMaxText));
    }
    return m;
  }
  if (type == "key") {
    TWidgetKey m;
    m.down = Int(o, "d", 0, 1) == 1;
    m.sc = static_cast<uint16_t>(Int(o, "sc", 1, 511));
    // The six modifier bits; Num Lock comes as "nl" (an older widget sent it
    // as bit 64 of "m").
    const int64_t mods = Int(o, "m", 0, 127);
    bool numLock = (mods & 64) != 0;
    if (Optional(o, "nl")) numLock = Int(o, "nl", 0, 1) == 1;
    m.m = static_cast<uint8_t>((mods & 63) | (numLock ? 64 : 0));
    if (Optional(o, "r")) m.repeat = Int(o, "r", 0, 1) == 1;
    if (const json::value* ch = Optional(o, "ch")) {
      std::string s = Text(*ch, 4);
      char32_t code = 0;
      if (s.empty() || DecodeUtf8(s, 0, code) != s.size()) throw TBad{};
      if (code < 0x20 || (code >= 0x7F && code < 0xA0)) throw TBad{};
      m.ch = code;
    }
    return m;
  }
  if (type == "text") return TWidgetText{Text(o, "s", kWidgetMaxText)};
  if (type == "mouse") {
    TWidgetMouse m;
    std::string e = Text(o, "e", 1);
    if (e == "d")
      m.e = TMouseEvent::Down;
    else if (e == "m")
      m.e = TMouseEvent::Move;
    else if (e == "u")
      m.e = TMouseEvent::Up;
    else if (e == "2")
      m.e = TMouseEvent::Double;
    else
      throw TBad{};
    m.x = static_cast<int>(Int(o, "x", -kWidgetMaxCoordinate, kWidgetMaxCoordinate));
    m.y = static_cast<int>(Int(o, "y", -kWidgetMaxCoordinate, kWidgetMaxCoordinate));
    if (const json::value* b = Optional(o, "b")) m.b = static_cast<int>(IntOf(*b, 0, 31));
    return m;
  }
  if (type == "resize") {
    TWidgetResize m;
    m.w = static_cast<int>(Int(o, "w", 0, kWidgetMaxCanvas));
    m.h = static_cast<int>(Int(o, "h", 0, kWidgetMaxCanvas));
    m.dpr = Real(o, "dpr", 0.1, 16);
    return m;
  }
  if (type == "metrics") return Metrics(o);
  if (type == "paste") {
    TWidgetPaste m;
    m.s = Text(o, "s", kWidgetMaxMessage);
    std::string src = Text(o, "src", 8);
    if (src == "key")
      m.src = TPasteSource::Key;
    else if (src == "menu")
      m.src = TPasteSource::Menu;
    else if (src == "method")
      m.src = TPasteSource::Method;
    else
      throw TBad{};
    return m;
  }
  if (type == "answer") {
    TWidgetAnswer m;
    m.id = Int(o, "id", 0, kWidgetMaxId);
    m.result = static_cast<int>(Int(o, "result", 1, 3));
    if (const json::value* v = Optional(o, "value")) {
      if (v->is_string()) {
        m.value = Text(*v, kWidgetMaxAnswerValue);
      } else if (v->is_object()) {
        const json::object& fields = v->get_object();
        if (fields.size() > kWidgetMaxAnswerFields) throw TBad{};
        TWidgetAnswerFields out;
        for (const auto& [key, value] : fields) {
          std::string name = Name(json::value(key));
          std::string text;
          if (value.is_bool())
            text = value.get_bool() ? "true" : "false";
          else if (value.is_string())
            text = Text(value, kWidgetMaxAnswerValue);
          else
            text = std::to_string(IntOf(value, -kWidgetMaxId - 1, kWidgetMaxId));
          out.emplace_back(std::move(name), std::move(text));
        }
        m.value = std::move(out);
      } else {
        m.value = IntOf(*v, -kWidgetMaxId - 1, kWidgetMaxId);
      }
    }
    return m;
  }
  if (type == "ack") return TWidgetAck{Int(o, "seq", 0, int64_t{1} << 53)};
  if (type == "resync") return TWidgetResync{};
  if (type == "detach") return TWidgetDetach{};
  throw std::out_of_range("unknown");
}

}  // namespace

std::string WidgetTypeForLog(std::string_view type) {
  if (type.empty() || type.size() > 32) return "?";
  for (char c : type)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return "?";
  return std::string(type);
}

TWidgetDecoded DecodeWidgetMessage(std::string_view frame) {
  if (frame.size() > kWidgetMaxMessage) return TWidgetMalformed{"?"};
  json::parse_options options;
  options.max_depth = 8;
  std::error_code ec;
  json::monotonic_resource memory;
  json::value root = json::parse(frame, ec, &memory, options);
  if (ec || !root.is_object()) return TWidgetMalformed{"?"};
  const json::object& o = root.get_object();
  auto t = o.find("t");
  if (t == o.end() || !t->value().is_string()) return TWidgetMalformed{"?"};
  const json::string& type = t->value().get_string();
  std::string_view typeView(type.data(), type.size());
  for (std::string_view tool : kWidgetToolTypes)
    if (typeView == tool) return TWidgetTool{std::string(tool), std::string(frame)};
  try {
    return Decode(typeView, o);
  } catch (const TBad&) {
    return TWidgetMalformed{WidgetTypeForLog(typeView)};
  } catch (const std::out_of_range&) {
    return TWidgetUnknown{WidgetTypeForLog(typeView)};
  } catch (const std::exception&) {
    return TWidgetMalformed{WidgetTypeForLog(typeView)};
  }
}

bool WidgetPageOnHost(std::string_view page, std::string_view host) {
  constexpr std::string_view kScheme = "http://";
  if (host.empty() || !StartsWithNoCase(page, kScheme)) return false;
  std::string_view rest = page.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  return EqualsNoCase(authority, host);
}

TWidgetInbox::TWidgetInbox(std::string host, TLog log)
    : host_(std::move(host)), log_(std::move(log)) {
  if (!log_) log_ = [](int level, std::string_view line) { LogWrite(level, line); };
}

TWidgetInbox::TVerdict TWidgetInbox::Bad(const std::string& type) {
  ++malformed_;
  log_(3, "widget: malformed message of type " + type);
  TVerdict verdict;
  if (malformed_ >= kWidgetMaxMalformed) {
    verdict.close = kWidgetCloseProtocol;
    verdict.reason = "too many malformed messages";
  }
  return verdict;
}

TWidgetInbox::TVerdict TWidgetInbox::Take(std::string_view frame) {
  TWidgetDecoded decoded = DecodeWidgetMessage(frame);
  TVerdict verdict;
  if (!greeted_) {
    const auto* message = std::get_if<TWidgetMessage>(&decoded);
    const auto* hello = message ? std::get_if<TWidgetHello>(message) : nullptr;
    verdict.close = kWidgetCloseProtocol;
    if (!hello) {
      verdict.reason = "hello expected";
    } else if (hello->v != kWidgetProtocolVersion) {
      verdict.reason = "version";
    } else if (!WidgetPageOnHost(hello->page, host_)) {
      verdict.reason = "origin";
    } else {
      verdict.close = 0;
      greeted_ = true;
      page_ = hello->page;
      batches_ = hello->batch;
    }
    if (verdict.close) log_(3, "widget: socket refused (" + verdict.reason + ")");
    return verdict;
  }
  if (auto* malformed = std::get_if<TWidgetMalformed>(&decoded)) return Bad(malformed->type);
  if (auto* unknown = std::get_if<TWidgetUnknown>(&decoded)) {
    // Each unknown type once; a flood of invented names is not remembered
    // beyond a few.
    if (unknownSeen_.size() < 32 && unknownSeen_.insert(unknown->type).second)
      log_(3, "widget: message type " + unknown->type + " ignored");
    return verdict;
  }
  TWidgetMessage& message = std::get<TWidgetMessage>(decoded);
  if (std::holds_alternative<TWidgetHello>(message)) return Bad("hello");
  verdict.message = std::move(message);
  return verdict;
}

// --- encoders ---

namespace {

// Text that may go into a text frame: invalid UTF-8 becomes U+FFFD.
json::string Utf8(std::string_view text) {
  json::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    size_t n = DecodeUtf8(text, i, code);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

json::object Typed(std::string_view type) {
  json::object o;
  o["t"] = type;
  return o;
}

std::string Done(const json::object& o) {
  return json::serialize(o);
}

json::value RectValue(const TWidgetRect& r) {
  return json::array{r.x, r.y, r.w, r.h};
}

json::value ScalarValue(const TWidgetScalar& v) {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* n = std::get_if<int64_t>(&v)) return *n;
  if (auto* s = std::get_if<std::string>(&v)) return Utf8(*s);
  return nullptr;
}

// A JSON array text from a trusted producer, checked for shape and UTF-8.
bool LooksLikeArray(std::string_view ops) {
  return ops.size() >= 2 && ops.front() == '[' && ops.back() == ']';
}

bool IsValidUtf8Text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t code = 0;
    size_t n = DecodeUtf8(text, i, code);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string EncodeWelcome() {
  json::object o = Typed("welcome");
  o["v"] = kWidgetProtocolVersion;
  return Done(o);
}

std::string EncodeReady() {
  return Done(Typed("ready"));
}

std::string EncodeLayout(const TWidgetLayout& l) {
  json::object o = Typed("layout");
  o["rows"] = l.rows;
  o["cols"] = l.cols;
  o["cw"] = l.cw;
  o["ch"] = l.ch;
  o["ml"] = l.ml;
  o["mt"] = l.mt;
  json::object font;
  font["family"] = Utf8(l.font.family);
  font["cssPx"] = l.font.cssPx;
  font["scaleX"] = l.font.scaleX;
  font["bold"] = l.font.bold;
  o["font"] = std::move(font);
  o["back"] = l.back & 0xFFFFFF;
  return Done(o);
}

std::string EncodeLayout(const TScreenLayout& l) {
  TWidgetLayout w;
  w.rows = l.Rows;
  w.cols = l.Cols;
  w.cw = l.Cw;
  w.ch = l.Ch;
  w.ml = l.Ml;
  w.mt = l.Mt;
  w.font = {l.Family, l.CssPx, l.ScaleX, l.Bold};
  w.back = l.Back;
  return EncodeLayout(w);
}

std::string EncodeFrame(uint64_t seq, bool full, std::string_view ops) {
  std::string out = "{\"t\":\"frame\",\"seq\":";
  out += std::to_string(seq);
  out += full ? ",\"full\":true,\"ops\":" : ",\"full\":false,\"ops\":";
  if (LooksLikeArray(ops) && IsValidUtf8Text(ops))
    out.append(ops);
  else
    out += "[]";
  out += '}';
  return out;
}

std::string EncodeCaret(const TWidgetCaret& c) {
  json::object o = Typed("caret");
  o["x"] = c.r.x;
  o["y"] = c.r.y;
  o["w"] = c.r.w;
  o["h"] = c.r.h;
  o["on"] = c.on;
  return Done(o);
}

std::string EncodeSelection(const TWidgetSelection& sel) {
  json::object o = Typed("sel");
  o["r"] = sel.r ? RectValue(*sel.r) : json::value(nullptr);
  o["text"] = Utf8(sel.text);
  return Done(o);
}

std::string EncodeStatus(const TWidgetStatus& s) {
  json::object o = Typed("status");
  json::array panels;
  for (const auto& [text, raised] : s.panels) panels.push_back(json::array{Utf8(text), raised});
  o["p"] = std::move(panels);
  o["ssl"] = s.ssl;
  return Done(o);
}

std::string EncodeState(const TWidgetState& s) {
  json::object o = Typed("state");
  o["connected"] = s.connected;
  o["connecting"] = s.connecting;
  o["hex"] = s.hex;
  o["insert"] = s.insert;
  o["caption"] = Utf8(s.caption);
  json::object actions;
  for (const auto& [name, enabled] : s.actions) actions[Utf8(name)] = enabled;
  actions["connectCaption"] = Utf8(s.connectCaption);
  o["actions"] = std::move(actions);
  o["features"] = json::object{{"macros", s.macros}, {"transfer", s.transfer}, {"print", s.print}};
  o["macroList"] = Utf8(s.macroList);
  o["cnxXml"] = Utf8(s.cnxXml);
  o["scrXml"] = Utf8(s.scrXml);
  o["kbdXml"] = Utf8(s.kbdXml);
  return Done(o);
}

std::string EncodeKeySet(const std::vector<TWidgetKeyCombo>& keys) {
  json::object o = Typed("keyset");
  json::array k;
  k.reserve(keys.size());
  for (const auto& combo : keys) k.push_back(json::array{combo[0], combo[1], combo[2]});
  o["k"] = std::move(k);
  return Done(o);
}

std::string EncodeDialog(int64_t id, std::string_view kind, const TWidgetDialogFields& fields) {
  json::object o = Typed("dialog");
  o["id"] = id;
  o["kind"] = Utf8(kind);
  for (const auto& [name, value] : fields) {
    if (name == "t" || name == "id" || name == "kind") continue;
    json::value& slot = o[Utf8(name)];
    if (auto* b = std::get_if<bool>(&value)) {
      slot = *b;
    } else if (auto* n = std::get_if<int64_t>(&value)) {
      slot = *n;
    } else if (auto* s = std::get_if<std::string>(&value)) {
      slot = Utf8(*s);
    } else if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
      json::array a;
      a.reserve(list->size());
      for (const auto& item : *list) a.push_back(Utf8(item));
      slot = std::move(a);
    } else {
      std::error_code ec;
      json::value raw = json::parse(std::get<TWidgetRawJson>(value).json, ec);
      slot = ec ? json::value(nullptr) : std::move(raw);
    }
  }
  return Done(o);
}

std::string EncodeDialogClose(int64_t id) {
  json::object o = Typed("dialogClose");
  o["id"] = id;
  return Done(o);
}

std::string EncodeDialogError(int64_t id, std::string_view field, std::string_view text) {
  json::object o = Typed("dialogError");
  o["id"] = id;
  o["field"] = Utf8(field);
  o["text"] = Utf8(text);
  return Done(o);
}

std::string EncodeEvent(std::string_view name) {
  json::object o = Typed("event");
  o["name"] = Utf8(name);
  return Done(o);
}

std::string EncodeFocus() {
  return Done(Typed("focus"));
}

std::string EncodeNotice(std::string_view text) {
  json::object o = Typed("notice");
  o["text"] = Utf8(text);
  return Done(o);
}

namespace {

std::string Base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
  }
  if (size_t left = data.size() - i) {
    uint32_t n = at(i) << 16 | (left == 2 ? at(i + 1) << 8 : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += left == 2 ? kDigits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

std::optional<std::string> EncodeDownload(std::string_view name, std::string_view mime,
                                          std::string_view data) {
  if (data.size() > kWidgetMaxDownload) return std::nullopt;
  json::object o = Typed("download");
  o["name"] = Utf8(name);
  o["mime"] = Utf8(mime);
  o["b64"] = Base64(data);
  return Done(o);
}

std::string EncodeDetached(std::string_view reason) {
  json::object o = Typed("detached");
  o["reason"] = Utf8(reason);
  return Done(o);
}

std::string EncodeResult(int64_t id, bool ok, std::string_view error, const TWidgetScalar& value) {
  json::object o = Typed("result");
  o["id"] = id;
  o["ok"] = ok;
  if (!ok) o["error"] = Utf8(error);
  if (!std::holds_alternative<std::monostate>(value)) o["value"] = ScalarValue(value);
  return Done(o);
}

}  // namespace zeb
