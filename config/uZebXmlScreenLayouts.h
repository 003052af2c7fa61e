// Binding of the ScreenLayouts document: named display settings of a host
// screen (colour rules, font, screen options). The Font class also serves
// the printer layouts.
#pragma once

#include "uZebXmlGlobals.h"

namespace zeb {

class TXMLFieldMapInput : public TXMLNode {
 public:
  static constexpr const char* kTag = "Input";
  static constexpr std::array<const char*, 1> kParents{"FieldMap"};
  using TXMLNode::TXMLNode;
  BoolAttr Unprotected() const { return Bool("Unprotected"); }
  BoolAttr High() const { return Bool("High"); }
  TextAttr ExtColor() const { return Text("ExtColor"); }
};

class TXMLFieldMapOutput : public TXMLNode {
 public:
  static constexpr const char* kTag = "Output";
  static constexpr std::array<const char*, 1> kParents{"FieldMap"};
  using TXMLNode::TXMLNode;
  TextAttr Color() const { return Text("Color"); }
  TextAttr BackColor() const { return Text("BackColor"); }
  TextAttr Attribute() const { return Text("Attribute"); }
};

class TXMLFieldMap : public TXMLNode {
 public:
  static constexpr const char* kTag = "FieldMap";
  static constexpr std::array<const char*, 1> kParents{"FieldMapping"};
  using TXMLNode::TXMLNode;
  TXMLFieldMapInput Input() const { return ChildOf<TXMLFieldMapInput>(); }
  TXMLFieldMapOutput Output() const { return ChildOf<TXMLFieldMapOutput>(); }
};

class TXMLFieldMapping : public TXMLCollection<TXMLFieldMap> {
 public:
  static constexpr const char* kTag = "FieldMapping";
  static constexpr std::array<const char*, 1> kParents{"ScreenLayout"};
  using TXMLCollection::TXMLCollection;
  TXMLFieldMap FieldMap(int index) const { return GetNode(index); }
};

class TXMLFontGeneral : public TXMLNode {
 public:
  static constexpr const char* kTag = "Font";
  static constexpr std::array<const char*, 2> kParents{"General", "PrinterLayout"};
  using TXMLNode::TXMLNode;
  TextAttr Name() const { return Text("Name"); }
  BoolAttr Mono() const { return Bool("Mono"); }
  TextAttr Encoding() const { return Text("Encoding"); }
  IntAttr Size() const { return Int("Size"); }
  BoolAttr Auto() const { return Bool("Auto"); }
  IntAttr ChSpacing() const { return Int("ChSpacing"); }
};

class TXMLScreenGeneral : public TXMLNode {
 public:
  static constexpr const char* kTag = "Screen";
  static constexpr std::array<const char*, 1> kParents{"General"};
  using TXMLNode::TXMLNode;
  TextAttr ReverseVideo() const { return Text("ReverseVideo"); }
  TextAttr UnprotectedField() const { return Text("UnprotectedField"); }
  TextAttr Cursor() const { return Text("Cursor"); }
};

class TXMLGeneral : public TXMLNode {
 public:
  static constexpr const char* kTag = "General";
  static constexpr std::array<const char*, 1> kParents{"ScreenLayout"};
  using TXMLNode::TXMLNode;
  TXMLFontGeneral Font() const { return ChildOf<TXMLFontGeneral>(); }
  TXMLScreenGeneral Screen() const { return ChildOf<TXMLScreenGeneral>(); }
};

class TXMLScreenLayout : public TXMLNode {
 public:
  static constexpr const char* kTag = "ScreenLayout";
  static constexpr std::array<const char*, 2> kParents{"ScreenLayouts", ""};
  using TXMLNode::TXMLNode;
  TextAttr Name() const { return Text("Name"); }
  TextAttr Url() const { return Text("Url"); }
  TextAttr Owner() const { return Text("Owner"); }
  TextAttr Id() const { return Text("Id"); }
  TXMLFieldMapping FieldMapping() const { return ChildOf<TXMLFieldMapping>(); }
  TXMLGeneral General() const { return ChildOf<TXMLGeneral>(); }
};

using TXMLScreenLayoutList = TXMLItemList<TXMLScreenLayout>;

class TXMLScreenLayouts : public TXMLNode {
 public:
  static constexpr const char* kTag = "ScreenLayouts";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TextAttr Default() const { return Text("default"); }
  TextAttr Current() const { return Text("current"); }
  TXMLScreenLayoutList ScreenLayout() const { return TXMLScreenLayoutList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
