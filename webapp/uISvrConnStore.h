// The stored connections of a session form's connection settings dialog,
// kept in the user's Connections document. A session kind lists the
// connections of its host kind and use: "TN3270" and "TN5250" the screen
// connections of that Kind, "TN3287" and "TN3812" the printer connections
// of Kind "TN3270" and "TN5250". Every change is one TConfigEdit (all or
// nothing), checked first with the rules every item name obeys; passwords
// are sealed by the store when it writes the file.
//
// Threads: TConfigConnections runs on the browser session's strand (as its
// store does); MakeConfigConnectionStore's store posts every request there.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "controls/uVxConnStore.h"
#include "platform/uZebStrand.h"

namespace zeb {

class TZebConfig;
class TXmlNode;
class TConnections;

class TConfigConnections {
 public:
  // running: the browser session's open connections, whose number per
  // stored connection the lists carry; none counts none.
  explicit TConfigConnections(TZebConfig& config, const TConnections* running = nullptr)
      : config_(config), running_(running) {}

  TConnStoreReply List(std::string_view kind);
  TConnStoreReply SaveAs(std::string_view kind, std::string_view name, const TConnDlgFields& fields,
                         std::string_view base);
  // version: the version (TStoredConnection::version) the fields were
  // filled from; another one is refused with kReloaded's text.
  TConnStoreReply Save(std::string_view kind, std::string_view name, const TConnDlgFields& fields,
                       std::string_view version);
  TConnStoreReply Rename(std::string_view kind, std::string_view from, std::string_view to);
  TConnStoreReply Delete(std::string_view kind, std::string_view name);

 private:
  TConnStoreReply Reply(std::string_view kind, std::string error = {}, std::string name = {});
  // The stored connection of that kind and name (letter case ignored).
  TXmlNode Find(std::string_view kind, std::string_view name);

  TZebConfig& config_;
  const TConnections* running_;
};

// True when the Connection element belongs to the session kind's list.
bool ConnectionOfKind(const TXmlNode& connection, std::string_view kind);
// The dialog's fields of a Connection element for the session kind; the
// password is left empty.
TConnDlgFields ConnectionFields(const TXmlNode& connection, std::string_view kind);

// The store of a session form: every request runs on strand against the
// config while it lives; afterwards it answers "The browser session has
// ended.". running: the browser session's connection list (used on strand).
std::shared_ptr<IConnectionStore> MakeConfigConnectionStore(
    std::weak_ptr<TZebConfig> config, TZebStrand strand,
    std::weak_ptr<const TConnections> running = {});

}  // namespace zeb
