// The configuration XML loaders fed with any bytes: the first byte picks the
// entry point (posted text of each document kind, a file read through a
// descriptor, the posted macro list), the rest is the document. What loads
// is then walked through the binding the way the store and the pages read
// it, and written out again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "config/uZebConfig.h"
#include "config/uZebConfigFiles.h"

namespace {

using namespace zeb;

template <class A>
void Touch(const A& attr) {
  attr.GetOr({});
  try {
    attr.Get();
  } catch (const EConversionError&) {
  }
}

// Reads every attribute of every element as text, integer and Boolean,
// and the locations and names that the store and pages would check.
void Walk(const TXmlNode& node, int depth) {
  if (!node || depth > 64) return;
  for (auto& [name, value] : node.Attributes()) {
    Touch(TTextAttr(node, name.c_str()));
    Touch(TIntAttr(node, name.c_str()));
    Touch(TBoolAttr(node, name.c_str()));
    if (name == "Url") LocateConfigUrl(value, "user");
    if (name == "Name") FindInvalidNameChar(value);
    ParseMargin(value);
  }
  try {
    node.SingleText();
  } catch (const ETextNodeError&) {
  }
  for (TXmlNode c = node.FirstElement(); c; c = c.NextElement()) Walk(c, depth + 1);
}

void Exercise(const TXmlNode& root) {
  Walk(root, 0);
  NodeToXmlText(root);
  NodeToXmlText(root, Audience::Server);
  XmlDocumentText(*root.Doc());
  // The typed views the store uses on each kind of document.
  try {
    if (root.NameIs("Connections")) {
      for (TXMLConnection c : As<TXMLConnections>(root).Connection()) {
        if (auto h = c.FindChild<TXMLHost>()) h.Port().GetOr(23);
        if (auto t = c.FindChild<TXMLCharacterTable>()) t.Name().Get();
      }
    } else if (root.NameIs("KeyboardMaps")) {
      for (TXMLKeyboardMap m : As<TXMLKeyboardMaps>(root).KeyboardMap())
        for (TXMLKeyMap k : m.Items())
          for (TXMLMappedKey key : k.MappedKeys()) key.ScanCode().GetOr(0);
    } else if (root.NameIs("Globals")) {
      for (TXMLConfigFile f : As<TXMLGlobals>(root).ConfigFile()) f.GetCount();
    }
  } catch (const EInterfaceError&) {
  }
  // A page's Response added and removed again.
  TZebConfig::RemoveResponse(root);
}

template <class Root>
void FromText(std::string_view text) {
  Root root = DocumentFromXml<Root>(text);
  Exercise(root.Node());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    switch (data[0] % 10) {
      case 0:
        FromText<TXMLConnections>(text);
        break;
      case 1:
        FromText<TXMLScreenLayouts>(text);
        break;
      case 2:
        FromText<TXMLKeyboardMaps>(text);
        break;
      case 3:
        FromText<TXMLPrinterLayouts>(text);
        break;
      case 4:
        FromText<TXMLGlobals>(text);
        break;
      case 5:
        FromText<TXMLMacros>(text);
        break;
      case 6:
        FromText<TXMLConnection>(text);
        break;
      case 7:
        Exercise(MacrosPopupFromXml(text).Node());
        break;
      case 8: {
        // A file, read with the encoding its declaration names.
        int fd = memfd_create("config", MFD_CLOEXEC);
        if (fd < 0) return 0;
        if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            lseek(fd, 0, SEEK_SET) == 0) {
          try {
            XmlDocPtr doc = ParseXmlFd(fd);
            if (TXmlNode root = TXmlNode::RootOf(doc)) Exercise(root);
          } catch (...) {
            close(fd);
            throw;
          }
        }
        close(fd);
        break;
      }
      default: {
        // Items copied and moved into working documents, as the store merges
        // base documents and files; the moved ones must outlive their old
        // document.
        TXmlNode copy = NewConnections().Node();
        TXmlNode working = NewConnections().Node();
        {
          XmlDocPtr doc = ParseXmlText(text);
          TXmlNode root = TXmlNode::RootOf(doc);
          for (TXmlNode item = root.FirstElement(); item;) {
            TXmlNode next = item.NextElement();
            copy.AppendCopyOf(item).SetAttribute("Url", "x.xml");
            working.AppendMoved(item).SetAttribute("Owner", "User");
            item = next;
          }
        }
        Exercise(copy);
        Exercise(working);
      }
    }
  } catch (const EXmlError&) {
  } catch (const EInterfaceError&) {
  } catch (const EListIndexError&) {
  }
  return 0;
}
