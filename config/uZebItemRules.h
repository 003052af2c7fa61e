// The rules every item name of the configuration obeys, whichever page or
// import brings it: trimmed, not empty, at most 64 characters, none of the
// characters the store refuses, and not the name of another item of the
// same document.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "uZebXmlNode.h"

namespace zeb {

// A posted name after the rules: name is the trimmed name; error is "" when
// it may be stored, else the message for the user ("The name is empty.",
// "The name is too long (at most 64 characters).", or the invalid character
// message).
struct TNameCheck {
  std::string name;
  std::string error;
};
TNameCheck CheckItemName(std::string_view posted);

// The first element child of root whose Name equals name (ASCII case
// ignored, unless exact), other than except; a null node when there is none.
TXmlNode FindDuplicateName(const TXmlNode& root, std::string_view name, const TXmlNode& except = {},
                           bool exact = false);

// The first tag element child of root whose Id equals id (ASCII case
// ignored); a null node for an empty id or none.
TXmlNode FindItemById(const TXmlNode& root, const char* tag, std::string_view id);

// The names of a document's items, for many duplicate tests at once (an
// import of thousands of items): compared as FindDuplicateName does.
class TNameIndex {
 public:
  TNameIndex(const TXmlNode& root, bool exact);
  // Adds name; false when the document or an earlier Add holds it already.
  bool Add(std::string_view name);

 private:
  std::string Key(std::string_view name) const;

  bool exact_;
  std::unordered_set<std::string> names_;
};

// A profile named "<posted>" already exists.
std::string DuplicateMessage(std::string_view posted);

}  // namespace zeb
