// Test helper: session forms on a small worker pool, a way to run code on a
// form's strand and wait for it, a holder that records what the form tells
// it, and a wait with a generous bound.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/uVxPoolImpl.h"
#include "platform/uZebStrand.h"

namespace zeb::test {

// Runs f on the form's strand and waits for it.
template <class F>
void OnStrand(THalvernForm& form, F f) {
  std::promise<void> done;
  form.Strand().Post([&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

// Waits until test() holds (checked every 5 ms, at most 10 s).
template <class F>
bool WaitFor(F test) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!test()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class TRecordingHolder : public IFormHolder {
 public:
  void FormDetached(std::string_view reason) override { Add("detached:" + std::string(reason)); }
  void FormSend(std::string message) override { Add(std::move(message)); }
  void FormConnected() override { Add("connected"); }
  void FormDisconnected() override { Add("disconnected"); }
  void FormChanged(unsigned) override {}

  std::vector<std::string> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void Add(std::string s) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(s));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
};

struct TFormFixture {
  TZebIoPool pool{2};
  std::shared_ptr<THalvernForm> form;
  std::atomic<int> ended{0};

  explicit TFormFixture(std::chrono::milliseconds dialogTimeout = std::chrono::seconds(60)) {
    TFormOptions options;
    options.dialogTimeout = dialogTimeout;
    options.ended = [this] { ++ended; };
    form = THalvernForm::Create(TZebStrand(pool), "1", std::move(options));
    OnStrand(*form, [] {});  // the components are made
  }
  ~TFormFixture() {
    if (form) {
      form->End();
      WaitFor([this] { return ended.load() > 0; });
      form.reset();
    }
  }
};

}  // namespace zeb::test
