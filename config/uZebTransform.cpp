#include "uZebTransform.h"

#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/preproc.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/uZebText.h"
#include "uZebConfigLog.h"
#include "uZebSecrets.h"

namespace zeb {
namespace {

constexpr std::string_view kStoreScheme = "store:/";

// Messages of the processor go to the transformation (or compilation) under
// way on this thread; the web files it may read are those of its
// transformer.
thread_local std::string* tMessages = nullptr;
thread_local const TFileStore* tFiles = nullptr;

void AppendMessage(const char* fmt, va_list args) {
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt, args);
  if (tMessages)
    *tMessages += buf;
  else
    ConfigLog(2, buf);
}

void OnGenericMessage(void*, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  AppendMessage(fmt, args);
  va_end(args);
}

// A refused access stops the transformation, so that it ends in an error
// rather than in a page that lacks the refused part.
int Refuse(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* what) {
  if (ctxt) {
    ctxt->state = XSLT_STATE_STOPPED;
    xsltTransformError(ctxt, nullptr, nullptr, "access refused: %s\n", what ? what : "");
  } else if (tMessages) {
    *tMessages += "access refused: ";
    *tMessages += what ? what : "";
    *tMessages += "\n";
  }
  return 0;
}

int ReadStoreOnly(xsltSecurityPrefsPtr sec, xsltTransformContextPtr ctxt, const char* value) {
  if (value && std::string_view(value).starts_with(kStoreScheme)) return 1;
  return Refuse(sec, ctxt, value);
}

// Resolves xsl:import, xsl:include and document() from the web file store.
xmlDocPtr StoreLoader(const xmlChar* uri, xmlDictPtr dict, int, void*, xsltLoadType) {
  std::string_view u = uri ? reinterpret_cast<const char*>(uri) : "";
  if (!u.starts_with(kStoreScheme) || !tFiles) {
    if (tMessages) *tMessages += "not a file of the web file store: " + std::string(u) + "\n";
    return nullptr;
  }
  auto bytes = FindWebFile(*tFiles, u.substr(kStoreScheme.size()));
  if (!bytes) {
    if (tMessages) *tMessages += "file not found: " + std::string(u) + "\n";
    return nullptr;
  }
  try {
    return ParseXmlTextRaw(*bytes, kMaxXmlFileBytes, dict, std::string(u).c_str());
  } catch (const EXmlError& e) {
    if (tMessages) *tMessages += std::string(u) + ": " + e.what() + "\n";
    return nullptr;
  }
}

xsltSecurityPrefsPtr gSecurity = nullptr;

// Sets the thread's message sink and web files for one compilation or
// transformation, and restores them afterwards.
class Scope {
 public:
  Scope(std::string* messages, const TFileStore* files)
      : oldMessages_(tMessages), oldFiles_(tFiles) {
    tMessages = messages;
    tFiles = files;
    xmlSetGenericErrorFunc(nullptr, OnGenericMessage);
  }
  ~Scope() {
    tMessages = oldMessages_;
    tFiles = oldFiles_;
  }

 private:
  std::string* oldMessages_;
  const TFileStore* oldFiles_;
};

// An element of an extension namespace that nothing implements (EXSLT is not
// registered) would be skipped silently; such a sheet is refused instead.
bool FindUnknownExtension(xmlNodePtr node, std::string& name) {
  for (xmlNodePtr n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->psvi == xsltExtMarker) {
      bool fallback = false;
      for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && IS_XSLT_ELEM(c) && IS_XSLT_NAME(c, "fallback"))
          fallback = true;
      if (!fallback) {
        name = reinterpret_cast<const char*>(n->name);
        return true;
      }
    }
    if (FindUnknownExtension(n->children, name)) return true;
  }
  return false;
}

bool SheetHasUnknownExtension(xsltStylesheetPtr style, std::string& name) {
  for (; style; style = style->next) {
    if (style->doc && FindUnknownExtension(style->doc->children, name)) return true;
    if (SheetHasUnknownExtension(style->imports, name)) return true;
  }
  return false;
}

void TransformMessage(void* ctx, const char* fmt, ...) {
  auto* messages = static_cast<std::string*>(ctx);
  char buf[1024];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  if (messages) *messages += buf;
}

}  // namespace

void InitXsltLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitXmlLibrary();
    xsltInit();
    xsltSetGenericErrorFunc(nullptr, OnGenericMessage);
    xsltSetLoaderFunc(StoreLoader);
    gSecurity = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_WRITE_FILE, Refuse);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_CREATE_DIRECTORY, Refuse);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_WRITE_NETWORK, Refuse);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_READ_FILE, ReadStoreOnly);
    xsltSetSecurityPrefs(gSecurity, XSLT_SECPREF_READ_NETWORK, ReadStoreOnly);
    xsltSetDefaultSecurityPrefs(gSecurity);
  });
}

