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
  TTextAttr Operation() const { return Text("Operation"); }
  TTextAttr ConnName() const { return Text("ConnName"); }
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
  TTextAttr Access() const { return Text("Access"); }
  TTextAttr Mode() const { return Text("Mode"); }
  TIntTextChild RetCode() const { return {node_, "RetCode"}; }
  TXMLData Data() const { return ChildOf<TXMLData>(); }
};

class TXMLConnPrefsGlobals : public TXMLNode {
 public:
  static constexpr const char* kTag = "ConnPrefs";
  static constexpr std::array<const char*, 1> kParents{"Globals"};
  using TXMLNode::TXMLNode;
  TTextAttr ScreenLayout() const { return Text("ScreenLayout"); }
  TTextAttr PrinterLayout() const { return Text("PrinterLayout"); }
  TTextAttr KeyboardMap5250() const { return Text("KeyboardMap5250"); }
  TTextAttr KeyboardMap3270() const { return Text("KeyboardMap3270"); }
  TTextAttr EmulationKind() const { return Text("EmulationKind"); }
  TBoolAttr ShowSplash() const { return Bool("ShowSplash"); }
  TIntAttr SessionTimeout() const { return Int("SessionTimeout"); }
};

class TXMLGatewayPrefs : public TXMLNode {
 public:
  static constexpr const char* kTag = "GatewayPrefs";
  static constexpr std::array<const char*, 1> kParents{"Globals"};
  using TXMLNode::TXMLNode;
  TTextAttr IPBind() const { return Text("IPBind"); }
  TIntAttr Port() const { return Int("Port"); }
  TTextAttr IPBindSSL() const { return Text("IPBindSSL"); }
  TIntAttr PortSSL() const { return Int("PortSSL"); }
  TBoolAttr DoLog() const { return Bool("DoLog"); }
  TTextAttr LogFolder() const { return Text("LogFolder"); }
};

class TXMLConfigFileContent : public TXMLNode {
 public:
  static constexpr const char* kTag = "ConfigFileContent";
  static constexpr std::array<const char*, 1> kParents{"ConfigFile"};
  using TXMLNode::TXMLNode;
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Id() const { return Text("Id"); }
};

class TXMLConfigFile : public TXMLCollection<TXMLConfigFileContent> {
 public:
  static constexpr const char* kTag = "ConfigFile";
  static constexpr std::array<const char*, 1> kParents{"Globals"};
  using TXMLCollection::TXMLCollection;
  TTextAttr FileType() const { return Text("FileType"); }
  TTextAttr Url() const { return Text("Url"); }
  TTextAttr Owner() const { return Text("Owner"); }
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
