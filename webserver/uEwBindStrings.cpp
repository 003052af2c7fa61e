#include "uEwBindStrings.h"

#include <algorithm>

#include "platform/uZebText.h"
#include "uEwEscape.h"
#include "uEwText.h"

namespace zeb {

std::vector<std::string_view> TRequestHead::All(std::string_view name) const {
  std::vector<std::string_view> out;
  Each(name, [&](std::string_view value) { out.push_back(value); });
  return out;
}

std::string TRequestHead::Joined(std::string_view name, std::string_view sep) const {
  std::string out;
  Each(name, [&](std::string_view value) {
    if (!out.empty()) out.append(sep);
    out.append(value);
  });
  return out;
}

std::string_view TRequestHead::First(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (EqualsNoCase(key, name)) return value;
  return {};
}

bool TRequestHead::Has(std::string_view name) const {
  for (const auto& header : headers)
    if (EqualsNoCase(header.first, name)) return true;
  return false;
}

void TBindStrings::Add(std::string_view name, std::string_view value) {
  if (lines_.empty()) {
    text_.reserve(512);
    lines_.reserve(24);
  }
  TLine line;
  line.start = static_cast<uint32_t>(text_.size());
  text_.append(name).append("=");
  line.value = static_cast<uint32_t>(text_.size());
  text_.append(value);
  line.end = static_cast<uint32_t>(text_.size());
  lines_.push_back(line);
}

std::string_view TBindStrings::Value(std::string_view name) const {
  for (const TLine& line : lines_)
    if (EqualsNoCase(NameOf(line), name)) return ValueOf(line);
  return {};
}

bool TBindStrings::Has(std::string_view name) const {
  for (const TLine& line : lines_)
    if (EqualsNoCase(NameOf(line), name)) return true;
  return false;
}

std::vector<std::string_view> TBindStrings::Lines() const {
  std::vector<std::string_view> out;
  for (const TLine& line : lines_)
    out.emplace_back(text_.data() + line.start, line.end - line.start);
  return out;
}

void TBindStrings::SetPathInfo(std::string path) {
  Add("PATH_INFO", path);
  path_ = std::move(path);
}

void TBindStrings::SetPathTranslated(std::string translated) {
  Add("PATH_TRANSLATED", translated);
  translated_ = std::move(translated);
}

bool DecodeRequestPath(std::string_view raw, std::string& decoded,
                       std::vector<std::string>* segments) {
  decoded.clear();
  if (segments) segments->clear();
  if (raw.empty() || raw.front() != '/') return false;
  size_t pos = 1;
  for (;;) {
    size_t end = raw.find('/', pos);
    bool last = end == std::string_view::npos;
    std::string_view seg = raw.substr(pos, last ? std::string_view::npos : end - pos);
    // An empty segment is allowed only at the end ("/" or "/dir/").
    if (seg.empty() && !last) return false;
    std::string out;
    out.reserve(seg.size());
    for (size_t i = 0; i < seg.size(); ++i) {
      char c = seg[i];
      if (c == '%') {
        if (i + 2 >= seg.size()) return false;
        int hi = HexValue(seg[i + 1]), lo = HexValue(seg[i + 2]);
        if (hi < 0 || lo < 0) return false;
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
      auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || c == '/' || c == '\\') return false;
      out += c;
    }
    if (out == "." || out == "..") return false;
    decoded += '/';
    decoded += out;
    if (segments && !(last && out.empty())) segments->push_back(out);
    if (last) break;
    pos = end + 1;
  }
  return IsValidUtf8(decoded);
}

int BuildBindStrings(const TRequestHead& request, std::string_view user, TBindStrings& vars) {
  std::string_view target = request.target;
  if (target.empty() || target.front() != '/') return 400;
  size_t q = target.find('?');
  std::string_view rawPath = target.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  std::string path;
  if (!DecodeRequestPath(rawPath, path)) return 400;

  vars.method_ = request.method;
  vars.content_ = request.body;
  vars.query_ = std::string(query);
  vars.Add("SERVER_PROTOCOL", "HTTP/1.1");
  vars.Add("REQUEST_METHOD", request.method);
  vars.Add("HTTP_CONTENT_LENGTH", std::to_string(request.body.size()));
  vars.Add("HTTP_USER", user);
  vars.Add("HTTP_USER_AGENT", request.Joined("User-Agent", ", "));
  vars.Add("HTTP_ACCEPT", request.Joined("Accept", ", "));
  vars.Add("HTTP_CONTENT_ENCODING", request.Joined("Content-Type", ", "));
  vars.Add("HTTP_SCHEME", "http");
  vars.Add("HTTP_HOST", request.First("Host"));
  vars.SetPathInfo(std::move(path));
  vars.Add("QUERY_STRING", query);
  vars.Add("URL", target);
  vars.Add("HTTP_COOKIE", CookieWithout(request.Joined("Cookie", "; "), "zeb_auth"));
  static constexpr std::pair<std::string_view, std::string_view> kOptional[] = {
      {"Content-Type", "HTTP_CONTENT_TYPE"},
      {"Referer", "HTTP_REFERER"},
      {"If-Modified-Since", "HTTP_IF_MODIFIED_SINCE"},
      {"Cache-Control", "HTTP_CACHE_CONTROL"},
      {"Connection", "HTTP_CONNECTION"},
  };
  for (const auto& [header, name] : kOptional)
    if (request.Has(header)) vars.Add(name, request.Joined(header, ", "));
  vars.Add("REMOTE_ADDR", request.remoteAddr);
  vars.Add("SERVER_PORT", std::to_string(request.serverPort));
  return 0;
}

namespace {

template <typename F>
void ForEachCookie(std::string_view header, F&& f) {
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view pair = Trim(header.substr(pos, end - pos));
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string_view name = TrimRight(eq == std::string_view::npos ? pair : pair.substr(0, eq));
      std::string_view value =
          eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      if (!f(pair, name, value)) return;
    }
    pos = end + 1;
  }
}

}  // namespace

