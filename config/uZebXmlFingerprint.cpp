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
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      a_ = (a_ ^ p[i]) * 0x100000001b3ULL;
      b_ = Rotl(b_ ^ p[i], 5) * 0x9E3779B97F4A7C15ULL;
    }
  }
  void Text(const xmlChar* text) {
    if (!text) return Word(~uint64_t{0});
    Bytes(text, std::strlen(reinterpret_cast<const char*>(text)));
  }
  void Word(uint64_t w) {
    a_ = (a_ ^ w) * 0x100000001b3ULL;
    b_ = Rotl(b_ ^ w, 29) * 0xC2B2AE3D27D4EB4FULL;
  }
  TXmlFingerprint Result() const { return {a_, b_}; }

 private:
  static uint64_t Rotl(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }
  uint64_t a_ = 0xcbf29ce484222325ULL;
  uint64_t b_ = 0x243F6A8885A308D3ULL;
};

void FeedAttributes(TFeed& feed, const xmlNode* node) {
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
    feed.Word(1);
    feed.Text(attr->name);
    feed.Text(attr->ns ? attr->ns->href : nullptr);
    for (const xmlNode* v = attr->children; v; v = v->next) feed.Text(v->content);
  }
  feed.Word(2);
}

void FeedChildren(TFeed& feed, const xmlNode* parent) {
  // Iterative, depth first: a deep document cannot exhaust the stack.
  const xmlNode* node = parent->children;
  while (node) {
    feed.Word(static_cast<uint64_t>(node->type) + 16);
    feed.Text(node->name);
    if (node->type == XML_ELEMENT_NODE) {
      feed.Text(node->ns ? node->ns->href : nullptr);
      FeedAttributes(feed, node);
    } else {
      feed.Text(node->content);
    }
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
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
