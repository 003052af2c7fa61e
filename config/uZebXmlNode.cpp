#include "uZebXmlNode.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace zeb {
namespace {

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

std::string_view ContentView(const xmlChar* content) {
  return content ? std::string_view(reinterpret_cast<const char*>(content)) : std::string_view();
}

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool AllZero(std::string_view s) {
  for (char c : s)
    if (c != '0') return false;
  return true;
}

struct Number {
  int64_t rounded = 0;  // meaningful only when inRange
  bool inRange = false;
  bool zero = false;
};

// Reads [sign] ( ("$" | "0x") hex | digits [ "." digits ] ).
std::optional<Number> ParseNumber(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  Number n;
  size_t hexStart = 0;
  if (t.front() == '$')
    hexStart = 1;
  else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    hexStart = 2;
  if (hexStart) {
    std::string_view digits = t.substr(hexStart);
    if (digits.empty()) return std::nullopt;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (ec == std::errc::result_out_of_range && ptr == digits.data() + digits.size()) {
      n.zero = false;
      n.inRange = false;
      return n;
    }
    if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    n.zero = value == 0;
    if (value > 0xFFFFFFFFull) return n;
    // A hexadecimal text is a 32-bit pattern: $FFFFFFFF is -1.
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) bits = 0u - bits;
    n.rounded = static_cast<int32_t>(bits);
    n.inRange = true;
    return n;
  }
  size_t dot = t.find('.');
  std::string_view whole = t.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!AllDigits(whole) || !AllDigits(fraction)) return std::nullopt;
  n.zero = AllZero(whole) && AllZero(fraction);
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  int64_t value = 0;
  if (!whole.empty()) {
    if (whole.size() > 12) return n;  // far outside 32 bits
    std::from_chars(whole.data(), whole.data() + whole.size(), value);
  }
  if (!fraction.empty()) {
    // Half to even, decided on the digits themselves, not on a double.
    char first = fraction.front();
    bool restNonZero = !AllZero(fraction.substr(1));
    if (first > '5' || (first == '5' && (restNonZero || (value & 1)))) ++value;
  }
  if (negative) value = -value;
  n.inRange = value >= INT32_MIN && value <= INT32_MAX;
  n.rounded = value;
  return n;
}

}  // namespace

EListIndexError::EListIndexError(int index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

// ---------------------------------------------------------------- TXmlDoc

TXmlDoc::TXmlDoc(xmlDocPtr doc) : doc_(doc) {}

TXmlDoc::~TXmlDoc() {
  // Retired nodes may use the document's dictionary: free them first.
  for (xmlNodePtr node : retired_) xmlFreeNode(node);
  if (doc_) xmlFreeDoc(doc_);
}

std::shared_ptr<TXmlDoc> TXmlDoc::New() {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) throw std::bad_alloc();
  // Names are shared through a dictionary, as in parsed documents, so that
  // copies and moved items allocate less.
  doc->dict = xmlDictCreate();
  return std::make_shared<TXmlDoc>(doc);
}

void TXmlDoc::Retire(xmlNodePtr node) {
  retired_.push_back(node);
}

// ---------------------------------------------------------------- TXmlNode

TXmlNode TXmlNode::RootOf(const XmlDocPtr& doc) {
  if (!doc) return {};
  xmlNodePtr last = nullptr;
  for (xmlNodePtr n = doc->Get()->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) last = n;
  return last ? TXmlNode(doc, last) : TXmlNode();
}

std::string_view TXmlNode::Name() const {
  if (!node_ || !node_->name) return {};
  return reinterpret_cast<const char*>(node_->name);
}

bool TXmlNode::NameIs(const char* tag) const {
  return node_ && node_->type == XML_ELEMENT_NODE && xmlStrEqual(node_->name, X(tag));
}

bool TXmlNode::HasAttribute(const char* name) const {
  return IsElement() && xmlHasProp(node_, X(name)) != nullptr;
}

