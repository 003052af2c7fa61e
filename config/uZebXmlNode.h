// The node layer under the configuration binding: a libxml2 document owned
// through a shared pointer, and element handles that keep their document
// alive.
//
// An TXmlNode is a handle (document + element). Copying it is cheap and never
// copies XML. A node removed from its document (Detach) is unlinked but not
// freed: it lives, detached, until the document itself goes, so a handle to a
// deleted item never dangles. Nothing here is locked; one document is used by
// one thread at a time.
#pragma once

#include <libxml/tree.h>
#include "platform/uZebAscii.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeb {

// A conversion of attribute text to an integer or a Boolean failed.
class EConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A node was asked for a binding class that it does not stand for.
class EInterfaceError : public std::runtime_error {
 public:
  EInterfaceError() : std::runtime_error("Interface not supported") {}
};

// An item index outside 0 .. count-1.
class EListIndexError : public std::out_of_range {
 public:
  explicit EListIndexError(int index);
};

// A text-valued child holds something other than one text node.
class ETextNodeError : public std::runtime_error {
 public:
  ETextNodeError() : std::runtime_error("Element does not contain a single text node") {}
};

class TXmlDoc {
 public:
  // Takes ownership of doc.
  explicit TXmlDoc(xmlDocPtr doc);
  ~TXmlDoc();
  TXmlDoc(const TXmlDoc&) = delete;
  TXmlDoc& operator=(const TXmlDoc&) = delete;

  // A new empty document of XML version 1.0.
  static std::shared_ptr<TXmlDoc> New();

  xmlDocPtr Get() const { return doc_; }
  // Keeps an unlinked node of this document until the document is freed.
  void Retire(xmlNodePtr node);

 private:
  xmlDocPtr doc_;
  std::vector<xmlNodePtr> retired_;
};

using XmlDocPtr = std::shared_ptr<TXmlDoc>;

class TXmlNode {
 public:
  TXmlNode() = default;
  TXmlNode(XmlDocPtr doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}

  // The root element of doc (its last element child), or a null node.
  static TXmlNode RootOf(const XmlDocPtr& doc);

  explicit operator bool() const { return node_ != nullptr; }
  xmlNodePtr Raw() const { return node_; }
  const XmlDocPtr& Doc() const { return doc_; }
  bool IsElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }
  // The tag of an element (without prefix), "" for a null node.
  std::string_view Name() const;
  bool NameIs(const char* tag) const;
  bool operator==(const TXmlNode& other) const { return node_ == other.node_; }

  // Attributes. None of the readers creates anything.
  bool HasAttribute(const char* name) const;
  // The value, or no value when the attribute is absent. The view stays valid
  // until the attribute is changed or the document goes.
  std::optional<std::string_view> AttributeView(const char* name) const;
  // The value, "" when absent.
  std::string AttributeText(const char* name) const;
  // Sets the attribute (created when absent) to value, taken literally.
  void SetAttribute(const char* name, std::string_view value) const;
  void SetIntAttribute(const char* name, int value) const;
  // Writes "True" or "False", as the binding's setters do.
  void SetBoolAttribute(const char* name, bool value) const;
  void RemoveAttribute(const char* name) const;
  // Every attribute in document order.
  std::vector<std::pair<std::string, std::string>> Attributes() const;

  // Children.
  TXmlNode Parent() const;
  // The first child element with exactly that tag, or a null node.
  TXmlNode FindChild(const char* tag) const;
  // FindChild, or a new empty element with that tag appended as last child.
  TXmlNode Child(const char* tag) const;
  TXmlNode AppendElement(const char* tag) const;
  // A new element placed before child node index (every node counts); at or
  // beyond the end it is appended. A negative index is a list index error.
  TXmlNode InsertElement(const char* tag, int index) const;
  int ChildNodeCount() const;
  // Child node number index of any kind (element, text, comment ...).
  TXmlNode ChildNodeAt(int index) const;
  TXmlNode FirstElement() const;
  TXmlNode NextElement() const;
  std::vector<TXmlNode> ElementChildren() const;
  // Removes the first child element of that tag; nothing when there is none.
  void DeleteChild(const char* tag) const;
  // Unlinks this node from its parent. The handle stays valid and detached.
  void Detach() const;
  bool IsDetached() const;

  // Moves item, an element of another document, to the end of this
  // element's children (namespaces reconciled). item's handle is then no
  // longer valid; use the returned one.
  TXmlNode AppendMoved(const TXmlNode& item) const;
  // Appends a deep copy of source (of any document) as the last child.
  TXmlNode AppendCopyOf(const TXmlNode& source) const;
  // A new document whose root element is a deep copy of this node.
  XmlDocPtr CopyToNewDocument() const;

  // The text of an element's single text child (a text-valued child).
  std::string SingleText() const;
  void SetSingleText(std::string_view text) const;

 private:
  XmlDocPtr doc_;
  xmlNodePtr node_ = nullptr;
};

// Attribute text conversions shared by the binding and the pages. Integers:
// optional sign and decimal digits, a fraction rounded half to even, "$" or
// "0x" hexadecimal (32-bit patterns), or the Boolean words (1 and 0).
// Booleans: "true" or "false" in any letter case, or a number (0 is false).
// Empty text is no value.
std::optional<int32_t> ParseXmlInt(std::string_view text);
std::optional<bool> ParseXmlBool(std::string_view text);
// The conversion error of a text that is no integer or no Boolean.
EConversionError IntConversionError(std::string_view text);
EConversionError BoolConversionError(std::string_view text);

}  // namespace zeb
