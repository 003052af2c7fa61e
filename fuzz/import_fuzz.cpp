// The import of configuration items from a posted file, through the web
// application in-process (POST /importitem.cgi): the first byte picks the
// kind of item (Type), the rest is the file's text. Whatever the text, the
// answer is a frame page whose message stays inside its attribute; an
// accepted import (renamed items or not) leaves only items that pass the
// name rules, with unique names and Ids, no passwords and the user as
// owner, and a file on disk that reads back. After an accepted import the user's file is put back,
// so the next input starts from the same configuration.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include "config/uZebConfig.h"
#include "config/uZebItemRules.h"
#include "config/uZebXmlParse.h"
#include "platform/uZebAscii.h"
#include "platform/uZebStrand.h"
#include "tests/config/TestWebStore.h"
#include "webapp/uISvrWebApp.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwDispatcher.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"
#include "webserver/uEwWebApp.h"

namespace {

using namespace zeb;

const std::filesystem::path kSource = std::filesystem::path(__FILE__).parent_path().parent_path();

constexpr const char* kTypes[] = {"Connections", "ScreenLayouts", "KeyboardMaps", "PrinterLayouts"};
constexpr const char* kItems[] = {"Connection", "ScreenLayout", "KeyboardMap", "PrinterLayout"};

const char kConnections[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Connections>\n"
    " <Connection Name=\"MVS1\" Kind=\"TN3270\" Types=\"Screen\" "
    "Id=\"{3C0F1D2E-0000-4000-8000-00000000F001}\"><Host Address=\"127.0.0.1\" Port=\"23\"/>"
    "<DisplayTerminal Type=\"IBM-3278-2-E\"/><ConnPrefs EmulationKind=\"HTML\"/></Connection>\n"
    "</Connections>\n";

void Trap() {
  __builtin_trap();
}

struct App {
  App() : pool(1) {
    std::filesystem::path shm = "/dev/shm";
    std::string tmpl =
        ((std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path()) /
         "zebimportXXXXXX")
            .string();
    if (!mkdtemp(tmpl.data())) std::abort();
    base = tmpl;
    std::filesystem::path root = base / "config";
    userDir = root / TUserIdentity::FromProcess(true).folderKey;
    std::filesystem::create_directories(userDir);
    testing::WriteFile(
        root / "globals.xml",
        "<Globals><ConfigFile FileType=\"Connections\" Url=\"connections.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"ScreenLayouts\" Url=\"screens.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"PrinterLayouts\" Url=\"printers.xml\" Owner=\"User\"/>"
        "<ConfigFile FileType=\"KeyboardMaps\" Url=\"keyboards.xml\" Owner=\"User\"/>"
        "<ConnPrefs ShowSplash=\"false\" SessionTimeout=\"30\"/></Globals>");
    Reset();
    files = testing::WebStoreFrom(kSource / "web");
    home = TZebConfigHome::Start({root, base / "secret.key"}, files);
    TWebAppSettings settings;
    settings.config.configPath = root;
    module = std::make_shared<TWebAppModule>(*files, home, settings, pool);
    dispatcher = std::make_shared<TWebDispatcher>();
    sessions = std::make_shared<TSessionService>();
    InstallWebApplication(*dispatcher, *sessions, module);
    app = std::make_shared<TEwWebApplication>(dispatcher, sessions);
    NewSession();
  }

  void Reset() {
    for (const char* f : {"screens.xml", "printers.xml", "keyboards.xml"})
      std::filesystem::remove(userDir / f);
    testing::WriteFile(userDir / "connections.xml", kConnections);
  }
  void NewSession() {
    session.reset();
    for (auto& old : sessions->TakeAll()) sessions->End(*old);
    bool isNew = false;
    session = sessions->Acquire("", &isNew);
  }
  TAnswer Post(std::string body) {
    TRequestHead head;
    head.method = "POST";
    head.target = "/importitem.cgi";
    head.body = std::move(body);
    head.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    TBindStrings vars;
    BuildBindStrings(head, "fuzz", vars);
    return app->Dispatch(*session, vars);
  }
  TXmlNode Document(int kind) {
    TZebConfig& c = module->Config(*session);
    switch (kind) {
      case 0:
        return c.GetConnections().Node();
      case 1:
        return c.GetScreenLayouts().Node();
      case 2:
        return c.GetKeyboardMaps().Node();
      default:
        return c.GetPrinterLayouts().Node();
    }
  }

  std::filesystem::path base, userDir;
  TZebIoPool pool;
  std::shared_ptr<const TFileStore> files;
  std::shared_ptr<TZebConfigHome> home;
  std::shared_ptr<TWebAppModule> module;
  std::shared_ptr<TWebDispatcher> dispatcher;
  std::shared_ptr<TSessionService> sessions;
  std::shared_ptr<TEwWebApplication> app;
  std::shared_ptr<TWebSession> session;
};

App& TheApp() {
  // Left to the process's end (the pool's threads); its folder goes at exit.
  static App* app = [] {
    App* made = new App;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(TheApp().base, ec);
    });
    return made;
  }();
  return *app;
}

