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
  TBoolAttr Unprotected() const { return Bool("Unprotected"); }
  TBoolAttr High() const { return Bool("High"); }
  TTextAttr ExtColor() const { return Text("ExtColor"); }
};

class TXMLFieldMapOutput : public TXMLNode {
 public:
  static constexpr const char* kTag = "Output";
  static constexpr std::array<const char*, 1> kParents{"FieldMap"};
  using TXMLNode::TXMLNode;
  TTextAttr Color() const { return Text("Color"); }
  TTextAttr BackColor() const { return Text("BackColor"); }
  TTextAttr Attribute() const { return Text("Attribute"); }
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
  TTextAttr Name() const { return Text("Name"); }
  TBoolAttr Mono() const { return Bool("Mono"); }
  TTextAttr Encoding() const { return Text("Encoding"); }
  TIntAttr Size() const { return Int("Size"); }
  TBoolAttr Auto() const { return Bool("Auto"); }
  TIntAttr ChSpacing() const { return Int("ChSpacing"); }
};

class TXMLScreenGeneral : public TXMLNode {
 public:
  static constexpr const char* kTag = "Screen";
  static constexpr std::array<const char*, 1> kParents{"General"};
  using TXMLNode::TXMLNode;
  TTextAttr ReverseVideo() const { return Text("ReverseVideo"); }
  TTextAttr UnprotectedField() const { return Text("UnprotectedField"); }
  TTextAttr Cursor() const { return Text("Cursor"); }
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
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Url() const { return Text("Url"); }
  TTextAttr Owner() const { return Text("Owner"); }
  TTextAttr Id() const { return Text("Id"); }
  TXMLFieldMapping FieldMapping() const { return ChildOf<TXMLFieldMapping>(); }
  TXMLGeneral General() const { return ChildOf<TXMLGeneral>(); }
};

using TXMLScreenLayoutList = TXMLItemList<TXMLScreenLayout>;

class TXMLScreenLayouts : public TXMLNode {
 public:
  static constexpr const char* kTag = "ScreenLayouts";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TTextAttr Default() const { return Text("default"); }
  TTextAttr Current() const { return Text("current"); }
  TXMLScreenLayoutList ScreenLayout() const { return TXMLScreenLayoutList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
