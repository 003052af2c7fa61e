// The typed binding over the node layer: base class of every binding class,
// attribute accessors and the two kinds of item collection.
//
// A binding object is a handle on one element; every getter reads the DOM
// and every setter writes it at once. Attribute readers never create an
// attribute: text reads "" when absent, integer and Boolean reads throw
// EConversionError when the attribute is absent, empty or not convertible,
// and every accessor has GetOr(default). Child getters return the first
// child of their tag and append an empty one when there is none; FindChild
// is the non-creating form.
#pragma once

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "uZebXmlNode.h"

namespace zeb {

class TTextAttr {
 public:
  TTextAttr(TXmlNode node, const char* name) : node_(std::move(node)), name_(name) {}
  std::string Get() const { return node_.AttributeText(name_); }
  std::string GetOr(std::string_view fallback) const {
    auto v = node_.AttributeView(name_);
    return std::string(v ? *v : fallback);
  }
  bool Has() const { return node_.HasAttribute(name_); }
  void Set(std::string_view value) const { node_.SetAttribute(name_, value); }

 private:
  TXmlNode node_;
  const char* name_;
};

class TIntAttr {
 public:
  TIntAttr(TXmlNode node, const char* name) : node_(std::move(node)), name_(name) {}
  int Get() const {
    auto v = node_.AttributeView(name_);
    std::string_view text = v ? *v : std::string_view();
    if (auto n = ParseXmlInt(text)) return *n;
    throw IntConversionError(text);
  }
  int GetOr(int fallback) const {
    auto v = node_.AttributeView(name_);
    if (!v) return fallback;
    auto n = ParseXmlInt(*v);
    return n ? *n : fallback;
  }
  bool Has() const { return node_.HasAttribute(name_); }
  void Set(int value) const { node_.SetIntAttribute(name_, value); }

 private:
  TXmlNode node_;
  const char* name_;
};

class TBoolAttr {
 public:
  TBoolAttr(TXmlNode node, const char* name) : node_(std::move(node)), name_(name) {}
  bool Get() const {
    auto v = node_.AttributeView(name_);
    std::string_view text = v ? *v : std::string_view();
    if (auto b = ParseXmlBool(text)) return *b;
    throw BoolConversionError(text);
  }
  bool GetOr(bool fallback) const {
    auto v = node_.AttributeView(name_);
    if (!v) return fallback;
    auto b = ParseXmlBool(*v);
    return b ? *b : fallback;
  }
  bool Has() const { return node_.HasAttribute(name_); }
  // Writes "True" or "False".
  void Set(bool value) const { node_.SetBoolAttribute(name_, value); }

 private:
  TXmlNode node_;
  const char* name_;
};

// An integer held as the text of a child element (RetCode of Response).
class TIntTextChild {
 public:
  TIntTextChild(TXmlNode parent, const char* tag) : parent_(std::move(parent)), tag_(tag) {}
  int Get() const {
    std::string text = parent_.Child(tag_).SingleText();
    if (auto n = ParseXmlInt(text)) return *n;
    throw IntConversionError(text);
  }
  int GetOr(int fallback) const {
    TXmlNode child = parent_.FindChild(tag_);
    if (!child) return fallback;
    try {
      auto n = ParseXmlInt(child.SingleText());
      return n ? *n : fallback;
    } catch (const ETextNodeError&) {
      return fallback;
    }
  }
  void Set(int value) const { parent_.Child(tag_).SetSingleText(std::to_string(value)); }

 private:
  TXmlNode parent_;
  const char* tag_;
};

// Base of every binding class.
class TXMLNode {
 public:
  TXMLNode() = default;
  explicit TXMLNode(TXmlNode node) : node_(std::move(node)) {}

  const TXmlNode& Node() const { return node_; }
  explicit operator bool() const { return static_cast<bool>(node_); }
  bool operator==(const TXMLNode& other) const { return node_ == other.node_; }

  // The first child of T's tag, or a null binding.
  template <class T>
  T FindChild() const {
    return T(node_.FindChild(T::kTag));
  }

 protected:
  template <class T>
  T ChildOf() const {
    return T(node_.Child(T::kTag));
  }
  TTextAttr Text(const char* name) const { return {node_, name}; }
  TIntAttr Int(const char* name) const { return {node_, name}; }
  TBoolAttr Bool(const char* name) const { return {node_, name}; }

