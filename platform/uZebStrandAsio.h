// The Boost.Asio objects behind TZebIoPool and TZebStrand, for the few files
// that work with Asio directly (the telnet reader, the web server).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "platform/uZebStrand.h"

namespace zeb {

struct TZebIoPool::Impl {
  boost::asio::io_context context;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
};

struct TZebStrand::Impl {
  explicit Impl(boost::asio::io_context& context) : strand(boost::asio::make_strand(context)) {}
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
};

}  // namespace zeb
