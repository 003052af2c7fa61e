#include "uISvrFrameNav.h"

#include <stdexcept>

#include "webserver/uEwCache.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwWebRequest.h"

namespace zeb {

namespace {

std::string ReplaceFirst(std::string text, std::string_view tag, std::string_view value) {
  size_t at = text.find(tag);
  if (at != std::string::npos) text.replace(at, tag.size(), value);
  return text;
}

void Navigate(const TFileStore& store, TWebResponse& response, const char* file,
              std::string_view target) {
  if (!IsSameOriginTarget(target)) throw std::invalid_argument("not an address of this site");
  response.content = ReplaceFirst(store.Text(file), "<#TARGET>", HtmlAttr(target));
  response.contentType = "text/html";
}

}  // namespace

bool IsSameOriginTarget(std::string_view target) {
  if (target.empty()) return false;
  if (target.substr(0, 2) == "//") return false;
  for (char c : target) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '\\') return false;
  }
  size_t colon = target.find(':');
  size_t end = target.find_first_of("/?#");
  return colon == std::string_view::npos || (end != std::string_view::npos && end < colon);
}

void SendFrameMessage(const TFileStore& store, TWebResponse& response, std::string_view message) {
  SendFrameAnswerPage(store, response, message, {});
}

void SendFrameAnswerPage(const TFileStore& store, TWebResponse& response, std::string_view message,
                         std::string_view target) {
  if (!target.empty() && !IsSameOriginTarget(target))
    throw std::invalid_argument("not an address of this site");
  std::string attributes;
  if (!message.empty()) {
    std::string text;
    for (size_t i = 0; i < message.size(); ++i) {
      if (message[i] == '\\' && i + 1 < message.size() && message[i + 1] == 'n') {
        text += '\n';
        ++i;
      } else {
        text += message[i];
      }
    }
    attributes += " data-message=\"" + HtmlAttr(text) + "\"";
  }
  if (!target.empty()) attributes += " data-navigate=\"" + HtmlAttr(target) + "\"";
  response.content = ReplaceFirst(store.Text("frameMessage.htm"), "<#ANSWER>", attributes);
  response.contentType = "text/html";
}

void SendFrameNavigate(const TFileStore& store, TWebResponse& response, std::string_view target) {
  Navigate(store, response, "frameNavigate.htm", target);
}

void SendFrameNavigatePreview(const TFileStore& store, TWebResponse& response,
                              std::string_view target) {
  Navigate(store, response, "frameNavigatePreview.htm", target);
}

std::string GetRequestParam(const TWebRequest& request, std::string_view name, bool contentFirst) {
  const TFormFields& first = contentFirst ? request.ContentFields() : request.QueryFields();
  const TFormFields& second = contentFirst ? request.QueryFields() : request.ContentFields();
  std::string_view value = first.Value(name);
  if (value.empty()) value = second.Value(name);
  return std::string(value);
}

}  // namespace zeb