std::optional<std::string_view> TXmlNode::AttributeView(const char* name) const {
  if (!IsElement()) return std::nullopt;
  for (xmlAttrPtr a = node_->properties; a; a = a->next) {
    if (a->ns != nullptr || !xmlStrEqual(a->name, X(name))) continue;
    xmlNodePtr c = a->children;
    if (!c) return std::string_view();
    if (c->type == XML_TEXT_NODE && c->next == nullptr) return ContentView(c->content);
    // Rare: the value is split over several nodes. Join them into one text
    // node so that a view of it can be handed out.
    xmlChar* joined = xmlNodeListGetString(node_->doc, c, 1);
    xmlSetProp(node_, a->name, joined ? joined : X(""));
    xmlFree(joined);
    return AttributeView(name);
  }
  return std::nullopt;
}

std::string TXmlNode::AttributeText(const char* name) const {
  auto v = AttributeView(name);
  return v ? std::string(*v) : std::string();
}

void TXmlNode::SetAttribute(const char* name, std::string_view value) const {
  if (!IsElement()) return;
  std::string v(value.substr(0, value.find('\0')));
  xmlSetProp(node_, X(name), X(v.c_str()));
}

void TXmlNode::SetIntAttribute(const char* name, int value) const {
  SetAttribute(name, std::to_string(value));
}

void TXmlNode::SetBoolAttribute(const char* name, bool value) const {
  SetAttribute(name, value ? "True" : "False");
}

void TXmlNode::RemoveAttribute(const char* name) const {
  if (!IsElement()) return;
  if (xmlAttrPtr a = xmlHasProp(node_, X(name))) xmlRemoveProp(a);
}

std::vector<std::pair<std::string, std::string>> TXmlNode::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!IsElement()) return out;
  for (xmlAttrPtr a = node_->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(node_->doc, a->children, 1);
    out.emplace_back(reinterpret_cast<const char*>(a->name),
                     v ? reinterpret_cast<const char*>(v) : "");
    xmlFree(v);
  }
  return out;
}

TXmlNode TXmlNode::Parent() const {
  if (!node_ || !node_->parent || node_->parent->type != XML_ELEMENT_NODE) return {};
  return TXmlNode(doc_, node_->parent);
}

TXmlNode TXmlNode::FindChild(const char* tag) const {
  if (!node_) return {};
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(tag))) return TXmlNode(doc_, c);
  return {};
}

TXmlNode TXmlNode::Child(const char* tag) const {
  TXmlNode found = FindChild(tag);
  return found ? found : AppendElement(tag);
}

TXmlNode TXmlNode::AppendElement(const char* tag) const {
  if (!node_) return {};
  xmlNodePtr n = xmlNewDocNode(node_->doc, nullptr, X(tag), nullptr);
  xmlAddChild(node_, n);
  return TXmlNode(doc_, n);
}

TXmlNode TXmlNode::InsertElement(const char* tag, int index) const {
  if (index < 0) throw EListIndexError(index);
  TXmlNode before = ChildNodeAt(index);
  if (!before) return AppendElement(tag);
  xmlNodePtr n = xmlNewDocNode(node_->doc, nullptr, X(tag), nullptr);
  xmlAddPrevSibling(before.node_, n);
  return TXmlNode(doc_, n);
}

int TXmlNode::ChildNodeCount() const {
  int count = 0;
  if (node_)
    for (xmlNodePtr c = node_->children; c; c = c->next) ++count;
  return count;
}

TXmlNode TXmlNode::ChildNodeAt(int index) const {
  if (!node_ || index < 0) return {};
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (index-- == 0) return TXmlNode(doc_, c);
  return {};
}

TXmlNode TXmlNode::FirstElement() const {
  if (!node_) return {};
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return TXmlNode(doc_, c);
  return {};
}

