// The part of a connection profile every host session reads alike: the Host
// element (address, port, gateway, TN3270E, keep-alive, TLS, dump) and the
// CharacterTable's code page, into the open settings of a screen or printer
// session (any struct with those members).
#pragma once

#include <string>

#include "config/uZebConfigAttr.h"
#include "config/uZebXmlNode.h"
#include "platform/uZebAscii.h"

namespace zeb {

template <class S>
void ReadProfileHost(const TXmlNode& profile, S& s) {
  TXmlNode host = ConfigChild(profile, "Host");
  s.host = GetConfigAttr(host, "Address", "");
  s.port = GetConfigAttrInt(host, "Port", 23);
  s.gatewayIp = GetConfigAttr(host, "GatewayIP", "");
  s.gatewayPort = GetConfigAttrInt(host, "GatewayPort", 24);
  s.extended = GetConfigAttrBool(host, "Extended", false);
  s.keepAlive = GetConfigAttrBool(host, "KeepAlive", false);
  s.ssl = GetConfigAttrBool(host, "SSL", false);
  s.sslVerify = GetConfigAttrBool(host, "SSLVerify", true);
  // Written as 64 hex digits, perhaps in pairs with colons; anything else
  // stays as it is and matches no certificate.
  std::string pin;
  for (char c : GetConfigAttr(host, "SSLPin", ""))
    if (c != ':' && c != ' ') pin += c;
  s.sslPin = UpperAscii(pin);
  s.dump = GetConfigAttrBool(host, "Dump", false);
  std::string codePage = GetConfigAttr(ConfigChild(profile, "CharacterTable"), "CodePage", "");
  if (!codePage.empty()) s.codePage = codePage;
}

}  // namespace zeb
