// Binding of the two page documents of the printer pages, ActivePrinters
// and ActivePreview. They live only in memory.
#pragma once

#include "uZebXmlGlobals.h"

namespace zeb {

class TXMLPrnJob : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrnJob";
  static constexpr std::array<const char*, 1> kParents{"PrnJobs"};
  using TXMLNode::TXMLNode;
  TIntAttr DocId() const { return Int("DocId"); }
};

class TXMLPrnJobs : public TXMLCollection<TXMLPrnJob> {
 public:
  static constexpr const char* kTag = "PrnJobs";
  static constexpr std::array<const char*, 1> kParents{"ActivePrinter"};
  using TXMLCollection::TXMLCollection;
  TXMLPrnJob PrnJob(int index) const { return GetNode(index); }
};

class TXMLActivePrinter : public TXMLNode {
 public:
  static constexpr const char* kTag = "ActivePrinter";
  static constexpr std::array<const char*, 1> kParents{"ActivePrinters"};
  using TXMLNode::TXMLNode;
  TBoolAttr PrintDirectly() const { return Bool("PrintDirectly"); }
  TTextAttr PrnId() const { return Text("PrnId"); }
  TIntAttr CnxId() const { return Int("CnxId"); }
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr PrinterName() const { return Text("PrinterName"); }
  TTextAttr LUName() const { return Text("LUName"); }
  TXMLPrnJobs PrnJobs() const { return ChildOf<TXMLPrnJobs>(); }
};

class TXMLActivePrinters : public TXMLCollection<TXMLActivePrinter> {
 public:
  static constexpr const char* kTag = "ActivePrinters";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLCollection::TXMLCollection;
  TIntAttr DocCount() const { return Int("DocCount"); }
  TXMLActivePrinter ActivePrinter(int index) const { return GetNode(index); }
};

class TXMLActivePreview : public TXMLNode {
 public:
  static constexpr const char* kTag = "ActivePreview";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TIntAttr DocId() const { return Int("DocId"); }
  TTextAttr PrnId() const { return Text("PrnId"); }
  TIntAttr CnxId() const { return Int("CnxId"); }
  TBoolAttr LoadXML() const { return Bool("LoadXML"); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
