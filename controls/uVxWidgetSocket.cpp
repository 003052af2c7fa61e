#include "controls/uVxWidgetSocket.h"

#include "controls/uVxPoolImpl.h"
#include "webserver/uEwLog.h"
#include "webserver/uEwServer.h"
#include "webserver/uEwSessions.h"

namespace zeb {

namespace {

// The messages for the widget, through the socket's peer.
class TPeerOutput : public IWidgetOutput {
 public:
  explicit TPeerOutput(std::shared_ptr<TWsPeer> peer) : peer_(std::move(peer)) {}
  void Send(std::string message) override { peer_->Send(std::move(message)); }
  size_t QueuedBytes() const override { return peer_->QueuedBytes(); }
  void Close(uint16_t code, std::string reason) override { peer_->Close(code, std::move(reason)); }

 private:
  std::shared_ptr<TWsPeer> peer_;
};

class TWidgetConnection : public IWsConnection {
 public:
  TWidgetConnection(std::shared_ptr<TSessionService> sessions,
                    std::shared_ptr<const TUrlTextLoader> loader, std::string sessionId,
                    std::string host, std::shared_ptr<TWsPeer> peer)
      : sessions_(std::move(sessions)),
        loader_(std::move(loader)),
        sessionId_(std::move(sessionId)),
        peer_(std::move(peer)),
        inbox_(std::move(host), [](int, std::string_view line) { WebLog(line); }) {}

  ~TWidgetConnection() override {
    if (em_) em_->SetOnDone(nullptr);
  }

  void OnMessage(std::string_view message) override {
    TWidgetInbox::TVerdict verdict = inbox_.Take(message);
    if (verdict.close) {
      peer_->Close(verdict.close, verdict.reason);
      return;
    }
    if (!em_ && inbox_.Greeted()) {
      if (inbox_.Batches()) peer_->JoinAsJsonArray();
      peer_->Send(EncodeWelcome());
      auto side = std::make_shared<TNimbSessionSide>(sessions_, loader_, sessionId_, inbox_.Page());
      em_ = std::make_shared<TNimbEm>(std::move(side), std::make_shared<TPeerOutput>(peer_));
      std::weak_ptr<TWsPeer> weak = peer_;
      TNimbEm* em = em_.get();
      em_->SetOnDone([weak, em] {
        // The reader waits while the inbox is full: one place freed wakes it.
        if (em->Waiting() == kWidgetInboxMax - 1)
          if (auto p = weak.lock()) p->ResumeReading();
      });
    }
    if (verdict.message && em_) em_->Post(std::move(*verdict.message));
  }

  bool WantsMore() override { return !em_ || em_->Waiting() < kWidgetInboxMax; }

  void OnClose() override {
    if (em_) em_->PostClose();
  }

 private:
  std::shared_ptr<TSessionService> sessions_;
  std::shared_ptr<const TUrlTextLoader> loader_;
  std::string sessionId_;
  std::shared_ptr<TWsPeer> peer_;
  TWidgetInbox inbox_;
  std::shared_ptr<TNimbEm> em_;
};

}  // namespace

TNimbSessionSide::TNimbSessionSide(std::shared_ptr<TSessionService> sessions,
                                   std::shared_ptr<const TUrlTextLoader> loader,
                                   std::string sessionId, std::string pageUrl)
    : sessions_(std::move(sessions)),
      loader_(std::move(loader)),
      sessionId_(std::move(sessionId)),
      pageUrl_(std::move(pageUrl)) {}

void TNimbSessionSide::Fetch(std::string location, bool connection, TFetched done) {
  auto sessions = sessions_.lock();
  auto session = sessions ? sessions->AcquireExisting(sessionId_) : nullptr;
  if (!session) return done(TUrlLoadResult{false, {}, "the browser session has ended"}, {});
  loader_->Load(session, pageUrl_, location,
                [sessions, session, connection, done = std::move(done)](TUrlLoadResult r) {
                  std::optional<TConnectionSecrets> secrets;
                  if (r.ok && connection) {
                    // The passwords of the stored profile the document names,
                    // read here on the session's strand.
                    try {
                      std::string id = ConfigDocumentRoot(r.body, "Connection").AttributeText("Id");
                      if (auto resolver = TNimbForms::Resolver(); resolver && !id.empty())
                        secrets = resolver->ProfileSecrets(*session, id);
                    } catch (const std::exception&) {
                    }
                  }
                  sessions->Release(*session);
                  done(std::move(r), std::move(secrets));
                });
}

void TNimbSessionSide::Request(std::string location) {
  auto sessions = sessions_.lock();
  auto session = sessions ? sessions->AcquireExisting(sessionId_) : nullptr;
  if (!session) return;
  loader_->Load(session, pageUrl_, location,
                [sessions, session](TUrlLoadResult) { sessions->Release(*session); });
}

void TNimbSessionSide::FindForm(std::string id, TFound done) {
  auto sessions = sessions_.lock();
  auto session = sessions ? sessions->AcquireExisting(sessionId_) : nullptr;
  if (!session || !session->strand) {
    if (session) sessions->Release(*session);
    return done(nullptr, kWidgetCloseNoSession);
  }
  session->strand.Post([sessions, session, id = std::move(id), done = std::move(done)] {
    std::shared_ptr<THalvernForm> form;
    try {
      form = TNimbForms::FormById(*session, id);
    } catch (const std::exception& e) {
      WebLog(std::string("widget attach failed: ") + e.what());
    }
    sessions->Release(*session);
    done(form, form ? 0 : kWidgetCloseRefused);
  });
}

TWsFactory MakeWidgetSocketFactory(std::shared_ptr<TSessionService> sessions,
                                   const TEwProtocolBase& registry, std::string user) {
  TUrlLoadOptions options;
  options.user = std::move(user);
  auto loader = std::make_shared<const TUrlTextLoader>(registry, options);
  return [sessions = std::move(sessions), loader](
             const TRequestHead& head,
             std::shared_ptr<TWsPeer> peer) -> std::shared_ptr<IWsConnection> {
    std::string sid(head.Cookie("zeb_sid"));
    auto session = sessions->AcquireExisting(sid);
    if (!session) {
      peer->Close(kWidgetCloseNoSession, "no browser session");
      return nullptr;
    }
    sessions->Release(*session);
    return std::make_shared<TWidgetConnection>(sessions, loader, std::move(sid),
                                               std::string(head.First("Host")), std::move(peer));
  };
}

void RegisterWidgetSocket(TEwServer& server) {
  server.RegisterWebSocket(
      std::string(kWidgetSocketPath),
      MakeWidgetSocketFactory(server.Sessions(), server.Registry(), server.Settings().user));
}

}  // namespace zeb
