// The keyboard map editor's model: one KeyboardMap element turned into the
// terminal view's keyboard map (a 3270 or a 5250 map with one keyboard), the
// state the editor page shows (JSON), the state the page posts back read
// and checked, and the KeyboardMap element built from it.
//
// Each editor page request makes its own TKeyboardMap; nothing is shared
// between pages or requests.
//
// The state, as State() writes it and ReadState() reads it:
//   {kind: "TN3270" | "TN5250", name, readOnly,
//    functions: [{name, aid, host, maps: [[bits, sc], ...]}, ...],
//    keyNames: {sc: name, ...}}
// bits: 1 left Shift, 2 right Shift, 4 left Ctrl, 8 right Ctrl, 16 left
// Alt, 32 right Alt, 64 Num Lock; sc the scan code (256 added for an
// extended key; 0 for a combination with no key yet). ReadState reads kind,
// name and functions (name, aid, maps); host, readOnly and keyNames are the
// page's to show only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/uZebXmlNode.h"

namespace zeb {

class TZebCustomKeyboardMap;
class TZebKeyboard;
struct TZebKeybMap;

// A posted state the editor refuses; the message is for the user.
class EKeyMapRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr size_t kMaxKeyMapStateBytes = 256 * 1024;
inline constexpr size_t kMaxKeyMapFunctions = 256;
inline constexpr size_t kMaxKeyMapCombinations = 32;
inline constexpr size_t kMaxKeyMapNameChars = 64;
inline constexpr int32_t kMaxKeyMapScanCode = 511;
inline constexpr unsigned kMaxKeyMapBits = 127;

// One MappedKeys element of a combination as the store writes it: LShift,
// RShift, LControl, RControl, LMenu, RMenu and NumLock as "True"/"False",
// then ScanCode.
void AppendMappedKeys(std::string& out, const TZebKeybMap& keys);

class TKeyboardMap {
 public:
  // An empty 5250 map (the empty document).
  TKeyboardMap();
  ~TKeyboardMap();
  TKeyboardMap(const TKeyboardMap&) = delete;
  TKeyboardMap& operator=(const TKeyboardMap&) = delete;

  // The map of a KeyboardMap element: a 3270 map when Kind is "TN3270"
  // (ASCII case ignored), else a 5250 map, whose only keyboard is the
  // element's. A null node is the empty document: an empty 5250 map.
  void Load(const TXmlNode& keyboardMap);
  // An empty map of a kind (the kind rule of Load), named name.
  void LoadEmpty(std::string_view kind, std::string_view name = {});

  bool Is3270() const { return is3270_; }
  const std::string& Name() const { return name_; }
  // The keyboard being edited (never null).
  const TZebKeyboard& Keyboard() const;

  // The editor's state as JSON text that may stand inside a <script>
  // element. readOnly: the page shows the map without changing it.
  std::string State(bool readOnly = false) const;

  // Replaces the map by a posted state. Throws EKeyMapRefused, the map
  // unchanged, for a text over kMaxKeyMapStateBytes, one that is not such a
  // state, a kind other than TN3270/TN5250 (ASCII case ignored), more than
  // kMaxKeyMapFunctions functions or kMaxKeyMapCombinations combinations in
  // one, a name or AID key over kMaxKeyMapNameChars characters or holding a
  // control character, a scan code outside 0..kMaxKeyMapScanCode or bits
  // over kMaxKeyMapBits.
  void ReadState(std::string_view json);

  // The XML text of the KeyboardMap element (no declaration): Kind, Name,
  // then per function a KeyMap with its HostKey (FunctionName, AidKey) and
  // a MappedKeys per combination (LShift, RShift, LControl, RControl, LMenu,
  // RMenu, NumLock as "True"/"False", ScanCode). Id, Url and Owner are the
  // page routine's.
  std::string BuildMap() const;

 private:
  std::unique_ptr<TZebCustomKeyboardMap> map_;
  std::string name_;
  bool is3270_ = false;
};

}  // namespace zeb
