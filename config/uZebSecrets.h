// Passwords at rest. A stored password is "enc:v1:" followed by the base64
// of a 12-byte nonce, the AES-256-GCM ciphertext and its 16-byte tag; the
// additional data is the name of the element that holds it ("Socks" or
// "DisplayTerminal"), so an item copied under a new Id still opens. The key
// is 32 random bytes in a file of mode 0600, made on first need.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "uZebXmlNode.h"

namespace zeb {

class ESecretError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TZebSecrets {
 public:
  static constexpr std::string_view kPrefix = "enc:v1:";

  explicit TZebSecrets(std::filesystem::path keyFile);

  static bool IsSealed(std::string_view stored) { return stored.starts_with(kPrefix); }
  // The stored form of a password; an empty password stays empty.
  std::string Seal(std::string_view plain, std::string_view element);
  // The password of a stored form. A value without the prefix is a password
  // kept in clear by an older version and is returned as it is. Throws
  // ESecretError when the value does not open with this key.
  std::string Reveal(std::string_view stored, std::string_view element);

  const std::filesystem::path& KeyFile() const { return keyFile_; }

 private:
  using Key = std::array<uint8_t, 32>;
  const Key& LoadKey(bool create);

  std::filesystem::path keyFile_;
  std::mutex mutex_;
  std::optional<Key> key_;
};

// The elements whose Password attribute holds a secret.
bool IsSecretElement(std::string_view tag);
// Seals every clear Password of a secret element in the subtree of node.
void SealPasswords(const TXmlNode& node, TZebSecrets& secrets);
// Empties every Password attribute in the subtree of node.
void BlankPasswords(const TXmlNode& node);
bool HasPasswordAttribute(const TXmlNode& node);
// For an edited connection posted by a page (which never sees the stored
// passwords): where posted carries an empty or no Password on Socks or
// DisplayTerminal, the stored connection's value is kept. With clear set
// the posted empty value stands.
void KeepSecrets(const TXmlNode& storedConnection, const TXmlNode& postedConnection,
                 bool clear = false);

}  // namespace zeb
