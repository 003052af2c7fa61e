// What every configuration store of the process shares: the configuration
// folder, the web files, the key of stored passwords, the XSL transformer
// and the parsed built-in base documents.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "uZebConfigFiles.h"
#include "uZebConfigSettings.h"
#include "uZebSecrets.h"
#include "uZebTransform.h"
#include "uZebWebFiles.h"

namespace zeb {

std::filesystem::path DefaultConfigFolder();

class TZebConfigHome {
 public:
  // Start-up of the configuration model: the libraries are initialised, the
  // process umask becomes 077, the configuration folder is created with mode
  // 0700 and, when it has no globals.xml, one is written from the web file
  // "globals.default.xml". A folder that cannot be made stops start-up
  // (std::runtime_error). A globals.xml that exists is never touched, even
  // when it cannot be read.
  static std::shared_ptr<TZebConfigHome> Start(const TConfigSettings& settings,
                                               std::shared_ptr<const TFileStore> files);

  const TConfigFolder& Folder() const { return folder_; }
  // The machine-wide folder of the shared profile files (files written
  // 0644). It is never created here: a missing folder holds nothing.
  const TConfigFolder& SharedFolder() const { return shared_; }
  // Whether this process can write the shared folder (a folder that exists
  // and grants write and search access).
  bool SharedWritable() const;
  const TFileStore& Files() const { return *files_; }
  TZebSecrets& Secrets() { return secrets_; }
  const TdmTransform& Transform() const { return transform_; }

  // A parsed base document of the web files (shared, never to be changed),
  // parsed again when its file changes. Throws EFileNotFound, EXmlError.
  XmlDocPtr BaseDocument(std::string_view name) const;

  TZebConfigHome(std::filesystem::path folder, std::filesystem::path keyFile,
                 std::shared_ptr<const TFileStore> files, std::filesystem::path sharedFolder = {});

 private:
  TConfigFolder folder_;
  TConfigFolder shared_;
  std::shared_ptr<const TFileStore> files_;
  TZebSecrets secrets_;
  TdmTransform transform_;
  struct Base {
    std::shared_ptr<const std::string> source;
    XmlDocPtr doc;
  };
  mutable std::mutex mutex_;
  mutable std::map<std::string, Base> bases_;
};

}  // namespace zeb