TdmTransform::TdmTransform(std::shared_ptr<const TFileStore> files) : files_(std::move(files)) {
  InitXsltLibrary();
}

TdmTransform::~TdmTransform() = default;

std::shared_ptr<xsltStylesheet> TdmTransform::Sheet(std::string_view xslName) const {
  std::string key = WebFileKey(xslName);
  auto source = FindWebFile(*files_, xslName);
  if (!source) throw EFileNotFound(std::string(xslName));
  std::lock_guard lock(mutex_);
  Compiled& entry = sheets_[key];
  if (entry.sheet && (entry.source == source || *entry.source == *source)) return entry.sheet;

  std::string messages;
  Scope scope(&messages, files_.get());
  std::string url = std::string(kStoreScheme) + key;
  for (char& c : url)
    if (c == '\\') c = '/';
  xmlDocPtr doc;
  try {
    doc = ParseXmlTextRaw(*source, kMaxXmlFileBytes, nullptr, url.c_str());
  } catch (const EXmlError& e) {
    throw EXslError("The page sheet " + key + " is not well-formed", e.what());
  }
  xsltStylesheetPtr style = xsltParseStylesheetDoc(doc);
  if (!style) {
    xmlFreeDoc(doc);
    throw EXslError("The page sheet " + key + " has errors",
                    std::string(TrimRight(messages, "\r\n")));
  }
  std::shared_ptr<xsltStylesheet> sheet(style, xsltFreeStylesheet);
  std::string extension;
  if (style->errors > 0)
    throw EXslError("The page sheet " + key + " has errors",
                    std::string(TrimRight(messages, "\r\n")));
  if (SheetHasUnknownExtension(style, extension))
    throw EXslError("The page sheet " + key + " uses an unknown extension element",
                    "extension element " + extension);
  entry.source = source;
  entry.sheet = sheet;
  ++entry.compiles;
  return sheet;
}

XmlDocPtr TdmTransform::PrepareNode(const TXmlNode& node, bool isAdmin) {
  XmlDocPtr doc = node.CopyToNewDocument();
  TXmlNode root = TXmlNode::RootOf(doc);
  if (!root) return doc;
  BlankPasswords(root);
  TXmlNode response = root.Child("Response");
  response.SetAttribute("Access", isAdmin ? "Admin" : "User");
  response.SetAttribute("Mode", "IESERVER");
  return doc;
}

std::string TdmTransform::Apply(const XmlDocPtr& prepared, std::string_view xslName) const {
  std::shared_ptr<xsltStylesheet> sheet = Sheet(xslName);
  std::string messages;
  Scope scope(&messages, files_.get());
  xsltTransformContextPtr ctxt = xsltNewTransformContext(sheet.get(), prepared->Get());
  if (!ctxt) throw EXslError("The page could not be produced", "no transformation context");
  xsltSetCtxtSecurityPrefs(gSecurity, ctxt);
  xsltSetTransformErrorFunc(ctxt, &messages, TransformMessage);
  xmlDocPtr result =
      xsltApplyStylesheetUser(sheet.get(), prepared->Get(), nullptr, nullptr, nullptr, ctxt);
  bool failed = ctxt->state != XSLT_STATE_OK || !result;
  xsltFreeTransformContext(ctxt);
  if (failed) {
    if (result) xmlFreeDoc(result);
    throw EXslError("The page could not be produced", std::string(TrimRight(messages, "\r\n")));
  }
  xmlChar* text = nullptr;
  int length = 0;
  int rc = xsltSaveResultToString(&text, &length, result, sheet.get());
  xmlFreeDoc(result);
  if (rc != 0) {
    if (text) xmlFree(text);
    throw EXslError("The page could not be written", std::string(TrimRight(messages, "\r\n")));
  }
  std::string out =
      text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length))
           : std::string();
  if (text) xmlFree(text);
  return out;
}

std::string TdmTransform::TransformNode(const TXmlNode& node, std::string_view xslName,
                                        bool isAdmin) const {
  if (!node) return {};
  return Apply(PrepareNode(node, isAdmin), xslName);
}

std::string TdmTransform::TransformText(std::string_view xmlText, std::string_view xslName,
                                        size_t maxBytes) const {
  XmlDocPtr doc = ParseXmlText(xmlText, maxBytes);
  return Apply(doc, xslName);
}

int TdmTransform::CompileCount(std::string_view xslName) const {
  std::lock_guard lock(mutex_);
  auto it = sheets_.find(WebFileKey(xslName));
  return it == sheets_.end() ? 0 : it->second.compiles;
}

std::string TransformXml(const TdmTransform& transform, std::string_view xmlText,
                         std::string_view xslName) {
  return transform.TransformText(xmlText, xslName);
}

}  // namespace zeb
