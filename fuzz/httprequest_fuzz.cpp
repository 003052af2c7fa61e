// Request bytes come from any local program: parsing them, the gate, the
// request variables and the framework's field readers must never crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "webserver/uEwBindStrings.h"
#include "webserver/uEwGate.h"
#include "webserver/uEwHttpCodec.h"
#include "webserver/uEwProtocol.h"
#include "webserver/uEwWebRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zeb::TAuthStore auth("token");
  static const std::string cookie = *auth.Login("token", "next");
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zeb::TRequestHead head;
  bool websocket = false;
  if (zeb::ParseRequestBytes(bytes, head, &websocket, 1 << 16) != 0) return 0;
  // Half the inputs carry a live login, so the gate's later checks run too.
  if (size % 2) head.headers.emplace_back("Cookie", "zeb_auth=" + cookie);
  zeb::TGateVerdict verdict =
      zeb::RunGate(head, websocket, head.body.size(), zeb::TGateLimits{8270, 1 << 16, 4096}, auth);
  if (verdict.route == zeb::TGateRoute::Refused) return 0;
  zeb::TBindStrings vars;
  if (zeb::BuildBindStrings(head, "user", vars) != 0) return 0;
  zeb::TWebRequest request(vars);
  for (int i = 0; i < 29; ++i) {
    request.GetStringVariable(i);
    request.GetDateVariable(i);
    request.GetIntegerVariable(i);
  }
  zeb::ResolveLocation(vars.Path(), vars.Query());
  return 0;
}
