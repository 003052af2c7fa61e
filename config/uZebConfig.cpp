#include "uZebConfig.h"
#include "platform/uZebAscii.h"

#include <algorithm>
#include <cassert>

#include "platform/uZebPaths.h"
#include "uZebConfigKinds.h"
#include "uZebConfigLog.h"
#include "uZebPageHelpers.h"

namespace zeb {
namespace {

std::string UserGlobalsPath(const TUserIdentity& user) {
  return user.folderKey + "/globals.xml";
}
constexpr const char* kAllUsersGlobals = "All Users/globals.xml";
constexpr const char* kUserFolderLabel = "your configuration folder";

// A loaded Globals file whose root is no Globals counts as unreadable.
void CheckGlobalsRoot(TLoadedFile& file) {
  if (file.state != LoadState::Ok) return;
  TXmlNode root = TXmlNode::RootOf(file.doc);
  if (root && root.NameIs("Globals")) return;
  file.state = LoadState::Failed;
  file.error = "the file holds no Globals document";
  file.doc.reset();
}

// An error text of a load as one line: an EXmlError's "Line: n" (when it
// is known) goes in brackets.
std::string OneLine(const std::string& error) {
  size_t at = error.find("\nLine: ");
  if (at == std::string::npos) return error;
  std::string line = error.substr(at + 7);
  std::string text = error.substr(0, at);
  return line == "0" ? text : text + " (line " + line + ")";
}

void LogUnreadable(std::string_view what, const TLoadedFile& file) {
  if (file.state == LoadState::Failed)
    ConfigLog(1, "Cannot read " + std::string(what) + ": " + OneLine(file.error));
}

// Whether a character table name may name an engine table file.
bool ValidTableName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == ' ' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Copies the items of a document that stays as it is (a shared base
// document) to the front of target, in their order, tagged.
void InsertItemsFirst(const TXmlNode& source, const TXmlNode& target, const std::string& url,
                      const std::string& owner) {
  xmlNodePtr first = target.Raw()->children;
  for (TXmlNode item = source.FirstElement(); item; item = item.NextElement()) {
    xmlNodePtr copy = xmlDocCopyNode(item.Raw(), target.Raw()->doc, 1);
    if (!copy) throw std::bad_alloc();
    if (first)
      xmlAddPrevSibling(first, copy);
    else
      xmlAddChild(target.Raw(), copy);
    TXmlNode tagged(target.Doc(), copy);
    tagged.SetAttribute("Url", url);
    tagged.SetAttribute("Owner", owner);
  }
}

// Keeps only the elements below root (a file's comments and blanks are
// not items) and tags them.
void AdoptAsWorking(const TXmlNode& root, const std::string& url, const std::string& owner) {
  for (xmlNodePtr n = root.Raw()->children; n;) {
    xmlNodePtr next = n->next;
    if (n->type != XML_ELEMENT_NODE) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    } else {
      TXmlNode item(root.Doc(), n);
      item.SetAttribute("Url", url);
      item.SetAttribute("Owner", owner);
    }
    n = next;
  }
}

// Moves the items of a document read for this purpose only.
void MoveItems(const TXmlNode& source, const TXmlNode& target, const std::string& url,
               const std::string& owner) {
  for (TXmlNode item = source.FirstElement(); item;) {
    TXmlNode next = item.NextElement();
    TXmlNode moved = target.AppendMoved(item);
    moved.SetAttribute("Url", url);
    moved.SetAttribute("Owner", owner);
    item = next;
  }
}

// Makes root's children copies of those of fresh; the old children are unlinked and kept until
// root's document goes, as handles to them may remain.
void ReplaceChildren(const TXmlNode& root, const TXmlNode& fresh) {
  while (xmlNodePtr n = root.Raw()->children) {
    xmlUnlinkNode(n);
    root.Doc()->Retire(n);
  }
  for (xmlNodePtr n = fresh.Raw()->children; n; n = n->next) {
    xmlNodePtr copy = xmlDocCopyNode(n, root.Raw()->doc, 1);
    if (!copy) throw std::bad_alloc();
    xmlAddChild(root.Raw(), copy);
  }
}

// How the pages name a document kind.
const char* KindLabel(std::string_view root) {
  if (EqualsNoCase(root, "Connections")) return "connections";
  if (EqualsNoCase(root, "ScreenLayouts")) return "screen styles";
  if (EqualsNoCase(root, "PrinterLayouts")) return "local printers";
  if (EqualsNoCase(root, "KeyboardMaps")) return "keyboard mappings";
  if (EqualsNoCase(root, "Macros")) return "macros";
  return "settings";
}

TXmlNode NewRoot(const char* tag) {
  XmlDocPtr doc = TXmlDoc::New();
  xmlNodePtr n = xmlNewDocNode(doc->Get(), nullptr, reinterpret_cast<const xmlChar*>(tag), nullptr);
  xmlDocSetRootElement(doc->Get(), n);
  return TXmlNode(doc, n);
}

}  // namespace

// ---------------------------------------------------------------- groups

TConfigFileGroup::TConfigFileGroup(TZebConfig& store, std::string name)
    : Name(std::move(name)), store_(store) {}

TXmlNode TConfigFileGroup::GetDocument() {
  if (recheck_) {
    recheck_ = false;
    if (Stands()) {
      // Pages set root attributes (the defaults of a kind) on every request
      // for them: the root is given back as it was built.
      if (document_.Attributes() != rootAttributes_) {
        for (auto& [name, value] : document_.Attributes()) document_.RemoveAttribute(name.c_str());
        for (auto& [name, value] : rootAttributes_) document_.SetAttribute(name.c_str(), value);
      }
      return document_;
    }
    document_ = {};
  }
  if (!document_) document_ = Build();
  return document_;
}

TXmlNode TConfigFileGroup::Build() {
  const TDocKind* kind = KindOf(Name);
  if (!kind) return {};
  // The first file read becomes the working document; the items of the
  // others move into it, and the built-in items are copied to its front.
  TXmlNode root;
  for (auto& file : Files) store_.LoadFile(*file, kind->root, root);
  if (Shared) store_.LoadFile(*Shared, kind->root, root);
  if (!root) root = NewRoot(kind->root);
  if (kind->base) store_.InsertBuiltIns(kind->base, root);
  if (Shared) Shared->SavedItems = store_.SharedItemsText(*this, root);
  built_ = ContentFingerprint(root);
  rootAttributes_ = root.Attributes();
  return root;
}

bool TConfigFileGroup::Stands() const {
  auto same = [this](const TConfigFile& file, bool shared) {
    if (file.State != LoadState::Ok && file.State != LoadState::Missing) return false;
    const TConfigFolder& folder = shared ? store_.home_->SharedFolder() : store_.home_->Folder();
    // No shared folder: nothing was read, nothing to look at.
    if (shared && (folder.Root().empty() || file.Location.kind != TConfigLocation::Kind::Beneath))
      return file.State == LoadState::Missing;
    if (file.Location.kind == TConfigLocation::Kind::Unsupported) return false;
    return folder.Identity(file.Location) == file.Identity;
  };
  for (const auto& file : Files)
    if (!same(*file, false)) return false;
  if (Shared && !same(*Shared, true)) return false;
  return ContentFingerprint(document_) == built_;
}

void TZebConfig::InsertBuiltIns(const char* base, const TXmlNode& root) const {
  try {
    InsertItemsFirst(TXmlNode::RootOf(home_->BaseDocument(base)), root, base, "System");
  } catch (const std::exception& e) {
    ConfigLog(1, std::string("Cannot read the built-in ") + base + ": " + e.what());
  }
}

bool TConfigFileGroup::MayReadAgain() const {
  // Another user may have changed the shared file: a look at its identity,
  // no read, unless it changed.
  if (Shared && Shared->Location.kind == TConfigLocation::Kind::Beneath &&
      store_.home_->SharedFolder().Identity(Shared->Location) != Shared->Identity)
    return true;
  for (const auto& file : Files) {
    if (file->State != LoadState::Failed) continue;
    if (file->Location.kind == TConfigLocation::Kind::Unsupported) continue;
    if (!file->Identity.exists) return true;
    if (store_.home_->Folder().Identity(file->Location) != file->Identity) return true;
  }
  return false;
}

void TConfigFileGroup::Reload() {
  if (!document_) return;
  recheck_ = false;
  TXmlNode kept = document_;
  document_ = {};
  try {
    TXmlNode fresh = GetDocument();
    document_ = kept;
    if (fresh) ReplaceChildren(kept, fresh);
  } catch (...) {
    document_ = kept;
    throw;
  }
}

// ---------------------------------------------------------------- store

TZebConfig::TZebConfig(std::shared_ptr<TZebConfigHome> home, TUserIdentity user, TZebStrand strand)
    : home_(std::move(home)), user_(std::move(user)), strand_(std::move(strand)) {
  BuildGroups();
}

TZebConfig::~TZebConfig() = default;

void TZebConfig::AssertOnStrand() const {
  assert(!strand_ || strand_.RunningInThisThread());
}

TXMLGlobals TZebConfig::GetGlobals() {
  if (!globalsLoaded_) LoadGlobals();
  return globals_;
}

void TZebConfig::LoadGlobals() {
  globalsLoaded_ = true;
  const TConfigFolder& folder = home_->Folder();
  TLoadedFile machine = Read(folder, BeneathLocation("globals.xml"));
  CheckGlobalsRoot(machine);
  if (machine.state != LoadState::Ok) {
    if (machine.state == LoadState::Missing) machine.error = "the file does not exist";
    ConfigLog(1, "Cannot read the machine settings globals.xml: " + OneLine(machine.error));
    globalsError_ = OneLine(machine.error);
    globals_ = NewGlobals();
    return;
  }
  globalsError_.clear();
  globals_ = As<TXMLGlobals>(TXmlNode::RootOf(machine.doc));
  KeepMachinePrefs();
  LoadUserPrefs();
}

void TZebConfig::KeepMachinePrefs() {
  machinePrefs_.clear();
  machineHasPrefs_ = false;
  if (TXmlNode prefs = globals_.Node().FindChild("ConnPrefs")) {
    machineHasPrefs_ = true;
    machinePrefs_ = prefs.Attributes();
  }
}

void TZebConfig::LoadUserPrefs() {
  const TConfigFolder& folder = home_->Folder();
  userGlobals_ = Read(folder, BeneathLocation(UserGlobalsPath(user_)));
  CheckGlobalsRoot(userGlobals_);
  LogUnreadable("the user's globals.xml", userGlobals_);
  allUsersGlobals_ = Read(folder, BeneathLocation(kAllUsersGlobals));
  CheckGlobalsRoot(allUsersGlobals_);
  LogUnreadable("the all-users globals.xml", allUsersGlobals_);
  MergeUserPrefs();
}

void TZebConfig::MergeUserPrefs() {
  TXmlNode source;
  if (userGlobals_.state == LoadState::Ok)
    source = TXmlNode::RootOf(userGlobals_.doc).FindChild("ConnPrefs");
  else if (userGlobals_.state == LoadState::Missing && allUsersGlobals_.state == LoadState::Ok)
    source = TXmlNode::RootOf(allUsersGlobals_.doc).FindChild("ConnPrefs");

  // Start again from the machine's own preferences.
  TXmlNode target = globals_.Node().FindChild("ConnPrefs");
  if (target) {
    for (auto& [name, value] : target.Attributes()) target.RemoveAttribute(name.c_str());
    for (auto& [name, value] : machinePrefs_) target.SetAttribute(name.c_str(), value);
  }
  userPrefNames_.clear();
  if (source) {
    if (!target) target = globals_.Node().Child("ConnPrefs");
    for (auto& [name, value] : source.Attributes()) {
      target.SetAttribute(name.c_str(), value);
      userPrefNames_.push_back(name);
    }
  }
  if (userGlobals_.state == LoadState::Missing && allUsersGlobals_.state == LoadState::Missing) {
    if (!target) target = globals_.Node().Child("ConnPrefs");
    SetBoolAttribute(target, "ShowSplash", true);
  }
}

void TZebConfig::RefreshUserPrefs() {
  if (!globalsLoaded_ || !TXmlNode::RootOf(globals_.Node().Doc())) return;
  const TConfigFolder& folder = home_->Folder();
  bool changed = false;
  auto refresh = [&](TLoadedFile& file, const std::string& relative) {
    TConfigLocation where = BeneathLocation(relative);
    if (folder.Identity(where) == file.identity && file.state != LoadState::Failed) return;
    file = Read(folder, where);
    CheckGlobalsRoot(file);
    changed = true;
  };
  refresh(userGlobals_, UserGlobalsPath(user_));
  refresh(allUsersGlobals_, kAllUsersGlobals);
  if (changed) MergeUserPrefs();
}

void TZebConfig::ClearGroups() {
  groups_.clear();
  emptyDocuments_.clear();
  entries_.clear();
}

TLoadedFile TZebConfig::Read(const TConfigFolder& folder, const TConfigLocation& where,
                             xmlDictPtr dict) {
  ++fileReads_;
  return folder.Load(where, dict);
}

void TZebConfig::BuildGroups() {
  // A machine file that could not be read is read again.
  if (globalsLoaded_ && !globalsError_.empty()) globalsLoaded_ = false;
  if (globalsLoaded_) RefreshUserPrefs();
  TXMLGlobals globals = GetGlobals();
  std::vector<std::array<std::string, 3>> entries;
  for (TXMLConfigFile entry : globals.ConfigFile())
    entries.push_back({entry.FileType().Get(), entry.Url().Get(), entry.Owner().Get()});
  // The same files as before and nothing saved since: each document is
  // looked at on its next request instead of being read again.
  if (!groups_.empty() && entries == entries_ && saves_ == savesAtBuild_) {
    emptyDocuments_.clear();
    for (auto& group : groups_) group->Recheck();
    return;
  }
  ClearGroups();
  for (const auto& [type, url, owner] : entries) {
    TConfigFileGroup* group = FindGroup(type);
    if (!group) {
      groups_.push_back(std::make_unique<TConfigFileGroup>(*this, type));
      group = groups_.back().get();
    }
    // The shared file of a kind is the one named like the user's in the
    // shared folder (AddSharedFiles); a Common entry names nothing more.
    if (owner == "Common") continue;
    auto file = std::make_unique<TConfigFile>();
    file->Url = url;
    file->Owner = owner;
    file->Group = group;
    group->Files.push_back(std::move(file));
  }
  AddSharedFiles();
  entries_ = std::move(entries);
  savesAtBuild_ = saves_;
}

TConfigFileGroup* TZebConfig::FindGroup(std::string_view name) {
  for (auto& g : groups_)
    if (g->Name == name) return g.get();
  return nullptr;
}

void TZebConfig::LoadFile(TConfigFile& file, const char* rootTag, TXmlNode& working) {
  const bool shared = file.Owner == "Common";
  const TConfigFolder& folder = shared ? home_->SharedFolder() : home_->Folder();
  if (shared) {
    file.Location = IsBareFileName(file.Url) && file.Url[0] != '.' ? BeneathLocation(file.Url)
                                                                   : TConfigLocation{};
    // No shared folder: nothing is shared, and nothing to say about it.
    if (folder.Root().empty() || file.Location.kind != TConfigLocation::Kind::Beneath) {
      file.State = LoadState::Missing;
      file.Identity = {};
      return;
    }
  } else {
    file.Location = LocateConfigUrl(file.Url, user_.folderKey);
  }
  if (file.Location.kind == TConfigLocation::Kind::Unsupported) {
    file.State = LoadState::Failed;
    file.Error = file.Location.problem;
    ConfigLog(2, "Skipped the configuration file \"" + file.Url + "\": " + file.Error);
    return;
  }
  TLoadedFile loaded = Read(folder, file.Location, working ? working.Doc()->Get()->dict : nullptr);
  file.State = loaded.state;
  file.Error = loaded.error;
  file.Identity = loaded.identity;
  // A shared file this user may not open is looked at again only when it
  // changes.
  if (shared && loaded.state == LoadState::Failed && !loaded.identity.exists)
    file.Identity = folder.Identity(file.Location);
  if (loaded.state == LoadState::Ok) {
    TXmlNode root = TXmlNode::RootOf(loaded.doc);
    if (!root || !root.NameIs(rootTag)) {
      file.State = LoadState::Failed;
      file.Error = "the file holds no " + std::string(rootTag) + " document";
    } else if (!working) {
      // Root attributes of a file mean nothing in the working document.
      while (root.Raw()->properties) xmlRemoveProp(root.Raw()->properties);
      AdoptAsWorking(root, file.Url, file.Owner);
      working = root;
    } else {
      MoveItems(root, working, file.Url, file.Owner);
    }
  }
  if (file.State == LoadState::Failed)
    ConfigLog(1, "Cannot read the configuration file \"" + file.Url + "\": " + OneLine(file.Error));
}

void TZebConfig::GetFileUrl(std::string_view fileType, std::string_view owner, std::string& url) {
  TConfigFileGroup* group = FindGroup(fileType);
  if (!group) return;
  if (group->Shared && owner == group->Shared->Owner) {
    url = group->Shared->Url;
    return;
  }
  for (auto& f : group->Files)
    if (f->Owner == owner) {
      url = f->Url;
      return;
    }
}

void TZebConfig::RemoveResponse(const TXmlNode& root) {
  root.DeleteChild("Response");
}

bool TZebConfig::MayChange(const TXmlNode& item) const {
  if (!item) return false;
  auto owner = item.AttributeView("Owner");
  if (owner && *owner == "Common") return CanWriteShared();
  return !owner || *owner == "User";
}

void TZebConfig::ReloadGroup(std::string_view name) {
  AssertOnStrand();
  if (EqualsNoCase(name, "Globals")) {
    ReloadGlobals();
    return;
  }
  if (TConfigFileGroup* group = FindGroup(name)) group->Reload();
}

void TZebConfig::ReloadGlobals() {
  if (!globalsLoaded_) return;
  const TConfigFolder& folder = home_->Folder();
  TLoadedFile machine = Read(folder, BeneathLocation("globals.xml"));
  CheckGlobalsRoot(machine);
  if (machine.state == LoadState::Ok) {
    // The document others hold stays; its content is the file's.
    TXmlNode root = globals_.Node();
    TXmlNode fresh = TXmlNode::RootOf(machine.doc);
    ReplaceChildren(root, fresh);
    KeepMachinePrefs();
  } else {
    ConfigLog(1, "Cannot read the machine settings globals.xml again: " + OneLine(machine.error));
  }
  LoadUserPrefs();
}

void TZebConfig::RetryUnreadable() {
  AssertOnStrand();
  if (globalsLoaded_ && !globalsError_.empty()) {
    // The groups come from the Globals: build them again from the fresh one.
    BuildGroups();
    return;
  }
  if (userGlobals_.state == LoadState::Failed || allUsersGlobals_.state == LoadState::Failed)
    RefreshUserPrefs();
  for (auto& group : groups_)
    if (group->Built() && group->MayReadAgain()) group->Reload();
}

std::string TZebConfig::ReadProblems(std::string_view kind) {
  AssertOnStrand();
  GetGlobals();
  std::string out;
  auto add = [&](const std::string& line) {
    if (!out.empty()) out += "\n";
    out += line;
  };
  if (!globalsError_.empty())
    add("The configuration (globals.xml) could not be read: " + globalsError_);
  if (EqualsNoCase(kind, "Globals")) {
    if (userGlobals_.state == LoadState::Failed)
      add("Your settings (globals.xml) could not be read: " + OneLine(userGlobals_.error));
    if (allUsersGlobals_.state == LoadState::Failed)
      add("The settings of all users (globals.xml) could not be read: " +
          OneLine(allUsersGlobals_.error));
    return out;
  }
  if (TConfigFileGroup* group = FindGroup(kind)) {
    group->GetDocument();
    for (const auto& file : group->Files)
      if (file->State == LoadState::Failed &&
          file->Location.kind != TConfigLocation::Kind::Unsupported)
        add(std::string("The ") + KindLabel(kind) + " document \"" + file->Url +
            "\" could not be read: " + OneLine(file->Error));
    if (group->Shared && group->Shared->State == LoadState::Failed)
      add(std::string("The shared ") + KindLabel(kind) + " document \"" + group->Shared->Url +
          "\" could not be read: " + OneLine(group->Shared->Error));
  }
  return out;
}

std::string TZebConfig::NotReadable(const std::string& url, const std::string& error) const {
  return "not saved: " + url + " could not be read (" + error + ")";
}

// ---------------------------------------------------------------- saving

std::string TZebConfig::Save(const TXmlNode& root) {
  AssertOnStrand();
  ++saves_;
  std::string error = SaveDocument(root);
  LogRefusedSave(root ? std::string(root.Name()) : std::string("configuration"), error);
  return error;
}

void TZebConfig::LogRefusedSave(const std::string& what, const std::string& error) const {
  if (!error.empty())
    ConfigLog(1, "The " + what + " document of " + user_.folderKey + " was not saved: " + error);
}

std::string TZebConfig::SaveDocument(const TXmlNode& root) {
  if (!root) return "not saved: there is no document";
  RemoveResponse(root);
  GetGlobals();
  std::string name(root.Name());
  if (EqualsNoCase(name, "Globals")) return SaveUserGlobals(root);
  TConfigFileGroup* group = FindGroup(name);
  if (!group) {
    if (KindOf(name)) return "not saved: the configuration lists no file for " + name;
    return "not saved: " + name + " is no configuration document";
  }
  // A page changed a shared item (only one who may write the shared folder
  // can, MayChange): the shared file is written after the user's.
  const bool sharedChanged = group->Shared && group->Built() &&
                             group->Shared->State != LoadState::Failed &&
                             SharedItemsText(*group, root) != group->Shared->SavedItems;
  // The shared folder's lock first: when another holds it, or the shared
  // file cannot be written, neither file is written.
  std::optional<TConfigFolder::Lock> sharedLock;
  if (sharedChanged) {
    std::string refused = CanWriteShared() ? SharedItemsRefused(*group, root)
                                           : "not saved: " + SharedAccessProblem();
    if (refused.empty()) refused = LockSharedFolder(sharedLock);
    if (!refused.empty()) return refused;
  }
  std::string error = SaveGroupFile(*group, root);
  if (error.empty() && sharedChanged) error = SaveSharedFile(*group, root);
  return error;
}

std::string TZebConfig::SaveGlobalsFile(TLoadedFile& file, const TConfigLocation& where,
                                        std::string_view lockFolder, std::string_view lockLabel,
                                        const XmlDocPtr& doc) {
  const TConfigFolder& folder = home_->Folder();
  try {
    TConfigFolder::Lock lock(folder, lockFolder, lockLabel);
    TFileIdentity expected = file.state == LoadState::Ok ? file.identity : TFileIdentity{};
    if (folder.Identity(where) != expected) return std::string(kSaveConflict);
    file.identity = folder.Write(where, *doc);
    file.state = LoadState::Ok;
    file.doc = doc;
    file.error.clear();
  } catch (const std::exception& e) {
    return std::string("not saved: ") + e.what();
  }
  return {};
}

std::string TZebConfig::SaveUserGlobals(const TXmlNode& root) {
  if (userGlobals_.state == LoadState::Failed)
    return NotReadable("globals.xml", userGlobals_.error);
  TXMLGlobals out = NewGlobals();
  std::vector<std::string> written;
  if (TXmlNode prefs = root.FindChild("ConnPrefs")) {
    TXmlNode target = out.Node().AppendElement("ConnPrefs");
    for (auto& attribute : prefs.Attributes()) {
      const std::string& name = attribute.first;
      const std::string& value = attribute.second;
      // A value that merely repeats the machine's preference stays the
      // machine's, unless the user had chosen it himself.
      auto machine = std::find_if(machinePrefs_.begin(), machinePrefs_.end(),
                                  [&](const auto& p) { return p.first == name; });
      bool fromUser =
          std::find(userPrefNames_.begin(), userPrefNames_.end(), name) != userPrefNames_.end();
      if (!fromUser && machine != machinePrefs_.end() && machine->second == value) continue;
      target.SetAttribute(name.c_str(), value);
      written.push_back(name);
    }
  }
  std::string error = SaveGlobalsFile(userGlobals_, BeneathLocation(UserGlobalsPath(user_)),
                                      user_.folderKey, kUserFolderLabel, out.Node().Doc());
  if (error.empty()) userPrefNames_ = written;
  return error;
}

std::string TZebConfig::SaveForAllUsers(const TXmlNode& root) {
  AssertOnStrand();
  ++saves_;
  std::string error = SaveAllUsersDocument(root);
  LogRefusedSave("all users' Globals", error);
  return error;
}

std::string TZebConfig::SaveAllUsersDocument(const TXmlNode& root) {
  if (!root) return {};
  RemoveResponse(root);
  if (!EqualsNoCase(root.Name(), "Globals")) return {};
  if (!CanWriteMachineSettings())
    return "not saved: only an administrator may change the settings of all users";
  GetGlobals();
  if (allUsersGlobals_.state == LoadState::Failed)
    return NotReadable(kAllUsersGlobals, allUsersGlobals_.error);
  TXMLGlobals out = NewGlobals();
  if (TXmlNode prefs = root.FindChild("ConnPrefs")) out.Node().AppendCopyOf(prefs);
  return SaveGlobalsFile(allUsersGlobals_, BeneathLocation(kAllUsersGlobals), "All Users",
                         "the folder of the settings of all users", out.Node().Doc());
}

std::string TZebConfig::SaveGroupFile(TConfigFileGroup& group, const TXmlNode& root) {
  const TDocKind* kind = KindOf(group.Name);
  if (!kind) return "not saved: " + group.Name + " is no configuration document";
  if (!group.Built()) group.GetDocument();

  std::vector<TConfigFile*> userFiles;
  for (auto& f : group.Files)
    if (f->Owner == "User") userFiles.push_back(f.get());
  if (userFiles.empty())
    return "not saved: the configuration lists no file of the user for " + group.Name;
  for (size_t i = 0; i < userFiles.size(); ++i) {
    TConfigFile* f = userFiles[i];
    if (f->State != LoadState::Failed) continue;
    // A location that is never read (a URL, a drive letter) holds no items
    // and is simply not written, unless new items would have to go there.
    if (f->Location.kind == TConfigLocation::Kind::Unsupported && i > 0) continue;
    return NotReadable(f->Url, f->Error);
  }

  // Every user file gets its own items; items a page added (no Url) go to
  // the first one. Built-in items and items of other files are not written.
  std::vector<std::vector<TXmlNode>> buckets(userFiles.size());
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement()) {
    if (item.NameIs("Response")) continue;
    // Built-in and shared items are not the user's to write here.
    auto owner = item.AttributeView("Owner");
    if (owner && *owner != "User") continue;
    auto url = item.AttributeView("Url");
    if (!url) {
      buckets[0].push_back(item);
      continue;
    }
    for (size_t i = 0; i < userFiles.size(); ++i)
      if (userFiles[i]->Url == *url) {
        buckets[i].push_back(item);
        break;
      }
  }