TXmlNode TXmlNode::NextElement() const {
  if (!node_) return {};
  for (xmlNodePtr c = node_->next; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return TXmlNode(doc_, c);
  return {};
}

std::vector<TXmlNode> TXmlNode::ElementChildren() const {
  std::vector<TXmlNode> out;
  for (TXmlNode c = FirstElement(); c; c = c.NextElement()) out.push_back(c);
  return out;
}

void TXmlNode::DeleteChild(const char* tag) const {
  if (TXmlNode c = FindChild(tag)) c.Detach();
}

void TXmlNode::Detach() const {
  if (!node_ || IsDetached()) return;
  xmlUnlinkNode(node_);
  if (doc_) doc_->Retire(node_);
}

bool TXmlNode::IsDetached() const {
  return node_ && node_->parent == nullptr;
}

namespace {

// Whether anything in the subtree of node refers to or declares a namespace
// (the xml: prefix included).
bool UsesNamespaces(xmlNodePtr node) {
  for (xmlNodePtr n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->ns || n->nsDef) return true;
    for (xmlAttrPtr a = n->properties; a; a = a->next)
      if (a->ns) return true;
    if (UsesNamespaces(n->children)) return true;
    if (n == node) break;
  }
  return false;
}

}  // namespace

TXmlNode TXmlNode::AppendMoved(const TXmlNode& item) const {
  if (!node_ || !item || item.doc_ == doc_) return {};
  xmlNodePtr n = item.node_;
  xmlDocPtr from = item.doc_->Get();
  xmlUnlinkNode(n);
  if (UsesNamespaces(n)) {
    // Declarations the subtree relies on may live in its old ancestors.
    if (xmlDOMWrapAdoptNode(nullptr, from, n, node_->doc, node_, 0) != 0) {
      item.doc_->Retire(n);
      throw std::runtime_error("Cannot move an element into another document");
    }
  } else if (from->dict != node_->doc->dict) {
    // Names would still point into the old document's dictionary.
    item.doc_->Retire(n);
    return AppendCopyOf(TXmlNode(item.doc_, n));
  }
  // Same dictionary, no namespaces: only the document pointers change.
  xmlAddChild(node_, n);
  return TXmlNode(doc_, n);
}

TXmlNode TXmlNode::AppendCopyOf(const TXmlNode& source) const {
  if (!node_ || !source) return {};
  xmlNodePtr copy = xmlDocCopyNode(source.node_, node_->doc, 1);
  if (!copy) throw std::bad_alloc();
  xmlAddChild(node_, copy);
  return TXmlNode(doc_, copy);
}

XmlDocPtr TXmlNode::CopyToNewDocument() const {
  XmlDocPtr doc = TXmlDoc::New();
  if (!node_) return doc;
  xmlNodePtr copy = xmlDocCopyNode(node_, doc->Get(), 1);
  if (!copy) throw std::bad_alloc();
  xmlDocSetRootElement(doc->Get(), copy);
  return doc;
}

std::string TXmlNode::SingleText() const {
  if (!node_) return {};
  xmlNodePtr c = node_->children;
  if (!c) return {};
  if (c->next || (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE))
    throw ETextNodeError();
  return std::string(ContentView(c->content));
}

void TXmlNode::SetSingleText(std::string_view text) const {
  if (!node_) return;
  xmlNodePtr c = node_->children;
  if (c && (c->next || (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE)))
    throw ETextNodeError();
  std::string v(text.substr(0, text.find('\0')));
  if (c) {
    xmlNodeSetContentLen(c, X(v.c_str()), static_cast<int>(v.size()));
  } else {
    xmlAddChild(node_, xmlNewDocTextLen(node_->doc, X(v.c_str()), static_cast<int>(v.size())));
  }
}

// ---------------------------------------------------------------- values

std::optional<int32_t> ParseXmlInt(std::string_view text) {
  if (EqualsNoCase(text, "true")) return 1;
  if (EqualsNoCase(text, "false")) return 0;
  auto n = ParseNumber(text);
  if (!n || !n->inRange) return std::nullopt;
  return static_cast<int32_t>(n->rounded);
}

std::optional<bool> ParseXmlBool(std::string_view text) {
  if (EqualsNoCase(text, "true")) return true;
  if (EqualsNoCase(text, "false")) return false;
  auto n = ParseNumber(text);
  if (!n) return std::nullopt;
  return !n->zero;
}

EConversionError IntConversionError(std::string_view text) {
  return EConversionError("'" + std::string(text) + "' is not a valid integer value");
}

EConversionError BoolConversionError(std::string_view text) {
  return EConversionError("'" + std::string(text) + "' is not a valid Boolean value");
}

}  // namespace zeb
