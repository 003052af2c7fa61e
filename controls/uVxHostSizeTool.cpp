// The screen-size tool of a session form: when a 3270 host writes past the
// end of the buffer (a screen larger than the session's model, such as a
// 43-row logon on a 3278-2), the write ends there and the screen would stay
// blank with the keyboard free. The tool says so instead: what the host
// wrote and which model holds it, on the status line and in the server log,
// and it offers to reconnect the session with that model (the "hostsize"
// dialog; the page's web/scripts/hostsize.js draws it). Once per connection.
//
// Threads: every member runs on the form's strand, where the session
// delivers its events.
#include "controls/uVxHostSizeTool.h"

#include <memory>
#include <optional>
#include <string>

#include "controls/uVxFormTool.h"
#include "controls/uVxPoolImpl.h"
#include "engine/uZeb3270E.h"
#include "view/uZebStatusBar.h"
#include "webserver/uEwLog.h"

namespace zeb {

std::string ShortModelName(TZeb3270TerminalType type) {
  std::string name(TZeb3270E::TerminalTypeName(type));
  if (name.starts_with("IBM-")) name.erase(0, 4);
  if (name.ends_with("-E")) name.resize(name.size() - 2);
  return name;
}

THostSizeReport DescribeHostSize(TZeb3270TerminalType current, int address, int bufferRows,
                                 int columns) {
  THostSizeReport r;
  columns = std::max(columns, 1);
  r.rows = address / columns + 1;
  r.columns = columns;
  // A write past a screen smaller than the model's own is a write past the
  // size an Erase/Write gives: another model keeps that size too, so none
  // is offered.
  const bool eraseWriteSize = bufferRows * columns < TZeb3270E::TerminalTypeRows(current) *
                                                         TZeb3270E::TerminalTypeColumns(current);
  if (!eraseWriteSize)
    r.fits = TZeb3270E::FittingTerminalType(address, columns, TZeb3270E::IsExtendedType(current));
  const std::string model = ShortModelName(current);
  auto sizeOf = [](TZeb3270TerminalType t) {
    return std::to_string(TZeb3270E::TerminalTypeRows(t)) + "x" +
           std::to_string(TZeb3270E::TerminalTypeColumns(t));
  };
  const std::string wrote = "The host wrote " + std::to_string(r.rows) + " rows; this " + model +
                            " screen has " + std::to_string(bufferRows) + ".";
  if (r.fits) {
    r.status = wrote + " Model " + ShortModelName(*r.fits) + " (" + sizeOf(*r.fits) + ") fits.";
    r.text = wrote + " The host's screen is not shown. Model " + ShortModelName(*r.fits) + " (" +
             sizeOf(*r.fits) + ") fits it: reconnect with that model?";
  } else if (eraseWriteSize) {
    r.status = wrote + " The host chose the size of an Erase/Write, " + std::to_string(bufferRows) +
               " rows on every model: another model does not hold that screen.";
    r.text = r.status;
  } else {
    r.status = wrote + " No terminal model holds that screen.";
    r.text = r.status;
  }
  r.log = "the host wrote past the " + std::to_string(bufferRows) + "x" + std::to_string(columns) +
          " screen of " + std::string(TZeb3270E::TerminalTypeName(current)) + " (buffer address " +
          std::to_string(address) + ", row " + std::to_string(r.rows) + " of " +
          std::to_string(columns) + " columns); " +
          (r.fits ? std::string(TZeb3270E::TerminalTypeName(*r.fits)) + " (" + sizeOf(*r.fits) +
                        ") fits"
                  : std::string("no model fits"));
  return r;
}

namespace {

class TClient final : public ISessionClient {
 public:
  void SessionGone(TZebComApi&) override { gone = true; }
  bool gone = false;
};

class THostSizeTool final : public IFormTool {
 public:
  explicit THostSizeTool(THalvernForm& form) : form_(form) {}
  ~THostSizeTool() override { Unbind(); }

  void BeforeConnect(TZebTelnet& session) override {
    Unbind();
    reported_ = false;
    session_ = dynamic_cast<TZeb3270E*>(&session);
    if (!session_) return;
    client_ = std::make_shared<TClient>();
    session_->AddNotification(client_, ceScreenChanged,
                              NotifyMethod<&THostSizeTool::ScreenChanged>(this), true, 0);
  }

  void End() override {
    Unbind();
    if (dialog_) form_.CloseDialog(dialog_);
    dialog_ = 0;
  }

 private:
  void Unbind() {
    if (session_ && client_ && !client_->gone) {
      session_->RemoveNotification(ceScreenChanged,
                                   NotifyMethod<&THostSizeTool::ScreenChanged>(this));
      session_->RemoveNotificationClient(client_.get());
    }
    session_ = nullptr;
    client_.reset();
  }

  void ScreenChanged(TZebComApi& sender) {
    if (reported_ || &sender != session_ || form_.Ended()) return;
    const TZeb3270stream* stream = session_->GetStream();
    if (!stream || stream->Overflow.address < 0) return;
    reported_ = true;
    const TZeb3270TerminalType current = session_->TerminalType();
    const THostSizeReport r = DescribeHostSize(current, stream->Overflow.address,
                                               stream->Overflow.rows, stream->Overflow.columns);
    const std::string name = session_->GetProfileName();
    WebLog("Emulator control: " + (name.empty() ? session_->GetHost() : name) + ": " + r.log);
    form_.StatusBar().ShowMessage(r.status);
    if (!r.fits || dialog_) return;
    const TZeb3270TerminalType fits = *r.fits;
    TWidgetDialogFields fields;
    fields.emplace_back("title", std::string("Screen larger than the terminal model"));
    fields.emplace_back("text", r.text);
    fields.emplace_back("model", ShortModelName(fits));
    fields.emplace_back("terminalType", std::string(TZeb3270E::TerminalTypeName(fits)));
    fields.emplace_back("rows", int64_t{r.rows});
    dialog_ = form_.OpenDialog("hostsize", std::move(fields), [this, fits](const TWidgetAnswer& a) {
      dialog_ = 0;
      if (a.result == 1) Reconnect(fits);
      return true;
    });
  }

  // The session again with the model that holds the host's screen: for
  // this form only (the connection's document keeps its own).
  void Reconnect(TZeb3270TerminalType type) {
    form_.Strand().Post([weak = form_.weak_from_this(), type] {
      auto form = weak.lock();
      if (!form || form->Ended()) return;
      TZeb3270E* s = &form->Session3270();
      if (form->ActiveSession() != s || form->Connecting()) return;
      if (s->IsConnected()) s->Disconnect();
      s->SetTerminalType(type);
      WebLog("Emulator control: " + s->GetProfileName() + ": reconnecting as " +
             std::string(TZeb3270E::TerminalTypeName(type)));
      form->ConnectSession();
    });
  }

  THalvernForm& form_;
  TZeb3270E* session_ = nullptr;
  std::shared_ptr<TClient> client_;
  bool reported_ = false;
  int64_t dialog_ = 0;
};

}  // namespace

std::unique_ptr<IFormTool> MakeHostSizeTool(THalvernForm& form) {
  return std::make_unique<THostSizeTool>(form);
}

}  // namespace zeb
