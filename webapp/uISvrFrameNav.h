// Small answers for a form posted into a hidden frame (a message box, or
// another frame moved to a new address) and the lookup of request values.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

class TFileStore;
class TWebRequest;
class TWebResponse;

// The message page: the text (a two-character "\n" mark is a line break)
// goes HTML-escaped into a data attribute that scripts/frameanswer.js shows.
void SendFrameMessage(const TFileStore& store, TWebResponse& response, std::string_view message);
// One page with a message (shown first, as above) and a move of the frame
// "mainscreen" to target (as SendFrameNavigate); either may be empty.
void SendFrameAnswerPage(const TFileStore& store, TWebResponse& response, std::string_view message,
                         std::string_view target);
// The page that moves the frame "mainscreen" of the top window to target,
// and the one that moves the parent window. target must be a relative
// address of this origin (std::invalid_argument otherwise).
void SendFrameNavigate(const TFileStore& store, TWebResponse& response, std::string_view target);
void SendFrameNavigatePreview(const TFileStore& store, TWebResponse& response,
                              std::string_view target);

// Whether text is a relative address of this origin: no scheme, not "//",
// no "\" and no control characters.
bool IsSameOriginTarget(std::string_view target);

// The request value of name (ASCII case ignored): the posted field first and
// then the query when contentFirst, the other way round otherwise; an empty
// value counts as none.
std::string GetRequestParam(const TWebRequest& request, std::string_view name, bool contentFirst);

}  // namespace zeb
