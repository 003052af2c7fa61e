#include "uISvrProfileSecrets.h"

#include <exception>

#include "config/uZebConfig.h"

namespace zeb {

TConnectionSecrets RevealProfileSecrets(TZebConfig& config, const TXMLConnection& profile) {
  TConnectionSecrets secrets;
  try {
    if (profile.DisplayTerminal())
      secrets.terminal = config.RevealPassword(profile.DisplayTerminal());
  } catch (const std::exception&) {
  }
  try {
    if (profile.Socks()) secrets.socks = config.RevealPassword(profile.Socks());
  } catch (const std::exception&) {
  }
  return secrets;
}

}  // namespace zeb
