// The web framework's request and response, over the request variables and
// the answer of one request.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uEwAnswer.h"
#include "uEwBindStrings.h"

namespace zeb {

class TWebSession;

// Name/value pairs whose names compare without regard to ASCII case; the
// first match wins.
class TFormFields {
 public:
  TFormFields() = default;
  explicit TFormFields(std::vector<std::pair<std::string, std::string>> fields)
      : fields_(std::move(fields)) {}
  std::string_view Value(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Items() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

class TWebRequest {
 public:
  // The framework's variable names by index; 25 is the posted content.
  static constexpr std::array<std::string_view, 29> kCgiVariableNames{"REQUEST_METHOD",
                                                                      "SERVER_PROTOCOL",
                                                                      "URL",
                                                                      "QUERY_STRING",
                                                                      "PATH_INFO",
                                                                      "PATH_TRANSLATED",
                                                                      "HTTP_CACHE_CONTROL",
                                                                      "HTTP_DATE",
                                                                      "HTTP_ACCEPT",
                                                                      "HTTP_FROM",
                                                                      "HTTP_HOST",
                                                                      "HTTP_IF_MODIFIED_SINCE",
                                                                      "HTTP_REFERER",
                                                                      "HTTP_USER_AGENT",
                                                                      "HTTP_CONTENT_ENCODING",
                                                                      "HTTP_CONTENT_TYPE",
                                                                      "HTTP_CONTENT_LENGTH",
                                                                      "HTTP_CONTENT_VERSION",
                                                                      "HTTP_DERIVED_FROM",
                                                                      "HTTP_EXPIRES",
                                                                      "HTTP_TITLE",
                                                                      "REMOTE_ADDR",
                                                                      "REMOTE_HOST",
                                                                      "SCRIPT_NAME",
                                                                      "SERVER_PORT",
                                                                      "",
                                                                      "HTTP_CONNECTION",
                                                                      "HTTP_COOKIE",
                                                                      "HTTP_AUTHORIZATION"};
  static constexpr int kContentIndex = 25;
  static constexpr int kAuthorizationIndex = 28;

  explicit TWebRequest(const TBindStrings& vars);

  std::string GetStringVariable(int index) const;
  // -1 when empty or unparsable.
  int64_t GetDateVariable(int index) const;
  int64_t GetIntegerVariable(int index) const;
  std::string_view GetFieldByName(std::string_view name) const;

  const std::string& Method() const { return vars_.Method(); }
  const std::string& PathInfo() const { return vars_.Path(); }
  const std::string& Content() const { return vars_.Content(); }
  const TFormFields& QueryFields() const { return query_; }
  // The posted form fields; empty unless the body is urlencoded.
  const TFormFields& ContentFields() const { return content_; }

  size_t ReadClient(char* buffer, size_t count);
  std::string ReadString(int64_t count);

  const TBindStrings& Vars() const { return vars_; }

 private:
  const TBindStrings& vars_;
  TFormFields query_;
  TFormFields content_;
  size_t readPos_ = 0;
};

class TWebResponse {
 public:
  int status = 200;
  std::string contentType = "text/html";
  std::string content;
  // A shared immutable body, sent instead of content when set.
  std::shared_ptr<const std::string> contentStream;
  std::string location;
  int64_t lastModified = -1;
  std::vector<TAnswerCookie> cookies;
  // When set, the answer is a download saved under this file name (UTF-8;
  // Content-Disposition attachment, AttachmentDisposition of uEwHeaders.h).
  std::string attachmentName;

  void SetCookie(std::string name, std::string value);
  // 302 to uri with the refresh page as content.
  void SendRedirect(std::string_view uri);
  bool HasContent() const;

  // The answer for the request road: nothing produced gives 204.
  TAnswer ToAnswer() &&;
};

}  // namespace zeb
