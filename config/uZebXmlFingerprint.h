// A fingerprint of an element's content: what tells whether a document was
// changed in memory since it was read, without keeping a copy of it.
#pragma once

#include <cstdint>

#include "uZebXmlNode.h"

namespace zeb {

struct TXmlFingerprint {
  uint64_t a = 0;
  uint64_t b = 0;
  bool operator==(const TXmlFingerprint&) const = default;
};

// Two independent 64-bit hashes over every node below root (names, types,
// text, attributes and their values, in document order); root's own
// attributes are left out. A null node gives the zero fingerprint.
//
// The hashes follow the content, not the way it was written or built: the
// order of an element's attributes is left out, and so are empty text
// nodes and text of blanks only (space, tab, line ends) beside an element,
// the indentation a file holds and an element built in memory lacks. Text
// of blanks only as an element's whole content (<Name>  </Name>) counts.
TXmlFingerprint ContentFingerprint(const TXmlNode& root);

// The same over an element itself: its name and attributes, then its
// content. A null node gives the zero fingerprint.
TXmlFingerprint ElementFingerprint(const TXmlNode& element);

}  // namespace zeb
