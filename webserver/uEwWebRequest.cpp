#include "uEwWebRequest.h"

#include <algorithm>
#include <cstring>

#include "uEwHttpDate.h"
#include "uEwProtocol.h"
#include "uEwText.h"

namespace zeb {

std::string_view TFormFields::Value(std::string_view name) const {
  for (const auto& [key, value] : fields_)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

bool TFormFields::Has(std::string_view name) const {
  for (const auto& field : fields_)
    if (EqualsNoCase(field.first, name)) return true;
  return false;
}

TWebRequest::TWebRequest(const TBindStrings& vars)
    : vars_(vars), query_(SplitFormFields(vars.Query())) {
  std::string_view type = vars.Value("HTTP_CONTENT_TYPE");
  std::string_view essence = type.substr(0, type.find(';'));
  while (!essence.empty() && essence.back() == ' ') essence.remove_suffix(1);
  if (EqualsNoCase(essence, "application/x-www-form-urlencoded"))
    content_ = TFormFields(SplitFormFields(vars.Content()));
}

std::string TWebRequest::GetStringVariable(int index) const {
  if (index == kContentIndex) return vars_.Content();
  if (index < 0 || index >= static_cast<int>(kCgiVariableNames.size()) ||
      index == kAuthorizationIndex)
    return {};
  return std::string(vars_.Value(kCgiVariableNames[static_cast<size_t>(index)]));
}

int64_t TWebRequest::GetDateVariable(int index) const {
  std::string text = GetStringVariable(index);
  return text.empty() ? -1 : ParseHttpDate(text);
}

int64_t TWebRequest::GetIntegerVariable(int index) const {
  auto value = ParseDecimal(GetStringVariable(index));
  return value && *value <= INT64_MAX ? static_cast<int64_t>(*value) : -1;
}

std::string_view TWebRequest::GetFieldByName(std::string_view name) const {
  if (EqualsNoCase(name, "HTTP_AUTHORIZATION")) return {};
  return vars_.Value(name);
}

size_t TWebRequest::ReadClient(char* buffer, size_t count) {
  const std::string& content = vars_.Content();
  size_t n = std::min(count, content.size() - readPos_);
  std::memcpy(buffer, content.data() + readPos_, n);
  readPos_ += n;
  return n;
}

std::string TWebRequest::ReadString(int64_t count) {
  if (count <= 0) return {};
  std::string out(static_cast<size_t>(std::min<int64_t>(count, 1 << 30)), '\0');
  out.resize(ReadClient(out.data(), out.size()));
  return out;
}

void TWebResponse::SetCookie(std::string name, std::string value) {
  cookies.push_back({std::move(name), std::move(value)});
}

void TWebResponse::SendRedirect(std::string_view uri) {
  location = std::string(uri);
  status = 302;
  contentType = "text/html";
  content = RefreshPage(uri);
  contentStream.reset();
}

bool TWebResponse::HasContent() const {
  return contentStream ? !contentStream->empty() : !content.empty();
}

TAnswer TWebResponse::ToAnswer() && {
  TAnswer answer;
  answer.status = status;
  answer.contentType = contentType.empty() ? "text/html" : std::move(contentType);
  answer.location = std::move(location);
  answer.lastModified = lastModified;
  answer.cookies = std::move(cookies);
  answer.attachmentName = std::move(attachmentName);
  if (contentStream)
    answer.body = std::move(contentStream);
  else if (!content.empty())
    answer.SetBody(std::move(content));
  if (answer.status == 200 && answer.BodySize() == 0 && answer.location.empty())
    answer.status = 204;
  return answer;
}

}  // namespace zeb
