// The five kinds of item document a configuration group can hold.
#pragma once

#include <string_view>
#include "platform/uZebAscii.h"

#include "uZebXmlNode.h"

namespace zeb {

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
