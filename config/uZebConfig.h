// The configuration store of one browser session.
//
// The store keeps the Globals document (the machine settings with the
// user's default preferences merged in) and one working document per kind
// of item (connections, screen layouts, printer layouts, keyboard maps,
// macros), built from the built-in base documents and the files that the
// Globals lists. Pages read and change items in the working documents and
// hand them back to Save, which writes each item to the user's file it came
// from.
//
// Safety of the user's data:
// - a file that could not be read contributes no items and is never
//   written; a save that would need it is refused with an error text;
// - files are replaced atomically, under a per-user lock, and only when they
//   are still the version this store read ("changed by another session");
// - passwords are stored encrypted and emptied in all text for the browser.
//
// A store belongs to one browser session and is used on that session's
// strand only. Other strands (printer sessions) ask for value copies through
// TZebConfigLink.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uZebStrand.h"
#include "uZebConfig2.h"
#include "uZebConfigFiles.h"
#include "uZebConfigHome.h"
#include "uZebUserIdentity.h"
#include "uZebXmlFingerprint.h"

namespace zeb {

class TZebConfig;
class TConfigFileGroup;

// One file of a group, as the Globals lists it.
class TConfigFile {
 public:
  std::string Url;
  std::string Owner;
  TConfigFileGroup* Group = nullptr;

  TConfigLocation Location;
  LoadState State = LoadState::NotLoaded;
  std::string Error;
  TFileIdentity Identity;
  // The shared file: its items as last read or written (SharedItemsText).
  std::string SavedItems;
};

// The files of one FileType and their merged working document.
class TConfigFileGroup {
 public:
  TConfigFileGroup(TZebConfig& store, std::string name);

  std::string Name;
  std::vector<std::unique_ptr<TConfigFile>> Files;
  // The shared file of the kind (Owner "Common"): the user's first file's
  // name in the shared folder; none for macros and for a kind the user has
  // no file of. Its items follow the user's in the working document.
  std::unique_ptr<TConfigFile> Shared;

  // The working document's root, built on the first call and kept; a null
  // node for a FileType that is no known document kind. A document kept
  // through a rebuild of the groups (Recheck) is looked at first: it is
  // built again unless it still is what reading the files again would give.
  TXmlNode GetDocument();
  bool Built() const { return static_cast<bool>(document_) && !recheck_; }
  // Reads the files again when the document was built: the root stays, its
  // children are the fresh items.
  void Reload();
  // Whether a file of the group could not be read and may read now: it
  // could not be opened (too many open files, say), or it changed since.
  bool MayReadAgain() const;
  // Has the next GetDocument check the kept document: every file it read
  // was read without a failure and is, by its identity, still the same on
  // disk, and the document's items are unchanged since it was built. Then
  // the document stays (its root attributes as they were when built);
  // otherwise it is built again from the files.
  void Recheck() { recheck_ = static_cast<bool>(document_); }

 private:
  // Whether the kept document still stands (see Recheck).
  bool Stands() const;
  TXmlNode Build();

  TZebConfig& store_;
  TXmlNode document_;
  bool recheck_ = false;
  // The document as built: its content and its root's attributes.
  TXmlFingerprint built_;
  std::vector<std::pair<std::string, std::string>> rootAttributes_;
};

// What printer sessions need of a printer layout, copied out of the store.
struct TPrinterLayoutSettings {
  std::string id;
  std::string name;
  std::string orientation;
  std::string printer;
  int lines = 0;
  int columns = 0;
  int space = 0;
  std::string marginLeft, marginRight, marginTop, marginBottom;
  std::string fontName;
  int fontSize = 0;
  std::string fontEncoding;
};
TPrinterLayoutSettings PrinterLayoutSettingsOf(const TXMLPrinterLayout& layout);

// The text Save answers when another session changed the file first.
inline constexpr std::string_view kSaveConflict = "changed by another session; reload";

// Which audience a text of a node is for. The browser never gets passwords.
enum class Audience { Browser, Server };

// "<?xml version="1.0" encoding="UTF-8"?>", CR LF, then the node's XML in
// UTF-8. For the browser every Password attribute is written empty.
std::string NodeToXmlText(const TXmlNode& node, Audience audience = Audience::Browser);
// The same for the browser, with a processing instruction that names the
// style sheet xsl right after the declaration.
std::string NodeToXmlWithStylesheet(const TXmlNode& node, std::string_view xsl);

class TZebConfig {
 public:
  // strand: the browser session's; none runs everything on the caller's
  // thread.
  TZebConfig(std::shared_ptr<TZebConfigHome> home, TUserIdentity user, TZebStrand strand = {});
  ~TZebConfig();
  TZebConfig(const TZebConfig&) = delete;
  TZebConfig& operator=(const TZebConfig&) = delete;