  for (auto& bucket : buckets)
    for (const TXmlNode& item : bucket) {
      // The name of an external character table is a file of the tables
      // folder, so it must not name another file. Without an external file
      // the name is only a label (the template holds the code page's).
      TXmlNode table = item.FindChild("CharacterTable");
      if (table && ParseXmlBool(table.AttributeText("UseExternalFile")).value_or(false)) {
        auto name = table.AttributeView("Name");
        if (name && !name->empty() && !ValidTableName(*name))
          return "not saved: the character table name \"" + std::string(*name) +
                 "\" is not allowed (letters, digits, blank, \".\", \"_\" and \"-\", at most 64)";
      }
    }
  try {
    for (auto& bucket : buckets)
      for (const TXmlNode& item : bucket) SealPasswords(item, home_->Secrets());
  } catch (const std::exception& e) {
    return std::string("not saved: ") + e.what();
  }

  const TConfigFolder& folder = home_->Folder();
  try {
    TConfigFolder::Lock lock(folder, user_.folderKey, kUserFolderLabel);
    for (TConfigFile* f : userFiles) {
      if (f->State == LoadState::Failed) continue;
      TFileIdentity expected = f->State == LoadState::Ok ? f->Identity : TFileIdentity{};
      if (folder.Identity(f->Location) != expected) return std::string(kSaveConflict);
    }
    for (size_t i = 0; i < userFiles.size(); ++i) {
      TConfigFile* f = userFiles[i];
      if (f->State == LoadState::Failed) continue;
      f->Identity = folder.Write(f->Location, [&](int fd) {
        SaveElementsToFd(fd, kind->root, buckets[i], {"Url", "Owner"});
      });
      f->State = LoadState::Ok;
    }
  } catch (const std::exception& e) {
    return std::string("not saved: ") + e.what();
  }
  return {};
}

}  // namespace zeb
