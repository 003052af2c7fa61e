// The item name rules: one place for every page and the import.
#include "uZebItemRules.h"

#include "platform/uZebAscii.h"
#include "platform/uZebText.h"
#include "uZebConfig2.h"

namespace zeb {

namespace {

constexpr size_t kMaxNameChars = 64;

// The number of characters of UTF-8 text; a malformed byte counts as one.
size_t CharCount(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    char32_t code = 0;
    size_t len = DecodeUtf8(text, i, code);
    i += len ? len : 1;
  }
  return count;
}

// The whole UTF-8 character at byte i (one byte when malformed).
std::string_view CharAt(std::string_view text, size_t i) {
  char32_t code = 0;
  size_t len = DecodeUtf8(text, i, code);
  return text.substr(i, len ? len : 1);
}

}  // namespace

TNameCheck CheckItemName(std::string_view posted) {
  TNameCheck check;
  check.name = std::string(Trim(posted, " \t\r\n\f\v"));
  if (check.name.empty()) {
    check.error = "The name is empty.";
  } else if (CharCount(check.name) > kMaxNameChars) {
    check.error = "The name is too long (at most 64 characters).";
  } else if (int position = FindInvalidNameChar(check.name); position > 0) {
    // Every allowed character is one byte, so the position is a byte index.
    check.error = "The name contains invalid characters. The invalid character detected is ";
    check.error += CharAt(check.name, static_cast<size_t>(position - 1));
  }
  return check;
}

TXmlNode FindDuplicateName(const TXmlNode& root, std::string_view name, const TXmlNode& except,
                           bool exact) {
  if (!root) return {};
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement()) {
    if (except && item == except) continue;
    auto value = item.AttributeView("Name");
    if (!value) continue;
    std::string_view other = Trim(*value, " \t\r\n\f\v");
    if (exact ? other == name : EqualsNoCase(other, name)) return item;
  }
  return {};
}

TXmlNode FindItemById(const TXmlNode& root, const char* tag, std::string_view id) {
  if (id.empty() || !root) return {};
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement())
    if (item.NameIs(tag) && EqualsNoCase(item.AttributeText("Id"), id)) return item;
  return {};
}

TNameIndex::TNameIndex(const TXmlNode& root, bool exact) : exact_(exact) {
  if (!root) return;
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement())
    if (auto value = item.AttributeView("Name")) names_.insert(Key(*value));
}

bool TNameIndex::Add(std::string_view name) {
  return names_.insert(Key(name)).second;
}

std::string TNameIndex::Key(std::string_view name) const {
  std::string key(Trim(name, " \t\r\n\f\v"));
  return exact_ ? key : LowerAscii(key);
}

std::string DuplicateMessage(std::string_view posted) {
  std::string text = "A profile named \"";
  text += posted;
  text += "\" already exists.";
  return text;
}

}  // namespace zeb
