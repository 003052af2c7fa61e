// What a connection profile tells the HTML emulation's host session.
#include <gtest/gtest.h>

#include "config/uZebXmlParse.h"
#include "webapp/uISvrHtmlEmu.h"

namespace zeb {
namespace {

constexpr char kPin[] = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

TEST(HtmlOpenSettings, TlsOfTheProfileReachesTheSession) {
  std::string colons;  // the pin written in pairs, lower case
  for (int i = 0; i < 64; i += 2) colons += (i ? ":" : "") + std::string(kPin + i, 2);
  for (char& c : colons) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string host;
    bool ssl, verify;
    std::string pin;
  };
  const Case cases[] = {
      {"<Host Address='h' Port='992' SSL='true'/>", true, true, ""},
      {"<Host Address='h' Port='992' SSL='true' SSLVerify='false'/>", true, false, ""},
      {"<Host Address='h' Port='992' SSL='True' SSLVerify='0'/>", true, false, ""},
      {"<Host Address='h' SSL='true' SSLVerify='true' SSLPin='" + colons + "'/>", true, true, kPin},
      {"<Host Address='h' SSL='true' SSLPin='" + std::string(kPin) + "'/>", true, true, kPin},
      // Unreadable text keeps the safe default.
      {"<Host Address='h' SSL='true' SSLVerify='maybe'/>", true, true, ""},
      {"<Host Address='h'/>", false, true, ""},
  };
  for (const Case& c : cases) {
    XmlDocPtr doc = ParseXmlText("<Connection Name='x' Kind='TN3270'>" + c.host + "</Connection>");
    THtmlOpenSettings s = HtmlOpenSettingsOf(TXmlNode::RootOf(doc));
    EXPECT_EQ(s.ssl, c.ssl) << c.host;
    EXPECT_EQ(s.sslVerify, c.verify) << c.host;
    EXPECT_EQ(s.sslPin, c.pin) << c.host;
    EXPECT_EQ(s.kind, "TN3270");
    EXPECT_EQ(s.host, "h");
  }
}

// The 5250 user comes from the profile; its password never from the
// document itself (the caller unseals the stored one).
TEST(HtmlOpenSettings, SignOnUserOfTheProfileNotItsPasswordText) {
  XmlDocPtr doc = ParseXmlText(
      "<Connection Name='x' Kind='TN5250'><Host Address='h'/>"
      "<DisplayTerminal Type='IBM-3179-2' UserId='QSECOFR' Password='enc:v1:AAAA'/></Connection>");
  THtmlOpenSettings s = HtmlOpenSettingsOf(TXmlNode::RootOf(doc));
  EXPECT_EQ(s.userId, "QSECOFR");
  EXPECT_EQ(s.password, "");
}

}  // namespace
}  // namespace zeb
