// Printer sessions reach the store of their browser session only through
// requests run on the session's strand, answered with copies; a session that
// has ended answers with the built-in printer layout.
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "ConfigFixture.h"
#include "config/uZebConfigLog.h"
#include "platform/uZebStrandAsio.h"

namespace zeb {
namespace {

using testing::ConfigFixture;
using testing::Entry;
using testing::GlobalsWith;
using testing::WriteFile;

// Runs fn on strand and waits for it.
template <class Fn>
auto Call(const TZebStrand& strand, Fn fn) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  strand.Post([&task] { task(); });
  return result.get();
}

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
    pool_ = std::make_unique<TZebIoPool>(1);
    strand_ = TZebStrand(*pool_);
    store_ = Call(strand_, [&] {
      return std::make_shared<TZebConfig>(Home(), TUserIdentity::ForName("alice", true), strand_);
    });
  }
  void TearDown() override {
    if (store_ && pool_)
      Call(strand_, [&] {
        store_.reset();
        return 0;
      });
    pool_.reset();
    ConfigFixture::TearDown();
  }

  std::unique_ptr<TZebIoPool> pool_;
  TZebStrand strand_;
  std::shared_ptr<TZebConfig> store_;
};

TEST_F(StrandTest, PrinterStrandsGetCopiesWhileTheSessionRebuilds) {
  TZebConfigLink link(store_, strand_, Home());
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
    strand_.Post([&] {
      store_->BuildGroups();
      store_->GetPrinterLayouts();
      store_->GetConnections();
      ++rebuilt;
    });
  for (auto& t : printers) t.join();
  Call(strand_, [] { return 0; });
  EXPECT_EQ(rebuilt.load(), 1000);
  EXPECT_FALSE(wrong.load());
}

TEST_F(StrandTest, AnEndedSessionAnswersWithTheBuiltInLayout) {
  TZebConfigLink link(store_, strand_, Home());
  EXPECT_EQ(link.PrinterLayout("{P1}").name, "Laser");
  Call(strand_, [&] {
    store_.reset();
    return 0;
  });
  TPrinterLayoutSettings s = link.PrinterLayout("{P1}");
  EXPECT_EQ(s.name, "New Local Printer");
  EXPECT_EQ(s.orientation, "poLandscape");
  EXPECT_EQ(s.fontName, "Courier New");
  EXPECT_EQ(s.fontSize, 8);
}

// A request queued while the strand is busy, when the pool ends: it is
// dropped unrun, and the answer is the built-in layout, without a line in
// the log (the session is gone, nothing failed). Both ways of queueing it:
// alone behind the busy work, and in one turn of the strand with it.
TEST_F(StrandTest, RequestsDroppedByAnEndingStrandGetTheBuiltInLayout) {
  std::vector<std::string> logged;
  ConfigLogSink old = SetConfigLogSink([&](int level, std::string_view text) {
    if (level <= 1) logged.emplace_back(text);
  });
  for (bool oneTurn : {false, true}) {
    SCOPED_TRACE(oneTurn ? "in one turn with the busy work" : "behind the busy work");
    if (!pool_) {
      store_.reset();
      pool_ = std::make_unique<TZebIoPool>(1);
      strand_ = TZebStrand(*pool_);
      store_ = Call(strand_, [&] {
        return std::make_shared<TZebConfig>(Home(), TUserIdentity::ForName("alice", true), strand_);
      });
    }
    TZebConfigLink link(store_, strand_, Home());
    boost::asio::io_context& context = pool_->Native().First();
    // The strand is held until the pool's end has stopped the context.
    std::promise<void> holding;
    auto hold = [&] {
      holding.set_value();
      while (!context.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    std::optional<TZebConfigLink::TPendingLayout> pending;
    if (oneTurn) {
      // Held, the strand gathers the holder and the request for one turn.
      std::promise<void> entered, gate;
      std::shared_future<void> opened = gate.get_future().share();
      strand_.Post([&entered, opened] {
        entered.set_value();
        opened.wait();
      });
      entered.get_future().wait();
      strand_.Post(hold);
      pending = link.AskPrinterLayout("{P1}");  // queued when it returns
      gate.set_value();
      holding.get_future().wait();
    } else {
      strand_.Post(hold);
      holding.get_future().wait();
      pending = link.AskPrinterLayout("{P1}");
    }
    pool_.reset();
    EXPECT_EQ(pending->Get().name, "New Local Printer");
    EXPECT_EQ(link.PrinterLayout("{P1}").name, "New Local Printer");  // posting is refused
  }
  EXPECT_EQ(logged, std::vector<std::string>{});
  SetConfigLogSink(old);
  store_.reset();
}

}  // namespace
}  // namespace zeb
