#include "uZebStrand.h"

#include <boost/asio/post.hpp>
#include <stdexcept>

#include "uZebStrandAsio.h"

namespace zeb {
namespace {

thread_local bool t_inPool = false;

}  // namespace

TZebIoPool::TZebIoPool(unsigned threads) : impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  impl_->contexts.reserve(threads);
  impl_->work.reserve(threads);
  impl_->threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    impl_->contexts.push_back(std::make_shared<TZebIoContext>());
    impl_->work.push_back(boost::asio::make_work_guard(*impl_->contexts.back()));
  }
  for (unsigned i = 0; i < threads; ++i)
    impl_->threads.emplace_back([context = impl_->contexts[i].get()] {
      t_inPool = true;
      context->run();
    });
}

TZebIoPool::~TZebIoPool() {
  for (auto& context : impl_->contexts) context->ending.store(true, std::memory_order_release);
  for (auto& guard : impl_->work) guard.reset();
  for (auto& context : impl_->contexts) context->stop();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
  // With no thread left, what is still queued is destroyed here, while the
  // pool still holds every context; strands that outlive the pool keep
  // their context, shut down.
  for (auto& context : impl_->contexts) context->shutdown();
}

unsigned TZebIoPool::ThreadCount() const {
  return static_cast<unsigned>(impl_->threads.size());
}

void TZebIoPool::Shutdown() {
  for (auto& guard : impl_->work) guard.reset();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
}

bool TZebIoPool::InPoolThread() {
  return t_inPool;
}

TZebStrand::TZebStrand(TZebIoPool& pool) : impl_(std::make_shared<Impl>(pool.Native().Next())) {}

TZebStrand TZebStrand::Beside(const TZebStrand& other) {
  TZebStrand strand;
  if (other.impl_) strand.impl_ = std::make_shared<Impl>(other.impl_->context);
  return strand;
}

bool TZebStrand::RunningInThisThread() const {
  return impl_ && impl_->strand.running_in_this_thread();
}

void TZebStrand::PostTask(std::unique_ptr<Task> task) const {
  if (!impl_) throw std::logic_error("no strand to post to");
  // The strand keeps its context alive, so the context outlives the work.
  boost::asio::post(impl_->strand, [task = std::move(task), context = impl_->context.get()] {
    if (!context->ending.load(std::memory_order_acquire)) task->Run();
  });
}

}  // namespace zeb
