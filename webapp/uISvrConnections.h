// The host connections opened in one browser session: one record per
// connection, numbered from 1 and never renumbered, and the copy of the
// running ones into the Connections document for the start and tab pages.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/uZebXmlNode.h"

namespace zeb {

class THtmlSession;
class THalvernForm;
class TPrinterObject;
class TWebAppModule;

struct TConnection {
  bool Active = false;
  std::atomic<bool> IsConnected{false};
  uint8_t ConnType = 0;  // 0 screen, 1 printer
  std::string ScrId, PrnId, KbdId;
  int Id = 0;
  std::string ProfileName, ProfileId, Kind;
  bool SSL = false;
  std::string GatewayIP;
  int GatewayPort = 0;
  std::chrono::system_clock::time_point StartedAt{};
  std::string EmulationKind;
  // The HTML emulation's host session (screen records shown as HTML only).
  std::shared_ptr<THtmlSession> EmulationObject;
  // The session form of a screen shown with the emulator widget, made at
  // the widget's first attach; it ends with the record.
  std::shared_ptr<THalvernForm> Form;
  // The printer session and document queue of a printer connection, made
  // by the printer page; closed with the record.
  std::shared_ptr<TPrinterObject> Printer;

  ~TConnection();
};

class TConnections {
 public:
  TConnections() = default;
  ~TConnections();
  TConnections(const TConnections&) = delete;
  TConnections& operator=(const TConnections&) = delete;

  std::shared_ptr<TConnection> Add();
  std::shared_ptr<TConnection> FindById(int id) const;
  int GetCount() const { return static_cast<int>(items_.size()); }
  const std::shared_ptr<TConnection>& GetItem(int index) const {
    return items_.at(static_cast<size_t>(index));
  }
  // Removes the record and ends its host session, its session form and its
  // printer object.
  void Delete(int index);
  // -1 changes nothing; otherwise only the record numbered id is active.
  void SetActive(int id);
  int LastId() const { return lastId_; }
  // The records opened from the connection profile of that Id.
  int CountOfProfile(std::string_view profileId) const;

 private:
  std::vector<std::shared_ptr<TConnection>> items_;
  int lastId_ = 0;
};

// Adds to every Connection item of the document an EstabConnections element
// with the running connections opened from that profile (matched by Id), and
// takes them out again. The running connections of a profile that is no
// longer in the document go into an EstabConnections element of the root,
// one per profile Id, with the Name the profile had when they were opened.
void AddEstabConnections(const TConnections& list, const TXmlNode& connections);
void ClearEstabConnections(const TXmlNode& connections);

// Installs the look-up of the emulator widget's session forms: a form
// belongs to a screen record of the browser session shown with the control,
// is made on the module's pool at the first attach and counted with the host
// sessions the module waits for at its end.
void InstallFormResolver(const std::shared_ptr<TWebAppModule>& module);

}  // namespace zeb