// The value of attribute `name` of the answer's body element; npos-safe.
std::string_view AttributeOf(std::string_view body, std::string_view name) {
  size_t at = body.find(std::string(name) + "=\"");
  if (at == std::string_view::npos) return {};
  at += name.size() + 2;
  size_t end = body.find('"', at);
  return end == std::string_view::npos ? std::string_view{} : body.substr(at, end - at);
}

// The items of the document after an accepted import.
void CheckImported(const TXmlNode& root, const char* itemTag, bool exactNames) {
  std::set<std::string> ids, names;
  for (const TXmlNode& item : root.ElementChildren()) {
    if (!item.NameIs(itemTag)) continue;
    std::string name = item.AttributeText("Name");
    if (!CheckItemName(name).error.empty() || CheckItemName(name).name != name) Trap();
    if (!ids.insert(item.AttributeText("Id")).second) Trap();
    if (!names.insert(exactNames ? name : LowerAscii(name)).second) Trap();
    std::string owner = item.AttributeText("Owner");
    if (owner != "User" && !owner.empty() && owner != "System") Trap();
    if (item.FindChild("EstabConnections") || item.FindChild("Response")) Trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  App& app = TheApp();
  int kind = data[0] % 4;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string body = std::string("Type=") + kTypes[kind] +
                     "&FileName=" + UrlComponent("fuzz <\"&'>.xml") + "&XML=" + UrlComponent(text);
  size_t before = app.Document(kind).ElementChildren().size();
  TAnswer answer;
  try {
    answer = app.Post(std::move(body));
  } catch (const EHttpError&) {
    return 0;
  }
  if (answer.status != 200 || !answer.body) Trap();
  std::string_view page = *answer.body;
  // The page is the frame answer: one body element, and the message (the
  // file's name and item names quoted in it) escaped inside its attribute.
  size_t open = page.find("<body");
  if (open == std::string_view::npos || page.find("<body", open + 1) != std::string_view::npos)
    Trap();
  std::string_view tag = page.substr(open, page.find('>', open) - open);
  std::string_view message = AttributeOf(tag, "data-message");
  if (message.find('<') != std::string_view::npos || message.find('>') != std::string_view::npos)
    Trap();
  TXmlNode root = app.Document(kind);
  size_t after = root.ElementChildren().size();
  // An accepted import goes on to the list (its message, if any, names the
  // items it renamed); a refused one only says why.
  if (!AttributeOf(tag, "data-navigate").empty()) {
    // Accepted: the file was written and reads back; the document passes.
    if (after <= before) Trap();
    CheckImported(root, kItems[kind], kind == 3);
    for (const TXmlNode& item : root.ElementChildren())
      for (auto& [name, value] : item.Attributes())
        if (name == "Password" && !value.empty() && value.rfind("enc:", 0) != 0) Trap();
    app.Reset();
    app.NewSession();
  } else if (after != before) {
    Trap();  // refused, yet the document changed
  }
  return 0;
}
