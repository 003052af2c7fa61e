#include "uEwProducer.h"

#include <algorithm>

#include "uEwText.h"

namespace zeb {

TEwProtocolBase::Registration::Registration(Registration&& other) noexcept
    : base_(other.base_), application_(other.application_), producer_(other.producer_) {
  other.base_ = nullptr;
}

TEwProtocolBase::Registration& TEwProtocolBase::Registration::operator=(
    Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    base_ = other.base_;
    application_ = other.application_;
    producer_ = other.producer_;
    other.base_ = nullptr;
  }
  return *this;
}

TEwProtocolBase::Registration::~Registration() {
  Reset();
}

void TEwProtocolBase::Registration::Reset() {
  if (base_) base_->Remove(application_, producer_);
  base_ = nullptr;
}

TEwProtocolBase::Registration TEwProtocolBase::AddBasic(std::shared_ptr<IEwProducer> producer) {
  std::lock_guard lock(mutex_);
  IEwProducer* raw = producer.get();
  statics_.push_back(std::move(producer));
  return Registration(this, false, raw);
}

TEwProtocolBase::Registration TEwProtocolBase::AddApplication(
    std::shared_ptr<IEwProducer> producer) {
  std::lock_guard lock(mutex_);
  IEwProducer* raw = producer.get();
  auto list = std::make_shared<ProducerList>(*applications_);
  list->push_back(std::move(producer));
  applications_ = std::move(list);
  return Registration(this, true, raw);
}

void TEwProtocolBase::Remove(bool application, IEwProducer* producer) {
  std::lock_guard lock(mutex_);
  auto drop = [producer](ProducerList& list) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const auto& item) { return item.get() == producer; });
    if (it != list.end()) list.erase(it);
  };
  if (!application) {
    drop(statics_);
    return;
  }
  auto list = std::make_shared<ProducerList>(*applications_);
  drop(*list);
  applications_ = std::move(list);
}

std::shared_ptr<const TEwProtocolBase::ProducerList> TEwProtocolBase::Applications() const {
  std::shared_lock lock(mutex_);
  return applications_;
}

std::shared_ptr<IEwProducer> TEwProtocolBase::FindStatic(std::string_view name) const {
  std::shared_lock lock(mutex_);
  for (const auto& producer : statics_)
    if (EqualsNoCase(producer->ServerName(), name)) return producer;
  return nullptr;
}

}  // namespace zeb
