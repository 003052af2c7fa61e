// Small helpers that the configuration pages share.
#pragma once

#include <string>
#include <string_view>

#include "uZebXmlNode.h"

namespace zeb {

// The REFRESH page of the configuration pages: it sends the browser to url
// at once. url must be a relative reference of this origin (no scheme, not
// "//...", no "\" and no control characters; std::invalid_argument
// otherwise) and is escaped for the attribute it stands in.
std::string SameOriginRefreshPage(std::string_view url);

// Sets the attribute to "true" or "false" in lower case (the binding's
// setters write "True" and "False"; readers accept both).
void SetBoolAttribute(const TXmlNode& node, const char* name, bool value);

// Whether a configuration file location is a URL: it begins with
// "HTTP://", "FILE://" or "HTTPS://" in any letter case and has at least 8
// characters.
bool IsUrlLocation(std::string_view text);

// A mark of a document part as a page shows it (16 hex digits of a hash of
// its XML text; an empty node hashes as empty text): a form posts back the
// mark of what it showed, and a change made meanwhile elsewhere makes the
// marks differ.
std::string ShownVersionMark(const TXmlNode& node);

}  // namespace zeb
