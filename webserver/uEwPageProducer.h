// Page templates with replaceable tags: <#name k=v k="v">. The handler's
// replacement is inserted as it is, so handlers escape what they insert
// (uEwEscape.h). An unknown tag becomes empty; a malformed "<#" stays text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

using TTagParams = std::vector<std::pair<std::string, std::string>>;
using THtmlTagHandler = std::function<std::string(std::string_view tag, const TTagParams& params)>;

class TPageProducer {
 public:
  std::string htmlDoc;  // the template
  THtmlTagHandler onHtmlTag;

  std::string Content() const { return ContentFromString(htmlDoc); }
  // extra: room to make beside the text's own for what the tags bring.
  std::string ContentFromString(std::string_view text, size_t extra = 0) const;
};

// The value of a tag parameter (ASCII case ignored), or empty.
std::string_view TagParam(const TTagParams& params, std::string_view name);

}  // namespace zeb
