#include "uZebConfigAttr.h"
#include "platform/uZebAscii.h"

#include <limits>

namespace zeb {

std::optional<int32_t> ParseConfigInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<bool> ParseConfigBool(std::string_view text) {
  if (EqualsNoCase(text, "true")) return true;
  if (EqualsNoCase(text, "false")) return false;
  if (auto number = ParseConfigInt(text)) return *number != 0;
  return std::nullopt;
}

std::string GetConfigAttr(const TXmlNode& node, const char* name, std::string_view def) {
  if (!node) return std::string(def);
  auto value = node.AttributeView(name);
  if (!value) return std::string(def);
  return std::string(*value);
}

int32_t GetConfigAttrInt(const TXmlNode& node, const char* name, int32_t def) {
  if (!node) return def;
  auto value = node.AttributeView(name);
  if (!value) return def;
  return ParseConfigInt(*value).value_or(def);
}

bool GetConfigAttrBool(const TXmlNode& node, const char* name, bool def) {
  if (!node) return def;
  auto value = node.AttributeView(name);
  if (!value) return def;
  return ParseConfigBool(*value).value_or(def);
}

TXmlNode ConfigChild(const TXmlNode& node, const char* tag) {
  if (!node) return {};
  return node.FindChild(tag);
}

}  // namespace zeb
