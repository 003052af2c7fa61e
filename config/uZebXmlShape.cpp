#include "uZebXmlShape.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace zeb {
namespace {

// The text as a row of code units: single bytes, or 16-bit units of either
// byte order.
class TUnits {
 public:
  enum class Kind { Bytes, Utf16Le, Utf16Be };
  TUnits(std::string_view text, Kind kind, size_t skip) : text_(text), kind_(kind) {
    size_t width = kind == Kind::Bytes ? 1 : 2;
    count_ = text.size() > skip ? (text.size() - skip) / width : 0;
    start_ = skip;
  }
  size_t size() const { return count_; }
  uint32_t operator[](size_t i) const {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text_[start_ + k]); };
    switch (kind_) {
      case Kind::Bytes:
        return byte(i);
      case Kind::Utf16Le:
        return byte(2 * i) | (byte(2 * i + 1) << 8);
      case Kind::Utf16Be:
        return (byte(2 * i) << 8) | byte(2 * i + 1);
    }
    return 0;
  }

 private:
  std::string_view text_;
  Kind kind_;
  size_t start_ = 0;
  size_t count_ = 0;
};

TUnits UnitsOf(std::string_view text) {
  auto b = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0x100; };
  if (b(0) == 0xFF && b(1) == 0xFE) return TUnits(text, TUnits::Kind::Utf16Le, 2);
  if (b(0) == 0xFE && b(1) == 0xFF) return TUnits(text, TUnits::Kind::Utf16Be, 2);
  if (b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0)
    return TUnits(text, TUnits::Kind::Utf16Le, 0);
  if (b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?')
    return TUnits(text, TUnits::Kind::Utf16Be, 0);
  return TUnits(text, TUnits::Kind::Bytes, 0);
}

