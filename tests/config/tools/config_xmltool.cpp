// config_xmltool: drives the configuration model from outside for the
// script tests (xmllint, xsltproc, strace and Python look at the results).
//
//   roundtrip IN OUT               load IN through the binding of its root, save as OUT
//   readabsent IN OUT              read every typed attribute of a Connections file, save
//   guids N                        print N new identifiers
//   store ROOT USER URL...         a configuration folder whose Connections files are the
//                                  Urls: list what loads, add an item, save, print results
//   unicode ROOT                   save a connection and a screen layout with non-ASCII
//                                  values, print the connection's text for the browser
//   stored ROOT                    a configuration folder for the user "schema": saves a
//                                  copy of every built-in item, a connection using every
//                                  field, and the preferences (user and all users)
//   prepare SHEETDIR SHEET IN CLONE OUT
//                                  the copy TransformNode transforms (as text) to CLONE,
//                                  the page to OUT; sheets are read from SHEETDIR
//   transform SHEETDIR SHEET IN    transform IN (as text); exit 0 and print the page, or
//                                  exit 3 and print the error
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "../TestWebStore.h"
#include "config/uZebConfig.h"

namespace zeb {
namespace {

using testing::ReadFile;
using testing::WriteFile;

void SaveAs(const TXmlNode& root, const std::string& out) {
  WriteFile(out, XmlDocumentText(*root.Doc()));
}

int RoundTrip(const std::string& in, const std::string& out) {
  XmlDocPtr doc = LoadXmlFile(in);
  TXmlNode root = TXmlNode::RootOf(doc);
  std::string_view tag = root.Name();
  if (tag == "Connections")
    BindRoot<TXMLConnections>(doc);
  else if (tag == "ScreenLayouts")
    GetScreenLayoutsOf(doc);
  else if (tag == "KeyboardMaps")
    GetKeyboardMapsOf(doc);
  else if (tag == "PrinterLayouts")
    GetPrinterLayoutsOf(doc);
  else if (tag == "Globals")
    BindRoot<TXMLGlobals>(doc);
  else
    BindRoot<TXMLMacros>(doc);
  SaveAs(root, out);
  return 0;
}

template <class A>
void Touch(const A& attr) {
  try {
    attr.Get();
  } catch (const EConversionError&) {
  }
}

int ReadAbsent(const std::string& in, const std::string& out) {
  TXMLConnections root = LoadConnections(in);
  for (TXMLConnection c : root.Connection()) {
    for (auto a : {c.Name(), c.Kind(), c.Types(), c.Url(), c.Owner(), c.Id()}) Touch(a);
    if (auto h = c.FindChild<TXMLHost>()) {
      Touch(h.Address());
      Touch(h.GatewayIP());
      Touch(h.GatewayPort());
      Touch(h.Port());
      for (auto b : {h.KeepAlive(), h.Dump(), h.Extended(), h.SSL()}) Touch(b);
    }
    if (auto s = c.FindChild<TXMLSocks>()) {
      for (auto a : {s.Version(), s.Authentication(), s.Host(), s.UserId(), s.Password()}) Touch(a);
      Touch(s.Port());
    }
    if (auto p = c.FindChild<TXMLConnPrefs>()) {
      for (auto a : {p.ScreenLayout(), p.PrinterLayout(), p.KeyboardMap(), p.EmulationKind()})
        Touch(a);
      Touch(p.AutoDisplaySessions());
      Touch(p.AutoPrinterSession());
    }
  }
  SaveAs(root.Node(), out);
  return 0;
}

// Marks in a system call trace where the configuration model's own work
// begins (the test's web files are read before it).
void TraceMarker() {
  int fd = open("/zeb-trace-marker", O_RDONLY);
  if (fd >= 0) close(fd);
}

std::shared_ptr<TZebConfigHome> HomeAt(const std::string& root) {
  auto files = testing::WebStore();
  TraceMarker();
  TConfigSettings settings{root, std::filesystem::path(root) / ".." / "secret.key"};
  // The shared profiles' folder beside the configuration folder.
  settings.sharedConfigPath = std::filesystem::path(root) / ".." / "shared";
  return TZebConfigHome::Start(settings, files);
}

int Store(const std::string& root, const std::string& user, int urls, char** url) {
  std::string entries;
  for (int i = 0; i < urls; ++i) {
    TXMLGlobals g = NewGlobals();
    TXMLConfigFile f = g.ConfigFile().Add();
    f.FileType().Set("Connections");
    f.Url().Set(url[i]);
    f.Owner().Set("User");
    entries += NodeXml(f.Node());
  }
  WriteFile(std::filesystem::path(root) / "globals.xml", "<Globals>" + entries + "</Globals>");
  auto home = HomeAt(root);
  TUserIdentity who;
  try {
    who = TUserIdentity::ForName(user, true);
  } catch (const std::exception& e) {
    std::cout << "user refused: " << e.what() << "\n";
    return 0;
  }
  std::cout << "folder: " << who.folderKey << "\n";
  TZebConfig store(home, who);
  TXMLConnections doc = store.GetConnections();
  for (TXMLConnection c : doc.Connection()) std::cout << "item: " << c.Name().Get() << "\n";
  for (auto& f : store.FindGroup("Connections")->Files)
    std::cout << "file: " << f->Url << " state " << static_cast<int>(f->State) << " " << f->Error
              << "\n";
  doc.Connection().Add().Name().Set("added");
  std::cout << "save: " << store.Save(doc.Node()) << "\n";
  return 0;
}

int Unicode(const std::string& root) {
  TZebConfig store(HomeAt(root), TUserIdentity::ForName("unicode", true));
  TXMLConnection c = store.GetConnections().Connection().Add();
  c.Name().Set("Unicode");
  c.Socks().UserId().Set("j\xC3\xBCrgen");
  c.Socks().Password().Set("S3cr3t-Pw");
  TXMLScreenLayout s = store.GetScreenLayouts().ScreenLayout().Add();
  s.Name().Set("Unicode");
  s.General().Font().Name().Set("IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF");
  std::string e1 = store.Save(store.GetConnections().Node());
  std::string e2 = store.Save(store.GetScreenLayouts().Node());
  if (!e1.empty() || !e2.empty()) {
    std::cerr << e1 << e2 << "\n";
    return 2;
  }
  std::cout << NodeToXmlText(c.Node());
  return 0;
}

// A user's copy of a built-in item, as a page makes it: a new Id and name,
// and none of the working document's marks.
TXmlNode UserCopy(const TXmlNode& builtIn, const std::string& name) {
  TXmlNode copy = TXmlNode::RootOf(builtIn.CopyToNewDocument());
  copy.RemoveAttribute("Url");
  copy.RemoveAttribute("Owner");
  copy.SetAttribute("Id", NewGuidString());
  copy.SetAttribute("Name", name);
  return copy;
}

int Stored(const std::string& root) {
  TZebConfig store(HomeAt(root), TUserIdentity::ForName("schema", true));
  int copies = 0;
  for (const TXmlNode& doc : {store.GetScreenLayouts().Node(), store.GetKeyboardMaps().Node(),
                              store.GetPrinterLayouts().Node()}) {
    std::vector<TXmlNode> builtIn = doc.ElementChildren();
    for (const TXmlNode& item : builtIn)
      if (item.AttributeText("Owner") == "System")
        doc.AppendCopyOf(UserCopy(item, "Copy " + std::to_string(++copies)));
  }
  store.GetPrinterLayouts().Node().AppendCopyOf(
      UserCopy(store.GetDefaultPrinterLayout().Node(), "Printer (1)"));

  // A connection with every field the editor writes.
  TXmlNode c = store.GetConnections().Node().AppendElement("Connection");
  c.SetAttribute("Id", NewGuidString());
  c.SetAttribute("Name", "Every field: 5250 (TLS) - a.b_c;d");
  c.SetAttribute("Kind", "TN5250");
  c.SetAttribute("Types", "Screen Printer");
  c.SetAttribute("Owner", "User");
  TXmlNode host = c.AppendElement("Host");
  for (auto [name, value] :
       {std::pair{"Address", "host.example.com"},
        {"Port", "992"},
        {"KeepAlive", "true"},
        {"Dump", "false"},
        {"Extended", "true"},
        {"SSL", "true"},
        {"SSLVerify", "false"},
        {"SSLPin", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"},
        {"GatewayIP", "gw"},
        {"GatewayPort", "24"}})
    host.SetAttribute(name, value);
  TXmlNode terminal = c.AppendElement("DisplayTerminal");
  for (auto [name, value] : {std::pair{"Type", "IBM-3179-2"},
                             {"Extended", "false"},
                             {"LUName", "DSP01"},
                             {"UserId", "J\xC3\xBCrgen"},
                             {"Password", "Pw1 <&>\""},
                             {"Resolution", ""}})
    terminal.SetAttribute(name, value);
  TXmlNode printer = c.AppendElement("PrinterTerminal");
  printer.SetAttribute("Type", "");
  printer.SetAttribute("TNAssociated", "true");
  printer.SetAttribute("LUName", "PRT01");
  for (auto [name, value] : {std::pair{"Name", "Q"}, {"Library", "L"}, {"SCSLib", "S"}})
    printer.Child("MessageQueue").SetAttribute(name, value);
  for (auto [name, value] : {std::pair{"Model", "M"}, {"Paper", "A4"}, {"Envelope", ""}})
    printer.Child("PrinterSettings").SetAttribute(name, value);
  TXmlNode socks = c.AppendElement("Socks");
  for (auto [name, value] : {std::pair{"Version", "svSocks5"},
                             {"Host", "proxy"},
                             {"Port", "1080"},
                             {"UserId", "u"},
                             {"Password", "SocksPw"},
                             {"Authentication", "saUsernamePassword"}})
    socks.SetAttribute(name, value);
  TXmlNode table = c.AppendElement("CharacterTable");
  table.SetAttribute("CodePage", "United States [CP037/2]");
  table.SetAttribute("UseExternalFile", "false");
  table.SetAttribute("Name", "");
  TXmlNode prefs = c.AppendElement("ConnPrefs");
  for (auto [name, value] : {std::pair{"ScreenLayout", "{CC3A666D-F63D-451E-86C1-1256E0F5FEA8}"},
                             {"PrinterLayout", ""},
                             {"KeyboardMap", ""},
                             {"EmulationKind", "HTML"},
                             {"AutoDisplaySessions", "1"},
                             {"AutoPrinterSession", "0"}})
    prefs.SetAttribute(name, value);
  TXmlNode plain = store.GetConnections().Node().AppendElement("Connection");
  plain.SetAttribute("Id", NewGuidString());
  plain.SetAttribute("Name", "MVS1");
  plain.SetAttribute("Kind", "TN3270");
  plain.SetAttribute("Types", "Screen");

  TXMLConnPrefsGlobals globalPrefs = store.GetGlobals().ConnPrefs();
  globalPrefs.SessionTimeout().Set(45);
  globalPrefs.EmulationKind().Set("HTML");
  globalPrefs.ShowSplash().Set(false);

  int failed = 0;
  auto save = [&](const char* what, std::string error) {
    std::cout << what << ": " << (error.empty() ? "saved" : error) << "\n";
    if (!error.empty()) ++failed;
  };
  save("Connections", store.Save(store.GetConnections().Node()));
  save("ScreenLayouts", store.Save(store.GetScreenLayouts().Node()));
  save("KeyboardMaps", store.Save(store.GetKeyboardMaps().Node()));
  save("PrinterLayouts", store.Save(store.GetPrinterLayouts().Node()));
  save("Globals", store.Save(store.GetGlobals().Node()));
  save("Globals for all users", store.SaveForAllUsers(store.GetGlobals().Node()));
  std::cout << "folder: " << store.User().folderKey << "\n";
  return failed ? 2 : 0;
}

std::shared_ptr<const TFileStore> SheetsFrom(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (auto& e : std::filesystem::directory_iterator(dir))
    files.emplace_back(e.path().filename().string(), ReadFile(e.path()));
  return testing::WebStore(files);
}

int Prepare(const std::string& dir, const std::string& sheet, const std::string& in,
            const std::string& clone, const std::string& out) {
  TdmTransform transform(SheetsFrom(dir));
  XmlDocPtr prepared = TdmTransform::PrepareNode(TXmlNode::RootOf(LoadXmlFile(in)), false);
  WriteFile(clone, NodeToXmlText(TXmlNode::RootOf(prepared)));
  WriteFile(out, transform.Apply(prepared, sheet));
  return 0;
}

int Transform(const std::string& dir, const std::string& sheet, const std::string& in) {
  TdmTransform transform(SheetsFrom(dir));
  TraceMarker();
  try {
    std::cout << transform.TransformText(ReadFile(in), sheet, kMaxXmlFileBytes);
    return 0;
  } catch (const EXslError& e) {
    std::cout << "error: " << e.what() << "\n" << e.Detail() << "\n";
  } catch (const std::exception& e) {
    std::cout << "error: " << e.what() << "\n";
  }
  return 3;
}

}  // namespace
}  // namespace zeb

int main(int argc, char** argv) {
  using namespace zeb;
  std::string cmd = argc > 1 ? argv[1] : "";
  try {
    if (cmd == "roundtrip" && argc == 4) return RoundTrip(argv[2], argv[3]);
    if (cmd == "readabsent" && argc == 4) return ReadAbsent(argv[2], argv[3]);
    if (cmd == "guids" && argc == 3) {
      for (long i = std::stol(argv[2]); i > 0; --i) std::cout << NewGuidString() << "\n";
      return 0;
    }
    if (cmd == "store" && argc >= 4) return Store(argv[2], argv[3], argc - 4, argv + 4);
    if (cmd == "unicode" && argc == 3) return Unicode(argv[2]);
    if (cmd == "stored" && argc == 3) return Stored(argv[2]);
    if (cmd == "prepare" && argc == 7) return Prepare(argv[2], argv[3], argv[4], argv[5], argv[6]);
    if (cmd == "transform" && argc == 5) return Transform(argv[2], argv[3], argv[4]);
  } catch (const std::exception& e) {
    std::cerr << "config_xmltool: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: see the head of config_xmltool.cpp\n";
  return 64;
}
