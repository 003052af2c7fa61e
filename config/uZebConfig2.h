// Entry points of the configuration documents (open a file, create a new
// document, bind a document already held, parse XML text), and the helpers
// the configuration pages share: new item identifiers, the check of item
// names and the list of fixed-pitch fonts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "uZebXmlConnections.h"
#include "uZebXmlGlobals.h"
#include "uZebXmlKeyboardMaps.h"
#include "uZebXmlMacros.h"
#include "uZebXmlPageDocs.h"
#include "uZebXmlParse.h"
#include "uZebXmlPrinterLayouts.h"
#include "uZebXmlScreenLayouts.h"

namespace zeb {

// Binds the root of doc as T: a document without a root element gets an
// empty one of T's tag; a root of another tag is an EInterfaceError.
template <class T>
T BindRoot(const XmlDocPtr& doc) {
  TXmlNode root = TXmlNode::RootOf(doc);
  if (!root) {
    xmlNodePtr n =
        xmlNewDocNode(doc->Get(), nullptr, reinterpret_cast<const xmlChar*>(T::kTag), nullptr);
    xmlDocSetRootElement(doc->Get(), n);
    root = TXmlNode(doc, n);
  }
  return As<T>(root);
}

template <class T>
T NewDocument() {
  return BindRoot<T>(TXmlDoc::New());
}
template <class T>
T LoadDocument(const std::filesystem::path& file) {
  return BindRoot<T>(LoadXmlFile(file));
}
template <class T>
T DocumentFromXml(std::string_view text, size_t maxBytes = kMaxPostedXmlBytes) {
  return BindRoot<T>(ParseXmlText(text, maxBytes));
}

// Connections
inline TXMLConnections LoadConnections(const std::filesystem::path& f) {
  return LoadDocument<TXMLConnections>(f);
}
inline TXMLConnections NewConnections() {
  return NewDocument<TXMLConnections>();
}
// Globals
inline TXMLGlobals LoadGlobals(const std::filesystem::path& f) {
  return LoadDocument<TXMLGlobals>(f);
}
inline TXMLGlobals NewGlobals() {
  return NewDocument<TXMLGlobals>();
}
// ScreenLayouts
inline TXMLScreenLayouts LoadScreenLayouts(const std::filesystem::path& f) {
  return LoadDocument<TXMLScreenLayouts>(f);
}
inline TXMLScreenLayouts NewScreenLayouts() {
  return NewDocument<TXMLScreenLayouts>();
}
inline TXMLScreenLayouts GetScreenLayoutsOf(const XmlDocPtr& doc) {
  return BindRoot<TXMLScreenLayouts>(doc);
}
// KeyboardMaps
inline TXMLKeyboardMaps LoadKeyboardMaps(const std::filesystem::path& f) {
  return LoadDocument<TXMLKeyboardMaps>(f);
}
inline TXMLKeyboardMaps NewKeyboardMaps() {
  return NewDocument<TXMLKeyboardMaps>();
}
inline TXMLKeyboardMaps GetKeyboardMapsOf(const XmlDocPtr& doc) {
  return BindRoot<TXMLKeyboardMaps>(doc);
}
// PrinterLayouts
inline TXMLPrinterLayouts LoadPrinterLayouts(const std::filesystem::path& f) {
  return LoadDocument<TXMLPrinterLayouts>(f);
}
inline TXMLPrinterLayouts NewPrinterLayouts() {
  return NewDocument<TXMLPrinterLayouts>();
}
inline TXMLPrinterLayouts GetPrinterLayoutsOf(const XmlDocPtr& doc) {
  return BindRoot<TXMLPrinterLayouts>(doc);
}
inline TXMLPrinterLayouts PrinterLayoutsFromXml(std::string_view text) {
  return DocumentFromXml<TXMLPrinterLayouts>(text);
}
// Macros
inline TXMLMacros LoadMacros(const std::filesystem::path& f) {
  return LoadDocument<TXMLMacros>(f);
}
inline TXMLMacros NewMacros() {
  return NewDocument<TXMLMacros>();
}
// Page documents
inline TXMLActivePrinters NewActivePrinters() {
  return NewDocument<TXMLActivePrinters>();
}
inline TXMLActivePreview NewActivePreview() {
  return NewDocument<TXMLActivePreview>();
}
// Single-item roots
inline TXMLScreenLayout NewScreenLayout() {
  return NewDocument<TXMLScreenLayout>();
}
inline TXMLScreenLayout ScreenLayoutFromXml(std::string_view text) {
  return DocumentFromXml<TXMLScreenLayout>(text);
}
inline TXMLKeyboardMap NewKeyboardMap() {
  return NewDocument<TXMLKeyboardMap>();
}
inline TXMLKeyboardMap KeyboardMapFromXml(std::string_view text) {
  return DocumentFromXml<TXMLKeyboardMap>(text);
}
inline TXMLPrinterLayout NewPrinterLayout() {
  return NewDocument<TXMLPrinterLayout>();
}
inline TXMLPrinterLayout PrinterLayoutFromXml(std::string_view text) {
  return DocumentFromXml<TXMLPrinterLayout>(text);
}
inline TXMLConnection ConnectionFromXml(std::string_view text) {
  return DocumentFromXml<TXMLConnection>(text);
}

// The macro list that a page posts for the macro popup, rebuilt from the
// posted text: at most 1 MiB, a Macros root whose "current" and whose
// Macro elements' "Name" are the only things taken over. Throws EXmlError or
// EInterfaceError.
inline constexpr size_t kMaxPostedMacrosBytes = kMaxPostedXmlBytes;
TXMLMacros MacrosPopupFromXml(std::string_view text);

// A new identifier: "{8-4-4-4-12}" upper-case hexadecimal, random (version 4).
std::string NewGuidString();

// 0 when every character of name (UTF-8) is a letter A-Z or a-z, a digit,
// the blank or one of ( ) - . : ; _ ; else the position, counted in
// characters from 1, of the first one that is not.
int FindInvalidNameChar(std::string_view name);

// One script of a font face: its name and a value (the character set, or
// for entry 0 the TrueType flag).
struct TFontScript {
  std::string name;
  int value = 0;
};
struct TFixedPitchFont {
  std::string face;
  // Entry 0: "" with 1 for a TrueType or CFF face, else 0. Then the scripts.
  std::vector<TFontScript> scripts;
};
// The fixed-pitch (monospaced and character-cell) families of the font
// catalogue (config/uZebFontCatalog.h), each listed once (letter case
// ignored), sorted, each with the Western script the printed page uses.
std::vector<TFixedPitchFont> GetFixedPitchFonts();

}  // namespace zeb
