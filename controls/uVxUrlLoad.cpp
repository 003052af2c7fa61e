#include "uVxUrlLoad.h"

#include <boost/asio/append.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <vector>

#include "platform/uZebAscii.h"
#include "platform/uZebStrandAsio.h"
#include "webserver/uEwBindStrings.h"
#include "webserver/uEwEscape.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace asio = boost::asio;

namespace {

std::string Slashed(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

TUrlResolution Refused(std::string reason) {
  TUrlResolution r;
  r.reason = std::move(reason);
  return r;
}

// The scheme and authority of an absolute http address ("http://host:port"),
// or empty.
std::string OriginOf(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!StartsWithNoCase(url, kScheme)) return {};
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  for (char c : authority)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) return {};
  return "http://" + std::string(authority);
}

// True when the text before the first ':' holds no '/', '?' or '#': the
// location names a scheme of its own.
bool HasScheme(std::string_view location) {
  size_t colon = location.find(':');
  if (colon == std::string_view::npos) return false;
  return location.substr(0, colon).find_first_of("/?#") == std::string_view::npos;
}

}  // namespace

TUrlResolution ResolvePageLocation(std::string_view pageUrl, std::string_view location) {
  const std::string page = Slashed(pageUrl);
  std::string url = Slashed(location);
  const std::string origin = OriginOf(page);
  if (origin.empty()) return Refused("the page address is not an http address");
  if (size_t hash = url.find('#'); hash != std::string::npos) url.erase(hash);
  for (char c : url)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F)
      return Refused("the location holds a control character");
  std::string target;
  if (HasScheme(url)) {
    if (!StartsWithNoCase(url, origin)) return Refused("the location is not on the page's origin");
    std::string_view rest = std::string_view(url).substr(origin.size());
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?')
      return Refused("the location is not on the page's origin");
    target = rest.empty() || rest.front() == '?' ? "/" + std::string(rest) : std::string(rest);
  } else if (url.rfind("//", 0) == 0) {
    return Refused("the location names another host");
  } else if (!url.empty() && url.front() == '/') {
    target = url;
  } else {
    // Joined to the page's path (its query and fragment left out).
    std::string_view path = std::string_view(page).substr(origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    size_t slash = path.rfind('/');
    target = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    target += url;
  }
  if (target.rfind("//", 0) == 0) return Refused("the location names another host");
  TUrlResolution r;
  r.ok = true;
  r.target = std::move(target);
  return r;
}

std::string WithNameParameter(std::string_view location, std::string_view value) {
  std::string_view fragment;
  if (size_t hash = location.find('#'); hash != std::string_view::npos) {
    fragment = location.substr(hash);
    location = location.substr(0, hash);
  }
  size_t q = location.find('?');
  std::string out(location.substr(0, q));
  std::vector<std::string> params;
  const std::string named = "name=" + UrlComponent(value);
  bool placed = false;
  if (q != std::string_view::npos) {
    std::string_view query = location.substr(q + 1);
    size_t pos = 0;
    while (pos <= query.size()) {
      size_t amp = query.find('&', pos);
      if (amp == std::string_view::npos) amp = query.size();
      std::string_view param = query.substr(pos, amp - pos);
      pos = amp + 1;
      if (param.empty()) continue;
      std::string_view key = param.substr(0, param.find('='));
      if (EqualsNoCase(key, "name")) {
        if (!placed) params.push_back(named);
        placed = true;
      } else {
        params.emplace_back(param);
      }
    }
  }
  if (!placed) params.push_back(named);
  out += '?';
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) out += '&';
    out += params[i];
  }
  out.append(fragment);
  return out;
}

TUrlTextLoader::TUrlTextLoader(const TEwProtocolBase& registry, TUrlLoadOptions options)
    : registry_(registry), options_(std::move(options)) {}

