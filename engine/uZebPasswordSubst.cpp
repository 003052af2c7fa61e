#include "uZebPasswordSubst.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/uZebText.h"

namespace zeb {

namespace {

using TBlock = std::array<uint8_t, 8>;

constexpr uint8_t kEbcdicBlank = 0x40;
constexpr size_t kShaPasswordMax = 128;

// The characters a DES-form user or password may hold, as EBCDIC (CP037);
// lower-case letters count as upper case. nullopt for any other.
std::optional<uint8_t> SignOnEbcdic(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  switch (c) {
    case '$':
      return 0x5B;
    case '#':
      return 0x7B;
    case '@':
      return 0x7C;
    case '_':
      return 0x6D;
    default:
      return std::nullopt;
  }
}

// The text as EBCDIC, padded with blanks to size bytes; nullopt when a
// character has no place.
std::optional<std::vector<uint8_t>> PaddedEbcdic(std::string_view text, size_t size) {
  std::vector<uint8_t> out(size, kEbcdicBlank);
  if (text.size() > size) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto e = SignOnEbcdic(text[i]);
    if (!e) return std::nullopt;
    out[i] = *e;
  }
  return out;
}

struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Single DES through the three-key cipher with the key three times (the
// single-key cipher lives in OpenSSL's legacy provider). data is a whole
// number of blocks; in CBC mode the chaining starts from zero.
std::vector<uint8_t> DesEncrypt(const TBlock& key, const uint8_t* data, size_t size, bool cbc) {
  std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  uint8_t key3[24];
  for (size_t i = 0; i < 24; ++i) key3[i] = key[i % 8];
  const uint8_t iv[8] = {};
  std::vector<uint8_t> out(size + 8);
  int n = 0, m = 0;
  const bool ok = ctx &&
                  EVP_EncryptInit_ex(ctx.get(), cbc ? EVP_des_ede3_cbc() : EVP_des_ede3_ecb(),
                                     nullptr, key3, cbc ? iv : nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), out.data(), &n, data, static_cast<int>(size)) == 1 &&
                  EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) == 1;
  OPENSSL_cleanse(key3, sizeof key3);
  if (!ok) throw std::runtime_error("DES is not available");
  out.resize(static_cast<size_t>(n + m));
  return out;
}

// The password token of up to 8 password bytes: the bytes XOR 0x55, the
// 64 bits shifted left by one, used as the key to encrypt the user block.
TBlock TokenPart(const uint8_t* pw, const TBlock& user) {
  TBlock key;
  for (size_t i = 0; i < 8; ++i) {
    const uint8_t cur = pw[i] ^ 0x55;
    const uint8_t next = i + 1 < 8 ? static_cast<uint8_t>(pw[i + 1] ^ 0x55) : 0;
    key[i] = static_cast<uint8_t>((cur << 1) | (next >> 7));
  }
  const std::vector<uint8_t> enc = DesEncrypt(key, user.data(), user.size(), false);
  OPENSSL_cleanse(key.data(), key.size());
  TBlock out;
  std::copy(enc.begin(), enc.begin() + 8, out.begin());
  return out;
}

// The user as the 8-byte block of the token: a user of 9 or 10 characters
// has characters 9 and 10 folded, two bits at a time, into the top two
// bits of bytes 1-4 and 5-8.
TBlock UserBlock(const std::vector<uint8_t>& user10, size_t userSize) {
  TBlock block;
  std::copy(user10.begin(), user10.begin() + 8, block.begin());
  if (userSize <= 8) return block;
  for (size_t half = 0; half < 2; ++half) {
    const uint8_t extra = user10[8 + half];
    for (size_t j = 0; j < 4; ++j)
      block[half * 4 + j] ^= static_cast<uint8_t>((extra << (2 * j)) & 0xC0);
  }
  return block;
}

// Appends UTF-16BE of UTF-8 text; false when it is not UTF-8.
bool AppendUtf16Be(std::vector<uint8_t>& out, std::string_view text, size_t& chars) {
  chars = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = DecodeUtf8(text, i, cp);
    if (len == 0) return false;
    auto put = [&](uint32_t unit) {
      out.push_back(static_cast<uint8_t>(unit >> 8));
      out.push_back(static_cast<uint8_t>(unit));
    };
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
    i += len;
    ++chars;
  }
  return true;
}

// The host's seed plus one, as a 64-bit big-endian number.
TBlock SeedPlusOne(const TSignOnSeed& seed) {
  TBlock out = seed;
  for (size_t i = 8; i-- > 0;) {
    if (++out[i] != 0) break;
  }
  return out;
}