  const TUserIdentity& User() const { return user_; }
  TZebConfigHome& Home() const { return *home_; }

  // --- Globals, groups, saving

  // The Globals document, read on the first call. When the machine file
  // cannot be read it is an empty Globals (no ConfigFile entries).
  TXMLGlobals GetGlobals();
  // Rebuilds the groups from the ConfigFile entries; the working documents
  // are read again on their next request. Preferences whose user file
  // changed on disk are merged in again; a machine file that could not be
  // read is read again.
  //
  // The result is that of reading everything again, but what has not
  // changed is not read: while the ConfigFile entries are the same and the
  // store has saved nothing since, the groups stay, and each working
  // document is checked on its next request (TConfigFileGroup::Recheck):
  // one look at the identity of each file it read, none read again unless
  // one changed on disk (another session, another process), a read had
  // failed, or the document was changed in memory without being saved.
  void BuildGroups();
  // How many times the store has read a file (a configuration file or a
  // Globals file) so far.
  uint64_t FileReads() const { return fileReads_; }
  TConfigFileGroup* FindGroup(std::string_view name);
  const std::vector<std::unique_ptr<TConfigFileGroup>>& Groups() const { return groups_; }
  void ClearGroups();

  // Saves a document a page hands back: the Globals (the user's ConnPrefs)
  // or a group's working document. Returns "" or an error text; a refusal
  // is also logged (level 1).
  std::string Save(const TXmlNode& root);
  // Saves the ConnPrefs of a Globals document as the default of all users
  // (administrators only). Returns "" or an error text.
  std::string SaveForAllUsers(const TXmlNode& root);
  // Sets url to the Url of the group's file whose Owner is owner: the
  // shared file for "Common", else the first such file of the user's;
  // leaves it alone when there is none.
  void GetFileUrl(std::string_view fileType, std::string_view owner, std::string& url);
  // Whether a page may change or remove item: the user's own items (Owner
  // "User", or an item not yet tagged), shared ones only when the user may
  // write the shared folder (CanWriteShared), never built-in ones.
  bool MayChange(const TXmlNode& item) const;
  // Reads a group ("Globals" or a FileType) again from disk; its working
  // document keeps its root node, whose children are replaced.
  void ReloadGroup(std::string_view name);
  // Deletes the first Response child of root.
  static void RemoveResponse(const TXmlNode& root);
  // Moves item (of a working document) to the file of owner: "Common"
  // makes it shared, "User" private (MoveItem). Returns "" or an error text.
  std::string SetItemOwner(const TXmlNode& item, std::string_view owner);
  // Moves the item of fileType ("Connections", "ScreenLayouts",
  // "PrinterLayouts" or "KeyboardMaps", any case) whose Id is id from the
  // user's file to the shared file (toShared) or back. The file that
  // receives it is written first, then the other; when the second write
  // fails the first is put back, so the item is in exactly one file unless
  // even that fails (then it is in both, never in none). Refused, with
  // nothing changed: a user who may not write the shared folder, a name or
  // Id the receiving file already holds, a file that could not be read, a
  // connection with a stored password going to the shared file. Returns ""
  // or an error text.
  std::string MoveItem(std::string_view fileType, std::string_view id, bool toShared);

  // The load state of a file of the Globals (user or all users), for pages.
  const TLoadedFile& UserGlobalsFile() const { return userGlobals_; }

  // Reads again what could not be read before and may read now: the
  // machine's globals.xml (and with it every group), and the files of the
  // groups built so far (MayReadAgain). Call it when a page starts, never
  // while it holds items of a working document.
  void RetryUnreadable();
  // What the pages show of documents that could not be read for the
  // document kind (a group's FileType, or "Globals"): one line per file,
  // "The connections document "connections.xml" could not be read: ...";
  // "" when everything was read. The machine's globals.xml counts for every
  // kind, as nothing is listed without it.
  std::string ReadProblems(std::string_view kind);

