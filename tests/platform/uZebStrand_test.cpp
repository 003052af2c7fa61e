// The worker pool: one thread per context, strands spread over the contexts
// in turn (or made beside another, on its thread), and work left or posted after the pool's end
// dropped, never run, with strands that outlive their pool still safe to use.
#include <gtest/gtest.h>

#include "platform/uZebStrandAsio.h"

#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace zeb {
namespace {

// Runs on a strand and tells on which thread; true when it was a pool thread.
std::pair<std::thread::id, bool> WhereItRuns(const TZebStrand& strand) {
  std::promise<std::pair<std::thread::id, bool>> where;
  strand.Post([&] { where.set_value({std::this_thread::get_id(), TZebIoPool::InPoolThread()}); });
  return where.get_future().get();
}

TEST(IoPool, StrandsTakeTheContextsInTurnAndEachKeepsOneThread) {
  TZebIoPool pool(3);
  EXPECT_EQ(pool.ThreadCount(), 3u);
  EXPECT_FALSE(TZebIoPool::InPoolThread());
  std::vector<TZebStrand> strands;
  for (int i = 0; i < 6; ++i) strands.emplace_back(pool);
  std::vector<std::thread::id> threads;
  for (auto& strand : strands) {
    auto [id, inPool] = WhereItRuns(strand);
    EXPECT_TRUE(inPool);
    threads.push_back(id);
  }
  EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), 3u);
  for (size_t i = 0; i < strands.size(); ++i) {
    EXPECT_EQ(threads[i], threads[(i + 3) % strands.size()]) << i;  // round robin
    for (int again = 0; again < 3; ++again) EXPECT_EQ(WhereItRuns(strands[i]).first, threads[i]);
  }
  // Work of one strand runs in the order posted.
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 100; ++i) strands[0].Post([&order, i] { order.push_back(i); });
  strands[0].Post([&] { done.set_value(); });
  done.get_future().get();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(IoPool, AStrandBesideAnotherIsAStrandOfItsOwnOnTheOthersThread) {
  TZebIoPool pool(3);
  TZebStrand first(pool), second(pool);
  const TZebStrand beside = TZebStrand::Beside(second);
  EXPECT_FALSE(beside == second);
  EXPECT_EQ(WhereItRuns(beside).first, WhereItRuns(second).first);
  EXPECT_NE(WhereItRuns(beside).first, WhereItRuns(first).first);
  EXPECT_FALSE(TZebStrand::Beside(TZebStrand()));
}

// Counts the copies of itself destroyed without running.
struct TDropped {
  std::atomic<int>* dropped;
  std::atomic<int>* ran;
  bool armed = true;
  TDropped(std::atomic<int>* d, std::atomic<int>* r) : dropped(d), ran(r) {}
  TDropped(TDropped&& other) noexcept : dropped(other.dropped), ran(other.ran) {
    other.armed = false;
  }
  ~TDropped() {
    if (armed) ++*dropped;
  }
  void operator()() {
    armed = false;
    ++*ran;
  }
};

TEST(IoPool, WorkLeftOrPostedAfterThePoolsEndIsDroppedUnrun) {
  std::atomic<int> dropped{0}, ran{0};
  auto pool = std::make_unique<TZebIoPool>(1);
  TZebStrand strand(*pool), other(*pool);
  // The strand is held until the pool's end has stopped its context, so
  // that what is queued meanwhile never runs.
  boost::asio::io_context& context = pool->Native().First();
  std::promise<void> holding;
  strand.Post([&] {
    holding.set_value();
    while (!context.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  holding.get_future().get();
  strand.Post(TDropped(&dropped, &ran));
  other.Post(TDropped(&dropped, &ran));
  pool.reset();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(dropped.load(), 2);
  // The strands outlive their pool: posting is safe and drops the work.
  strand.Post(TDropped(&dropped, &ran));
  EXPECT_EQ(dropped.load(), 3);
  EXPECT_FALSE(strand.RunningInThisThread());
  EXPECT_THROW(TZebStrand().Post([] {}), std::logic_error);
}

// The strand is busy while more work is queued behind it, so that the work
// that holds it and the work after it run in one turn of the strand: when
// the pool's end stops the context meanwhile, the work after it is dropped
// all the same.
TEST(IoPool, WorkQueuedBehindBusyWorkWhenThePoolEndsIsDroppedUnrun) {
  std::atomic<int> dropped{0}, ran{0};
  auto pool = std::make_unique<TZebIoPool>(1);
  TZebStrand strand(*pool);
  boost::asio::io_context& context = pool->Native().First();
  std::promise<void> entered, gate, holding;
  std::shared_future<void> opened = gate.get_future().share();
  strand.Post([&entered, opened] {
    entered.set_value();
    opened.wait();
  });
  entered.get_future().wait();
  strand.Post([&] {
    holding.set_value();
    while (!context.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  strand.Post(TDropped(&dropped, &ran));
  gate.set_value();
  holding.get_future().wait();
  pool.reset();
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(dropped.load(), 1);
}

}  // namespace
}  // namespace zeb
