// The shared profiles: one file per kind of item in the machine-wide shared
// folder, read by every user's store after the user's own files, and the
// moves of an item between the user's file and the shared one.
#include <optional>

#include "platform/uZebAscii.h"
#include "platform/uZebPaths.h"
#include "uZebConfig.h"
#include "uZebConfigKinds.h"
#include "uZebConfigLog.h"
#include "uZebSecrets.h"
#include "uZebXmlParse.h"

namespace zeb {
namespace {

constexpr const char* kShared = "Common";
constexpr const char* kUser = "User";

// The kinds that can be shared; macros stay the user's.
bool Shareable(std::string_view kind) {
  return EqualsNoCase(kind, "Connections") || EqualsNoCase(kind, "ScreenLayouts") ||
         EqualsNoCase(kind, "PrinterLayouts") || EqualsNoCase(kind, "KeyboardMaps");
}

// The last name of a Url ("sub\\one.xml" gives "one.xml").
std::string BaseName(std::string_view url) {
  size_t at = url.find_last_of("/\\");
  return std::string(at == std::string_view::npos ? url : url.substr(at + 1));
}

// What the owner of an item is: an item a page added carries none and is
// the user's.
std::string_view OwnerOf(const TXmlNode& item) {
  auto owner = item.AttributeView("Owner");
  return owner ? *owner : std::string_view(kUser);
}

bool HoldsStoredPassword(const TXmlNode& node) {
  for (TXmlNode child = node.FirstElement(); child; child = child.NextElement()) {
    auto password = child.AttributeView("Password");
    if (IsSecretElement(child.Name()) && password && !password->empty()) return true;
    if (HoldsStoredPassword(child)) return true;
  }
  return false;
}

// The tags of an item, put back as they were.
struct TTags {
  std::optional<std::string> url, owner;
  static TTags Of(const TXmlNode& item) {
    TTags t;
    if (auto v = item.AttributeView("Url")) t.url = std::string(*v);
    if (auto v = item.AttributeView("Owner")) t.owner = std::string(*v);
    return t;
  }
  void Restore(const TXmlNode& item) const {
    if (url)
      item.SetAttribute("Url", *url);
    else
      item.RemoveAttribute("Url");
    if (owner)
      item.SetAttribute("Owner", *owner);
    else
      item.RemoveAttribute("Owner");
  }
};

}  // namespace

void TZebConfig::AddSharedFiles() {
  for (auto& group : groups_) {
    if (!Shareable(group->Name)) continue;
    TConfigFile* mine = nullptr;
    for (auto& f : group->Files)
      if (f->Owner == kUser) {
        mine = f.get();
        break;
      }
    if (!mine) continue;
    std::string name = BaseName(mine->Url);
    if (!IsBareFileName(name) || name[0] == '.') continue;
    group->Shared = std::make_unique<TConfigFile>();
    group->Shared->Url = name;
    group->Shared->Owner = kShared;
    group->Shared->Group = group.get();
  }
}

bool TZebConfig::CanWriteShared() const {
  return CanWriteMachineSettings() && home_->SharedWritable();
}

std::string TZebConfig::SharedAccessProblem() const {
  if (!CanWriteMachineSettings()) return "only an administrator may change the shared profiles";
  const std::string folder = home_->SharedFolder().Root().string();
  if (folder.empty()) return "no shared folder is set";
  if (!home_->SharedWritable())
    return "the shared folder \"" + folder + "\" does not exist or cannot be written";
  return {};
}

void TZebConfig::AppendProfilesIndex(const TXmlNode& root) {
  AssertOnStrand();
  GetGlobals();
  for (const char* kind : {"Connections", "ScreenLayouts", "PrinterLayouts", "KeyboardMaps"}) {
    TConfigFileGroup* group = FindGroup(kind);
    if (!group) continue;
    TXmlNode document = group->GetDocument();
    auto list = [&](const TConfigFile& file) {
      TXmlNode entry = root.AppendElement("ConfigFile");
      entry.SetAttribute("FileType", kind);
      entry.SetAttribute("Url", file.Url);
      entry.SetAttribute("Owner", file.Owner);
      for (TXmlNode item = document.FirstElement(); item; item = item.NextElement()) {
        if (item.AttributeText("Url") != file.Url || OwnerOf(item) != file.Owner) continue;
        TXmlNode content = entry.AppendElement("ConfigFileContent");
        content.SetAttribute("Name", item.AttributeText("Name"));
        content.SetAttribute("Id", item.AttributeText("Id"));
        if (auto itemKind = item.AttributeView("Kind")) content.SetAttribute("Kind", *itemKind);
      }
    };
    for (auto& file : group->Files) list(*file);
    if (group->Shared) list(*group->Shared);
  }
}

std::string TZebConfig::SetItemOwner(const TXmlNode& item, std::string_view owner) {
  if (!item || !item.Parent()) return "not moved: there is no such item";
  return MoveItem(item.Parent().Name(), item.AttributeText("Id"), owner == kShared);
}

std::string TZebConfig::MoveItem(std::string_view fileType, std::string_view id, bool toShared) {
  AssertOnStrand();
  ++saves_;
  GetGlobals();
  const TDocKind* kind = KindOf(fileType);
  if (!kind || !Shareable(fileType))
    return "not moved: " + std::string(fileType) + " cannot be shared";
  TConfigFileGroup* group = FindGroup(kind->root);
  if (!group || !group->Shared)
    return std::string("not moved: the configuration lists no file of the user for ") + kind->root;
  TXmlNode root = group->GetDocument();
  const std::string_view from = toShared ? kUser : kShared;
  TXmlNode item;
  if (!id.empty())
    for (TXmlNode n = root.FirstElement(); n && !item; n = n.NextElement())
      if (n.NameIs(kind->item) && EqualsNoCase(n.AttributeText("Id"), id) && OwnerOf(n) == from)
        item = n;
  if (!item) return "not moved: there is no such item";
  if (!CanWriteShared()) return "not moved: " + SharedAccessProblem();
  std::string error = MoveItemChecked(*group, item, toShared);
  LogRefusedSave(std::string(kind->root), error);
  if (error.empty())
    ConfigLog(2, user_.folderKey + " made \"" + item.AttributeText("Name") + "\" " +
                     (toShared ? "shared" : "private"));
  return error;
}

std::string TZebConfig::MoveItemChecked(TConfigFileGroup& group, const TXmlNode& item,
                                        bool toShared) {
  TXmlNode root = item.Parent();
  TConfigFile& shared = *group.Shared;
  TConfigFile* mine = nullptr;
  for (auto& f : group.Files)
    if (f->Owner == kUser) {
      mine = f.get();
      break;
    }
  if (!mine) return "not moved: the configuration lists no file of the user for " + group.Name;
  if (shared.State == LoadState::Failed) return NotReadable(shared.Url, shared.Error);
  if (mine->State == LoadState::Failed) return NotReadable(mine->Url, mine->Error);

  // The receiving side must not hold the same name or Id already.
  const std::string_view to = toShared ? kShared : kUser;
  const std::string name = item.AttributeText("Name");
  const std::string id = item.AttributeText("Id");
  for (TXmlNode n = root.FirstElement(); n; n = n.NextElement()) {
    if (n == item || !n.NameIs(KindOf(group.Name)->item) || OwnerOf(n) != to) continue;
    const char* where = toShared ? "the shared profiles" : "your profiles";
    if (EqualsNoCase(n.AttributeText("Name"), name))
      return std::string("not moved: ") + where + " already hold an item named \"" + name + "\"";
    if (!id.empty() && EqualsNoCase(n.AttributeText("Id"), id))
      return std::string("not moved: ") + where + " already hold an item with the Id " + id;
  }
  // Every user can read the shared file: no stored password goes there,
  // not even sealed.
  if (toShared && HoldsStoredPassword(item))
    return "not moved: \"" + name +
           "\" holds a stored password; remove it from the profile before sharing it";

  // The shared folder's lock for the whole move: when another holds it,
  // neither file is written.
  std::optional<TConfigFolder::Lock> lock;
  if (std::string busy = LockSharedFolder(lock); !busy.empty()) return busy;

  const TTags before = TTags::Of(item);
  auto retag = [&](bool shared) {
    item.SetAttribute("Url", shared ? group.Shared->Url : mine->Url);
    item.SetAttribute("Owner", shared ? kShared : kUser);
  };
  // The file that receives the item first; the other one loses it only
  // once the item is safe.
  auto writeTo = [&](bool sharedFile) {
    return sharedFile ? SaveSharedFile(group, root) : SaveGroupFile(group, root);
  };
  retag(toShared);
  std::string error = writeTo(toShared);
  if (!error.empty()) {
    before.Restore(item);
    return error;
  }
  error = writeTo(!toShared);
  if (error.empty()) return {};
  // The source keeps the item: the receiving file is written back without
  // it. Should that fail too, the item is in both files, never in none.
  before.Restore(item);
  std::string undo = writeTo(toShared);
  if (!undo.empty())
    ConfigLog(1, "\"" + name + "\" is now in both " + mine->Url + " and the shared " + shared.Url +
                     ": " + undo);
  return error;
}

std::string TZebConfig::SharedItemsText(const TConfigFileGroup& group, const TXmlNode& root) const {
  std::string text;
  const TDocKind* kind = KindOf(group.Name);
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement())
    if (item.NameIs(kind->item) && OwnerOf(item) == kShared &&
        item.AttributeText("Url") == group.Shared->Url)
      text += NodeXml(item);
  return text;
}

