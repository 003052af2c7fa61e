// Binding of the Connections document: host connection profiles.
#pragma once

#include "uZebXmlGlobals.h"

namespace zeb {

class TXMLHost : public TXMLNode {
 public:
  static constexpr const char* kTag = "Host";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TextAttr Address() const { return Text("Address"); }
  TextAttr GatewayIP() const { return Text("GatewayIP"); }
  IntAttr GatewayPort() const { return Int("GatewayPort"); }
  IntAttr Port() const { return Int("Port"); }
  BoolAttr KeepAlive() const { return Bool("KeepAlive"); }
  BoolAttr Dump() const { return Bool("Dump"); }
  BoolAttr Extended() const { return Bool("Extended"); }
  BoolAttr SSL() const { return Bool("SSL"); }
};

class TXMLSocks : public TXMLNode {
 public:
  static constexpr const char* kTag = "Socks";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TextAttr Version() const { return Text("Version"); }
  TextAttr Authentication() const { return Text("Authentication"); }
  TextAttr Host() const { return Text("Host"); }
  IntAttr Port() const { return Int("Port"); }
  TextAttr UserId() const { return Text("UserId"); }
  // Stored encrypted (see uZebSecrets.h); never sent to the browser.
  TextAttr Password() const { return Text("Password"); }
};

class TXMLCharacterTable : public TXMLNode {
 public:
  static constexpr const char* kTag = "CharacterTable";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  BoolAttr UseExternalFile() const { return Bool("UseExternalFile"); }
  TextAttr Name() const { return Text("Name"); }
  TextAttr CodePage() const { return Text("CodePage"); }
};

class TXMLDisplayTerminal : public TXMLNode {
 public:
  static constexpr const char* kTag = "DisplayTerminal";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TextAttr Type() const { return Text("Type"); }
  BoolAttr Extended() const { return Bool("Extended"); }
  TextAttr LUName() const { return Text("LUName"); }
  TextAttr UserId() const { return Text("UserId"); }
  // Stored encrypted (see uZebSecrets.h); never sent to the browser.
  TextAttr Password() const { return Text("Password"); }
  TextAttr Resolution() const { return Text("Resolution"); }
};

class TXMLMessageQueue : public TXMLNode {
 public:
  static constexpr const char* kTag = "MessageQueue";
  static constexpr std::array<const char*, 1> kParents{"PrinterTerminal"};
  using TXMLNode::TXMLNode;
  TextAttr Name() const { return Text("Name"); }
  TextAttr Library() const { return Text("Library"); }
  TextAttr SCSLib() const { return Text("SCSLib"); }
};

class TXMLPrinterSettings : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterSettings";
  static constexpr std::array<const char*, 1> kParents{"PrinterTerminal"};
  using TXMLNode::TXMLNode;
  TextAttr Model() const { return Text("Model"); }
  TextAttr Paper() const { return Text("Paper"); }
  TextAttr Envelope() const { return Text("Envelope"); }
};

class TXMLPrinterTerminal : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterTerminal";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TextAttr Type() const { return Text("Type"); }
  BoolAttr TNAssociated() const { return Bool("TNAssociated"); }
  TextAttr LUName() const { return Text("LUName"); }
  TXMLMessageQueue MessageQueue() const { return ChildOf<TXMLMessageQueue>(); }
  TXMLPrinterSettings PrinterSettings() const { return ChildOf<TXMLPrinterSettings>(); }
};

class TXMLEstabConnection : public TXMLNode {
 public:
  static constexpr const char* kTag = "EstabConnection";
  static constexpr std::array<const char*, 1> kParents{"EstabConnections"};
  using TXMLNode::TXMLNode;
  TextAttr StartedAt() const { return Text("StartedAt"); }
  IntAttr CnxId() const { return Int("CnxId"); }
  TextAttr ConnType() const { return Text("ConnType"); }
  TextAttr Kind() const { return Text("Kind"); }
  TextAttr EmulationKind() const { return Text("EmulationKind"); }
  BoolAttr Active() const { return Bool("Active"); }
  BoolAttr IsConnected() const { return Bool("IsConnected"); }
  TextAttr ScreenLayout() const { return Text("ScreenLayout"); }
  TextAttr PrinterLayout() const { return Text("PrinterLayout"); }
  TextAttr KeyboardMap() const { return Text("KeyboardMap"); }
  BoolAttr SSL() const { return Bool("SSL"); }
  TextAttr GatewayIP() const { return Text("GatewayIP"); }
  IntAttr GatewayPort() const { return Int("GatewayPort"); }
};

class TXMLEstabConnections : public TXMLCollection<TXMLEstabConnection> {
 public:
  static constexpr const char* kTag = "EstabConnections";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLCollection::TXMLCollection;
  TXMLEstabConnection EstabConnection(int index) const { return GetNode(index); }
};

class TXMLConnPrefs : public TXMLNode {
 public:
  static constexpr const char* kTag = "ConnPrefs";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TextAttr ScreenLayout() const { return Text("ScreenLayout"); }
  TextAttr PrinterLayout() const { return Text("PrinterLayout"); }
  TextAttr KeyboardMap() const { return Text("KeyboardMap"); }
  TextAttr EmulationKind() const { return Text("EmulationKind"); }
  IntAttr AutoDisplaySessions() const { return Int("AutoDisplaySessions"); }
  IntAttr AutoPrinterSession() const { return Int("AutoPrinterSession"); }
};

class TXMLConnection : public TXMLNode {
 public:
  static constexpr const char* kTag = "Connection";
  static constexpr std::array<const char*, 2> kParents{"Connections", ""};
  using TXMLNode::TXMLNode;
  TextAttr Name() const { return Text("Name"); }
  TextAttr Kind() const { return Text("Kind"); }
  TextAttr Types() const { return Text("Types"); }
  TextAttr Url() const { return Text("Url"); }
  TextAttr Owner() const { return Text("Owner"); }
  TextAttr Id() const { return Text("Id"); }
  TXMLHost Host() const { return ChildOf<TXMLHost>(); }
  TXMLSocks Socks() const { return ChildOf<TXMLSocks>(); }
  TXMLCharacterTable CharacterTable() const { return ChildOf<TXMLCharacterTable>(); }
  TXMLDisplayTerminal DisplayTerminal() const { return ChildOf<TXMLDisplayTerminal>(); }
  TXMLPrinterTerminal PrinterTerminal() const { return ChildOf<TXMLPrinterTerminal>(); }
  TXMLEstabConnections EstabConnections() const { return ChildOf<TXMLEstabConnections>(); }
  TXMLConnPrefs ConnPrefs() const { return ChildOf<TXMLConnPrefs>(); }
};

using TXMLConnectionList = TXMLItemList<TXMLConnection>;

class TXMLConnections : public TXMLNode {
 public:
  static constexpr const char* kTag = "Connections";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TextAttr Default() const { return Text("default"); }
  TextAttr Current() const { return Text("current"); }
  TXMLConnectionList Connection() const { return TXMLConnectionList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
