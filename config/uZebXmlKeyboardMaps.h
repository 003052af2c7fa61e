// Binding of the KeyboardMaps document: which PC keys perform which terminal
// function, per session kind.
#pragma once

#include "uZebXmlGlobals.h"

namespace zeb {

class TXMLHostKey : public TXMLNode {
 public:
  static constexpr const char* kTag = "HostKey";
  static constexpr std::array<const char*, 1> kParents{"KeyMap"};
  using TXMLNode::TXMLNode;
  TTextAttr FunctionName() const { return Text("FunctionName"); }
  TTextAttr AidKey() const { return Text("AidKey"); }
};

// One key combination. The element is named MappedKeys although it is
// repeated once per combination.
class TXMLMappedKey : public TXMLNode {
 public:
  static constexpr const char* kTag = "MappedKeys";
  static constexpr std::array<const char*, 1> kParents{"KeyMap"};
  using TXMLNode::TXMLNode;
  TBoolAttr LShift() const { return Bool("LShift"); }
  TBoolAttr RShift() const { return Bool("RShift"); }
  TBoolAttr LControl() const { return Bool("LControl"); }
  TBoolAttr RControl() const { return Bool("RControl"); }
  TBoolAttr LMenu() const { return Bool("LMenu"); }
  TBoolAttr RMenu() const { return Bool("RMenu"); }
  TBoolAttr NumLock() const { return Bool("NumLock"); }
  TIntAttr VirtualKey() const { return Int("VirtualKey"); }
  TIntAttr ScanCode() const { return Int("ScanCode"); }
};

using TXMLMappedKeyList = TXMLItemList<TXMLMappedKey>;

class TXMLKeyMap : public TXMLNode {
 public:
  static constexpr const char* kTag = "KeyMap";
  static constexpr std::array<const char*, 1> kParents{"KeyboardMap"};
  using TXMLNode::TXMLNode;
  TXMLHostKey HostKey() const { return ChildOf<TXMLHostKey>(); }
  TXMLMappedKeyList MappedKeys() const { return TXMLMappedKeyList(node_); }
};

class TXMLKeyboardMap : public TXMLCollection<TXMLKeyMap> {
 public:
  static constexpr const char* kTag = "KeyboardMap";
  static constexpr std::array<const char*, 2> kParents{"KeyboardMaps", ""};
  using TXMLCollection::TXMLCollection;
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Kind() const { return Text("Kind"); }
  TTextAttr Url() const { return Text("Url"); }
  TTextAttr Owner() const { return Text("Owner"); }
  TTextAttr Id() const { return Text("Id"); }
  TXMLKeyMap KeyMap(int index) const { return GetNode(index); }
};

using TXMLKeyboardMapList = TXMLItemList<TXMLKeyboardMap>;

class TXMLKeyboardMaps : public TXMLNode {
 public:
  static constexpr const char* kTag = "KeyboardMaps";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TTextAttr Default3270() const { return Text("default3270"); }
  TTextAttr Default5250() const { return Text("default5250"); }
  TTextAttr Current() const { return Text("current"); }
  TXMLKeyboardMapList KeyboardMap() const { return TXMLKeyboardMapList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
