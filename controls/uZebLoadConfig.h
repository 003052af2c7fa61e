// Configuration documents to live settings: a Connection to a TN3270E or
// TN5250 session, a ScreenLayout to a screen's display settings, a
// KeyboardMap to one keyboard of a keyboard map. Attributes are read with
// GetConfigAttr (config/uZebConfigAttr.h): a missing or unusable attribute
// takes its default. Passwords never come from a document: a stored
// profile's come from the caller (TZebConfig::RevealPassword, read on the
// browser session's strand). Runs on the strand of the session form whose
// components it sets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/uZebConfig2.h"
#include "config/uZebXmlNode.h"
#include "view/uZebColors.h"
#include "view/uZebScreen.h"

namespace zeb {

class TZeb3270E;
class TZeb5250;
class TZebCustomKeyboardMap;

// The passwords of a stored profile, revealed for this hand-off only.
struct TConnectionSecrets {
  std::string terminal;  // DisplayTerminal (5250 sign-on)
  std::string socks;     // Socks
};

struct TConnectionApplyOptions {
  // zebsrv.ini's AllowHostDump: only then does the document's Host Dump
  // give the session its own dump level.
  bool allowHostDump = false;
  // The profile's passwords; none for a document a page gave.
  const TConnectionSecrets* secrets = nullptr;
  // Where a line about an ignored setting goes (the engine log when none).
  std::function<void(std::string_view)> log;
};

// The settings of a Connection element for the session: the connection
// string (host, port, terminal type, device, code page, TLS, gateway,
// user), then the settings outside it (profile name, kind, keep-alive,
// TN3270E, SOCKS, dump, password). Throws std::invalid_argument "Invalid
// port" for a host, gateway or SOCKS port outside 1-65535 and "Invalid
// input value" for a value that could change the connection string's
// meaning (";" or a control character); the session is then unchanged. A
// terminal type the session refuses is left out; a CharacterTable Name is
// taken only as a plain name of a table in the tables folder.
void ApplyConnection3270(const TXmlNode& connection, TZeb3270E& session,
                         const TConnectionApplyOptions& options = {});
void ApplyConnection5250(const TXmlNode& connection, TZeb5250& session,
                         const TConnectionApplyOptions& options = {});

// A decimal number (an optional "-" and digits, within 32 bits): that
// colour value, as the editor writes it ("255" is red, "-16777201" is
// clBtnFace). "#" and hexadecimal digits: that number, in the colour layout
// (0x00BBGGRR: "#0000FF" is red). Otherwise the colour named "cl" + text
// (standard, extra and system colours, any case). Anything else: clNone.
TColor ColorFromText(std::string_view text);
// Bold, italic and underline for the words "Bold", "italic", "underline"
// (any case); other words add nothing.
TFontStyles ParseFontStyle(const std::vector<std::string>& words);
// Up to n words of text split at single blanks (two blanks in a row give an
// empty word).
std::vector<std::string> SplitWords(std::string_view text, size_t n);

// The screen's font character-set list: every face of the font catalogue
// and the embedded "Halvern", sorted (letter case ignored). Each face's
// script list starts with the marker entry ("", 1 for a TrueType face, else
// 0), then one entry per script (name, character set). Reads the catalogue
// only (built once per process).
inline constexpr const char* kEmbeddedFace = "Halvern";
struct TFaceCharsets {
  std::string face;
  std::vector<TFontScript> scripts;
};
const std::vector<TFaceCharsets>& EnumFontCharsets();

// The fonts, field looks and colours of a ScreenLayout element.
void ApplyScreenLayout(const TXmlNode& layout, TScreenProps& props);

// One keyboard made from a KeyboardMap element, added to map.
void ApplyKeyboardMap(const TXmlNode& keyboardMap, TZebCustomKeyboardMap& map);
// What the emulator control does with a page's keyboard map: every keyboard
// of the map removed (the built-in one included), the document's added and
// made active.
void ReplaceKeyboards(const TXmlNode& keyboardMap, TZebCustomKeyboardMap& map);

// The root element of a document text when it is rootTag. Throws EXmlError
// for a text that does not parse and std::invalid_argument for another root.
TXmlNode ConfigDocumentRoot(std::string_view text, const char* rootTag);

}  // namespace zeb
