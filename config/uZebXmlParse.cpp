#include "uZebXmlParse.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "uZebXmlShape.h"

namespace zeb {
namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

struct ParseState {
  std::string generic;  // messages libxml2 writes outside its structured errors
  bool doctype = false;
  bool haveError = false;
  std::string reason;
  int line = 0;
  int column = 0;
  std::string snippet;
};

thread_local ParseState* tCurrentParse = nullptr;

std::string SnippetAt(xmlParserCtxtPtr ctxt) {
  if (!ctxt || !ctxt->input || !ctxt->input->cur || !ctxt->input->end) return {};
  const xmlChar* cur = ctxt->input->cur;
  const xmlChar* end = ctxt->input->end;
  size_t n = static_cast<size_t>(end - cur);
  if (n > 40) n = 40;
  return std::string(reinterpret_cast<const char*>(cur), n);
}

void OnStructuredError(void* userData, xmlErrorPtr error) {
  ParseState* st = tCurrentParse;
  if (!st || st->haveError || !error || error->level < XML_ERR_ERROR) return;
  st->haveError = true;
  std::string msg = error->message ? error->message : "XML error";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  st->reason = msg;
  st->line = error->line;
  st->column = error->int2;
  st->snippet = SnippetAt(static_cast<xmlParserCtxtPtr>(userData));
}

// Encoding and input errors that libxml2 reports through its generic
// channel (which writes to standard error otherwise).
void OnGenericError(void*, const char* fmt, ...) {
  ParseState* st = tCurrentParse;
  if (!st || st->generic.size() > 1000) return;
  char buf[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  st->generic += buf;
}

void OnInternalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (ParseState* st = tCurrentParse) {
    st->doctype = true;
    st->line = ctxt && ctxt->input ? ctxt->input->line : 0;
  }
  xmlStopParser(ctxt);
}

xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// Runs one parse with the safe options on a context made by make, and turns
// its outcome into a document (owned by the caller) or an EXmlError.
template <class MakeFn, class ReadFn>
xmlDocPtr RunParse(MakeFn make, ReadFn read) {
  InitXmlLibrary();
  xmlParserCtxtPtr ctxt = make();
  if (!ctxt) throw std::bad_alloc();
  ctxt->sax->internalSubset = OnInternalSubset;
  ctxt->sax->serror = OnStructuredError;
  ParseState state;
  ParseState* outer = tCurrentParse;
  tCurrentParse = &state;
  xmlGenericErrorFunc oldGeneric = xmlGenericError;
  void* oldGenericContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, OnGenericError);
  xmlDocPtr doc = read(ctxt);
  xmlSetGenericErrorFunc(oldGenericContext, oldGeneric);
  tCurrentParse = outer;
  xmlFreeParserCtxt(ctxt);
  if (state.doctype) {
    if (doc) xmlFreeDoc(doc);
    throw EXmlError("A DOCTYPE is not allowed in a configuration document", state.line, 0, {});
  }
  if (!doc) {
    if (!state.haveError) {
      std::string generic = state.generic.substr(0, state.generic.find('\n'));
      state.reason = generic.empty() ? "The document is not well-formed" : generic;
    }
    throw EXmlError(state.reason, state.line, state.column, state.snippet);
  }
  return doc;
}

std::string_view DropBom(std::string_view text) {
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);
  return text;
}

void CheckSize(size_t size, size_t maxBytes) {
  if (size > maxBytes)
    throw EXmlError("The document is larger than " + std::to_string(maxBytes) + " bytes", 0, 0, {});
}

// Refuses text past the shape limits before the parser spends its time on it.
void CheckShape(std::string_view text) {
  if (auto problem = FindXmlShapeProblem(text))
    throw EXmlError(problem->reason, problem->line, 0, {});
}