namespace {

// One request in flight; everything of it runs on the session's strand.
struct TPending {
  TPending(asio::strand<asio::io_context::executor_type> strand) : timer(std::move(strand)) {}
  std::shared_ptr<TWebSession> session;
  TBindStrings vars;
  TRequestContext context;
  asio::steady_timer timer;
  bool finished = false;
  TUrlTextLoader::TDone done;

  void Finish(TUrlLoadResult result) {
    if (finished) return;
    finished = true;
    timer.cancel();
    auto callback = std::move(done);
    if (callback) callback(std::move(result));
  }
};

TAwait<TAnswer> Run(std::shared_ptr<TPending> p, const TEwProtocolBase* registry) {
  co_return co_await ProcessRequestAsync(p->vars, *registry);
}

}  // namespace

void TUrlTextLoader::Load(std::shared_ptr<TWebSession> session, std::string_view pageUrl,
                          std::string_view url, TDone done) const {
  if (!session || !session->strand) {
    done(TUrlLoadResult{false, {}, "no browser session"});
    return;
  }
  auto& strand = session->strand.Native().strand;
  // A refusal, too, is answered on the session's strand.
  auto fail = [&](std::string reason) {
    asio::post(strand, [done = std::move(done), reason = std::move(reason)] {
      done(TUrlLoadResult{false, {}, reason});
    });
  };
  TUrlResolution where = ResolvePageLocation(pageUrl, url);
  if (!where.ok) return fail(where.reason);
  auto p = std::make_shared<TPending>(strand);
  TRequestHead head;
  head.method = "GET";
  head.target = where.target;
  // The page's host, as the browser would send it.
  std::string page = Slashed(pageUrl);
  std::string_view authority = std::string_view(page).substr(7);
  head.headers.emplace_back("Host",
                            std::string(authority.substr(0, authority.find_first_of("/?#"))));
  head.remoteAddr = "127.0.0.1";
  if (BuildBindStrings(head, options_.user, p->vars) != 0)
    return fail("the location is not a valid address");
  p->session = std::move(session);
  p->context.session = p->session.get();
  p->context.internal = true;
  p->vars.SetContext(&p->context);
  p->done = std::move(done);
  const auto timeout = options_.timeout;
  const TEwProtocolBase* registry = &registry_;
  asio::dispatch(strand, [p, timeout, registry, strand] {
    p->timer.expires_after(timeout);
    p->timer.async_wait([p, timeout](const boost::system::error_code& ec) {
      if (ec) return;
      TUrlLoadResult late;
      late.reason = "no answer within " + std::to_string(timeout.count()) + " ms";
      p->Finish(std::move(late));
    });
    asio::co_spawn(strand, Run(p, registry), [p](std::exception_ptr e, TAnswer answer) {
      TUrlLoadResult result;
      if (e) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& x) {
          result.reason = x.what();
        } catch (...) {
          result.reason = "the request failed";
        }
      } else if (answer.status != 200) {
        result.reason = "status " + std::to_string(answer.status);
      } else {
        result.ok = true;
        if (answer.body) result.body = *answer.body;
      }
      p->vars.SetContext(nullptr);
      p->Finish(std::move(result));
    });
  });
}

TAwait<TUrlLoadResult> TUrlTextLoader::LoadAsync(std::shared_ptr<TWebSession> session,
                                                 std::string pageUrl, std::string url) const {
  // Not a coroutine itself: the awaitable of the initiation is handed back.
  auto initiation = [this](auto handler, std::shared_ptr<TWebSession> s, std::string page,
                           std::string location) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    Load(std::move(s), page, location, [shared](TUrlLoadResult result) {
      auto ex = asio::get_associated_executor(*shared);
      asio::dispatch(ex, asio::append(std::move(*shared), std::move(result)));
    });
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(TUrlLoadResult)>(
      initiation, asio::use_awaitable, std::move(session), std::move(pageUrl), std::move(url));
}

}  // namespace zeb
