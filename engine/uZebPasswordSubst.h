// The sign-on password substitute of the 5250 telnet server's automatic
// sign-on (RFC 4777): the host sends a random seed, the client answers with
// a seed of its own and a value computed from the user, the password and
// both seeds, so that the password itself never crosses the link.
//
// Passwords of up to 10 characters take the DES form (user and password in
// upper case, as EBCDIC), longer ones the SHA-1 form (user in upper case,
// password as typed, both as UTF-16BE).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zeb {

using TSignOnSeed = std::array<uint8_t, 8>;

// The longest password the DES form takes; longer ones take SHA-1.
inline constexpr size_t kDesPasswordMax = 10;
// The longest user profile name.
inline constexpr size_t kSignOnUserMax = 10;

// 8 bytes. Empty when the user or password is empty or too long, or holds
// a character the DES form cannot carry (only A-Z, 0-9, $ # @ _ and, in
// the user, nothing else).
std::vector<uint8_t> DesPasswordSubstitute(std::string_view user, std::string_view password,
                                           const TSignOnSeed& serverSeed,
                                           const TSignOnSeed& clientSeed);

// 20 bytes. The password is UTF-8 (at most 128 characters). Empty when the
// user or password is empty or too long, or the password is not UTF-8.
std::vector<uint8_t> ShaPasswordSubstitute(std::string_view user, std::string_view password,
                                           const TSignOnSeed& serverSeed,
                                           const TSignOnSeed& clientSeed);

// The DES form for a password of at most 10 characters, else SHA-1.
std::vector<uint8_t> PasswordSubstitute(std::string_view user, std::string_view password,
                                        const TSignOnSeed& serverSeed,
                                        const TSignOnSeed& clientSeed);

// 8 bytes from the system's random source.
TSignOnSeed RandomSignOnSeed();

}  // namespace zeb
