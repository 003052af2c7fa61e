// The request road: picks the producer for a request, applies the redirect
// rule and maps what the producer gave to an HTTP answer.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "uEwAnswer.h"
#include "uEwBindStrings.h"
#include "uEwProducer.h"

namespace zeb {

// The name of the default static producer (the file store) and its second
// name; both name the same file list.
inline constexpr std::string_view kGlobalStoreName = "halvern3";
inline constexpr std::string_view kModuleStoreName = "NimbEm";

// Thrown by producers and the framework to answer with an error status.
class EHttpError : public std::runtime_error {
 public:
  EHttpError(int status, const std::string& text) : std::runtime_error(text), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// True when the decoded path goes to the web application.
bool IsApplicationPath(std::string_view path);

// The path of a static file with the old library's name taken out: the text
// from the "/" after the last "zebsrv.dll" (ASCII case ignored), or else
// after the last "zebsrv.activen", so that "/zebsrv.dll/images/x.gif" names
// "/images/x.gif".
std::string StripModuleName(std::string_view path);

// Picks the producer and lets it answer (no redirect handling).
TAnswer ProduceContent(const TBindStrings& vars, const TEwProtocolBase& registry);

// The whole road: ProduceContent, then the redirect rule, the answer mapping
// and the error pages. Never throws.
TAnswer ProcessRequest(TBindStrings& vars, const TEwProtocolBase& registry);
// The same road for a coroutine: applications that can answer
// asynchronously (IEwAsyncProducer) are awaited.
TAwait<TAnswer> ProcessRequestAsync(TBindStrings& vars, const TEwProtocolBase& registry);

// The Location header for a redirect given by a producer, relative to the
// current decoded path; nothing when the result is not a plain absolute
// path (empty, "//host", "/\host", a control character).
std::optional<std::string> ResolveLocation(std::string_view currentPath, std::string_view location);

// The page that follows a redirect in browsers that do not act on the status.
std::string RefreshPage(std::string_view uri);

// Logs the detail and builds the generic 500 page with an incident number.
TAnswer InternalError(std::string_view detail);

}  // namespace zeb
