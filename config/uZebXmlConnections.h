// Binding of the Connections document: host connection profiles.
#pragma once

#include "uZebXmlGlobals.h"

namespace zeb {

class TXMLHost : public TXMLNode {
 public:
  static constexpr const char* kTag = "Host";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TTextAttr Address() const { return Text("Address"); }
  TTextAttr GatewayIP() const { return Text("GatewayIP"); }
  TIntAttr GatewayPort() const { return Int("GatewayPort"); }
  TIntAttr Port() const { return Int("Port"); }
  TBoolAttr KeepAlive() const { return Bool("KeepAlive"); }
  TBoolAttr Dump() const { return Bool("Dump"); }
  TBoolAttr Extended() const { return Bool("Extended"); }
  TBoolAttr SSL() const { return Bool("SSL"); }
};

class TXMLSocks : public TXMLNode {
 public:
  static constexpr const char* kTag = "Socks";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TTextAttr Version() const { return Text("Version"); }
  TTextAttr Authentication() const { return Text("Authentication"); }
  TTextAttr Host() const { return Text("Host"); }
  TIntAttr Port() const { return Int("Port"); }
  TTextAttr UserId() const { return Text("UserId"); }
  // Stored encrypted (see uZebSecrets.h); never sent to the browser.
  TTextAttr Password() const { return Text("Password"); }
};

class TXMLCharacterTable : public TXMLNode {
 public:
  static constexpr const char* kTag = "CharacterTable";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TBoolAttr UseExternalFile() const { return Bool("UseExternalFile"); }
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr CodePage() const { return Text("CodePage"); }
};

class TXMLDisplayTerminal : public TXMLNode {
 public:
  static constexpr const char* kTag = "DisplayTerminal";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TTextAttr Type() const { return Text("Type"); }
  TBoolAttr Extended() const { return Bool("Extended"); }
  TTextAttr LUName() const { return Text("LUName"); }
  TTextAttr UserId() const { return Text("UserId"); }
  // Stored encrypted (see uZebSecrets.h); never sent to the browser.
  TTextAttr Password() const { return Text("Password"); }
  TTextAttr Resolution() const { return Text("Resolution"); }
};

class TXMLMessageQueue : public TXMLNode {
 public:
  static constexpr const char* kTag = "MessageQueue";
  static constexpr std::array<const char*, 1> kParents{"PrinterTerminal"};
  using TXMLNode::TXMLNode;
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Library() const { return Text("Library"); }
  TTextAttr SCSLib() const { return Text("SCSLib"); }
};

class TXMLPrinterSettings : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterSettings";
  static constexpr std::array<const char*, 1> kParents{"PrinterTerminal"};
  using TXMLNode::TXMLNode;
  TTextAttr Model() const { return Text("Model"); }
  TTextAttr Paper() const { return Text("Paper"); }
  TTextAttr Envelope() const { return Text("Envelope"); }
};

class TXMLPrinterTerminal : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterTerminal";
  static constexpr std::array<const char*, 1> kParents{"Connection"};
  using TXMLNode::TXMLNode;
  TTextAttr Type() const { return Text("Type"); }
  TBoolAttr TNAssociated() const { return Bool("TNAssociated"); }
  TTextAttr LUName() const { return Text("LUName"); }
  TXMLMessageQueue MessageQueue() const { return ChildOf<TXMLMessageQueue>(); }
  TXMLPrinterSettings PrinterSettings() const { return ChildOf<TXMLPrinterSettings>(); }
};

class TXMLEstabConnection : public TXMLNode {
 public:
  static constexpr const char* kTag = "EstabConnection";
  static constexpr std::array<const char*, 1> kParents{"EstabConnections"};
  using TXMLNode::TXMLNode;
  TTextAttr StartedAt() const { return Text("StartedAt"); }
  TIntAttr CnxId() const { return Int("CnxId"); }
  TTextAttr ConnType() const { return Text("ConnType"); }
  TTextAttr Kind() const { return Text("Kind"); }
  TTextAttr EmulationKind() const { return Text("EmulationKind"); }
  TBoolAttr Active() const { return Bool("Active"); }
  TBoolAttr IsConnected() const { return Bool("IsConnected"); }
  TTextAttr ScreenLayout() const { return Text("ScreenLayout"); }
  TTextAttr PrinterLayout() const { return Text("PrinterLayout"); }
  TTextAttr KeyboardMap() const { return Text("KeyboardMap"); }
  TBoolAttr SSL() const { return Bool("SSL"); }
  TTextAttr GatewayIP() const { return Text("GatewayIP"); }
  TIntAttr GatewayPort() const { return Int("GatewayPort"); }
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
  TTextAttr ScreenLayout() const { return Text("ScreenLayout"); }
  TTextAttr PrinterLayout() const { return Text("PrinterLayout"); }
  TTextAttr KeyboardMap() const { return Text("KeyboardMap"); }
  TTextAttr EmulationKind() const { return Text("EmulationKind"); }
  TIntAttr AutoDisplaySessions() const { return Int("AutoDisplaySessions"); }
  TIntAttr AutoPrinterSession() const { return Int("AutoPrinterSession"); }
};

class TXMLConnection : public TXMLNode {
 public:
  static constexpr const char* kTag = "Connection";
  static constexpr std::array<const char*, 2> kParents{"Connections", ""};
  using TXMLNode::TXMLNode;
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Kind() const { return Text("Kind"); }
  TTextAttr Types() const { return Text("Types"); }
  TTextAttr Url() const { return Text("Url"); }
  TTextAttr Owner() const { return Text("Owner"); }
  TTextAttr Id() const { return Text("Id"); }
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
  TTextAttr Default() const { return Text("default"); }
  TTextAttr Current() const { return Text("current"); }
  TXMLConnectionList Connection() const { return TXMLConnectionList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
