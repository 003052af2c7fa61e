// The user's stored connections as a session form's connection settings
// dialog uses them: its "Defined connections" group lists the connections
// of the session's kind, fills the dialog with one of them, stores the
// dialog's settings under a new name, renames and deletes. The web
// application implements the store over the user's configuration (the
// Connections document, changed all or nothing) and gives it to each form
// it makes.
//
// Threads: the store belongs to the browser session's strand. Every request
// is posted there and answered there; the form posts the answer back to its
// own strand.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/uZebTelnetEd.h"

namespace zeb {

// One stored connection as the dialog shows it.
struct TStoredConnection {
  std::string name;
  // Its settings as the dialog's fields. Password is the stored password,
  // revealed for the session only: it never goes to a page.
  TConnDlgFields fields;
  // The sessions of the browser session opened from it that are still open
  // (the dialog's Delete says so before it deletes).
  int sessions = 0;
  // A mark of the stored connection as listed: a dialog filled from it
  // hands it back with Save, and a change made meanwhile in another window
  // or session makes the marks differ.
  std::string version = {};
};

// A request's answer: error is "" when it was done, else the text for the
// user; list holds the kind's stored connections afterwards (also after a
// refusal), sorted by name without regard to letter case.
struct TConnStoreReply {
  std::string error;
  std::vector<TStoredConnection> list;
  // The name a Save As or a Rename stored, as the store wrote it.
  std::string name;
  // The refusal is because the connection was changed in another window or
  // session meanwhile: list holds it as it is now.
  bool reloaded = false;
};

using TConnStoreDone = std::function<void(TConnStoreReply)>;

class IConnectionStore {
 public:
  virtual ~IConnectionStore() = default;
  // kind: the session's kind ("TN3270", "TN5250", "TN3287", "TN3812").
  // done runs once on the store's strand; when the browser session has
  // ended it runs with an error (or not at all once the pool has ended).
  virtual void List(std::string kind, TConnStoreDone done) = 0;
  // Stores fields (Password clear; the store seals it, an empty one keeps
  // the base's) under a new name. base: the stored connection whose other
  // settings (styles, keyboard map, SOCKS) the new one copies, or "".
  virtual void SaveAs(std::string kind, std::string name, TConnDlgFields fields, std::string base,
                      TConnStoreDone done) = 0;
  // Stores fields over the stored connection of that name (what the dialog
  // does not show is kept; an empty Password keeps the stored one); nothing
  // is written when they are its settings already. version: the version of
  // the stored connection the fields were filled from; when the connection
  // has changed since, nothing is written and the answer says so
  // (reloaded). A shared connection never takes a password.
  virtual void Save(std::string kind, std::string name, TConnDlgFields fields, std::string version,
                    TConnStoreDone done) = 0;
  virtual void Rename(std::string kind, std::string from, std::string to, TConnStoreDone done) = 0;
  virtual void Delete(std::string kind, std::string name, TConnStoreDone done) = 0;
};

}  // namespace zeb
