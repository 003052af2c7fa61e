// Reading and writing configuration XML safely.
//
// Every parse runs without network access, without entity substitution and
// without loading any DTD; a document that carries a DOCTYPE is refused
// outright, and the process-wide external entity loader refuses everything.
// Whitespace between elements is dropped, so child positions count the same
// nodes as the document text shows (comments included). Every loader holds
// the text to the size caps below and to the shape limits of uZebXmlShape.h
// (attributes per element, depth, children, nodes) before parsing; a text
// past one is refused with an EXmlError that names the limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "uZebXmlNode.h"

namespace zeb {

// Size caps of the loaders.
inline constexpr size_t kMaxXmlFileBytes = 16u << 20;
inline constexpr size_t kMaxPostedXmlBytes = 1u << 20;

// A document that does not parse. what() is the reason, a line break and
// "Line: n"; the source snippet near the error is meant for the log only.
class EXmlError : public std::runtime_error {
 public:
  EXmlError(std::string reason, int line, int column, std::string snippet);
  const std::string& Reason() const { return reason_; }
  int Line() const { return line_; }
  int Column() const { return column_; }
  const std::string& Snippet() const { return snippet_; }

 private:
  std::string reason_;
  int line_;
  int column_;
  std::string snippet_;
};

// Process-wide set-up of libxml2 (parser initialisation and the refusing
// entity loader). Safe to call more than once; call it before threads start.
void InitXmlLibrary();

// Parses UTF-8 text (a leading byte-order mark is dropped, an encoding named
// in the declaration is ignored). Empty text gives an empty document without
// a root. Throws EXmlError.
XmlDocPtr ParseXmlText(std::string_view text, size_t maxBytes = kMaxPostedXmlBytes);
// ParseXmlText for libraries that take ownership of the document: parsed
// with the given dictionary (may be null) and given url as its base.
xmlDocPtr ParseXmlTextRaw(std::string_view text, size_t maxBytes, xmlDictPtr dict, const char* url);
// Parses the regular file open on fd (the encoding its declaration names).
// Throws EXmlError.
// With dict, names go to that dictionary (documents sharing one can take
// each other's elements without copying).
XmlDocPtr ParseXmlFd(int fd, size_t maxBytes = kMaxXmlFileBytes, xmlDictPtr dict = nullptr);
// Opens path (no symbolic link as last component) and parses it.
XmlDocPtr LoadXmlFile(const std::filesystem::path& path);

// Writes the document as a saved file is written: UTF-8 declaration,
// indented. Throws std::runtime_error when the write fails.
void SaveXmlToFd(const TXmlDoc& doc, int fd);
std::string XmlDocumentText(const TXmlDoc& doc);
// Writes, as SaveXmlToFd would write a document of that root holding copies
// of items, a root element rootTag with items as its children; the
// attributes named in leaveOut are not written. The items are not copied
// (and not changed). Throws std::runtime_error when the write fails.
void SaveElementsToFd(int fd, const char* rootTag, const std::vector<TXmlNode>& items,
                      const std::vector<const char*>& leaveOut);
// The XML text of one element and its descendants, UTF-8, no declaration.
std::string NodeXml(const TXmlNode& node);

}  // namespace zeb
