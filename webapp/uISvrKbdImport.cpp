// The keyboard-file import: POST /kbdimport.cgi?Kind=TN3270|TN5250&Name=<file
// name> with the text of a keyboard file (.kbd, at most 64 KiB) as the body
// answers the keyboard as a single-map KeyboardMap document (Kind, Name, one
// KeyMap per function, one MappedKeys per combination; no Id), which the
// keyboard list then imports as an item of the user's. Nothing is stored
// here. A file that is no keyboard file answers 400 with the text
// "<name>" is not a valid Halvern keyboard file, named by the base name of
// the Name value. A file that starts with a byte-order mark (UTF-8, UTF-16
// of either order) is read as the Unicode text it is; one without a mark is
// UTF-8 when it is valid UTF-8, else ANSI.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/uZebConfig.h"
#include "config/uZebConfig2.h"
#include "controls/uVxKeyboardMap.h"
#include "engine/uZebAnsiCharset.h"
#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "platform/uZebTextBom.h"
#include "uISvrWebApp.h"
#include "view/uZebKbdMap.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwProtocol.h"

namespace zeb {

namespace {

constexpr size_t kMaxKbdFileBytes = 64 * 1024;
constexpr size_t kMaxFileName = 255;

// The last part of a path of either kind of slash, without control
// characters, at most kMaxFileName bytes (whole UTF-8 sequences).
std::string BaseName(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (size_t i = 0; i < name.size();) {
    char32_t code = 0;
    size_t n = DecodeUtf8(name, i, code);
    if (n == 0) {
      code = 0xFFFD;
      n = 1;
    }
    i += n;
    if (code < 0x20 || code == 0x7F) continue;
    std::string one;
    AppendUtf8(one, code);
    if (out.size() + one.size() > kMaxFileName) break;
    out += one;
  }
  return out;
}

// Text of the file as UTF-8 for an XML attribute: escaped, and characters
// XML cannot hold (and line breaks) dropped.
void AppendAttr(std::string& out, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = 0;
    const size_t n = DecodeUtf8(utf8, i, code);
    if (n == 0) {
      ++i;
      continue;
    }
    const std::string_view one = utf8.substr(i, n);
    i += n;
    if ((code < 0x20 && code != '\t') || code == 0xFFFE || code == 0xFFFF) continue;
    AppendXmlAttr(out, one);
  }
}

std::string KeyboardMapXml(const TZebKeyboard& keyboard, std::string_view kind, bool utf8) {
  auto text = [utf8](const std::string& s) { return utf8 ? s : AnsiToUtf8(s); };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KeyboardMap Name=\"";
  AppendAttr(out, text(keyboard.KeyboardName()));
  out += "\" Kind=\"";
  out += kind;
  out += "\">\n";
  for (const TZebKeybFunction& f : keyboard.Functions().Items()) {
    out += "\t<KeyMap>\n\t\t<HostKey FunctionName=\"";
    AppendAttr(out, text(f.FunctionName()));
    out += "\" AidKey=\"";
    AppendAttr(out, text(f.AidKey()));
    out += "\"/>\n";
    for (const TZebKeybMap& m : f.KeyMaps().Items()) {
      out += "\t\t";
      AppendMappedKeys(out, m);
      out += '\n';
    }
    out += "\t</KeyMap>\n";
  }
  out += "</KeyboardMap>\n";
  return out;
}

void AnswerText(TWebResponse& response, int status, std::string text) {
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.content = std::move(text);
}

void Import(TWebAppModule& module, TWebContext& ctx) {
  if (!EqualsNoCase(ctx.request.Method(), "POST"))
    return AnswerText(ctx.response, 405, "Keyboard files are imported with POST.");
  const std::string kind(ctx.request.QueryFields().Value("Kind"));
  if (kind != "TN3270" && kind != "TN5250")
    return AnswerText(ctx.response, 400, "The kind must be TN3270 or TN5250.");
  const std::string name = BaseName(ctx.request.QueryFields().Value("Name"));
  if (ctx.request.Content().size() > kMaxKbdFileBytes)
    return AnswerText(ctx.response, 413,
                      "The keyboard file \"" + name + "\" is larger than 64 KiB.");
  const TBomText decoded = DecodeByteOrderMark(ctx.request.Content());
  const std::string& body = decoded.text;
  const bool utf8 = decoded.mark != TByteOrderMark::None || IsValidUtf8(body);

  // The keyboard joins the built-in one and the user's keyboard maps, whose
  // names it must not take: a clash gets " (2)", " (3)", ...
  std::unique_ptr<TZebCustomKeyboardMap> map;
  if (kind == "TN3270")
    map = std::make_unique<TZeb3270KeyboardMap>();
  else
    map = std::make_unique<TZeb5250KeyboardMap>();
  auto prompt = [](const std::string& proposed) -> std::optional<std::string> {
    std::string_view base = proposed;
    int next = 2;
    // "Name (4)" asks for "Name (5)".
    if (base.size() > 4 && base.back() == ')') {
      const size_t open = base.rfind(" (");
      if (open != std::string_view::npos && open + 3 < base.size()) {
        std::string_view digits = base.substr(open + 2, base.size() - open - 3);
        if (digits.size() <= 4 &&
            digits.find_first_not_of("0123456789") == std::string_view::npos) {
          next = std::stoi(std::string(digits)) + 1;
          base = base.substr(0, open);
        }
      }
    }
    return std::string(base) + " (" + std::to_string(next) + ")";
  };
  map->SetNamePrompt(prompt);
  for (const TXMLKeyboardMap& existing :
       module.Config(ctx.session).GetKeyboardMaps().KeyboardMap()) {
    std::string taken = existing.Name().Get();
    if (!utf8) taken = Utf8ToAnsi(taken).value_or(taken);
    map->AddKeyboard(taken);
  }
  TZebKeyboard* keyboard = map->AddKeyboard("");
  if (keyboard == nullptr) return AnswerText(ctx.response, 500, "No keyboard could be made.");
  try {
    if (!keyboard->LoadFromKbdText(body, name))
      return AnswerText(ctx.response, 409,
                        "The keyboard file \"" + name + "\" needs another keyboard name.");
  } catch (const std::runtime_error& e) {
    return AnswerText(ctx.response, 400, e.what());
  }
  ctx.response.contentType = "application/xml; charset=utf-8";
  ctx.response.content = KeyboardMapXml(*keyboard, kind, utf8);
}

}  // namespace

void InstallKbdImport(TWebDispatcher& dispatcher, std::shared_ptr<TWebAppModule> module) {
  TWebAppModule* m = module.get();
  dispatcher.AddAction("kbdimport", "/kbdimport.cgi",
                       [m](TWebContext& ctx, bool&) { Import(*m, ctx); });
}

}  // namespace zeb
