#include "engine/uZebSocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeb {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

Bytes Cat(Bytes a, const std::string& s) {
  a.insert(a.end(), s.begin(), s.end());
  return a;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One exchange: what the client must send, then what the proxy answers.
struct Exchange {
  Bytes send;
  Bytes reply;
};

struct Case {
  const char* name;
  TProxySettings proxy;
  std::optional<uint32_t> ipv4;
  std::vector<Exchange> exchanges;
  bool ok;
};

TProxySettings Proxy(TSocksVersion v, bool auth = false) {
  TProxySettings p;
  p.version = v;
  p.host = "proxy";
  p.authenticate = auth;
  if (auth) {
    p.user = "u";
    p.password = "p";
  }
  return p;
}

TEST(Socks, Handshakes) {
  const Bytes v5connect = Cat(Cat(B({5, 1, 0, 3, 2}), "h1"), B({0x03, 0xE0}));
  const std::vector<Case> cases = {
      {"4 with address",
       Proxy(TSocksVersion::V4),
       0x7F000001,
       {{B({4, 1, 0x03, 0xE0, 127, 0, 0, 1, 0}), B({0, 90, 0, 0, 0, 0, 0, 0})}},
       true},
      {"4 rejected",
       Proxy(TSocksVersion::V4),
       0x7F000001,
       {{B({4, 1, 0x03, 0xE0, 127, 0, 0, 1, 0}), B({0, 91, 0, 0, 0, 0, 0, 0})}},
       false},
      {"4A sends the name",
       Proxy(TSocksVersion::V4A, true),
       std::nullopt,
       {{Cat(Cat(B({4, 1, 0x03, 0xE0, 0, 0, 0, 1}), "u"),
             Cat(B({0}), Cat(Bytes("h1", "h1" + 2), B({0})))),
         B({0, 90, 0, 0, 0, 0, 0, 0})}},
       true},
      {"5 without authentication, IPv4 bound address",
       Proxy(TSocksVersion::V5),
       std::nullopt,
       {{B({5, 1, 0}), B({5, 0})},
        {v5connect, B({5, 0, 0, 1, 10})},
        {{}, B({0, 0, 1, 0x03, 0xE0})}},
       true},
      {"5 with user and password, domain bound address",
       Proxy(TSocksVersion::V5, true),
       std::nullopt,
       {{B({5, 2, 0, 2}), B({5, 2})},
        {B({1, 1, 'u', 1, 'p'}), B({1, 0})},
        {v5connect, B({5, 0, 0, 3, 3})},
        {{}, B({'a', 'b', 'c', 0, 23})}},
       true},
      {"5 wrong password",
       Proxy(TSocksVersion::V5, true),
       std::nullopt,
       {{B({5, 2, 0, 2}), B({5, 2})}, {B({1, 1, 'u', 1, 'p'}), B({1, 1})}},
       false},
      {"5 no acceptable method",
       Proxy(TSocksVersion::V5),
       std::nullopt,
       {{B({5, 1, 0}), B({5, 0xFF})}},
       false},
      {"5 connection refused",
       Proxy(TSocksVersion::V5),
       std::nullopt,
       {{B({5, 1, 0}), B({5, 0})}, {v5connect, B({5, 5, 0, 1, 0})}},
       false},
      {"not a proxy",
       Proxy(TSocksVersion::V5),
       std::nullopt,
       {{B({5, 1, 0}), B({'H', 'T'})}},
       false},
  };
  for (const Case& c : cases) {
    TZebSocksClient client(c.proxy, "h1", 992, c.ipv4);
    bool ok = true;
    for (const Exchange& e : c.exchanges) {
      EXPECT_EQ(client.TakeOutput(), e.send) << c.name;
      ASSERT_EQ(client.Wanted(), e.reply.size()) << c.name;
      ok = client.Feed(e.reply.data(), e.reply.size());
      if (!ok) break;
    }
    EXPECT_EQ(ok, c.ok) << c.name << ": " << client.Error();
    EXPECT_EQ(client.Done(), c.ok) << c.name;
    EXPECT_EQ(client.Wanted(), 0u) << c.name;
    if (!c.ok) {
      EXPECT_FALSE(client.Error().empty()) << c.name;
    }
  }
}

TEST(Socks, RefusesWhatCannotBeSent) {
  TZebSocksClient noAddress(Proxy(TSocksVersion::V4), "h1", 23);
  EXPECT_FALSE(noAddress.Done());
  EXPECT_TRUE(noAddress.TakeOutput().empty());
  TZebSocksClient longName(Proxy(TSocksVersion::V5), std::string(256, 'a'), 23);
  EXPECT_FALSE(longName.Done());
  EXPECT_EQ(longName.Wanted(), 0u);
  TZebSocksClient none(Proxy(TSocksVersion::None), "h1", 23);
  EXPECT_TRUE(none.Done());
}

}  // namespace
}  // namespace zeb