bool IsSpace(uint32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class TShapeScan {
 public:
  TShapeScan(const TUnits& u, const TXmlShapeLimits& limits) : u_(u), limits_(limits) {}

  std::optional<TXmlShapeProblem> Run() {
    const size_t n = u_.size();
    bool textRun = false;  // a text run with more than blanks since the last markup
    while (i_ < n) {
      uint32_t c = u_[i_];
      if (c != '<') {
        if (c == '\n') ++line_;
        if (!IsSpace(c) && !textRun) {
          textRun = true;
          if (auto p = CountNode()) return p;
        }
        ++i_;
        continue;
      }
      textRun = false;
      if (StartsWith("<!--")) {
        if (auto p = CountNode()) return p;
        if (!SkipPast("-->", 4)) return {};
      } else if (StartsWith("<![CDATA[")) {
        if (auto p = CountNode()) return p;
        if (!SkipPast("]]>", 9)) return {};
      } else if (StartsWith("<?")) {
        if (!SkipPast("?>", 2)) return {};
      } else if (StartsWith("<!")) {
        // A DOCTYPE, refused by the parser, or no XML at all.
        return {};
      } else if (StartsWith("</")) {
        if (!SkipPast(">", 2)) return {};
        if (!open_.empty()) open_.pop_back();
      } else {
        bool stop = false;
        if (auto p = StartTag(stop)) return p;
        if (stop) return {};
      }
    }
    return {};
  }

 private:
  std::optional<TXmlShapeProblem> Refuse(std::string reason, int line) const {
    return TXmlShapeProblem{std::move(reason), line};
  }

  std::optional<TXmlShapeProblem> CountNode() {
    if (++nodes_ > limits_.nodes)
      return Refuse("The document has more than " + std::to_string(limits_.nodes) +
                        " elements, attributes and texts",
                    line_);
    return {};
  }

  bool StartsWith(const char* s) const {
    for (size_t k = i_; *s; ++s, ++k)
      if (k >= u_.size() || u_[k] != static_cast<uint8_t>(*s)) return false;
    return true;
  }

  // Moves past the first end after skip units; false when there is none.
  bool SkipPast(const char* end, size_t skip) {
    i_ += skip;
    size_t len = std::char_traits<char>::length(end);
    while (i_ < u_.size()) {
      if (StartsWith(end)) {
        i_ += len;
        return true;
      }
      if (u_[i_] == '\n') ++line_;
      ++i_;
    }
    return false;
  }

  void SkipSpaces() {
    while (i_ < u_.size() && IsSpace(u_[i_])) {
      if (u_[i_] == '\n') ++line_;
      ++i_;
    }
  }

  // At "<name": counts the element for its parent and its depth, then its
  // attributes. stop is set when the tag is not well-formed.
  std::optional<TXmlShapeProblem> StartTag(bool& stop) {
    const size_t n = u_.size();
    const int tagLine = line_;
    if (open_.size() + 1 > limits_.depth)
      return Refuse("Elements are nested more than " + std::to_string(limits_.depth) + " deep",
                    tagLine);
    if (!open_.empty() && ++open_.back() > limits_.children)
      return Refuse(
          "An element has more than " + std::to_string(limits_.children) + " child elements",
          tagLine);
    if (auto p = CountNode()) return p;
    ++i_;
    while (i_ < n && !IsSpace(u_[i_]) && u_[i_] != '>' && u_[i_] != '/') ++i_;
    size_t attributes = 0;
    while (true) {
      SkipSpaces();
      if (i_ >= n) break;
      if (u_[i_] == '>') {
        ++i_;
        open_.push_back(0);
        return {};
      }
      if (u_[i_] == '/') {
        if (i_ + 1 < n && u_[i_ + 1] == '>') {
          i_ += 2;
          return {};
        }
        break;
      }
      if (++attributes > limits_.attributes)
        return Refuse(
            "An element has more than " + std::to_string(limits_.attributes) + " attributes",
            tagLine);
      if (auto p = CountNode()) return p;
      while (i_ < n && u_[i_] != '=' && !IsSpace(u_[i_]) && u_[i_] != '>' && u_[i_] != '/') ++i_;
      SkipSpaces();
      if (i_ >= n || u_[i_] != '=') break;
      ++i_;
      SkipSpaces();
      if (i_ >= n || (u_[i_] != '"' && u_[i_] != '\'')) break;
      uint32_t quote = u_[i_++];
      while (i_ < n && u_[i_] != quote) {
        if (u_[i_] == '\n') ++line_;
        ++i_;
      }
      if (i_ >= n) break;
      ++i_;
    }
    stop = true;
    return {};
  }

  const TUnits& u_;
  const TXmlShapeLimits& limits_;
  size_t i_ = 0;
  int line_ = 1;
  size_t nodes_ = 0;
  std::vector<size_t> open_;  // child elements seen so far, per open element
};

// The encoding the declaration at the start names, read through the units
// (empty when there is no declaration or it names none).
std::string DeclaredEncoding(const TUnits& u) {
  std::string head;
  for (size_t i = 0; i < u.size() && i < 200 && u[i] < 0x80; ++i) {
    head += static_cast<char>(u[i]);
    if (u[i] == '>') break;
  }
  if (!head.starts_with("<?xml")) return {};
  const size_t at = head.find("encoding");
  if (at == std::string::npos) return {};
  size_t i = at + 8;
  while (i < head.size() && (IsSpace(head[i]) || head[i] == '=')) ++i;
  if (i >= head.size() || (head[i] != '"' && head[i] != '\'')) return {};
  const size_t end = head.find(head[i], i + 1);
  return end == std::string::npos ? std::string() : head.substr(i + 1, end - i - 1);
}

// Encodings that keep the markup in single ASCII bytes (or are UTF-16, read
// by its units): the scan sees every tag of these.
bool IsScannedEncoding(std::string name) {
  std::string n;
  for (char c : name)
    if (c != '-' && c != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* whole : {"UTF8", "UTF16", "UTF16LE", "UTF16BE", "ASCII", "USASCII"})
    if (n == whole) return true;
  for (const char* family : {"ISO8859", "LATIN", "WINDOWS125", "CP125"})
    if (n.starts_with(family)) return true;
  return false;
}

// A document the scan cannot read is refused rather than let through
// uncounted: UCS-4 / UTF-32 in any byte order, EBCDIC, or a declaration
// naming another encoding.
std::optional<TXmlShapeProblem> EncodingProblem(std::string_view text, const TUnits& units) {
  std::string name;
  if (text.size() >= 4) {
    uint32_t head = 0;
    for (size_t i = 0; i < 4; ++i) head = head << 8 | static_cast<uint8_t>(text[i]);
    switch (head) {
      case 0x0000FEFF:
      case 0xFFFE0000:
      case 0x0000FFFE:
      case 0xFEFF0000:
      case 0x0000003C:
      case 0x3C000000:
      case 0x00003C00:
      case 0x003C0000:
        name = "UTF-32";
        break;
      case 0x4C6FA794:
        name = "EBCDIC";
        break;
      default:
        break;
    }
  }
  if (name.empty()) {
    name = DeclaredEncoding(units);
    if (name.empty() || IsScannedEncoding(name)) return {};
  }
  return TXmlShapeProblem{"The document is encoded in " + name +
                              "; configuration documents are read in UTF-8 or UTF-16",
                          1};
}

}  // namespace

std::optional<TXmlShapeProblem> FindXmlShapeProblem(std::string_view text,
                                                    const TXmlShapeLimits& limits) {
  TUnits units = UnitsOf(text);
  if (auto problem = EncodingProblem(text, units)) return problem;
  return TShapeScan(units, limits).Run();
}

}  // namespace zeb
