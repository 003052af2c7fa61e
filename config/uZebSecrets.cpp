#include "uZebSecrets.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/uZebPaths.h"

namespace zeb {
namespace {

constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::string Base64(const std::vector<uint8_t>& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<uint8_t>> Unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

bool ReadKeyFile(const std::filesystem::path& file, std::array<uint8_t, 32>& key) {
  // Without waiting: a FIFO in its place is refused below, not waited on.
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw ESecretError("Cannot open the key file: " + std::string(std::strerror(errno)));
  }
  struct stat st {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 32)
    n = read(fd, key.data(), key.size());
  close(fd);
  if (n != 32) throw ESecretError("The key file is not a key of 32 bytes");
  return true;
}

// Writes a new key file unless one exists already: the key goes to a
// temporary file that is then linked under the final name, which fails
// when another process made the key first.
void CreateKeyFile(const std::filesystem::path& file) {
  if (!EnsureDir(file.parent_path(), 0700))
    throw ESecretError("Cannot create the folder of the key file");
  std::array<uint8_t, 32> key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
    throw ESecretError("No random bytes for a new key");
  std::string tmp = (file.parent_path() / ".secret.key.XXXXXX").string();
  int fd = mkstemp(tmp.data());
  if (fd < 0)
    throw ESecretError("Cannot create the key file: " + std::string(std::strerror(errno)));
  bool ok = fchmod(fd, 0600) == 0 && write(fd, key.data(), key.size()) == 32 && fsync(fd) == 0;
  close(fd);
  if (ok && link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
  unlink(tmp.c_str());
  if (!ok) throw ESecretError("Cannot write the key file: " + std::string(std::strerror(errno)));
}

}  // namespace

TZebSecrets::TZebSecrets(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

const TZebSecrets::Key& TZebSecrets::LoadKey(bool create) {
  if (key_) return *key_;
  Key key{};
  if (!ReadKeyFile(keyFile_, key)) {
    if (!create) throw ESecretError("There is no key file to open stored passwords");
    CreateKeyFile(keyFile_);
    if (!ReadKeyFile(keyFile_, key)) throw ESecretError("The key file vanished");
  }
  key_ = key;
  return *key_;
}

std::string TZebSecrets::Seal(std::string_view plain, std::string_view element) {
  if (plain.empty()) return {};
  std::lock_guard lock(mutex_);
  const Key& key = LoadKey(true);
  std::vector<uint8_t> out(kNonce + plain.size() + kTag);
  if (RAND_bytes(out.data(), kNonce) != 1) throw ESecretError("No random bytes for a nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(element.data()),
                        static_cast<int>(element.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonce, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonce + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag,
                          out.data() + kNonce + plain.size()) != 1)
    throw ESecretError("Cannot encrypt the password");
  return std::string(kPrefix) + Base64(out);
}

std::string TZebSecrets::Reveal(std::string_view stored, std::string_view element) {
  if (!IsSealed(stored)) return std::string(stored);
  auto data = Unbase64(stored.substr(kPrefix.size()));
  if (!data || data->size() < kNonce + kTag) throw ESecretError("A stored password is damaged");
  std::lock_guard lock(mutex_);
  const Key& key = LoadKey(false);
  size_t textLen = data->size() - kNonce - kTag;
  std::string plain(textLen, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), data->data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                        reinterpret_cast<const unsigned char*>(element.data()),
                        static_cast<int>(element.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        data->data() + kNonce, static_cast<int>(textLen)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, data->data() + kNonce + textLen) ==
          1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) ==
          1;
  if (!ok) throw ESecretError("A stored password does not open with this key");
  return plain;
}

bool IsSecretElement(std::string_view tag) {
  return tag == "Socks" || tag == "DisplayTerminal";
}

namespace {

template <class Fn>
void ForEachElement(xmlNodePtr node, Fn&& fn) {
  for (xmlNodePtr n = node; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    fn(n);
    ForEachElement(n->children, fn);
  }
}

}  // namespace

void SealPasswords(const TXmlNode& node, TZebSecrets& secrets) {
  if (!node) return;
  std::vector<xmlNodePtr> holders;
  xmlNodePtr start = node.Raw();
  auto visit = [&](xmlNodePtr n) {
    if (IsSecretElement(reinterpret_cast<const char*>(n->name))) holders.push_back(n);
  };
  visit(start);
  ForEachElement(start->children, visit);
  for (xmlNodePtr n : holders) {
    TXmlNode e(node.Doc(), n);
    auto value = e.AttributeView("Password");
    if (!value || value->empty() || TZebSecrets::IsSealed(*value)) continue;
    e.SetAttribute("Password", secrets.Seal(*value, e.Name()));
  }
}

void BlankPasswords(const TXmlNode& node) {
  if (!node) return;
  std::vector<xmlNodePtr> holders;
  auto visit = [&](xmlNodePtr n) {
    if (xmlHasProp(n, reinterpret_cast<const xmlChar*>("Password"))) holders.push_back(n);
  };
  visit(node.Raw());
  ForEachElement(node.Raw()->children, visit);
  for (xmlNodePtr n : holders) TXmlNode(node.Doc(), n).SetAttribute("Password", "");
}

bool HasPasswordAttribute(const TXmlNode& node) {
  if (!node) return false;
  bool found = false;
  auto visit = [&](xmlNodePtr n) {
    if (!found && xmlHasProp(n, reinterpret_cast<const xmlChar*>("Password"))) found = true;
  };
  visit(node.Raw());
  ForEachElement(node.Raw()->children, visit);
  return found;
}

void KeepSecrets(const TXmlNode& storedConnection, const TXmlNode& postedConnection, bool clear) {
  if (clear || !storedConnection || !postedConnection) return;
  for (const char* tag : {"Socks", "DisplayTerminal"}) {
    TXmlNode posted = postedConnection.FindChild(tag);
    TXmlNode stored = storedConnection.FindChild(tag);
    if (!posted || !stored) continue;
    auto postedValue = posted.AttributeView("Password");
    if (postedValue && !postedValue->empty()) continue;
    if (auto storedValue = stored.AttributeView("Password"))
      posted.SetAttribute("Password", *storedValue);
  }
}

}  // namespace zeb
