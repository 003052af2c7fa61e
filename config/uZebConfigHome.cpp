#include "uZebConfigHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/uZebPaths.h"
#include "uZebConfigLog.h"

namespace zeb {

std::filesystem::path DefaultConfigFolder() {
  return DataHome() / "config";
}

TZebConfigHome::TZebConfigHome(std::filesystem::path folder, std::filesystem::path keyFile,
                               std::shared_ptr<const TFileStore> files,
                               std::filesystem::path sharedFolder)
    : folder_(std::move(folder)),
      shared_(std::move(sharedFolder), 0644),
      files_(files),
      secrets_(std::move(keyFile)),
      transform_(std::move(files)) {}

std::shared_ptr<TZebConfigHome> TZebConfigHome::Start(const TConfigSettings& settings,
                                                      std::shared_ptr<const TFileStore> files) {
  InitXsltLibrary();
  umask(077);
  std::filesystem::path folder =
      settings.configPath.empty() ? DefaultConfigFolder() : settings.configPath;
  folder = std::filesystem::absolute(folder);
  if (!EnsureDir(folder, 0700))
    throw std::runtime_error("Cannot create the configuration folder " + folder.string());
  std::filesystem::path keyFile =
      settings.secretKeyFile.empty() ? DataHome() / "secret.key" : settings.secretKeyFile;
  std::filesystem::path shared;
  if (!settings.sharedConfigPath.empty())
    shared = std::filesystem::absolute(settings.sharedConfigPath);
  auto home = std::make_shared<TZebConfigHome>(folder, keyFile, std::move(files), shared);
  if (home->Folder().Identity(BeneathLocation("globals.xml")).exists) return home;
  std::string defaults = home->Files().Text("globals.default.xml");
  if (home->folder_.CreateIfMissing("globals.xml", defaults))
    ConfigLog(1, "Wrote the default machine settings to " + (folder / "globals.xml").string());
  return home;
}

bool TZebConfigHome::SharedWritable() const {
  const std::filesystem::path& root = shared_.Root();
  if (root.empty()) return false;
  struct stat st {};
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return access(root.c_str(), W_OK | X_OK) == 0;
}

XmlDocPtr TZebConfigHome::BaseDocument(std::string_view name) const {
  std::string key = WebFileKey(name);
  auto source = FindWebFile(*files_, name);
  if (!source) throw EFileNotFound(std::string(name));
  std::lock_guard lock(mutex_);
  Base& base = bases_[key];
  if (base.doc && (base.source == source || *base.source == *source)) return base.doc;
  base.doc = ParseXmlText(*source, kMaxXmlFileBytes);
  base.source = source;
  return base.doc;
}

}  // namespace zeb
