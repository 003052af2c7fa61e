#include "uZebTelnetLink.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <deque>
#include <optional>
#include <stdexcept>

#include "platform/uZebStrandAsio.h"
#include "platform/uZebText.h"

namespace zeb {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Strand = asio::strand<asio::io_context::executor_type>;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string CertText(X509* cert) {
  std::string out;
  BIO* bio = BIO_new(BIO_s_mem());
  if (!bio) return out;
  ASN1_TIME_print(bio, X509_get0_notBefore(cert));
  BIO_puts(bio, "\r\n");
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_ONELINE);
  BIO_puts(bio, "\r\n");
  X509_NAME_print_ex(bio, X509_get_issuer_name(cert), 0, XN_FLAG_ONELINE);
  BIO_puts(bio, "\r\n");
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  if (n > 0) out.assign(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string Sha256Hex(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!X509_digest(cert, EVP_sha256(), md, &len)) return {};
  return HexOf(std::span<const uint8_t>(md, len), THexCase::Lower);
}

std::string NormalisedPin(const std::string& pin) {
  std::string out;
  for (char c : pin)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

class Link final : public TZebTelnetLink, public std::enable_shared_from_this<Link> {
 public:
  Link(const Strand& strand, TTelnetEndpoint endpoint, ITelnetLinkOwner* owner,
       std::shared_ptr<std::atomic<int>> readers)
      : strand_(strand),
        ep_(std::move(endpoint)),
        owner_(owner),
        readers_(std::move(readers)),
        ctx_(ssl::context::tls_client),
        resolver_(strand_),
        connectTimer_(strand_),
        idleTimer_(strand_),
        quietTimer_(strand_) {
    stream_.emplace(strand_, ctx_);
  }

  void Begin() {
    if (readers_) ++*readers_;
    asio::co_spawn(strand_, Run(shared_from_this()), asio::detached);
  }

  bool IsOpen() const override { return open_; }

  void Send(std::vector<uint8_t> bytes) override {
    if (!open_) throw std::runtime_error("Not connected.");
    queue_.push_back(std::move(bytes));
    if (!writing_) {
      writing_ = true;
      asio::co_spawn(strand_, Writer(shared_from_this()), asio::detached);
    }
  }

  void SetQuietMs(int ms) override { ep_.quietMs = ms; }

  void Close() override {
    closed_ = true;
    open_ = false;
    owner_ = nullptr;
    Shut();
  }

 private:
  void Shut() {
    connectTimer_.cancel();
    idleTimer_.cancel();
    quietTimer_.cancel();
    resolver_.cancel();
    boost::system::error_code ignored;
    stream_->lowest_layer().cancel(ignored);
    stream_->lowest_layer().close(ignored);
    queue_.clear();
  }

  void Down(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    open_ = false;
    ITelnetLinkOwner* owner = std::exchange(owner_, nullptr);
    Shut();
    if (owner) owner->LinkDown(why);
  }

  void ArmIdle() {
    idleTimer_.expires_after(std::chrono::milliseconds(ep_.idleTickMs));
    idleTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || !self->owner_ || self->closed_) return;
      if (!self->owner_->LinkIdle()) {
        self->Down("closed after an idle tick");
        return;
      }
      if (self->owner_) self->ArmIdle();
    });
  }

  void ArmQuiet() {
    quietTimer_.expires_after(std::chrono::milliseconds(ep_.quietMs));
    quietTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || !self->owner_ || self->closed_) return;
      self->owner_->LinkQuiet();
    });
  }

  template <class Buffers>
  asio::awaitable<std::tuple<boost::system::error_code, size_t>> WriteAll(const Buffers& b) {
    if (tlsActive_) co_return co_await asio::async_write(*stream_, b, kTuple);
    co_return co_await asio::async_write(stream_->next_layer(), b, kTuple);
  }

  asio::awaitable<void> Writer(std::shared_ptr<Link> self) {
    (void)self;  // keeps the link alive while the coroutine runs
    while (!queue_.empty() && !closed_) {
      std::vector<uint8_t> data = std::move(queue_.front());
      queue_.pop_front();
      auto [ec, n] = co_await WriteAll(asio::buffer(data));
      (void)n;
      if (ec) {
        if (!closed_) Down("write failed: " + ec.message());
        break;
      }
    }
    writing_ = false;
  }

  // Resolves and connects to host:port, trying every address in order.
  asio::awaitable<bool> Dial(const std::string& host, uint16_t port, std::string& why) {
    auto [rec, results] = co_await resolver_.async_resolve(host, std::to_string(port), kTuple);
    if (rec) {
      why = timedOut_ ? "connect timed out" : "resolving " + host + ": " + rec.message();
      co_return false;
    }
    auto [cec, endpoint] = co_await asio::async_connect(stream_->next_layer(), results, kTuple);
    (void)endpoint;
    if (cec) {
      why = timedOut_ ? "connect timed out" : "connecting to " + host + ": " + cec.message();
      co_return false;
    }
    boost::system::error_code ignored;
    stream_->next_layer().set_option(tcp::no_delay(true), ignored);
    co_return true;
  }

  asio::awaitable<bool> Socks(std::string& why) {
    std::optional<uint32_t> ipv4;
    if (ep_.proxy.version == TSocksVersion::V4) {
      auto [ec, results] =
          co_await resolver_.async_resolve(tcp::v4(), ep_.host, std::to_string(ep_.port), kTuple);
      if (ec || results.empty()) {
        why = "resolving " + ep_.host + " for SOCKS4: " + (ec ? ec.message() : "no address");
        co_return false;
      }
      ipv4 = results.begin()->endpoint().address().to_v4().to_uint();
    }
    TZebSocksClient socks(ep_.proxy, ep_.host, ep_.port, ipv4);
    std::vector<uint8_t> in;
    while (!socks.Done()) {
      std::vector<uint8_t> out = socks.TakeOutput();
      if (!out.empty()) {
        auto [ec, n] = co_await asio::async_write(stream_->next_layer(), asio::buffer(out), kTuple);
        (void)n;
        if (ec) {
          why = "SOCKS: " + ec.message();
          co_return false;
        }
      }
      const size_t want = socks.Wanted();
      if (want == 0) break;
      in.resize(want);
      auto [ec, n] = co_await asio::async_read(stream_->next_layer(), asio::buffer(in), kTuple);
      (void)n;
      if (ec) {
        why = timedOut_ ? "connect timed out" : "SOCKS: " + ec.message();
        co_return false;
      }
      if (!socks.Feed(in.data(), in.size())) break;
    }
    if (!socks.Done()) {
      why = socks.Error().empty() ? "SOCKS handshake failed" : socks.Error();
      co_return false;
    }
    co_return true;
  }

  asio::awaitable<bool> Tls(std::string& why) {
    SSL_CTX* ctx = ctx_.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    boost::system::error_code ec;
    ctx_.set_default_verify_paths(ec);
    if (!ep_.tls.trustCaFile.empty()) {
      ctx_.load_verify_file(ep_.tls.trustCaFile, ec);
      if (ec) {
        why = "TLS: cannot read the trusted CA file: " + ec.message();
        co_return false;
      }
    }
    SSL* ssl = stream_->native_handle();
    {
      boost::system::error_code ipError;
      asio::ip::make_address(ep_.host, ipError);
      if (ipError) SSL_set_tlsext_host_name(ssl, ep_.host.c_str());  // SNI names hosts only
    }
    const std::string pin = NormalisedPin(ep_.tls.pinSha256);
    if (!ep_.tls.verify) {
      stream_->set_verify_mode(ssl::verify_none);
    } else {
      boost::system::error_code ipError;
      asio::ip::make_address(ep_.host, ipError);
      if (!ipError)
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ep_.host.c_str());
      else
        X509_VERIFY_PARAM_set1_host(SSL_get0_param(ssl), ep_.host.c_str(), 0);
      stream_->set_verify_mode(ssl::verify_peer);
      stream_->set_verify_callback(
          [this, pinned = !pin.empty()](bool preverified, ssl::verify_context& vc) {
            if (preverified) return true;
            if (verifyError_.empty()) {
              const int err = X509_STORE_CTX_get_error(vc.native_handle());
              verifyError_ = X509_verify_cert_error_string(err);
            }
            return pinned;  // a pinned leaf is checked after the handshake
          });
    }
    auto [hec] = co_await stream_->async_handshake(ssl::stream_base::client, kTuple);
    if (hec) {
      if (timedOut_)
        why = "connect timed out";
      else if (!verifyError_.empty())
        why = "TLS certificate verify failed: " + verifyError_;
      else
        why = "TLS handshake failed: " + hec.message();
      co_return false;
    }
    X509* cert = SSL_get1_peer_certificate(ssl);
    if (!pin.empty() && ep_.tls.verify) {
      const std::string got = cert ? Sha256Hex(cert) : std::string();
      if (got != pin) {
        if (cert) X509_free(cert);
        why = "TLS certificate does not match the pinned SHA-256 fingerprint";
        co_return false;
      }
    }
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    tlsInfo_ = std::string(SSL_get_version(ssl)) + "\r\n" +
               (cipher ? SSL_CIPHER_get_name(cipher) : "") + "\r\n";
    if (cert) {
      tlsInfo_ += CertText(cert);
      X509_free(cert);
    }
    tlsActive_ = true;
    co_return true;
  }

  asio::awaitable<bool> ConnectAll(std::string& why) {
    connectTimer_.expires_after(std::chrono::milliseconds(ep_.connectTimeoutMs));
    connectTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return;
      self->timedOut_ = true;
      self->resolver_.cancel();
      boost::system::error_code ignored;
      self->stream_->lowest_layer().cancel(ignored);
      self->stream_->lowest_layer().close(ignored);
    });
    const bool proxied = ep_.proxy.version != TSocksVersion::None;
    bool ok = co_await Dial(proxied ? ep_.proxy.host : ep_.host,
                            proxied ? ep_.proxy.port : ep_.port, why);
    if (ok && proxied && !closed_) ok = co_await Socks(why);
    if (ok && ep_.tls.enabled && !closed_) ok = co_await Tls(why);
    connectTimer_.cancel();
    if (timedOut_) {
      why = "connect timed out";
      ok = false;
    }
    co_return ok && !closed_;
  }

  asio::awaitable<void> Run(std::shared_ptr<Link> self) {
    (void)self;  // keeps the link alive while the coroutine runs
    struct Lower {
      std::shared_ptr<std::atomic<int>> readers;
      ~Lower() {
        if (readers) --*readers;
      }
    } lower{readers_};
    std::string why;
    const bool ok = co_await ConnectAll(why);
    if (closed_) co_return;
    if (!ok) {
      closed_ = true;
      ITelnetLinkOwner* owner = std::exchange(owner_, nullptr);
      Shut();
      if (owner) owner->LinkFailed(why);
      co_return;
    }
    open_ = true;
    owner_->LinkUp(tlsInfo_);
    if (!owner_ || closed_) co_return;
    ArmIdle();
    std::array<uint8_t, 8192> buffer;
    for (;;) {
      boost::system::error_code ec;
      size_t n = 0;
      if (tlsActive_)
        std::tie(ec, n) = co_await stream_->async_read_some(asio::buffer(buffer), kTuple);
      else
        std::tie(ec, n) =
            co_await stream_->next_layer().async_read_some(asio::buffer(buffer), kTuple);
      if (closed_ || !owner_) co_return;
      if (ec || n == 0) {
        Down(ec == asio::error::eof || ec == ssl::error::stream_truncated || !ec
                 ? std::string("closed by the host")
                 : "read failed: " + ec.message());
        co_return;
      }
      ArmIdle();
      owner_->LinkData(buffer.data(), n);
      if (closed_ || !owner_) co_return;
      ArmQuiet();
    }
  }

  Strand strand_;
  TTelnetEndpoint ep_;
  ITelnetLinkOwner* owner_;
  std::shared_ptr<std::atomic<int>> readers_;
  ssl::context ctx_;
  std::optional<ssl::stream<tcp::socket>> stream_;
  tcp::resolver resolver_;
  asio::steady_timer connectTimer_, idleTimer_, quietTimer_;
  std::deque<std::vector<uint8_t>> queue_;
  std::string tlsInfo_;
  std::string verifyError_;
  bool open_ = false;
  bool closed_ = false;
  bool writing_ = false;
  bool tlsActive_ = false;
  bool timedOut_ = false;
};

}  // namespace

std::shared_ptr<TZebTelnetLink> TZebTelnetLink::Start(const TZebStrand& strand,
                                                      TTelnetEndpoint endpoint,
                                                      ITelnetLinkOwner* owner,
                                                      std::shared_ptr<std::atomic<int>> readers) {
  auto link = std::make_shared<Link>(strand.Native().strand, std::move(endpoint), owner,
                                     std::move(readers));
  link->Begin();
  return link;
}

}  // namespace zeb
