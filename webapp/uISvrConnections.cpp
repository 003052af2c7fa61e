#include "uISvrConnections.h"

#include <ctime>

#include "config/uZebConfig.h"
#include "controls/uVxPoolImpl.h"
#include "platform/uZebAscii.h"
#include "uISvrConnStore.h"
#include "uISvrHtmlEmu.h"
#include "uISvrPrinterObject.h"
#include "uISvrProfileSecrets.h"
#include "uISvrWebApp.h"
#include "webserver/uEwSessions.h"

namespace zeb {

TConnection::~TConnection() {
  if (EmulationObject) EmulationObject->Close();
  if (Form) Form->End();
  if (Printer) Printer->Close();
}

TConnections::~TConnections() {
  for (auto& item : items_) {
    if (item->EmulationObject) item->EmulationObject->Close();
    if (item->Form) item->Form->End();
    if (item->Printer) item->Printer->Close();
  }
}

std::shared_ptr<TConnection> TConnections::Add() {
  auto record = std::make_shared<TConnection>();
  record->Id = ++lastId_;
  items_.push_back(record);
  return record;
}

std::shared_ptr<TConnection> TConnections::FindById(int id) const {
  for (const auto& item : items_)
    if (item->Id == id) return item;
  return nullptr;
}

void TConnections::Delete(int index) {
  auto record = items_.at(static_cast<size_t>(index));
  items_.erase(items_.begin() + index);
  if (record->EmulationObject) record->EmulationObject->Close();
  if (record->Form) record->Form->End();
  if (record->Printer) record->Printer->Close();
}

int TConnections::CountOfProfile(std::string_view profileId) const {
  int n = 0;
  for (const auto& item : items_)
    if (item->ProfileId == profileId) ++n;
  return n;
}

void TConnections::SetActive(int id) {
  if (id == -1) return;
  for (auto& item : items_) item->Active = item->Id == id;
}

namespace {

std::string HourMinute(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
  return text;
}

void AddEstabConnection(const TXmlNode& estab, const TConnection& c) {
  TXmlNode e = estab.AppendElement("EstabConnection");
  e.SetAttribute("StartedAt", HourMinute(c.StartedAt));
  e.SetIntAttribute("CnxId", c.Id);
  e.SetAttribute("ConnType", c.ConnType == 1 ? "Printer" : "Screen");
  e.SetAttribute("Active", c.Active ? "true" : "false");
  e.SetAttribute("IsConnected", c.IsConnected.load() ? "true" : "false");
  e.SetAttribute("ScreenLayout", c.ScrId);
  e.SetAttribute("PrinterLayout", c.PrnId);
  e.SetAttribute("KeyboardMap", c.KbdId);
  e.SetAttribute("EmulationKind", c.EmulationKind);
  e.SetAttribute("Kind", c.Kind);
  e.SetAttribute("SSL", c.SSL ? "true" : "false");
  e.SetAttribute("GatewayIP", c.GatewayIP);
  e.SetIntAttribute("GatewayPort", c.GatewayPort);
}

}  // namespace

void AddEstabConnections(const TConnections& list, const TXmlNode& connections) {
  ClearEstabConnections(connections);
  std::vector<bool> listed(static_cast<size_t>(list.GetCount()), false);
  for (const TXmlNode& item : connections.ElementChildren()) {
    if (!item.NameIs("Connection")) continue;
    std::string id = item.AttributeText("Id");
    TXmlNode estab;
    for (int i = 0; i < list.GetCount(); ++i) {
      const TConnection& c = *list.GetItem(i);
      if (c.ProfileId != id) continue;
      if (!estab) estab = item.AppendElement("EstabConnections");
      AddEstabConnection(estab, c);
      listed[static_cast<size_t>(i)] = true;
    }
  }
  // Those of a profile deleted while they run, under its name.
  for (int i = 0; i < list.GetCount(); ++i) {
    if (listed[static_cast<size_t>(i)]) continue;
    const TConnection& first = *list.GetItem(i);
    TXmlNode estab = connections.AppendElement("EstabConnections");
    estab.SetAttribute("ProfileId", first.ProfileId);
    estab.SetAttribute("Name", first.ProfileName);
    for (int j = i; j < list.GetCount(); ++j) {
      const TConnection& c = *list.GetItem(j);
      if (listed[static_cast<size_t>(j)] || c.ProfileId != first.ProfileId) continue;
      AddEstabConnection(estab, c);
      listed[static_cast<size_t>(j)] = true;
    }
  }
}

void ClearEstabConnections(const TXmlNode& connections) {
  for (const TXmlNode& item : connections.ElementChildren())
    if (item.NameIs("Connection") && item.FindChild("EstabConnections"))
      item.DeleteChild("EstabConnections");
  while (connections.FindChild("EstabConnections")) connections.DeleteChild("EstabConnections");
}

namespace {

class TFormResolver : public INimbFormResolver {
 public:
  explicit TFormResolver(std::weak_ptr<TWebAppModule> module) : module_(std::move(module)) {}

  std::shared_ptr<THalvernForm> FormFor(TWebSession& session, int id) override {
    auto module = module_.lock();
    if (!module) return nullptr;
    auto record = module->Connections(session).FindById(id);
    if (!record || record->ConnType != 0 || EqualsNoCase(record->EmulationKind, "HTML"))
      return nullptr;
    if (!record->Form) {
      TFormOptions options;
      options.engine = module->Settings().engine;
      options.allowHostDump = module->Settings().config.allowHostDump;
      auto count = module->HostSessions();
      count->Add();
      options.ended = [count] { count->Done(); };
      options.connections = MakeConfigConnectionStore(module->SharedConfig(session), session.strand,
                                                      module->SharedConnections(session));
      // On the browser session's thread, where its requests and sockets
      // (this widget's WebSocket among them) are served: a host's screen
      // goes from the host's socket to the page's without a thread hop.
      record->Form = THalvernForm::Create(TZebStrand::Beside(session.strand, module->Pool()),
                                          std::to_string(id), std::move(options));
    }
    return record->Form;
  }

  std::optional<TConnectionSecrets> ProfileSecrets(TWebSession& session,
                                                   std::string_view profileId) override {
    auto module = module_.lock();
    if (!module) return std::nullopt;
    TZebConfig& config = module->Config(session);
    TXMLConnection profile = config.FindConnectionById(std::string(profileId));
    if (!profile) return std::nullopt;
    return RevealProfileSecrets(config, profile);
  }

 private:
  std::weak_ptr<TWebAppModule> module_;
};

}  // namespace

void InstallFormResolver(const std::shared_ptr<TWebAppModule>& module) {
  TNimbForms::Install(std::make_shared<TFormResolver>(module));
}

}  // namespace zeb
