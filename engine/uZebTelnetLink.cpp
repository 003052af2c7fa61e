#include "uZebTelnetLink.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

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
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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

// When a file (or folder) was last changed, and its size; "-" for none.
std::string FileStamp(const char* path) {
  struct stat st {};
  if (!path || ::stat(path, &st) != 0) return "-";
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" +
         std::to_string(st.st_size) + "/" + std::to_string(st.st_ino);
}

const char* DefaultCertPath(const char* env, const char* path) {
  const char* set = std::getenv(env);
  return set ? set : path;
}

// The certificates TLS links trust: the system's, and the CA file when one
// is set. They are read once and shared by every link that trusts the same
// files as they now stand (the system's alone take about 1 MB, too much to
// copy into every session); a file changed since is read again for the
// links that come after. Returns a reference of the caller's own, or
// nullptr with why when the CA file cannot be read.
X509_STORE* TrustStore(const std::string& caFile, std::string& why) {
  static std::mutex mutex;
  struct THeld {
    X509_STORE* store = nullptr;
    std::string stamp;
  };
  // By CA file, the latest read; kept for the process's life.
  static auto* const held = new std::map<std::string, THeld>;
  const std::string stamp =
      FileStamp(DefaultCertPath(X509_get_default_cert_file_env(), X509_get_default_cert_file())) +
      " " +
      FileStamp(DefaultCertPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir())) +
      " " + (caFile.empty() ? std::string() : FileStamp(caFile.c_str()));
  std::lock_guard lock(mutex);
  THeld& h = (*held)[caFile];
  if (!h.store || h.stamp != stamp) {
    ssl::context loader(ssl::context::tls_client);
    boost::system::error_code ec;
    loader.set_default_verify_paths(ec);
    if (!caFile.empty()) {
      loader.load_verify_file(caFile, ec);
      if (ec) {
        why = "TLS: cannot read the trusted CA file: " + ec.message();
        return nullptr;
      }
    }
    X509_STORE* store = SSL_CTX_get_cert_store(loader.native_handle());
    X509_STORE_up_ref(store);               // beyond the loader
    if (h.store) X509_STORE_free(h.store);  // the links that use it keep their own
    h = {store, stamp};
  }
  X509_STORE_up_ref(h.store);
  return h.store;
}

// What one wake-up of a plain link reads at most: a whole screen, or a good
// part of a flood, in one call.
constexpr size_t kDrainBytes = 64 * 1024;
// An idle plain link waits for the host with this much room of its own; a
// block that fills it is read on into the thread's drain buffer.
constexpr size_t kWaitBytes = 512;
// The read buffer of a TLS link (the TLS layer hands out one record at most).
constexpr size_t kTlsReadBytes = 8192;
// How long a closed link still writes what its session queued before.
constexpr std::chrono::seconds kLingerTime{2};

// The buffer a plain link reads a block into when the bytes waiting are more
// than its own room. It is handed to the owner and copied there before the
// next read of any link on this thread.
std::vector<uint8_t>& DrainBuffer() {
  thread_local std::vector<uint8_t> buffer(kDrainBytes);
  return buffer;
}

class Link final : public TZebTelnetLink, public std::enable_shared_from_this<Link> {
 public:
  using Clock = std::chrono::steady_clock;

  Link(const Strand& strand, TTelnetEndpoint endpoint, ITelnetLinkOwner* owner,
       std::shared_ptr<std::atomic<int>> readers)
      : strand_(strand),
        ep_(std::move(endpoint)),
        owner_(owner),
        readers_(std::move(readers)),
        socket_(strand_),
        resolver_(strand_),
        connectTimer_(strand_),
        idleTimer_(strand_),
        quietTimer_(strand_) {}

  void Begin() {
    if (readers_) ++*readers_;
    asio::co_spawn(strand_, Run(shared_from_this()), asio::detached);
  }

  bool IsOpen() const override { return open_; }