std::string_view TRequestHead::Cookie(std::string_view name) const {
  bool seen = false;
  std::string_view found;
  Each("Cookie", [&](std::string_view header) {
    if (seen) return;
    ForEachCookie(header, [&](std::string_view, std::string_view key, std::string_view value) {
      if (key != name) return true;
      seen = true;
      found = value;
      return false;
    });
  });
  return found;
}

std::string CookieWithout(std::string_view header, std::string_view name) {
  std::string out;
  ForEachCookie(header, [&](std::string_view pair, std::string_view key, std::string_view) {
    if (key != name) {
      if (!out.empty()) out += "; ";
      out.append(pair);
    }
    return true;
  });
  return out;
}

std::string_view CookieValue(std::string_view header, std::string_view name) {
  std::string_view found;
  ForEachCookie(header, [&](std::string_view, std::string_view key, std::string_view value) {
    if (key == name) {
      found = value;
      return false;
    }
    return true;
  });
  return found;
}

namespace {

std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> SplitFormFields(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (raw.empty()) return fields;
  // Room for a page's form at once; a body of nothing but separators does
  // not make room for fields it does not hold.
  constexpr size_t kRoomAtOnce = 256;
  fields.reserve(
      std::min(kRoomAtOnce, static_cast<size_t>(std::count(raw.begin(), raw.end(), '&')) + 1));
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t end = raw.find('&', pos);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view item = raw.substr(pos, end - pos);
    if (!item.empty()) {
      size_t eq = item.find('=');
      if (eq == std::string_view::npos)
        fields.emplace_back(FormDecode(item), std::string());
      else
        fields.emplace_back(FormDecode(item.substr(0, eq)), FormDecode(item.substr(eq + 1)));
    }
    pos = end + 1;
  }
  return fields;
}

}  // namespace zeb
