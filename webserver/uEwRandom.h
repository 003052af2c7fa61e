// Secrets for the login token and the cookies.
#pragma once

#include <string>
#include <string_view>

namespace zeb {

// n random bytes from the kernel (getrandom), as lower-case hex.
std::string RandomHex(size_t n);
// n random bytes from OpenSSL's generator, base64url without padding.
std::string RandomBase64Url(size_t n);
// Constant-time comparison of two secrets (different lengths compare unequal).
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace zeb
