// Printer sessions reach the store of their browser session only through
// requests run on the session's strand, answered with copies; a session that
// has ended answers with the built-in printer layout.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "ConfigFixture.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::WriteFile;

// A strand: one thread running posted work in order.
class ThreadExecutor : public ISessionExecutor {
 public:
  ThreadExecutor() : thread_([this] { Run(); }) {}
  ~ThreadExecutor() override { Stop(); }

  bool RunningHere() const override { return std::this_thread::get_id() == thread_.get_id(); }
  bool Post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    queue_.push_back(std::move(fn));
    ready_.notify_all();
    return true;
  }
  // Runs fn on the strand and waits for it.
  template <class Fn>
  auto Call(Fn fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    if (!Post([&task] { task(); })) throw std::runtime_error("the strand has ended");
    return result.get();
  }
  // Ends the strand; work still queued is dropped without running.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
      ready_.notify_all();
    }
    thread_.join();
    queue_.clear();
  }
  // Holds the strand until it is stopped, so that posted work piles up.
  void Hold() {
    Post([this] {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopped_; });
    });
  }
  // Waits until at least n pieces of work are queued.
  void WaitQueued(size_t n) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return queue_.size() >= n; });
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
        if (stopped_) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopped_ = false;
  std::thread thread_;
};

class StrandTest : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    WriteFile(root_ / "globals.xml",
              GlobalsWith(Entry("PrinterLayouts", "p.xml") + Entry("Connections", "c.xml"),
                          "<ConnPrefs PrinterLayout='{P2}'/>"));
    WriteFile(UserDir() / "p.xml",
              "<PrinterLayouts><PrinterLayout Name='Laser' Id='{P1}' Printer='lp0' Lines='66'>"
              "<Margins Left='1,5'/><Font Name='Mono' Size='9'/></PrinterLayout>"
              "<PrinterLayout Name='Default' Id='{P2}' Printer='lp1'/></PrinterLayouts>");
    executor_ = std::make_shared<ThreadExecutor>();
    store_ = executor_->Call([&] {
      return std::make_shared<TZebConfig>(Home(), TUserIdentity::ForName("alice", true), executor_);
    });
  }
  void TearDown() override {
    if (store_)
      executor_->Call([&] {
        store_.reset();
        return 0;
      });
    executor_->Stop();
    ConfigFixture::TearDown();
  }

  std::shared_ptr<ThreadExecutor> executor_;
  std::shared_ptr<TZebConfig> store_;
};

TEST_F(StrandTest, PrinterStrandsGetCopiesWhileTheSessionRebuilds) {
  TZebConfigLink link(store_, executor_, Home());
  std::atomic<bool> wrong{false};
  std::vector<std::thread> printers;
  for (int p = 0; p < 4; ++p)
    printers.emplace_back([&, p] {
      for (int i = 0; i < 10000; ++i) {
        bool known = (i + p) % 2 == 0;
        TPrinterLayoutSettings s = link.PrinterLayout(known ? "{P1}" : "{unknown}");
        bool ok =
            known ? (s.name == "Laser" && s.lines == 66 && s.marginLeft == "1,5" && s.fontSize == 9)
                  : (s.id == "{P2}" && s.printer == "lp1");
        if (!ok) wrong = true;
      }
    });
  std::atomic<int> rebuilt{0};
  for (int i = 0; i < 1000; ++i)
    executor_->Post([&] {
      store_->BuildGroups();
      store_->GetPrinterLayouts();
      store_->GetConnections();
      ++rebuilt;
    });
  for (auto& t : printers) t.join();
  executor_->Call([] { return 0; });
  EXPECT_EQ(rebuilt.load(), 1000);
  EXPECT_FALSE(wrong.load());
}

TEST_F(StrandTest, AnEndedSessionAnswersWithTheBuiltInLayout) {
  TZebConfigLink link(store_, executor_, Home());
  EXPECT_EQ(link.PrinterLayout("{P1}").name, "Laser");
  executor_->Call([&] {
    store_.reset();
    return 0;
  });
  TPrinterLayoutSettings s = link.PrinterLayout("{P1}");
  EXPECT_EQ(s.name, "New Local Printer");
  EXPECT_EQ(s.orientation, "poLandscape");
  EXPECT_EQ(s.fontName, "Courier New");
  EXPECT_EQ(s.fontSize, 8);
}

TEST_F(StrandTest, RequestsDroppedByAnEndingStrandGetTheBuiltInLayout) {
  TZebConfigLink link(store_, executor_, Home());
  executor_->Hold();
  auto pending = std::async(std::launch::async, [&] { return link.PrinterLayout("{P1}"); });
  executor_->WaitQueued(1);
  executor_->Stop();  // the queued request is dropped unanswered
  EXPECT_EQ(pending.get().name, "New Local Printer");
  EXPECT_EQ(link.PrinterLayout("{P1}").name, "New Local Printer");  // posting is refused
  store_.reset();
}

}  // namespace
}  // namespace zeb
