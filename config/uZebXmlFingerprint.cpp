#include "uZebXmlFingerprint.h"

#include <cstring>

namespace zeb {

namespace {

// FNV-1a and a multiply-rotate mix side by side; every piece is fed with
// its length first, so that no two node lists run together the same way.
class TFeed {
 public:
  void Bytes(const void* data, size_t size) {
    Word(size);
    Raw(data, size);
  }
  void Text(const xmlChar* text) {
    if (!text) return Word(~uint64_t{0});
    Bytes(text, std::strlen(reinterpret_cast<const char*>(text)));
  }
  // The text of a list of nodes (an attribute's value) as one piece.
  void Joined(const xmlNode* first) {
    size_t size = 0;
    for (const xmlNode* n = first; n; n = n->next)
      if (n->content) size += std::strlen(reinterpret_cast<const char*>(n->content));
    Word(size);
    for (const xmlNode* n = first; n; n = n->next)
      if (n->content) Raw(n->content, std::strlen(reinterpret_cast<const char*>(n->content)));
  }
  void Word(uint64_t w) {
    a_ = (a_ ^ w) * 0x100000001b3ULL;
    b_ = Rotl(b_ ^ w, 29) * 0xC2B2AE3D27D4EB4FULL;
  }
  TXmlFingerprint Result() const { return {a_, b_}; }

 private:
  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      a_ = (a_ ^ p[i]) * 0x100000001b3ULL;
      b_ = Rotl(b_ ^ p[i], 5) * 0x9E3779B97F4A7C15ULL;
    }
  }
  static uint64_t Rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }
  uint64_t a_ = 0xcbf29ce484222325ULL;
  uint64_t b_ = 0x243F6A8885A308D3ULL;
};

// The attributes in any order: each one is hashed on its own, and the sums
// of those hashes are fed (an element holds no attribute twice).
void FeedAttributes(TFeed& feed, const xmlNode* node) {
  uint64_t count = 0, a = 0, b = 0;
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
    TFeed one;
    one.Text(attr->name);
    one.Text(attr->ns ? attr->ns->href : nullptr);
    one.Joined(attr->children);
    const TXmlFingerprint print = one.Result();
    ++count;
    a += print.a;
    b += print.b;
  }
  feed.Word(1);
  feed.Word(count);
  feed.Word(a);
  feed.Word(b);
  feed.Word(2);
}

bool IsBlank(xmlChar c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// An empty text node, or blanks only beside an element: the layout of the
// text, no part of the content.
bool IsLayoutText(const xmlNode* node) {
  if (node->type != XML_TEXT_NODE) return false;
  if (!node->content || !node->content[0]) return true;
  for (const xmlChar* p = node->content; *p; ++p)
    if (!IsBlank(*p)) return false;
  for (const xmlNode* n = node->parent ? node->parent->children : node; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) return true;
  return false;
}

void FeedChildren(TFeed& feed, const xmlNode* parent) {
  // Iterative, depth first: a deep document cannot exhaust the stack.
  const xmlNode* node = parent->children;
  while (node) {
    if (!IsLayoutText(node)) {
      feed.Word(static_cast<uint64_t>(node->type) + 16);
      feed.Text(node->name);
      if (node->type == XML_ELEMENT_NODE) {
        feed.Text(node->ns ? node->ns->href : nullptr);
        FeedAttributes(feed, node);
        if (node->children) {
          node = node->children;
          continue;
        }
        feed.Word(3);  // an empty child list
      } else {
        feed.Text(node->content);
      }
    }
    while (node && !node->next) {
      node = node->parent;
      feed.Word(3);  // end of a child list
      if (node == parent) return;
    }
    if (node) node = node->next;
  }
  feed.Word(3);
}

}  // namespace

TXmlFingerprint ContentFingerprint(const TXmlNode& root) {
  if (!root) return {};
  TFeed feed;
  FeedChildren(feed, root.Raw());
  return feed.Result();
}

TXmlFingerprint ElementFingerprint(const TXmlNode& element) {
  if (!element) return {};
  TFeed feed;
  feed.Text(element.Raw()->name);
  FeedAttributes(feed, element.Raw());
  FeedChildren(feed, element.Raw());
  return feed.Result();
}

}  // namespace zeb
