// The shape limits of a configuration document, checked on its text before
// the XML parser sees it.
//
// The parser spends time that grows with the square of the number of
// attributes of one element (every attribute is compared with every other,
// and each is appended at the end of a list), so a small document can hold
// a thread for many seconds. A single pass over the text counts what the
// limits bound and refuses the document at the first one exceeded; the cost
// is one look at every character.
//
// The pass understands just enough XML to count: start and end tags,
// quoted attribute values, comments, CDATA sections and processing
// instructions. Text that is not well-formed stops the count without a
// refusal (the parser refuses it then). UTF-16 text (byte-order mark or
// declaration) is read by its 16-bit units; UTF-8 and the single-byte
// encodings of the ASCII family (ISO-8859-n, windows-125n) keep the markup
// characters in single bytes. Text in any other encoding (UTF-32, EBCDIC,
// or a declaration naming another) is refused: the count could not see it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zeb {

struct TXmlShapeLimits {
  size_t attributes;  // per element
  size_t depth;       // elements nested, the root counting 1
  size_t children;    // child elements per element
  size_t nodes;       // elements, attributes, text runs, comments and the like in all
};

// The limits every configuration document is held to.
inline constexpr TXmlShapeLimits kXmlShapeLimits{256, 64, 10000, 500000};

struct TXmlShapeProblem {
  std::string reason;  // names the limit: "An element has more than 256 attributes"
  int line = 0;        // where the count went over, 1-based
};

// The first limit text exceeds, or nothing.
std::optional<TXmlShapeProblem> FindXmlShapeProblem(
    std::string_view text, const TXmlShapeLimits& limits = kXmlShapeLimits);

}  // namespace zeb
