// Loading the text at a location a page gave the emulator control (a
// configuration document, a status report): the location is resolved
// against the page's address, kept to the page's own origin, and the
// request runs in process through the request road as a GET of the browser
// session, marked internal. Nothing leaves the process. The request runs on
// the browser session's strand; the answer comes back there.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "webserver/uEwAwait.h"

namespace zeb {

class TEwProtocolBase;
class TWebSession;

// A location resolved against the page: the origin-form target to request
// ("/path?query"), or why it is refused.
struct TUrlResolution {
  bool ok = false;
  std::string target;
  std::string reason;
};

// "\" counts as "/". A location with a scheme ("x:" before any "/", "?" or
// "#") is taken only on the page's own origin; one starting with "//" never.
// A leading "/" goes on the page's origin; any other location is joined to
// the page's path after its last "/". The fragment is dropped. The page
// must be an absolute http address.
TUrlResolution ResolvePageLocation(std::string_view pageUrl, std::string_view location);

// The location with its query parameter `name` set to value (URL-encoded):
// an existing parameter of that name (ASCII case ignored) is replaced in
// place, the others are kept, parameters are joined with "&".
std::string WithNameParameter(std::string_view location, std::string_view value);

struct TUrlLoadResult {
  bool ok = false;
  std::string body;    // the answer's bytes (status 200)
  std::string reason;  // why it failed
};

struct TUrlLoadOptions {
  // The server's user, as the request variables carry it.
  std::string user;
  // A request that has not answered by then is a failure; it still runs to
  // its end, and its answer is dropped.
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

class TUrlTextLoader {
 public:
  // registry: the server's producers; it must outlive every load.
  explicit TUrlTextLoader(const TEwProtocolBase& registry, TUrlLoadOptions options = {});

  using TDone = std::function<void(TUrlLoadResult)>;
  // Resolves url against pageUrl and requests it for session. done runs
  // once, on the session's strand, never before Load returns (on the
  // caller's thread, at once, only when there is no session or it has no
  // strand). The session is kept alive until the request ends.
  void Load(std::shared_ptr<TWebSession> session, std::string_view pageUrl, std::string_view url,
            TDone done) const;

  // The same for a coroutine; it resumes on its own executor.
  TAwait<TUrlLoadResult> LoadAsync(std::shared_ptr<TWebSession> session, std::string pageUrl,
                                   std::string url) const;

 private:
  const TEwProtocolBase& registry_;
  TUrlLoadOptions options_;
};

}  // namespace zeb
