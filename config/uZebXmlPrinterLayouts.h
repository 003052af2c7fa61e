// Binding of the PrinterLayouts document: how host print output is put on
// paper.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uZebXmlScreenLayouts.h"

namespace zeb {

// Margins are text in centimetres. They are read with either "," or "." as
// the decimal separator and written with "." whatever the locale.
class TXMLMargins : public TXMLNode {
 public:
  static constexpr const char* kTag = "Margins";
  static constexpr std::array<const char*, 1> kParents{"PrinterLayout"};
  using TXMLNode::TXMLNode;
  TTextAttr Left() const { return Text("Left"); }
  TTextAttr Right() const { return Text("Right"); }
  TTextAttr Top() const { return Text("Top"); }
  TTextAttr Bottom() const { return Text("Bottom"); }
};

// A margin text as a number: optional sign, digits, one "," or "." and
// digits. No value for anything else (empty included).
std::optional<double> ParseMargin(std::string_view text);
// A margin as text: "." as separator, at most four decimals, no trailing
// zeros ("1.5", "2", "0.25").
std::string FormatMargin(double centimetres);

// What a job asks of its CUPS queue, as the queue names it (PWG
// keywords): the paper ("iso_a5_148x210mm"), the paper source ("tray-1"),
// the sides ("two-sided-long-edge") and the copies. An absent attribute
// leaves the queue's default; a layout without the element asks nothing.
class TXMLPrinterSetup : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterSetup";
  static constexpr std::array<const char*, 1> kParents{"PrinterLayout"};
  using TXMLNode::TXMLNode;
  TTextAttr Media() const { return Text("Media"); }
  TTextAttr MediaSource() const { return Text("MediaSource"); }
  TTextAttr Sides() const { return Text("Sides"); }
  TIntAttr Copies() const { return Int("Copies"); }
};

class TXMLPrinterLayout : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterLayout";
  static constexpr std::array<const char*, 2> kParents{"PrinterLayouts", ""};
  using TXMLNode::TXMLNode;
  TTextAttr Name() const { return Text("Name"); }
  TTextAttr Orientation() const { return Text("Orientation"); }
  TTextAttr Printer() const { return Text("Printer"); }
  TIntAttr Lines() const { return Int("Lines"); }
  TIntAttr Columns() const { return Int("Columns"); }
  TIntAttr Space() const { return Int("Space"); }
  TTextAttr Url() const { return Text("Url"); }
  TTextAttr Owner() const { return Text("Owner"); }
  TTextAttr Id() const { return Text("Id"); }
  TXMLMargins Margins() const { return ChildOf<TXMLMargins>(); }
  TXMLFontGeneral Font() const { return ChildOf<TXMLFontGeneral>(); }
  TXMLPrinterSetup PrinterSetup() const { return ChildOf<TXMLPrinterSetup>(); }
};

using TXMLPrinterLayoutList = TXMLItemList<TXMLPrinterLayout>;

class TXMLPrinterLayouts : public TXMLNode {
 public:
  static constexpr const char* kTag = "PrinterLayouts";
  static constexpr std::array<const char*, 1> kParents{""};
  using TXMLNode::TXMLNode;
  TTextAttr Default() const { return Text("default"); }
  TTextAttr Current() const { return Text("current"); }
  TXMLPrinterLayoutList PrinterLayout() const { return TXMLPrinterLayoutList(node_); }
  TXMLResponse Response() const { return ChildOf<TXMLResponse>(); }
};

}  // namespace zeb