  std::string CurrentKeyboardMap;
  std::string CurrentScreenLayout;

  // --- Lookups

  TXMLConnections GetConnections();
  TXMLScreenLayouts GetScreenLayouts();
  TXMLPrinterLayouts GetPrinterLayouts();
  TXMLKeyboardMaps GetKeyboardMaps();
  TXMLMacros GetMacros();

  TXMLScreenLayout GetDefaultScreenLayout();
  TXMLScreenLayout FindScreenLayoutByName(std::string_view name, bool fallback);
  TXMLScreenLayout FindScreenLayoutById(std::string_view id, bool fallback);
  // Never null: ends in the built-in "New Local Printer" in a document of
  // its own.
  TXMLPrinterLayout GetDefaultPrinterLayout();
  TXMLPrinterLayout FindPrinterLayoutById(std::string_view id, bool fallback);
  TXMLPrinterLayout FindPrinterLayoutByName(std::string_view name, bool fallback);
  TXMLKeyboardMap GetDefaultKeyboardMap(std::string_view kind);
  TXMLKeyboardMap FindKeyboardMapByName(std::string_view name, std::string_view kind,
                                        bool fallback);
  TXMLKeyboardMap FindKeyboardMapById(std::string_view id, std::string_view kind, bool fallback);
  TXMLConnection FindConnectionById(std::string_view id);
  TXMLConnection FindConnectionByName(std::string_view name);
  // A new KeyboardMaps document with copies of the maps of one Kind.
  TXMLKeyboardMaps GetKeyboardMapsOfKind(std::string_view kind);

  // The index of file contents for the global settings page.
  void RebuildContentIndex();
  void ClearContentIndex();

  bool CanWriteMachineSettings() const { return user_.CanWriteMachineSettings(); }
  // Whether the user may change the shared profiles: one who may write
  // machine settings and whose process can write the shared folder.
  bool CanWriteShared() const;
  // Why CanWriteShared is false ("" when it is true).
  std::string SharedAccessProblem() const;
  // Appends to root (a copy of the Globals for the settings page) one
  // ConfigFile per file of the connections, screen layouts, printer layouts
  // and keyboard maps (the user's files, then the shared one), each with a
  // ConfigFileContent (Name, Id) per item read from it.
  void AppendProfilesIndex(const TXmlNode& root);
  // The web session time-out in minutes: SessionTimeout of the preferences,
  // 30 when it is missing or unreadable, kept within 1 to 1440.
  int SessionTimeoutMinutes();

  // The clear password of a connection's Socks or DisplayTerminal, for the
  // hand-off to a host session only. Throws ESecretError.
  std::string RevealPassword(const TXMLSocks& socks);
  std::string RevealPassword(const TXMLDisplayTerminal& terminal);

  // The page for node through the sheet xslName (Access from the user).
  std::string TransformNode(const TXmlNode& node, std::string_view xslName);

  // Checks that the caller runs on the session's strand (debug builds).
  void AssertOnStrand() const;
  const TZebStrand& Strand() const { return strand_; }

 private:
  friend class TConfigFileGroup;

