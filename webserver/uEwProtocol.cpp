#include "uEwProtocol.h"

#include <atomic>
#include <exception>

#include "uEwEscape.h"
#include "uEwHeaders.h"
#include "uEwLog.h"
#include "uEwMime.h"

namespace zeb {

bool IsApplicationPath(std::string_view path) {
  return IsApplicationType(MimeTypeOf(path));
}

std::string StripModuleName(std::string_view path) {
  std::string lower(path);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  for (std::string_view name :
       {std::string_view("zebsrv.dll"), std::string_view("zebsrv.activen")}) {
    // Only a whole name before a "/": what follows stays a path.
    for (size_t at = lower.rfind(name); at != std::string::npos;
         at = at == 0 ? std::string::npos : lower.rfind(name, at - 1)) {
      size_t end = at + name.size();
      if (end < lower.size() && lower[end] == '/') return std::string(path.substr(end));
    }
  }
  return std::string(path);
}

TAnswer ProduceContent(const TBindStrings& vars, const TEwProtocolBase& registry) {
  if (IsApplicationPath(vars.Path())) {
    auto apps = registry.Applications();
    if (apps->empty()) return ErrorAnswer(404, "Not found.");
    TAnswer answer;
    answer.status = 204;
    for (const auto& app : *apps) {
      answer = app->Produce(vars);
      if (answer.status != 204 || answer.BodySize() != 0) break;
    }
    return answer;
  }
  auto store = registry.FindStatic(kGlobalStoreName);
  if (!store) return ErrorAnswer(404, "Not found.");
  return store->Produce(vars);
}

std::string RefreshPage(std::string_view uri) {
  std::string page = "<html><head><meta http-equiv=\"REFRESH\" content=\"0;URL=";
  page += HtmlAttr(uri);
  page += "\"></head><body></body></html>";
  return page;
}

std::optional<std::string> ResolveLocation(std::string_view currentPath,
                                           std::string_view location) {
  if (location.empty() || !IsSafeHeaderValue(location)) return std::nullopt;
  for (char c : location)
    if (c == '\t') return std::nullopt;
  std::string path;
  if (location.front() == '/') {
    path = std::string(location);
  } else {
    size_t slash = currentPath.find_last_of("/\\");
    if (slash == std::string_view::npos) return std::nullopt;
    path = std::string(currentPath.substr(0, slash + 1));
    path += location;
  }
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.size() > 1 && (path[1] == '/' || path[1] == '\\')) return std::nullopt;
  return EncodeUriChars(path);
}

TAnswer InternalError(std::string_view detail) {
  static std::atomic<unsigned> incidents{0};
  unsigned incident = ++incidents;
  std::string line = "incident " + std::to_string(incident) + ": ";
  line += detail;
  WebLog(line);
  return ErrorAnswer(
      500, "The server could not answer this request (incident " + std::to_string(incident) + ").");
}

namespace {

void TranslatePath(TBindStrings& vars) {
  if (IsApplicationPath(vars.Path())) return;
  std::string translated(TBindStrings::kModulePath);
  for (char c : StripModuleName(vars.Path())) translated += c == '/' ? '\\' : c;
  vars.SetPathTranslated(std::move(translated));
}

TAnswer FailureAnswer(std::exception_ptr failed) {
  try {
    std::rethrow_exception(failed);
  } catch (const EHttpError& e) {
    if (e.Status() >= 500) return InternalError(e.what());
    return ErrorAnswer(e.Status(), e.what());
  } catch (const std::exception& e) {
    return InternalError(e.what());
  } catch (...) {
    return InternalError("unknown exception");
  }
}

// The redirect rule.
TAnswer Finished(const TBindStrings& vars, TAnswer answer) {
  if (answer.status == 302) {
    std::string given = answer.location;
    auto resolved = ResolveLocation(vars.Path(), given);
    if (!resolved) return InternalError("redirect to an unusable location");
    answer.location = *resolved;
    if (answer.BodySize() == 0) answer.SetBody(RefreshPage(given));
    if (answer.contentType.empty()) answer.contentType = "text/html";
  }
  return answer;
}

}  // namespace

TAnswer ProcessRequest(TBindStrings& vars, const TEwProtocolBase& registry) {
  TAnswer answer;
  try {
    TranslatePath(vars);
    answer = ProduceContent(vars, registry);
  } catch (...) {
    return FailureAnswer(std::current_exception());
  }
  return Finished(vars, std::move(answer));
}

TAwait<TAnswer> ProcessRequestAsync(TBindStrings& vars, const TEwProtocolBase& registry) {
  TAnswer answer;
  std::exception_ptr failed;
  try {
    TranslatePath(vars);
    if (!IsApplicationPath(vars.Path())) {
      answer = ProduceContent(vars, registry);
    } else {
      auto apps = registry.Applications();
      if (apps->empty()) co_return ErrorAnswer(404, "Not found.");
      answer.status = 204;
      for (const auto& app : *apps) {
        if (auto* async = dynamic_cast<IEwAsyncProducer*>(app.get()))
          answer = co_await async->ProduceAsync(vars);
        else
          answer = app->Produce(vars);
        if (answer.status != 204 || answer.BodySize() != 0) break;
      }
    }
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) co_return FailureAnswer(failed);
  co_return Finished(vars, std::move(answer));
}

TAnswer ErrorAnswer(int status, std::string_view text) {
  TAnswer answer;
  answer.status = status;
  answer.contentType = "text/html";
  std::string title = std::to_string(status) + " ";
  title += ReasonPhrase(status);
  std::string page = "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" +
                     title + "</h1><p>" + HtmlText(text) + "</p></body></html>\n";
  answer.SetBody(std::move(page));
  return answer;
}

}  // namespace zeb
