// Binding of the Macros document. The actions of a macro are elements named
// ActionList inside the element ActionList: the outer one is the collection,
// each inner one an item.
#pragma once

#include "uZebXmlGlobals.h"

namespace zeb {

class TXMLPutFieldAction : public TXMLNode {
 public:
  static constexpr const char* kTag = "PutField";
  static constexpr std::array<const char*, 1> kParents{"ActionList"};
  using TXMLNode::TXMLNode;
  TIntAttr FieldRow() const { return Int("FieldRow"); }
  TIntAttr FieldCol() const { return Int("FieldCol"); }
  TTextAttr FieldData() const { return Text("FieldData"); }
};

class TXMLSendAidAction : public TXMLNode {
 public:
  static constexpr const char* kTag = "SendAid";
  static constexpr std::array<const char*, 1> kParents{"ActionList"};
  using TXMLNode::TXMLNode;
  TIntAttr CursorPos() const { return Int("CursorPos"); }
  TTextAttr AidKey() const { return Text("AidKey"); }
};

class TXMLActionTypeClass : public TXMLNode {
 public:
  static constexpr const char* kTag = "ActionList";
  static constexpr std::array<const char*, 1> kParents{"ActionList"};
  using TXMLNode::TXMLNode;
  TTextAttr ActionType() const { return Text("ActionType"); }
  TXMLPutFieldAction PutField() const { return ChildOf<TXMLPutFieldAction>(); }
  TXMLSendAidAction SendAid() const { return ChildOf<TXMLSendAidAction>(); }
};

class TXMLActionList : public TXMLCollection<TXMLActionTypeClass> {
 public:
  static constexpr const char* kTag = "ActionList";
  static constexpr std::array<const char*, 1> kParents{"Macro"};
  using TXMLCollection::TXMLCollection;
  TXMLActionTypeClass ActionList(int index) const { return GetNode(index); }
};

class TXMLMacro : public TXMLNode {
 public:
  static constexpr const char* kTag = "Macro";
  static constexpr std::array<const char*, 1> kParents{"Macros"};
  using TXMLNode::TXMLNode;
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Description() const { return Text("Description"); }
  TIntAttr PlayIndex() const { return Int("PlayIndex"); }
  TBoolAttr AutoSave() const { return Bool("AutoSave"); }
  TXMLActionList ActionList() const { return ChildOf<TXMLActionList>(); }
};

using TXMLMacroList = TXMLItemList<TXMLMacro>;

class TXMLMacros : public TXMLNode {
 public:
  static constexpr const char* kTag = "Macros";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TTextAttr Default() const { return Text("default"); }
  TTextAttr Current() const { return Text("current"); }
  TXMLMacroList Macro() const { return TXMLMacroList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
