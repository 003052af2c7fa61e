// TZebConnDlg: the "Connection Setting" dialog of a telnet session, as a
// model without a user interface. It reads the session's connection string
// into plain field values, builds a connection string back from them (every
// value checked before it becomes an item), gives it to the session, and
// keeps named connections in the session's section of its profile store.
// The browser shows the fields in a dialog of its own and sends them back.
//
// What never leaves the model: the password (the fields carry it one way
// only, from the browser in) and any path (the translation table is a bare
// name from the server's tables folder). Profiles are stored without their
// passwords.
//
// Threads: the model belongs to the strand of the session it is bound to (a
// session form's strand) and calls the session and its profile store
// directly there.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebTables.h"

namespace zeb {

class TZebTelnet;

// The dialog's fields as the browser shows them.
struct TConnDlgFields {
  std::string Address;
  std::string Port = "23";
  bool KeepAlive = false;
  bool Dump = false;
  bool SSL = false;
  std::string TermType;  // one of TermTypes(kind)
  std::string DeviceName;
  bool Extended = true;
  std::string CodePage = std::string(kDefaultCodePage);  // one of CodePageList()
  std::string TableName = "Default";                     // "Default" or one of TableNames()
  // Message queue and printer settings (the "TN3812" kind only).
  std::string MsgQueueName;
  std::string MsgQueueLib = "*LIBL";
  std::string WscstLib = "*NONE";
  std::string PrinterType = "*NONE";
  std::string Paper;     // one of PaperList(), or empty: none chosen
  std::string Envelope;  // one of EnvelopeList(), or empty: none chosen
  // Security (the "TN5250" and "TN3812" kinds).
  std::string UserId;
  // One way only: TZebConnDlg::Fields leaves it empty, and an empty
  // password given to SetFields keeps the one stored.
  std::string Password;

  bool operator==(const TConnDlgFields&) const = default;
};

// The fields a refusal names.
enum class TConnField {
  Address,
  Port,
  TermType,
  DeviceName,
  CodePage,
  TableName,
  MsgQueueName,
  MsgQueueLib,
  WscstLib,
  PrinterType,
  UserId,
  Password,
  Profile,
};

// The field's name in the browser's dialog: "address", "port", "termType",
// "deviceName", "codePage", "tableName", "msgQueueName", "msgQueueLib",
// "wscstLib", "printerType", "userId", "password", "profile".
std::string_view ConnFieldName(TConnField field);

// A refused value: the message is "Invalid input value", Field the field
// that holds it (to be focused).
class EConnDlgInput : public std::invalid_argument {
 public:
  explicit EConnDlgInput(TConnField field)
      : std::invalid_argument("Invalid input value"), field_(field) {}
  TConnField Field() const { return field_; }

 private:
  TConnField field_;
};

// A refused operation on the named connections, with the text the user is
// shown ("The specified connection already exists!", "The connection name
// already exists!").
class EConnDlgProfile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZebConnDlg {
 public:
  // --- what the dialog offers ---
  // The terminal types of a session kind ("TN3270", "TN5250", "TN3287";
  // any other kind gets the "TN3812" list), the default first.
  static const std::vector<std::string>& TermTypes(std::string_view kind);
  // The caption of the Extended check box per kind; empty: the box is hidden.
  static std::string_view ExtendedCaption(std::string_view kind);
  static const std::vector<std::string>& PaperList();
  static const std::vector<std::string>& EnvelopeList();
  // The names of the "*.ebc" regular files in the tables folder, sorted.
  static std::vector<std::string> TableNames();
  // True for "Default" and for a bare name (at most 64 bytes, no ";", no
  // control character, no blank at either end) of a regular file in the
  // tables folder, opened beneath it.
  static bool IsTableName(std::string_view name);
  // The connection string without its PWD= and GWPWD= items.
  static std::string StripPasswords(std::string_view connectionString);

