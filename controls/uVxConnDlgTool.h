// The connection settings dialog of a session form ("connection", drawn by
// the widget; its "Defined connections" group by web/scripts/conndlg.js):
// the active session's settings as a TZebConnDlg, and the user's stored
// connections of the session's kind from the form's connection store. The
// dialog opens once the stored connections are read; choosing one fills the
// dialog in the page (the list carries each one's fields, never a
// password) after the settings shown are kept under the one chosen before;
// "Save As", "Rename" and "Delete" come as "conndlg" messages and are
// answered with the new list; OK gives the settings to the session, and
// when a stored connection is chosen, keeps the settings under it first and
// then gives the session its password and name. A store refused (the
// connection changed in another window or session since the dialog was
// filled from it, a password for a shared connection, ...) keeps the dialog
// open with the reason, on OK as on the save before another one is chosen.
// The page hands back the version of the stored connection its fields were
// filled from (each listed connection carries its own). While the dialog
// still shows the session's own settings it opened with (the page hands
// back "basis" "session"), a store over the session's connection keeps
// that connection as stored and takes only the fields the user changed:
// settings changed in another window or session before the dialog opened
// are not undone by the older ones the session runs with.
//
// Threads: every member runs on the form's strand; the store's answers are
// posted back to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uVxConnStore.h"
#include "controls/uVxFormTool.h"
#include "controls/uVxWidgetProtocol.h"
#include "engine/uZebTelnetEd.h"

namespace zeb {

class TConnDlgTool final : public IFormTool {
 public:
  static constexpr std::string_view kKind = "connection";
  static constexpr std::string_view kMessageType = "conndlg";

  explicit TConnDlgTool(THalvernForm& form) : form_(form) {}

  std::vector<std::string_view> MessageTypes() const override { return {kMessageType}; }
  void Message(std::string_view type, std::string_view json) override;
  void End() override { ended_ = true; }

  // Opens the dialog for the active session (nothing while one is open or
  // opening).
  void Open();

 private:
  void Show(std::vector<TStoredConnection> list, bool hasStore);
  // OK: false keeps the dialog open (a refused value, or the chosen
  // connection's store asked first).
  bool Ok(TZebTelnet* session, const TWidgetAnswerFields& answer);
  // The store's answer to OK: stored, the session takes the settings and
  // the dialog closes; refused, it stays open with the reason.
  void OkStored(int64_t dialog, TZebTelnet* session, const std::string& name,
                TConnStoreReply reply);
  void Answered(int64_t dialog, std::string op, TConnStoreReply reply);
  // The list for the page after op; field: the field a refusal names;
  // reloaded: the chosen connection changed elsewhere (the page fills the
  // dialog from the list again).
  void PushList(std::string_view op, std::string_view error, std::string_view selected,
                std::string_view field = {}, bool reloaded = false);
  const TStoredConnection* Stored(std::string_view name) const;
  // The settings a store keeps under chosen, from the page's values over
  // the model (set from them already).
  TConnDlgFields ToStore(const TStoredConnection& chosen, const TWidgetAnswerFields& values) const;

  THalvernForm& form_;
  std::shared_ptr<TZebConnDlg> model_;
  TZebTelnet* session_ = nullptr;
  std::vector<TStoredConnection> list_;
  // The session's connection and its settings as the dialog opened with
  // them (see ToStore).
  std::string shownName_;
  TConnDlgFields shown_;
  int64_t dialog_ = 0;
  std::string renaming_;  // the name a rename asked to change
  bool opening_ = false;
  bool busy_ = false;
  bool ended_ = false;
};

std::unique_ptr<IFormTool> MakeConnDlgTool(THalvernForm& form);

// The groups of the dialog for the model's kind, as the widget reads them.
std::string ConnectionGroupsJson(const TZebConnDlg& dlg);
// The stored connections as the page gets them: name, fields and whether a
// password is stored (the password itself never).
std::string StoredConnectionsJson(const std::vector<TStoredConnection>& list);
// The widget's answer over the model's fields; names it does not send keep
// their values.
TConnDlgFields AnsweredConnFields(const TZebConnDlg& dlg, const TWidgetAnswerFields& answer);

}  // namespace zeb