  void LoadGlobals();
  // Remembers the ConnPrefs of the machine document as read.
  void KeepMachinePrefs();
  // Reads the user's and all users' Globals files and merges their ConnPrefs.
  void LoadUserPrefs();
  void MergeUserPrefs();
  void RefreshUserPrefs();
  void ReloadGlobals();
  std::string SaveDocument(const TXmlNode& root);
  std::string SaveAllUsersDocument(const TXmlNode& root);
  // Writes a refused save (error not empty) to the log, level 1.
  void LogRefusedSave(const std::string& what, const std::string& error) const;
  std::string SaveUserGlobals(const TXmlNode& root);
  std::string SaveGroupFile(TConfigFileGroup& group, const TXmlNode& root);
  // Takes the shared folder's lock into lock; the refusal when another
  // holds it or it cannot be taken ("" when taken).
  std::string LockSharedFolder(std::optional<TConfigFolder::Lock>& lock) const;
  // Writes the shared file of group with the items of root owned "Common".
  // The caller holds the shared folder's lock (LockSharedFolder).
  std::string SaveSharedFile(TConfigFileGroup& group, const TXmlNode& root);
  // The shared items of root as text, to tell whether a page changed them.
  std::string SharedItemsText(const TConfigFileGroup& group, const TXmlNode& root) const;
  // Why the shared items of root may not be written ("" when they may).
  std::string SharedItemsRefused(const TConfigFileGroup& group, const TXmlNode& root) const;
  std::string MoveItemChecked(TConfigFileGroup& group, const TXmlNode& item, bool toShared);
  // Adds the shared file to every group of a kind that can be shared.
  void AddSharedFiles();
  std::string SaveGlobalsFile(TLoadedFile& file, const TConfigLocation& where,
                              std::string_view lockFolder, std::string_view lockLabel,
                              const XmlDocPtr& doc);
  // Reads file and adds its items, tagged, to the working document's root
  // working; a null working becomes the file's own root.
  void LoadFile(TConfigFile& file, const char* rootTag, TXmlNode& working);
  TXmlNode WorkingDocument(std::string_view kind);
  // A working document for a kind the configuration lists no file for: the
  // built-in items only (none for kinds without any).
  TXmlNode EmptyDocument(std::string_view kind);
  // Copies the built-in items of base (a web file) to the front of root,
  // owned by "System"; an unreadable base is logged.
  void InsertBuiltIns(const char* base, const TXmlNode& root) const;
  std::string NotReadable(const std::string& url, const std::string& error) const;

  std::shared_ptr<TZebConfigHome> home_;
  TUserIdentity user_;
  TZebStrand strand_;

  TXMLGlobals globals_;
  bool globalsLoaded_ = false;
  // Preferences of the machine file as read, and the names of the
  // preferences that came from the user's (or all users') file.
  std::vector<std::pair<std::string, std::string>> machinePrefs_;
  bool machineHasPrefs_ = false;
  std::vector<std::string> userPrefNames_;
  // Why the machine's globals.xml could not be read ("" when it was).
  std::string globalsError_;
  TLoadedFile userGlobals_;
  TLoadedFile allUsersGlobals_;

  // Reads a file of folder, counted in fileReads_.
  TLoadedFile Read(const TConfigFolder& folder, const TConfigLocation& where,
                   xmlDictPtr dict = nullptr);

  std::vector<std::unique_ptr<TConfigFileGroup>> groups_;
  std::vector<TXmlNode> emptyDocuments_;
  // The ConfigFile entries (FileType, Url, Owner) the groups were built
  // from, and the count of saves then.
  std::vector<std::array<std::string, 3>> entries_;
  uint64_t savesAtBuild_ = 0;
  // Every save, move or change of owner the store tried (a failed one may
  // have left a working document changed).
  uint64_t saves_ = 0;
  uint64_t fileReads_ = 0;
};

// A printer session's way to the store of its browser session: every
// request is run on the session's strand and answered with a copy. The link
// holds the store weakly and the strand's context strongly: once the session
// has ended (store gone) or the pool has ended (the posted request is
// dropped), it answers with the built-in layout.
class TZebConfigLink {
 public:
  TZebConfigLink(std::weak_ptr<TZebConfig> store, TZebStrand strand,
                 std::shared_ptr<TZebConfigHome> home);

  // A request of AskPrinterLayout: Get waits for its answer (never on a
  // pool thread: std::logic_error).
  class TPendingLayout {
   public:
    TPrinterLayoutSettings Get();

   private:
    friend class TZebConfigLink;
    std::optional<TPrinterLayoutSettings> ready_;
    std::future<std::optional<TPrinterLayoutSettings>> answer_;
    std::shared_ptr<TZebConfigHome> home_;
  };
  // Asks for the layout of that Id: the request is queued on the session's
  // strand when this returns (answered at once on that strand itself, or
  // once the session has ended).
  TPendingLayout AskPrinterLayout(const std::string& id) const;
  // The layout of that Id, with the store's fallback to the default; the
  // built-in "New Local Printer" when the session has ended, or its
  // strand's pool ended before the request ran.
  TPrinterLayoutSettings PrinterLayout(const std::string& id) const {
    return AskPrinterLayout(id).Get();
  }

 private:
  std::weak_ptr<TZebConfig> store_;
  TZebStrand strand_;
  std::shared_ptr<TZebConfigHome> home_;
};

}  // namespace zeb
