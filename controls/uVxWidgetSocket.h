// The widget's WebSocket endpoint, /ws/emulator: one TNimbEm per socket.
//
// The upgrade has passed the server's gate (auth cookie, Host, same-origin
// Origin); the factory also wants a live browser session in zeb_sid (else
// close 4401). The first message must be the widget's hello of this
// protocol version from a page on the upgrade's Host (else 4400); then
// every decoded message goes to the socket's TNimbEm in order. Reading
// stops while kWidgetInboxMax of them wait undone, which holds the browser
// back through TCP; no key is dropped.
//
// The browser session's work of a widget (location fetches, status
// reports, the ID's look-up) runs on the session's strand, each piece
// wrapped in AcquireExisting/Release like a request.
//
// Threads: the endpoint's calls come on the socket's strand; the rest as
// uVxWebImpl.h says.
#pragma once

#include <memory>
#include <string>

#include "controls/uVxWebImpl.h"
#include "webserver/uEwWebSocket.h"

namespace zeb {

class TEwServer;
class TEwProtocolBase;
class TSessionService;

inline constexpr std::string_view kWidgetSocketPath = "/ws/emulator";
// Decoded messages waiting before the reader stops.
inline constexpr size_t kWidgetInboxMax = 256;

// The session side of one widget over a real session service and loader.
class TNimbSessionSide : public INimbSessionSide {
 public:
  TNimbSessionSide(std::shared_ptr<TSessionService> sessions,
                   std::shared_ptr<const TUrlTextLoader> loader, std::string sessionId,
                   std::string pageUrl);
  void Fetch(std::string location, bool connection, TFetched done) override;
  void Request(std::string location) override;
  void FindForm(std::string id, TFound done) override;

 private:
  // Weak: a form's own status reports keep this side, and the form lives in
  // a session of the service.
  std::weak_ptr<TSessionService> sessions_;
  std::shared_ptr<const TUrlTextLoader> loader_;
  std::string sessionId_, pageUrl_;
};

// The endpoint's factory. registry must outlive every socket.
TWsFactory MakeWidgetSocketFactory(std::shared_ptr<TSessionService> sessions,
                                   const TEwProtocolBase& registry, std::string user);
// Registers the endpoint on the server (before it listens).
void RegisterWidgetSocket(TEwServer& server);

}  // namespace zeb
