// Turning configuration documents into HTML pages with the XSL sheets of the
// web file store (libxslt).
//
// Each sheet is compiled once per version of its file and shared, read
// only, by every thread. Every transformation runs with file writing,
// folder creation and network writing forbidden; reading, xsl:import,
// xsl:include and document() reach the web file store only. A transformation
// that fails, stops, or whose result cannot be written raises EXslError.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "uZebWebFiles.h"
#include "uZebXmlNode.h"
#include "uZebXmlParse.h"

typedef struct _xsltStylesheet xsltStylesheet;

namespace zeb {

// What() is a short message for the page; Detail() the processor's messages
// for the log.
class EXslError : public std::runtime_error {
 public:
  EXslError(const std::string& message, std::string detail)
      : std::runtime_error(message), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

// Process-wide set-up of libxslt: call in main() before threads start (the
// transformer calls it too).
void InitXsltLibrary();

class TdmTransform {
 public:
  explicit TdmTransform(std::shared_ptr<const TFileStore> files);
  ~TdmTransform();
  TdmTransform(const TdmTransform&) = delete;
  TdmTransform& operator=(const TdmTransform&) = delete;

  // On the strand that owns node: a deep copy of node as the root of a
  // document of its own, every Password emptied, and its Response child
  // (appended when missing) given Access "Admin" or "User" and Mode
  // "IESERVER". The caller's document is not changed.
  static XmlDocPtr PrepareNode(const TXmlNode& node, bool isAdmin);
  // On any thread: the sheet xslName applied to a prepared document (which
  // the transformation may change; use it once). Throws EXslError,
  // EFileNotFound.
  std::string Apply(const XmlDocPtr& prepared, std::string_view xslName) const;
  // PrepareNode then Apply.
  std::string TransformNode(const TXmlNode& node, std::string_view xslName, bool isAdmin) const;
  // XML text parsed as a configuration document is, then the sheet applied.
  std::string TransformText(std::string_view xmlText, std::string_view xslName,
                            size_t maxBytes = kMaxPostedXmlBytes) const;

  // How often the sheet of that name was compiled (for tests and benchmarks).
  int CompileCount(std::string_view xslName) const;

 private:
  std::shared_ptr<xsltStylesheet> Sheet(std::string_view xslName) const;

  struct Compiled {
    std::shared_ptr<const std::string> source;
    std::shared_ptr<xsltStylesheet> sheet;
    int compiles = 0;
  };
  std::shared_ptr<const TFileStore> files_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, Compiled> sheets_;
};

// TransformText of the given transformer.
std::string TransformXml(const TdmTransform& transform, std::string_view xmlText,
                         std::string_view xslName);

}  // namespace zeb
