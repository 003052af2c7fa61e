#include "uEwPageProducer.h"

#include "uEwText.h"

namespace zeb {
namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Parses a tag starting at text[pos] == '<', text[pos+1] == '#'. Returns the
// position after '>' or npos when the tag is malformed.
size_t ParseTag(std::string_view text, size_t pos, std::string_view* name, TTagParams* params) {
  size_t i = pos + 2;
  size_t start = i;
  while (i < text.size() && IsNameChar(text[i])) ++i;
  if (i == start) return std::string_view::npos;
  *name = text.substr(start, i - start);
  params->clear();
  for (;;) {
    size_t blanks = i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) return std::string_view::npos;
    if (text[i] == '>') return i + 1;
    if (i == blanks) return std::string_view::npos;  // parameters need a blank before them
    size_t keyStart = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    if (i == keyStart || i >= text.size() || text[i] != '=') return std::string_view::npos;
    std::string key(text.substr(keyStart, i - keyStart));
    ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return std::string_view::npos;
      value = std::string(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      size_t valueStart = i;
      while (i < text.size() && !IsSpace(text[i]) && text[i] != '>' && text[i] != '"') ++i;
      if (i == valueStart) return std::string_view::npos;
      value = std::string(text.substr(valueStart, i - valueStart));
    }
    params->emplace_back(std::move(key), std::move(value));
  }
}

}  // namespace

std::string TPageProducer::ContentFromString(std::string_view text, size_t extra) const {
  std::string out;
  out.reserve(text.size() + extra);
  TTagParams params;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lt = text.find("<#", pos);
    if (lt == std::string_view::npos) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, lt - pos));
    std::string_view name;
    size_t end = ParseTag(text, lt, &name, &params);
    if (end == std::string_view::npos) {
      out.append("<#");
      pos = lt + 2;
      continue;
    }
    if (onHtmlTag) out += onHtmlTag(name, params);
    pos = end;
  }
  return out;
}

std::string_view TagParam(const TTagParams& params, std::string_view name) {
  for (const auto& [key, value] : params)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

}  // namespace zeb
