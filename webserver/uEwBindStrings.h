// One request in the shape a CGI program sees it: an append-only list of
// NAME=value lines plus the raw values the request road reads directly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/uZebAscii.h"

namespace zeb {

class TWebSession;

// The parts of an HTTP request the server hands to the request road, taken
// from the parsed request head (and the body once it was read).
struct TRequestHead {
  std::string method;
  std::string target;  // as received
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string remoteAddr;
  unsigned serverPort = 0;

  // Every value of the header (ASCII case ignored), in arrival order.
  std::vector<std::string_view> All(std::string_view name) const;
  // Calls f with each of those values, in arrival order.
  template <class F>
  void Each(std::string_view name, F&& f) const {
    for (const auto& [key, value] : headers)
      if (EqualsNoCase(key, name)) f(std::string_view(value));
  }
  // Those values joined with sep (none before the first that is not empty).
  std::string Joined(std::string_view name, std::string_view sep) const;
  // The first value, or empty.
  std::string_view First(std::string_view name) const;
  bool Has(std::string_view name) const;
  // The value of the first cookie pair called name over every Cookie
  // header, or empty.
  std::string_view Cookie(std::string_view name) const;
};

// Per-request context: the state one request carries through the page
// modules (its browser session, the error text it sets) lives here, not in
// module-wide or per-thread fields.
struct TRequestContext {
  TWebSession* session = nullptr;
  std::string errorText;
  // Made in process by a server-side control for the session (a document
  // location, a status report), not received from the browser.
  bool internal = false;
};

class TBindStrings {
 public:
  static constexpr std::string_view kModulePath = "{modulepath}";

  // Adds the line "name=value". The views Value and Lines give stay valid
  // until the next Add.
  void Add(std::string_view name, std::string_view value);
  // The value of the first line whose name equals name (ASCII case ignored);
  // empty when there is none.
  std::string_view Value(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string_view> Lines() const;

  // The decoded path (PATH_INFO) exactly as last set.
  const std::string& Path() const { return path_; }
  void SetPathInfo(std::string path);
  // The store key the static producer builds: "{modulepath}" + the path with
  // '/' turned into '\'. Never a file-system path.
  const std::string& PathTranslated() const { return translated_; }
  void SetPathTranslated(std::string translated);

  const std::string& Query() const { return query_; }
  const std::string& Content() const { return content_; }
  const std::string& Method() const { return method_; }

  TRequestContext* Context() const { return context_; }
  void SetContext(TRequestContext* context) { context_ = context; }

 private:
  friend int BuildBindStrings(const TRequestHead&, std::string_view, TBindStrings&);
  // Where a line's name starts in text_ and where its value does, then the
  // line's end; the lines lie one after another in one buffer.
  struct TLine {
    uint32_t start, value, end;
  };
  std::string_view NameOf(const TLine& l) const {
    return {text_.data() + l.start, l.value - 1 - l.start};
  }
  std::string_view ValueOf(const TLine& l) const {
    return {text_.data() + l.value, l.end - l.value};
  }
  std::string text_;
  std::vector<TLine> lines_;
  std::string path_;
  std::string translated_;
  std::string query_;
  std::string content_;
  std::string method_;
  TRequestContext* context_ = nullptr;
};

// Decodes an origin-form path once (percent escapes, UTF-8). Returns false
// for an invalid escape, invalid UTF-8, a control character, '\' or an
// encoded '/' inside a segment, a "." or ".." segment, or an empty segment
// inside the path. decodedSegments receives the decoded segments.
bool DecodeRequestPath(std::string_view rawPath, std::string& decoded,
                       std::vector<std::string>* decodedSegments = nullptr);

// Fills vars from the request. Returns 0, or 400 when the target is not an
// origin-form target with a valid path. user is the server's OS user.
int BuildBindStrings(const TRequestHead& request, std::string_view user, TBindStrings& vars);

// The Cookie header with the pair named name removed ("; " between pairs).
std::string CookieWithout(std::string_view cookieHeader, std::string_view name);
// The value of the first cookie pair called name, or empty.
std::string_view CookieValue(std::string_view cookieHeader, std::string_view name);

// Splits a query or an application/x-www-form-urlencoded body on '&' and the
// first '=', then decodes '+' and %XX once per name and per value.
std::vector<std::pair<std::string, std::string>> SplitFormFields(std::string_view raw);

}  // namespace zeb