// The rest of the file open on fd, at most maxBytes (more is refused). The
// first part read is held to the shape limits at once: what it counts, the
// whole text counts at least, so a refusal need not read the rest.
class TFileText {
 public:
  TFileText(int fd, size_t sizeHint, size_t maxBytes) {
    capacity_ = std::min(sizeHint, maxBytes) + 1;
    bytes_ = std::make_unique_for_overwrite<char[]>(capacity_);
    constexpr size_t kFirstPart = 64 << 10;
    bool firstChecked = false;
    while (true) {
      if (size_ == capacity_) {
        if (capacity_ > maxBytes) break;
        Grow(std::min(capacity_ * 2, maxBytes + 1));
      }
      size_t want = capacity_ - size_;
      if (!firstChecked) want = std::min(want, kFirstPart - size_);
      ssize_t n = read(fd, bytes_.get() + size_, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EXmlError(std::strerror(errno), 0, 0, {});
      if (n == 0) break;
      size_ += static_cast<size_t>(n);
      if (!firstChecked && size_ >= kFirstPart) {
        firstChecked = true;
        CheckShape(Text());
      }
    }
    CheckSize(size_, maxBytes);
  }
  std::string_view Text() const { return {bytes_.get(), size_}; }

 private:
  void Grow(size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    std::memcpy(bigger.get(), bytes_.get(), size_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> bytes_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

}  // namespace

EXmlError::EXmlError(std::string reason, int line, int column, std::string snippet)
    : std::runtime_error(reason + "\nLine: " + std::to_string(line)),
      reason_(std::move(reason)),
      line_(line),
      column_(column),
      snippet_(std::move(snippet)) {}

void InitXmlLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(RefuseExternalEntity);
  });
}

XmlDocPtr ParseXmlText(std::string_view text, size_t maxBytes) {
  text = DropBom(text);
  CheckSize(text.size(), maxBytes);
  CheckShape(text);
  if (text.empty()) {
    InitXmlLibrary();
    return std::make_shared<TXmlDoc>(xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0")));
  }
  xmlDocPtr doc =
      RunParse([] { return xmlNewParserCtxt(); },
               [&](xmlParserCtxtPtr ctxt) {
                 return xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr,
                                          "UTF-8", kParseOptions | XML_PARSE_IGNORE_ENC);
               });
  return std::make_shared<TXmlDoc>(doc);
}

xmlDocPtr ParseXmlTextRaw(std::string_view text, size_t maxBytes, xmlDictPtr dict,
                          const char* url) {
  text = DropBom(text);
  CheckSize(text.size(), maxBytes);
  if (text.empty()) throw EXmlError("The document is empty", 0, 0, {});
  CheckShape(text);
  xmlDocPtr doc = RunParse(
      [&] {
        xmlParserCtxtPtr ctxt =
            xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
        if (ctxt && dict) {
          xmlDictFree(ctxt->dict);
          ctxt->dict = dict;
          xmlDictReference(dict);
        }
        if (ctxt) xmlCtxtUseOptions(ctxt, kParseOptions | XML_PARSE_IGNORE_ENC);
        return ctxt;
      },
      [](xmlParserCtxtPtr ctxt) -> xmlDocPtr {
        xmlParseDocument(ctxt);
        xmlDocPtr d = ctxt->myDoc;
        ctxt->myDoc = nullptr;
        if (d && !ctxt->wellFormed) {
          xmlFreeDoc(d);
          d = nullptr;
        }
        return d;
      });
  if (url) {
    if (doc->URL) xmlFree(const_cast<xmlChar*>(doc->URL));
    doc->URL = xmlStrdup(reinterpret_cast<const xmlChar*>(url));
  }
  return doc;
}

XmlDocPtr ParseXmlFd(int fd, size_t maxBytes, xmlDictPtr dict) {
  struct stat st {};
  if (fstat(fd, &st) != 0) throw EXmlError(std::strerror(errno), 0, 0, {});
  if (!S_ISREG(st.st_mode)) throw EXmlError("Not a regular file", 0, 0, {});
  CheckSize(static_cast<uint64_t>(st.st_size), maxBytes);
  TFileText file(fd, static_cast<size_t>(st.st_size), maxBytes);
  std::string_view bytes = file.Text();
  CheckShape(bytes);
  xmlDocPtr doc = RunParse(
      [&] {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        if (ctxt && dict) {
          xmlDictFree(ctxt->dict);
          ctxt->dict = dict;
          xmlDictReference(dict);
        }
        return ctxt;
      },
      [&](xmlParserCtxtPtr ctxt) {
        // The encoding is the one the text names (or shows by its first bytes).
        return xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                 nullptr, kParseOptions);
      });
  return std::make_shared<TXmlDoc>(doc);
}

XmlDocPtr LoadXmlFile(const std::filesystem::path& path) {
  // Opened without waiting (a FIFO in its place is then refused as no
  // regular file), read as usual.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw EXmlError(std::strerror(errno), 0, 0, {});
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  try {
    XmlDocPtr doc = ParseXmlFd(fd);
    close(fd);
    return doc;
  } catch (...) {
    close(fd);
    throw;
  }
}

