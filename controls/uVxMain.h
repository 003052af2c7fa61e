// The control library's registry as data: class and interface identifiers,
// the emulator control's script-facing members (name, dispatch id, kind,
// type) in their declared order, its events, and the rule that applies a
// page's parameter bag in that member order. Pure constants and one pure
// function; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/uZebAscii.h"

namespace zeb {

struct TVxLibrary {
  std::string_view name, guid, help;
  int major, minor, lcid;
};
inline constexpr TVxLibrary kVxLibrary{
    "VXWEB", "{073C3961-AA3B-11D2-B5E6-000021482A7C}", "HALVERN Emulator Library", 3, 0, 1033};

// Classes: name, CLSID, version, help string, default and event interface.
struct TVxClass {
  std::string_view name, clsid;
  int major, minor;
  std::string_view help, defaultInterface, eventInterface;
  bool control;
};
inline constexpr TVxClass kVxClasses[] = {
    {"CNimbEmWeb", "{8AA09ACE-EE77-4A11-B100-207DFE36B1D5}", 2, 0, "HALVERN Emulator Control",
     "INimbEmWeb", "INimbEmWebEvents", true},
    {"NimbPool", "{54B116EB-AE86-4B35-B7A8-E1E325A4FF39}", 1, 0, "NimbPool Object", "INimbPool",
     "INimbPoolEvents", false},
    {"ScreenStyles", "{65D0BF1E-C9AF-4D68-9C5E-388C8E475EB8}", 1, 0, "HALVERN Screen Styles Editor",
     "IScreenStyles", "IScreenStylesEvents", true},
    {"PrintEditor", "{5462B2E8-4E29-4C3D-87A2-C116AE5CD1AA}", 1, 0, "HALVERN Printing Editor",
     "IPrintEditor", "IPrintEditorEvents", true},
    {"KeyboardMap", "{3F4EC674-C424-4ED6-A66C-0E0670FF0ED9}", 1, 0,
     "HALVERN Keyboard Mappping Editor", "IKeyboardMap", "IKeyboardMapEvents", true},
    {"PrevFormX", "{C73A6334-7FE9-40F9-BFAF-DF2327F8F5C7}", 1, 0, "HALVERN Print Preview",
     "IPrevFormX", "IPrevFormXEvents", true},
};

struct TVxInterface {
  std::string_view name, iid;
  int major, minor;
  std::string_view help;
};
inline constexpr TVxInterface kVxInterfaces[] = {
    {"INimbEmWeb", "{4E9AEE43-6E2C-40A3-80E1-F510797D3C7D}", 2, 0,
     "Dispatch interface for NimbEmWeb Control"},
    {"INimbEmWebEvents", "{DA494DD5-3CA3-4B7C-A988-ACAF1DCA5543}", 1, 0,
     "Events interface for NimbTrm Control"},
    {"INimbPool", "{8E1D9DC3-A4B6-4B6C-AF06-FE0F18870991}", 1, 0,
     "Dispatch interface for NimbPool Object"},
    {"INimbPoolEvents", "{34ED79CD-BB17-4AB2-A92C-B275734AF9D3}", 1, 0,
     "Events interface for NimbPool Object"},
    {"IScreenStyles", "{DEFBEC9E-FB92-470F-B2B9-FFE511FDF0F2}", 1, 0,
     "Dispatch interface for ScreenStyles Control"},
    {"IScreenStylesEvents", "{E38E664B-D6D4-4762-8FA0-5227C034FFB3}", 1, 0,
     "Events interface for ScreenStyles Control"},
    {"IPrintEditor", "{5829F383-76CE-4225-B31A-7880381552A1}", 1, 0,
     "Dispatch interface for PrintEditor Control"},
    {"IPrintEditorEvents", "{3A507287-7C54-40E5-BEE6-A19624F4589D}", 1, 0,
     "Events interface for PrintEditor Control"},
    {"IKeyboardMap", "{15E80D11-AFA1-4885-B51C-5260F4C65D0A}", 1, 0,
     "Dispatch interface for KeyboardMap Control"},
    {"IKeyboardMapEvents", "{5282E13E-0E3B-4D2A-84B5-8A35D628CF67}", 1, 0,
     "Events interface for KeyboardMap Control"},
    {"IPrevFormX", "{AEE66BE9-1EC5-4DFA-A212-185A79123A05}", 1, 0,
     "Dispatch interface for PrevFormX Control"},
    {"IPrevFormXEvents", "{A61D56F2-D468-4929-8C3A-0163DA179348}", 1, 0,
     "Events interface for PrevFormX Control"},
};

// The border styles of the control's frame (AxBorderStyle).
enum class TxActiveFormBorderStyle : int32_t {
  afbNone = 0,
  afbSingle = 1,
  afbSunken = 2,
  afbRaised = 3,
};

enum class TVxMemberKind : uint8_t {
  Method,
  Property,          // read and write
  ReadOnlyProperty,  // read only
};
enum class TVxType : uint8_t {
  None,  // a method's result
  Boolean,
  Text,
  BorderStyle,  // TxActiveFormBorderStyle
  Int16Ref,     // a 16-bit integer passed by reference (in and out)
};

struct TVxMember {
  std::string_view name;
  int dispid;
  TVxMemberKind kind;
  TVxType type;            // a property's type, or a method's one parameter (None: no parameter)
  std::string_view param;  // the parameter's name, when there is one
};

// The emulator control's members, in the declared order. A page's
// parameters are applied in this order, whatever their order in the page.
inline constexpr TVxMember kNimbEmWebMembers[] = {
    {"AutoScroll", 2, TVxMemberKind::Property, TVxType::Boolean, {}},
    {"AutoSize", 3, TVxMemberKind::Property, TVxType::Boolean, {}},
    {"AxBorderStyle", 4, TVxMemberKind::Property, TVxType::BorderStyle, {}},
    {"UiActivate", 5, TVxMemberKind::Method, TVxType::None, {}},
    {"SendAid", 1, TVxMemberKind::Method, TVxType::Text, "Aid"},
    {"Connect", 6, TVxMemberKind::Method, TVxType::None, {}},
    {"SwitchConnection", 7, TVxMemberKind::Method, TVxType::None, {}},
    {"CnxXmlLocation", 9, TVxMemberKind::Property, TVxType::Text, {}},
    {"ScrXmlLocation", 10, TVxMemberKind::Property, TVxType::Text, {}},
    {"KbdXmlLocation", 11, TVxMemberKind::Property, TVxType::Text, {}},
    {"ID", 8, TVxMemberKind::Property, TVxType::Text, {}},
    {"CnxXml", 25, TVxMemberKind::Property, TVxType::Text, {}},
    {"ScrXml", 26, TVxMemberKind::Property, TVxType::Text, {}},
    {"KbdXml", 27, TVxMemberKind::Property, TVxType::Text, {}},
    {"CopyText", 14, TVxMemberKind::Method, TVxType::None, {}},
    {"PasteText", 15, TVxMemberKind::Method, TVxType::None, {}},
    {"MacroStartRecording", 16, TVxMemberKind::Method, TVxType::None, {}},
    {"MacroStop", 18, TVxMemberKind::Method, TVxType::None, {}},
    {"MacroStartPlaying", 20, TVxMemberKind::Method, TVxType::None, {}},
    {"FileUpload", 21, TVxMemberKind::Method, TVxType::None, {}},
    {"FileDownload", 22, TVxMemberKind::Method, TVxType::None, {}},
    {"PrintScreen", 24, TVxMemberKind::Method, TVxType::None, {}},
    {"IsConnected", 29, TVxMemberKind::ReadOnlyProperty, TVxType::Boolean, {}},
    {"CnxName", 12, TVxMemberKind::Property, TVxType::Text, {}},
    {"ScrStyle", 13, TVxMemberKind::Property, TVxType::Text, {}},
    {"KbdMap", 17, TVxMemberKind::Property, TVxType::Text, {}},
    {"selectMacro", 19, TVxMemberKind::Method, TVxType::Text, "macro"},
    {"MacroListHtml", 23, TVxMemberKind::ReadOnlyProperty, TVxType::Text, {}},
    {"ShowMacroEditor", 28, TVxMemberKind::Method, TVxType::None, {}},
};

// The control's events, in the declared order. OnKeyPress hands its key by
// reference: a handler may replace it.
inline constexpr TVxMember kNimbEmWebEvents[] = {
    {"OnActivate", 1, TVxMemberKind::Method, TVxType::None, {}},
    {"OnClick", 2, TVxMemberKind::Method, TVxType::None, {}},
    {"OnCreate", 3, TVxMemberKind::Method, TVxType::None, {}},
    {"OnDblClick", 4, TVxMemberKind::Method, TVxType::None, {}},
    {"OnDestroy", 5, TVxMemberKind::Method, TVxType::None, {}},
    {"OnDeactivate", 6, TVxMemberKind::Method, TVxType::None, {}},
    {"OnKeyPress", 10, TVxMemberKind::Method, TVxType::Int16Ref, "Key"},
    {"OnPaint", 15, TVxMemberKind::Method, TVxType::None, {}},
    {"OnConnect", 7, TVxMemberKind::Method, TVxType::None, {}},
    {"OnDisconnect", 8, TVxMemberKind::Method, TVxType::None, {}},
};

// The member of that name (ASCII case ignored), or null.
inline const TVxMember* FindNimbEmWebMember(std::string_view name) {
  for (const TVxMember& m : kNimbEmWebMembers)
    if (EqualsNoCase(m.name, name)) return &m;
  return nullptr;
}

// A page's parameter bag in the order the control applies it: one entry per
// writable property the bag names, in member order, each with the member's
// own spelling of the name and the first value the page gave for it.
// Parameters that name no writable property are left out (ignored lists
// them, in page order).
inline std::vector<std::pair<std::string, std::string>> OrderPropertyBag(
    const std::vector<std::pair<std::string, std::string>>& bag,
    std::vector<std::string>* ignored = nullptr) {
  std::vector<std::pair<std::string, std::string>> ordered;
  for (const TVxMember& m : kNimbEmWebMembers) {
    if (m.kind != TVxMemberKind::Property) continue;
    for (const auto& [name, value] : bag) {
      if (EqualsNoCase(name, m.name)) {
        ordered.emplace_back(std::string(m.name), value);
        break;
      }
    }
  }
  if (ignored) {
    for (const auto& [name, value] : bag) {
      const TVxMember* m = FindNimbEmWebMember(name);
      if (!m || m->kind != TVxMemberKind::Property) ignored->push_back(name);
    }
  }
  return ordered;
}

}  // namespace zeb
