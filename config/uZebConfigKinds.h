// The five kinds of item document a configuration group can hold.
#pragma once

#include <string_view>
#include "platform/uZebAscii.h"

#include "uZebXmlNode.h"

namespace zeb {

// Ids of the built-in items of the base documents: the "Classic" screen
// layout, the printer layout "New Local Printer" and the 3270 and 5250
// keyboard maps.
inline constexpr const char* kBuiltInScreenLayoutId = "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}";
inline constexpr const char* kBuiltInPrinterLayoutId = "{D03F2478-0B4B-4A66-B20B-AEAAE2C6E2BE}";
inline constexpr const char* kBuiltInKeyboardMap3270Id = "{62873FD1-7B2C-4406-9EBA-6BE3B411081C}";
inline constexpr const char* kBuiltInKeyboardMap5250Id = "{9AF20003-C264-4A6B-AD8E-124FC2BA5D35}";

struct TDocKind {
  const char* root;  // root tag, also the group's FileType
  const char* item;  // tag of its items
  const char* base;  // built-in base document merged first, or null
};

inline constexpr TDocKind kDocKinds[] = {
    {"Connections", "Connection", nullptr},
    {"ScreenLayouts", "ScreenLayout", "basescrn.xml"},
    {"PrinterLayouts", "PrinterLayout", nullptr},
    {"KeyboardMaps", "KeyboardMap", "basekbmap.xml"},
    {"Macros", "Macro", nullptr},
};

// The kind whose root tag equals name without regard to ASCII case.
inline const TDocKind* KindOf(std::string_view name) {
  for (const TDocKind& k : kDocKinds)
    if (EqualsNoCase(k.root, name)) return &k;
  return nullptr;
}

}  // namespace zeb