  // --- binding ---
  // Binds the session (not owned; it must outlive the binding or be unbound
  // with nullptr), resets the fields to the kind's defaults, reads the
  // session's connection string and then the named connections.
  void SetSession(TZebTelnet* session);
  TZebTelnet* Session() const { return session_; }
  const std::string& Kind() const { return kind_; }
  // The Security button: "TN5250" and "TN3812".
  bool ShowsSecurity() const { return kind_ == "TN5250" || kind_ == "TN3812"; }
  // The translation table group; for "TN3812" the message queue and
  // printer groups take its place.
  bool ShowsTableGroup() const { return kind_ != "TN3812"; }
  // Whether the Dump box may turn on the session's dumps (the owner sets it
  // from zebsrv.ini's AllowHostDump). When false the built string has no
  // DBG= item.
  bool AllowDump = false;

  // --- fields ---
  // The current values; Password is always empty.
  TConnDlgFields Fields() const;
  bool HasPassword() const { return !password_.empty(); }
  // The current values with the password, for the server's own store of
  // named connections (which seals it); never for a page.
  TConnDlgFields FieldsWithPassword() const {
    TConnDlgFields out = fields_;
    out.Password = password_;
    return out;
  }
  // Takes the values the browser sent back, unchecked (BuildConnectionString
  // checks them). The device name is upper-cased as its edit does; an empty
  // Password keeps the stored one.
  void SetFields(const TConnDlgFields& answer);
  void ClearPassword() { password_.clear(); }
  // "Use default": the default table and code page.
  void UseDefaultTable();

  // Sets the fields from a connection string (a plain one, or the
  // CONNSTRING= form of a URL query). Fields whose item is absent keep their
  // values, except those reset first (address, port, keep-alive, terminal
  // type, extended, code page). GWIP=, GWPORT=, GWUSR=, SSLPIN= and
  // SSLVERIFY= are kept as they were read and written again by
  // BuildConnectionString; GWPWD= is dropped.
  void ParseConnectionString(std::string_view text);
  // The connection string of the fields, password included (it goes to the
  // session, never to a page). Raises EConnDlgInput for an empty address; a
  // port that is not 1 to 65535 in digits; a terminal type, code page or
  // table the dialog does not offer; a device name the TN5250 session
  // refuses; a user id or password over 10 characters; and any written value
  // with ";", a control character or a blank at either end.
  std::string BuildConnectionString();
  // Builds the string (raising as above, and then nothing changes), saves it
  // under the current profile when there is one, makes that the section's
  // current profile and gives the string to the session.
  void ApplySettings();

  // --- named connections (section SubKey of the session's profile store) ---
  bool HasProfileStore() const;
  // The section's profile names, sorted without regard to letter case.
  const std::vector<std::string>& Profiles() const { return profiles_; }
  const std::string& CurrentProfile() const { return current_; }
  // Reads the names; selects the section's current profile (or the first)
  // and loads it into the fields.
  void LoadProfileList();
  // Reads the profile into the fields (nothing for an empty name or without
  // a store). The store's errors reach the caller.
  void LoadProfile(std::string_view name);
  // Stores the built string without its passwords (nothing for an empty
  // name; raises as BuildConnectionString).
  void SaveProfile(std::string_view name);
  // Makes the name the section's current profile, loads it and selects it.
  void SelectProfile(std::string_view name);
  // "Save As": builds first; an empty name does nothing; a name in the list
  // (any letter case) raises EConnDlgProfile; otherwise the fields are saved
  // under it and it is selected (the store's current profile is unchanged).
  void SaveProfileAs(std::string_view name);
  // Renames the selected profile; an empty name or the same name in any
  // letter case changes nothing, another entry's name raises
  // EConnDlgProfile.
  void RenameProfile(std::string_view newName);
  // Deletes the selected profile and selects the first one left.
  void DeleteProfile();
  // A profile chosen in the list: builds the current fields (raising leaves
  // the selection as it was), saves them under the selected profile, then
  // selects the chosen one. A name not in the list raises EConnDlgInput.
  void ChooseProfile(std::string_view name);

 private:
  void Reset();
  void CheckProfileName(std::string_view name) const;

  TZebTelnet* session_ = nullptr;
  std::string kind_ = "TN3270";
  TConnDlgFields fields_;  // Password unused: see password_
  std::string password_;
  std::vector<std::string> carried_;  // items read and written unchanged
  std::string connectionString_;      // last read or built
  std::vector<std::string> profiles_;
  std::string current_;
};

}  // namespace zeb
