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
  impl_->work.emplace(impl_->context.get_executor());
  impl_->threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i)
    impl_->threads.emplace_back([context = &impl_->context] {
      t_inPool = true;
      context->run();
    });
}

TZebIoPool::~TZebIoPool() {
  impl_->work.reset();
  impl_->context.stop();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
}

unsigned TZebIoPool::ThreadCount() const {
  return static_cast<unsigned>(impl_->threads.size());
}

void TZebIoPool::Shutdown() {
  impl_->work.reset();
  for (auto& thread : impl_->threads)
    if (thread.joinable()) thread.join();
}

bool TZebIoPool::InPoolThread() {
  return t_inPool;
}

TZebStrand::TZebStrand(TZebIoPool& pool) : impl_(std::make_shared<Impl>(pool.Native().context)) {}

bool TZebStrand::RunningInThisThread() const {
  return impl_ && impl_->strand.running_in_this_thread();
}

void TZebStrand::PostTask(std::unique_ptr<Task> task) const {
  if (!impl_) throw std::logic_error("no strand to post to");
  boost::asio::post(impl_->strand, [task = std::move(task)] { task->Run(); });
}

}  // namespace zeb
