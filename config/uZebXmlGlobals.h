// Binding of the Globals document and of the reply element Response that
// the pages add to every document they transform.
#pragma once

#include "uZebXmlBinding.h"

namespace zeb {

class TXMLEditConnection : public TXMLNode {
 public:
  static constexpr const char* kTag = "EditConnection";
  static constexpr std::array<const char*, 1> kParents{"Data"};
  using TXMLNode::TXMLNode;
  TextAttr Operation() const { return Text("Operation"); }
  TextAttr ConnName() const { return Text("ConnName"); }
};

class TXMLData : public TXMLNode {
 public:
  static constexpr const char* kTag = "Data";
  static constexpr std::array<const char*, 1> kParents{"Response"};
  using TXMLNode::TXMLNode;
  TXMLEditConnection EditConnection() const { return ChildOf<TXMLEditConnection>(); }
};

class TXMLResponse : public TXMLNode {
 public:
  static constexpr const char* kTag = "Response";
  static constexpr std::array<const char*, 7> kParents{
      "Globals",      "Connections", "ScreenLayouts", "PrinterLayouts",
      "KeyboardMaps", "Macros",      "ActivePreview"};
  using TXMLNode::TXMLNode;
  TextAttr Access() const { return Text("Access"); }
  TextAttr Mode() const { return Text("Mode"); }
  IntTextChild RetCode() const { return {node_, "RetCode"}; }
  TXMLData Data() const { return ChildOf<TXMLData>(); }
};

class TXMLConnPrefsGlobals : public TXMLNode {
 public:
  static constexpr const char* kTag = "ConnPrefs";
  static constexpr std::array<const char*, 1> kParents{"Globals"};
  using TXMLNode::TXMLNode;
  TextAttr ScreenLayout() const { return Text("ScreenLayout"); }
  TextAttr PrinterLayout() const { return Text("PrinterLayout"); }
  TextAttr KeyboardMap5250() const { return Text("KeyboardMap5250"); }
  TextAttr KeyboardMap3270() const { return Text("KeyboardMap3270"); }
  TextAttr EmulationKind() const { return Text("EmulationKind"); }
  BoolAttr ShowSplash() const { return Bool("ShowSplash"); }
  IntAttr SessionTimeout() const { return Int("SessionTimeout"); }
};

class TXMLGatewayPrefs : public TXMLNode {
 public:
  static constexpr const char* kTag = "GatewayPrefs";
  static constexpr std::array<const char*, 1> kParents{"Globals"};
  using TXMLNode::TXMLNode;
  TextAttr IPBind() const { return Text("IPBind"); }
  IntAttr Port() const { return Int("Port"); }
  TextAttr IPBindSSL() const { return Text("IPBindSSL"); }
  IntAttr PortSSL() const { return Int("PortSSL"); }
  BoolAttr DoLog() const { return Bool("DoLog"); }
  TextAttr LogFolder() const { return Text("LogFolder"); }
};

class TXMLConfigFileContent : public TXMLNode {
 public:
  static constexpr const char* kTag = "ConfigFileContent";
  static constexpr std::array<const char*, 1> kParents{"ConfigFile"};
  using TXMLNode::TXMLNode;
  TextAttr Name() const { return Text("Name"); }
  TextAttr Id() const { return Text("Id"); }
};

class TXMLConfigFile : public TXMLCollection<TXMLConfigFileContent> {
 public:
  static constexpr const char* kTag = "ConfigFile";
  static constexpr std::array<const char*, 1> kParents{"Globals"};
  using TXMLCollection::TXMLCollection;
  TextAttr FileType() const { return Text("FileType"); }
  TextAttr Url() const { return Text("Url"); }
  TextAttr Owner() const { return Text("Owner"); }
  TXMLConfigFileContent ConfigFileContent(int index) const { return GetNode(index); }
};

using TXMLConfigFileList = TXMLItemList<TXMLConfigFile>;

class TXMLGlobals : public TXMLNode {
 public:
  static constexpr const char* kTag = "Globals";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TXMLConnPrefsGlobals ConnPrefs() const { return ChildOf<TXMLConnPrefsGlobals>(); }
  TXMLGatewayPrefs GatewayPrefs() const { return ChildOf<TXMLGatewayPrefs>(); }
  TXMLConfigFileList ConfigFile() const { return TXMLConfigFileList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
