// Reading optional attributes of configuration elements with a default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "uZebXmlNode.h"

namespace zeb {

// A whole number: an optional sign and ASCII digits that fit in 32 bits, no
// blanks and nothing else.
std::optional<int32_t> ParseConfigInt(std::string_view text);
// "true" or "false" in any letter case, or a whole number (0 is false).
std::optional<bool> ParseConfigBool(std::string_view text);

// The attribute's text; the default when the element or the attribute is
// missing.
std::string GetConfigAttr(const TXmlNode& node, const char* name, std::string_view def);
// The attribute as a number or a Boolean; the default when the element or the
// attribute is missing, or its text is not of that kind. Nothing is written
// back to the element.
int32_t GetConfigAttrInt(const TXmlNode& node, const char* name, int32_t def);
bool GetConfigAttrBool(const TXmlNode& node, const char* name, bool def);

// The first child element named tag, or a null node (nothing is created).
TXmlNode ConfigChild(const TXmlNode& node, const char* tag);

}  // namespace zeb