  TXmlNode node_;
};

namespace detail {

// Whether node stands where T's parent registers it (or, for a root type,
// directly under the document; "" in kParents). A detached node is judged by
// its tag alone.
template <class T>
bool PlacedFor(const TXmlNode& node) {
  xmlNodePtr parent = node.Raw()->parent;
  if (!parent) return true;
  for (const char* p : T::kParents) {
    if (*p == '\0') {
      if (parent->type == XML_DOCUMENT_NODE) return true;
    } else if (parent->type == XML_ELEMENT_NODE &&
               xmlStrEqual(parent->name, reinterpret_cast<const xmlChar*>(p))) {
      return true;
    }
  }
  return false;
}

}  // namespace detail

// The typed view of node as binding class T: T's tag, placed under one of
// T's parents. Throws EInterfaceError otherwise.
template <class T>
T As(const TXmlNode& node) {
  if (!node.NameIs(T::kTag) || !detail::PlacedFor<T>(node)) throw EInterfaceError();
  return T(node);
}

// Forward iteration over the items (child elements of the item tag) of a
// holder element, in document order.
template <class Item>
class TItemIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Item;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Item;

  TItemIterator() = default;
  explicit TItemIterator(TXmlNode at) : at_(std::move(at)) { Settle(); }
  Item operator*() const { return Item(at_); }
  TItemIterator& operator++() {
    at_ = at_.NextElement();
    Settle();
    return *this;
  }
  TItemIterator operator++(int) {
    TItemIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TItemIterator& other) const { return at_.Raw() == other.at_.Raw(); }

 private:
  void Settle() {
    while (at_ && !at_.NameIs(Item::kTag)) at_ = at_.NextElement();
  }
  TXmlNode at_;
};

// The items of a holder element: its child elements with the item tag.
// Other children (other tags, text, comments) are never items.
template <class Item>
class TItemSet {
 public:
  TItemSet() = default;
  explicit TItemSet(TXmlNode holder) : holder_(std::move(holder)) {}

  const TXmlNode& Holder() const { return holder_; }
  TItemIterator<Item> begin() const { return TItemIterator<Item>(holder_.FirstElement()); }
  TItemIterator<Item> end() const { return TItemIterator<Item>(); }

  int Count() const {
    int n = 0;
    for (auto it = begin(); it != end(); ++it) ++n;
    return n;
  }
  // The item at index; EListIndexError outside 0 .. Count()-1.
  Item At(int index) const {
    int left = index;
    if (left >= 0)
      for (auto it = begin(); it != end(); ++it)
        if (left-- == 0) return *it;
    throw EListIndexError(index);
  }
  // A new item appended as the last child of the holder.
  Item Add() const { return Item(holder_.AppendElement(Item::kTag)); }
  // A new item before child node index of the holder (all nodes counted).
  Item Insert(int index) const { return Item(holder_.InsertElement(Item::kTag, index)); }
  void Delete(int index) const { At(index).Node().Detach(); }
  // Removes item and returns the index it had, or -1 when it is not an item.
  int Remove(const Item& item) const {
    int i = 0;
    for (auto it = begin(); it != end(); ++it, ++i)
      if ((*it).Node() == item.Node()) {
        item.Node().Detach();
        return i;
      }
    return -1;
  }
  void Clear() const {
    std::vector<TXmlNode> doomed;
    for (auto it = begin(); it != end(); ++it) doomed.push_back((*it).Node());
    for (const TXmlNode& n : doomed) n.Detach();
  }

 private:
  TXmlNode holder_;
};

// An item list: the repeated children of one tag of an element that also
// has other children (Connections' Connection items, ...).
template <class Item>
class TXMLItemList : public TItemSet<Item> {
 public:
  using TItemSet<Item>::TItemSet;
  Item Get_Item(int index) const { return this->At(index); }
  Item operator[](int index) const { return this->At(index); }
};

// A collection element: an element whose children of the item tag are its
// items; it may carry attributes of its own.
template <class Item>
class TXMLCollection : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  TItemSet<Item> Items() const { return TItemSet<Item>(node_); }
  int GetCount() const { return Items().Count(); }
  Item GetNode(int index) const { return Items().At(index); }
  Item Add() const { return Items().Add(); }
  Item Insert(int index) const { return Items().Insert(index); }
  void Delete(int index) const { Items().Delete(index); }
  int Remove(const Item& item) const { return Items().Remove(item); }
  void Clear() const { Items().Clear(); }
};

}  // namespace zeb