std::string TZebConfig::SharedItemsRefused(const TConfigFileGroup& group,
                                           const TXmlNode& root) const {
  const TDocKind* kind = KindOf(group.Name);
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement())
    if (item.NameIs(kind->item) && OwnerOf(item) == kShared && HoldsStoredPassword(item))
      return "not saved: the shared \"" + item.AttributeText("Name") +
             "\" would hold a stored password; every user can read the shared profiles";
  return {};
}

std::string TZebConfig::LockSharedFolder(std::optional<TConfigFolder::Lock>& lock) const {
  try {
    lock.emplace(home_->SharedFolder(), "", "the shared folder");
  } catch (const std::exception& e) {
    return std::string("not saved: ") + e.what();
  }
  return {};
}

std::string TZebConfig::SaveSharedFile(TConfigFileGroup& group, const TXmlNode& root) {
  const TDocKind* kind = KindOf(group.Name);
  TConfigFile& file = *group.Shared;
  if (file.Location.kind != TConfigLocation::Kind::Beneath)
    return "not saved: the shared file \"" + file.Url + "\" has no place in the shared folder";
  std::vector<TXmlNode> items;
  for (TXmlNode item = root.FirstElement(); item; item = item.NextElement())
    if (item.NameIs(kind->item) && OwnerOf(item) == kShared &&
        item.AttributeText("Url") == file.Url)
      items.push_back(item);
  const TConfigFolder& folder = home_->SharedFolder();
  try {
    TFileIdentity expected = file.State == LoadState::Ok ? file.Identity : TFileIdentity{};
    if (folder.Identity(file.Location) != expected) return std::string(kSaveConflict);
    file.Identity = folder.Write(file.Location, [&](int fd) {
      SaveElementsToFd(fd, kind->root, items, {"Url", "Owner"});
    });
    file.State = LoadState::Ok;
    file.Error.clear();
    file.SavedItems = SharedItemsText(group, root);
  } catch (const std::exception& e) {
    return std::string("not saved: ") + e.what();
  }
  return {};
}

}  // namespace zeb