void SaveXmlToFd(const TXmlDoc& doc, int fd) {
  xmlSaveCtxtPtr save = xmlSaveToFd(fd, "UTF-8", XML_SAVE_FORMAT);
  if (!save) throw std::runtime_error("Cannot write the XML document");
  long written = xmlSaveDoc(save, doc.Get());
  int closed = xmlSaveClose(save);
  if (written < 0 || closed < 0) throw std::runtime_error("Cannot write the XML document");
}

namespace {

// Takes attributes out of an element for a while and puts them back in
// their places.
class AttributesAside {
 public:
  AttributesAside(xmlNodePtr node, const std::vector<const char*>& names) {
    for (const char* name : names) {
      xmlAttrPtr prev = nullptr;
      for (xmlAttrPtr a = node->properties; a; prev = a, a = a->next) {
        if (a->ns || !xmlStrEqual(a->name, reinterpret_cast<const xmlChar*>(name))) continue;
        aside_.push_back({a, prev, node});
        xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
        break;
      }
    }
  }
  ~AttributesAside() {
    for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
      xmlNodePtr attr = reinterpret_cast<xmlNodePtr>(it->attr);
      if (it->prev)
        xmlAddNextSibling(reinterpret_cast<xmlNodePtr>(it->prev), attr);
      else if (it->owner->properties)
        xmlAddPrevSibling(reinterpret_cast<xmlNodePtr>(it->owner->properties), attr);
      else
        xmlAddChild(it->owner, attr);
    }
  }

 private:
  struct Aside {
    xmlAttrPtr attr;
    xmlAttrPtr prev;
    xmlNodePtr owner;
  };
  std::vector<Aside> aside_;
};

}  // namespace

void SaveElementsToFd(int fd, const char* rootTag, const std::vector<TXmlNode>& items,
                      const std::vector<const char*>& leaveOut) {
  xmlOutputBufferPtr out = xmlOutputBufferCreateFd(fd, nullptr);
  if (!out) throw std::bad_alloc();
  std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + rootTag;
  xmlOutputBufferWriteString(out, head.c_str());
  if (items.empty()) {
    xmlOutputBufferWriteString(out, "/>\n");
  } else {
    xmlOutputBufferWriteString(out, ">\n");
    for (const TXmlNode& item : items) {
      xmlNodePtr node = item.Raw();
      xmlDocPtr doc = node->doc;
      // With no encoding on the document the serialiser writes non-ASCII
      // attribute characters as character references.
      const xmlChar* saved = doc ? doc->encoding : nullptr;
      if (doc) doc->encoding = reinterpret_cast<const xmlChar*>("UTF-8");
      {
        AttributesAside aside(node, leaveOut);
        xmlOutputBufferWriteString(out, "  ");
        xmlNodeDumpOutput(out, doc, node, 1, 1, "UTF-8");
        xmlOutputBufferWriteString(out, "\n");
      }
      if (doc) doc->encoding = saved;
    }
    std::string tail = std::string("</") + rootTag + ">\n";
    xmlOutputBufferWriteString(out, tail.c_str());
  }
  bool failed = out->error != 0;
  if (xmlOutputBufferClose(out) < 0 || failed)
    throw std::runtime_error("Cannot write the XML document");
}

std::string XmlDocumentText(const TXmlDoc& doc) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw std::bad_alloc();
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_FORMAT);
  if (!save) {
    xmlBufferFree(buf);
    throw std::bad_alloc();
  }
  xmlSaveDoc(save, doc.Get());
  xmlSaveClose(save);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                  static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

std::string NodeXml(const TXmlNode& node) {
  if (!node) return {};
  xmlBufferPtr buf = xmlBufferCreate();
  if (!buf) throw std::bad_alloc();
  xmlDocPtr doc = node.Raw()->doc;
  // With no encoding on the document the serialiser writes non-ASCII
  // attribute characters as character references; the text is UTF-8 anyway.
  const xmlChar* saved = doc ? doc->encoding : nullptr;
  if (doc) doc->encoding = reinterpret_cast<const xmlChar*>("UTF-8");
  xmlNodeDump(buf, doc, node.Raw(), 0, 0);
  if (doc) doc->encoding = saved;
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                  static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

}  // namespace zeb
