// The trace tool of a session form. The wish (on or off) is kept per form
// in a small table that any thread reads; the trace itself lives on the
// form's strand.
#include "controls/uVxTraceTool.h"

#include <map>
#include <mutex>

#include "controls/uVxFormTool.h"
#include "controls/uVxPoolImpl.h"
#include "engine/uZebTelnet.h"
#include "engine/uZebTrace.h"

namespace zeb {

namespace {

struct TWishes {
  std::mutex lock;
  std::map<const THalvernForm*, bool> on;
};

TWishes& Wishes() {
  static TWishes* wishes = new TWishes();  // lives to the process's end
  return *wishes;
}

bool Wish(const THalvernForm& form) {
  TWishes& w = Wishes();
  std::lock_guard lock(w.lock);
  auto it = w.on.find(&form);
  if (it != w.on.end()) return it->second;
  return TTraceServer::Instance().Settings().active;
}

class TTraceTool final : public IFormTool {
 public:
  explicit TTraceTool(THalvernForm& form) : form_(form), trace_(std::make_shared<TZebTrace>()) {
    trace_->Port = kFormTracePort;
    trace_->PurgeTraceFiles = false;
  }
  ~TTraceTool() override { End(); }

  void BeforeConnect(TZebTelnet& session) override {
    trace_->SetZebCom(&session);
    Apply();
  }

  // The wish changed (on the strand).
  void Apply() {
    const bool on = Wish(form_);
    if (on == trace_->GetActive()) return;
    if (on && !trace_->ZebCom() && form_.ActiveSession()) trace_->SetZebCom(form_.ActiveSession());
    trace_->SetActive(on);
  }

  void End() override {
    trace_->SetActive(false);
    trace_->SetZebCom(nullptr);
    TWishes& w = Wishes();
    std::lock_guard lock(w.lock);
    w.on.erase(&form_);
  }

 private:
  THalvernForm& form_;
  std::shared_ptr<TZebTrace> trace_;
};

}  // namespace

bool FormTracing(const THalvernForm& form) {
  return Wish(form);
}

void SetFormTracing(const std::shared_ptr<THalvernForm>& form, bool on) {
  if (!form || form->Ending()) return;
  {
    TWishes& w = Wishes();
    std::lock_guard lock(w.lock);
    w.on[form.get()] = on;
  }
  form->Strand().Post([form] {
    if (form->Ended()) return;
    if (auto* tool = form->Tool<TTraceTool>()) tool->Apply();
  });
}

std::unique_ptr<IFormTool> MakeTraceTool(THalvernForm& form) {
  return std::make_unique<TTraceTool>(form);
}

}  // namespace zeb
