// The answer to one request, built fresh for every request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zeb {

struct TAnswerCookie {
  std::string name;
  std::string value;
};

struct TAnswer {
  int status = 200;
  std::string contentType;  // MIME type without parameters; empty: text/html
  std::string location;
  std::shared_ptr<const std::string> body;  // null: no body
  int64_t lastModified = -1;                // Unix seconds, -1: none
  std::vector<TAnswerCookie> cookies;
  bool fromStore = false;  // a static file: Cache-Control no-cache instead of no-store
  // A download saved under this file name (UTF-8): Content-Disposition
  // attachment as AttachmentDisposition makes it.
  std::string attachmentName;

  size_t BodySize() const { return body ? body->size() : 0; }
  void SetBody(std::string text) { body = std::make_shared<const std::string>(std::move(text)); }
};

// A short HTML page for an error status; text is inserted escaped.
TAnswer ErrorAnswer(int status, std::string_view text);

}  // namespace zeb