constexpr TBlock kSequenceOne = {0, 0, 0, 0, 0, 0, 0, 1};

}  // namespace

std::vector<uint8_t> DesPasswordSubstitute(std::string_view user, std::string_view password,
                                           const TSignOnSeed& serverSeed,
                                           const TSignOnSeed& clientSeed) {
  if (user.empty() || password.empty() || password.size() > kDesPasswordMax) return {};
  const auto user16 = PaddedEbcdic(user, 16);
  const auto pw = PaddedEbcdic(password, 16);
  if (!user16 || !pw || user.size() > kSignOnUserMax) return {};
  const std::vector<uint8_t> user10(user16->begin(), user16->begin() + 10);
  const TBlock userBlock = UserBlock(user10, user.size());

  TBlock token = TokenPart(pw->data(), userBlock);
  if (password.size() > 8) {
    const TBlock second = TokenPart(pw->data() + 8, userBlock);
    for (size_t i = 0; i < 8; ++i) token[i] ^= second[i];
  }

  // DES-CBC under the token over: host seed + 1, client seed, the user
  // (16 bytes) XOR host seed + 1 in each half, the sequence number; the
  // last block is the substitute.
  const TBlock seq = SeedPlusOne(serverSeed);
  std::array<uint8_t, 40> data{};
  std::copy(seq.begin(), seq.end(), data.begin());
  std::copy(clientSeed.begin(), clientSeed.end(), data.begin() + 8);
  for (size_t i = 0; i < 16; ++i) data[16 + i] = (*user16)[i] ^ seq[i % 8];
  std::copy(kSequenceOne.begin(), kSequenceOne.end(), data.begin() + 32);
  std::vector<uint8_t> enc = DesEncrypt(token, data.data(), data.size(), true);
  OPENSSL_cleanse(token.data(), token.size());
  return {enc.end() - 8, enc.end()};
}

std::vector<uint8_t> ShaPasswordSubstitute(std::string_view user, std::string_view password,
                                           const TSignOnSeed& serverSeed,
                                           const TSignOnSeed& clientSeed) {
  if (user.empty() || user.size() > kSignOnUserMax || password.empty()) return {};
  std::string upper(user);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  upper.resize(kSignOnUserMax, ' ');
  std::vector<uint8_t> userUnicode;
  size_t chars = 0;
  if (!AppendUtf16Be(userUnicode, upper, chars) || chars != kSignOnUserMax) return {};
  std::vector<uint8_t> first = userUnicode;
  if (!AppendUtf16Be(first, password, chars) || chars > kShaPasswordMax) {
    OPENSSL_cleanse(first.data(), first.size());
    return {};
  }
  uint8_t token[SHA_DIGEST_LENGTH];
  SHA1(first.data(), first.size(), token);
  OPENSSL_cleanse(first.data(), first.size());

  std::vector<uint8_t> second(token, token + sizeof token);
  second.insert(second.end(), serverSeed.begin(), serverSeed.end());
  second.insert(second.end(), clientSeed.begin(), clientSeed.end());
  second.insert(second.end(), userUnicode.begin(), userUnicode.end());
  second.insert(second.end(), kSequenceOne.begin(), kSequenceOne.end());
  std::vector<uint8_t> out(SHA_DIGEST_LENGTH);
  SHA1(second.data(), second.size(), out.data());
  OPENSSL_cleanse(token, sizeof token);
  OPENSSL_cleanse(second.data(), second.size());
  return out;
}

std::vector<uint8_t> PasswordSubstitute(std::string_view user, std::string_view password,
                                        const TSignOnSeed& serverSeed,
                                        const TSignOnSeed& clientSeed) {
  size_t chars = 0;
  std::vector<uint8_t> scratch;
  if (!AppendUtf16Be(scratch, password, chars)) return {};
  OPENSSL_cleanse(scratch.data(), scratch.size());
  return chars <= kDesPasswordMax ? DesPasswordSubstitute(user, password, serverSeed, clientSeed)
                                  : ShaPasswordSubstitute(user, password, serverSeed, clientSeed);
}

TSignOnSeed RandomSignOnSeed() {
  TSignOnSeed seed{};
  if (RAND_bytes(seed.data(), static_cast<int>(seed.size())) != 1)
    throw std::runtime_error("no random bytes for the sign-on seed");
  return seed;
}

}  // namespace zeb
