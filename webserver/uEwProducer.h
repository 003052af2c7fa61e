// Producers answer requests; the registry keeps the static producers (asked
// by name) and the web applications (asked in turn).
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "uEwAnswer.h"
#include "uEwAwait.h"
#include "uEwBindStrings.h"

namespace zeb {

struct IEwProducer {
  virtual ~IEwProducer() = default;
  virtual std::string_view ServerName() const = 0;
  // Builds a fresh answer for the request. An application that has nothing
  // to say answers status 204 with no body.
  virtual TAnswer Produce(const TBindStrings& vars) = 0;
};

// A producer that may wait for a host while it answers: the request road
// awaits it instead of calling Produce(), so the waiting frees the thread.
struct IEwAsyncProducer {
  virtual ~IEwAsyncProducer() = default;
  virtual TAwait<TAnswer> ProduceAsync(const TBindStrings& vars) = 0;
};

class TEwProtocolBase {
 public:
  using ProducerList = std::vector<std::shared_ptr<IEwProducer>>;

  // Removes its producer from the registry when it ends.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();
    void Reset();

   private:
    friend class TEwProtocolBase;
    Registration(TEwProtocolBase* base, bool application, IEwProducer* producer)
        : base_(base), application_(application), producer_(producer) {}
    TEwProtocolBase* base_ = nullptr;
    bool application_ = false;
    IEwProducer* producer_ = nullptr;
  };

  [[nodiscard]] Registration AddBasic(std::shared_ptr<IEwProducer> producer);
  [[nodiscard]] Registration AddApplication(std::shared_ptr<IEwProducer> producer);

  // A snapshot the request road walks: made again only when a producer
  // comes or goes, so taking it costs a reference, whichever thread asks.
  std::shared_ptr<const ProducerList> Applications() const;

  // The first static producer registered under name (ASCII case ignored).
  std::shared_ptr<IEwProducer> FindStatic(std::string_view name) const;

 private:
  void Remove(bool application, IEwProducer* producer);
  mutable std::shared_mutex mutex_;
  ProducerList statics_;
  std::shared_ptr<const ProducerList> applications_ = std::make_shared<const ProducerList>();
};

}  // namespace zeb