  void Send(std::vector<uint8_t> bytes) override {
    if (!open_) throw std::runtime_error("Not connected.");
    // A plain link with nothing on its way writes at once, without a writer
    // of its own; what the socket does not take (or an error, which the
    // writer reports) goes to the writer.
    if (!writing_ && !tlsActive_) {
      boost::system::error_code ec;
      const size_t n = socket_.write_some(asio::buffer(bytes), ec);
      if (!ec && n == bytes.size()) return;
      if (!ec) bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    queue_.push_back(std::move(bytes));
    if (!writing_) {
      writing_ = true;
      asio::co_spawn(strand_, Writer(shared_from_this()), asio::detached);
    }
  }

  void SetQuietMs(int ms) override { ep_.quietMs = ms; }

  bool InputPending() override {
    if (!open_) return false;
    // Asked while the owner handles a block that emptied the socket: nothing
    // can be waiting that the read did not take.
    if (emptied_) return false;
    if (tlsActive_ && SSL_pending(tls_->native_handle()) > 0) return true;
    boost::system::error_code ec;
    return socket_.available(ec) > 0 && !ec;
  }

  // What the session queued before it closed still goes out (the answer to
  // the host's last record, say), for a short while at most; a host that
  // reads nothing more does not hold the socket.
  void Close() override {
    closed_ = true;
    open_ = false;
    owner_ = nullptr;
    if (!writing_) {
      Shut();
      return;
    }
    lingering_ = true;
    idleTimer_.cancel();
    quietTimer_.cancel();
    connectTimer_.expires_after(kLingerTime);
    connectTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec && self->lingering_) self->EndLinger();
    });
  }

 private:
  void Shut() {
    connectTimer_.cancel();
    idleTimer_.cancel();
    quietTimer_.cancel();
    resolver_.cancel();
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
    queue_.clear();
  }

  void EndLinger() {
    lingering_ = false;
    Shut();
  }

  void Down(const std::string& why) {
    if (closed_) return;
    closed_ = true;
    open_ = false;
    ITelnetLinkOwner* owner = std::exchange(owner_, nullptr);
    Shut();
    if (owner) owner->LinkDown(why);
  }

  // The idle tick comes one idle period after the later of the last block
  // and the last tick. A block does not move the timer: a tick that finds
  // a block within its period waits again from that block.
  void ArmIdle(Clock::time_point from) {
    idleTimer_.expires_at(from + std::chrono::milliseconds(ep_.idleTickMs));
    idleTimer_.async_wait([self = shared_from_this(), from](boost::system::error_code ec) {
      if (ec || !self->owner_ || self->closed_) return;
      if (self->lastBlock_ > from) {
        self->ArmIdle(self->lastBlock_);
        return;
      }
      if (!self->owner_->LinkIdle()) {
        self->Down("closed after an idle tick");
        return;
      }
      if (self->owner_) self->ArmIdle(Clock::now());
    });
  }

  // The quiet time runs from the last block handled. The timer is set once
  // for a run of blocks: when it ends early it waits again for the rest.
  void BlockHandled() {
    lastBlock_ = Clock::now();
    if (quietArmed_) return;
    quietArmed_ = true;
    ArmQuiet();
  }

  void ArmQuiet() {
    quietTimer_.expires_at(lastBlock_ + std::chrono::milliseconds(ep_.quietMs));
    quietTimer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec || !self->owner_ || self->closed_) {
        self->quietArmed_ = false;
        return;
      }
      if (Clock::now() < self->lastBlock_ + std::chrono::milliseconds(self->ep_.quietMs)) {
        self->ArmQuiet();
        return;
      }
      self->quietArmed_ = false;
      self->owner_->LinkQuiet();
    });
  }

  template <class Buffers>
  asio::awaitable<std::tuple<boost::system::error_code, size_t>> WriteAll(const Buffers& b) {
    if (tlsActive_) co_return co_await asio::async_write(*tls_, b, kTuple);
    co_return co_await asio::async_write(socket_, b, kTuple);
  }

  asio::awaitable<void> Writer(std::shared_ptr<Link> self) {
    (void)self;  // keeps the link alive while the coroutine runs
    std::vector<std::vector<uint8_t>> batch;
    auto going = [this] { return !closed_ || lingering_; };
    bool failed = false;
    while (!failed && !queue_.empty() && going()) {
      batch.swap(queue_);  // what Send queues meanwhile goes in the next batch
      for (std::vector<uint8_t>& data : batch) {
        if (!going()) break;
        auto [ec, n] = co_await WriteAll(asio::buffer(data));
        (void)n;
        if (ec) {
          if (!closed_) Down("write failed: " + ec.message());
          failed = true;
          break;
        }
      }
      batch.clear();
    }
    writing_ = false;
    if (lingering_) EndLinger();
  }

  // Resolves and connects to host:port, trying every address in order.
  asio::awaitable<bool> Dial(const std::string& host, uint16_t port, std::string& why) {
    auto [rec, results] = co_await resolver_.async_resolve(host, std::to_string(port), kTuple);
    if (rec) {
      why = timedOut_ ? "connect timed out" : "resolving " + host + ": " + rec.message();
      co_return false;
    }
    // Each address in turn. The socket is opened here so that a socket the
    // system refuses (no file descriptor left) is reported as what it is;
    // the range connect would report it as a cancel.
    boost::system::error_code cec = asio::error::host_not_found;
    for (const auto& entry : results) {
      if (closed_ || timedOut_) break;
      boost::system::error_code ignored;
      socket_.close(ignored);
      socket_.open(entry.endpoint().protocol(), cec);
      if (cec) break;
      std::tie(cec) = co_await socket_.async_connect(entry.endpoint(), kTuple);
      if (!cec) break;
    }
    if (cec) {
      why = timedOut_ ? "connect timed out" : "connecting to " + host + ": " + cec.message();
      co_return false;
    }
    boost::system::error_code ignored;
    socket_.set_option(tcp::no_delay(true), ignored);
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
        auto [ec, n] = co_await asio::async_write(socket_, asio::buffer(out), kTuple);
        (void)n;
        if (ec) {
          why = "SOCKS: " + ec.message();
          co_return false;
        }
      }
      const size_t want = socks.Wanted();
      if (want == 0) break;
      in.resize(want);
      auto [ec, n] = co_await asio::async_read(socket_, asio::buffer(in), kTuple);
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

  // The TLS context and stream exist only for a link that asks for TLS.
  bool MakeTls(std::string& why) {
    try {
      tlsContext_ = std::make_unique<ssl::context>(ssl::context::tls_client);
      tls_ = std::make_unique<ssl::stream<tcp::socket&>>(socket_, *tlsContext_);
    } catch (const std::exception& e) {
      why = std::string("TLS: ") + e.what();
      return false;
    }
    return true;
  }

  asio::awaitable<bool> Tls(std::string& why) {
    if (!MakeTls(why)) co_return false;
    SSL_CTX* ctx = tlsContext_->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    X509_STORE* trusted = TrustStore(ep_.tls.trustCaFile, why);
    if (!trusted) co_return false;
    SSL_CTX_set_cert_store(ctx, trusted);  // the context takes the reference
    SSL* ssl = tls_->native_handle();
    {
      boost::system::error_code ipError;
      asio::ip::make_address(ep_.host, ipError);
      if (ipError) SSL_set_tlsext_host_name(ssl, ep_.host.c_str());  // SNI names hosts only
    }
    const std::string pin = NormalisedPin(ep_.tls.pinSha256);
    if (!ep_.tls.verify) {
      tls_->set_verify_mode(ssl::verify_none);
    } else {
      boost::system::error_code ipError;
      asio::ip::make_address(ep_.host, ipError);
      if (!ipError)
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), ep_.host.c_str());
      else
        X509_VERIFY_PARAM_set1_host(SSL_get0_param(ssl), ep_.host.c_str(), 0);
      tls_->set_verify_mode(ssl::verify_peer);
      tls_->set_verify_callback(
          [this, pinned = !pin.empty()](bool preverified, ssl::verify_context& vc) {
            if (preverified) return true;
            if (verifyError_.empty()) {
              const int err = X509_STORE_CTX_get_error(vc.native_handle());
              verifyError_ = X509_verify_cert_error_string(err);
            }
            return pinned;  // a pinned leaf is checked after the handshake
          });
    }
    auto [hec] = co_await tls_->async_handshake(ssl::stream_base::client, kTuple);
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
      self->socket_.cancel(ignored);
      self->socket_.close(ignored);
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

  // Reads what one wake-up brings. A plain link waits with its small room
  // and, when the block fills it, reads on without waiting into the
  // thread's drain buffer, so that the owner gets the bytes waiting as one
  // block. data points at the bytes until the next read of this thread.
  asio::awaitable<std::tuple<boost::system::error_code, size_t>> ReadBlock(const uint8_t*& data) {
    if (tlsActive_) {
      data = tlsBuffer_.data();
      co_return co_await tls_->async_read_some(asio::buffer(tlsBuffer_), kTuple);
    }
    auto [ec, n] = co_await socket_.async_read_some(asio::buffer(waitRoom_), kTuple);
    data = waitRoom_.data();
    emptied_ = !ec && n > 0 && n < waitRoom_.size();
    if (ec || n < waitRoom_.size()) co_return std::make_tuple(ec, n);
    std::vector<uint8_t>& drain = DrainBuffer();
    std::memcpy(drain.data(), waitRoom_.data(), n);
    // Non-blocking: nothing more waiting (or an error the next wait reports
    // again) leaves the block as it is.
    boost::system::error_code more;
    const size_t m = socket_.read_some(asio::buffer(drain.data() + n, drain.size() - n), more);
    emptied_ = more == asio::error::would_block || (!more && m < drain.size() - n);
    data = drain.data();
    co_return std::make_tuple(boost::system::error_code(), n + (more ? 0 : m));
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
    if (tlsActive_) {
      tlsBuffer_.resize(kTlsReadBytes);
    } else {
      boost::system::error_code ignored;
      socket_.non_blocking(true, ignored);
    }
    owner_->LinkUp(tlsInfo_);
    if (!owner_ || closed_) co_return;
    lastBlock_ = Clock::now();
    ArmIdle(lastBlock_);
    for (;;) {
      const uint8_t* data = nullptr;
      auto [ec, n] = co_await ReadBlock(data);
      if (closed_ || !owner_) co_return;
      if (ec || n == 0) {
        Down(ec == asio::error::eof || ec == ssl::error::stream_truncated || !ec
                 ? std::string("closed by the host")
                 : "read failed: " + ec.message());
        co_return;
      }
      {
        struct Handled {  // what the read said holds only while its block is handled
          bool& emptied;
          ~Handled() { emptied = false; }
        } handled{emptied_};
        owner_->LinkData(data, n);
      }
      if (closed_ || !owner_) co_return;
      BlockHandled();
    }
  }

  Strand strand_;
  TTelnetEndpoint ep_;
  ITelnetLinkOwner* owner_;
  std::shared_ptr<std::atomic<int>> readers_;
  tcp::socket socket_;
  std::unique_ptr<ssl::context> tlsContext_;
  std::unique_ptr<ssl::stream<tcp::socket&>> tls_;  // over socket_, and ends before it
  std::vector<uint8_t> tlsBuffer_;
  tcp::resolver resolver_;
  asio::steady_timer connectTimer_, idleTimer_, quietTimer_;
  Clock::time_point lastBlock_{};
  bool quietArmed_ = false;
  bool lingering_ = false;  // closed, still writing what was queued
  std::vector<std::vector<uint8_t>> queue_;
  std::string tlsInfo_;
  std::string verifyError_;
  std::array<uint8_t, kWaitBytes> waitRoom_;
  bool emptied_ = false;  // the read of the block being handled left the socket empty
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
