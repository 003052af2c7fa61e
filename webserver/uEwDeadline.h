// A connection's one time-out (internal to uEwServer.cpp): its socket is
// closed once the deadline passes. One timer keeps it: a deadline moved
// later costs nothing (the timer, firing early, waits again for the rest),
// only one moved sooner arms it again. A request that arrives and is
// answered at once thus arms no timer at all. Everything runs on the
// socket's context.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

namespace zeb {

class TDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TDeadline(boost::asio::ip::tcp::socket& socket)
      : state_(std::make_shared<State>(socket)) {}
  ~TDeadline() { Stop(); }
  TDeadline(const TDeadline&) = delete;
  TDeadline& operator=(const TDeadline&) = delete;

  // The socket closes when `wait` has passed from now.
  void After(Clock::duration wait) {
    State& s = *state_;
    if (!s.socket) return;
    s.deadline = Clock::now() + wait;
    if (!s.waiting || s.deadline < s.armed) Arm(state_);
  }
  // No time-out until the next After.
  void Never() { state_->deadline = Clock::time_point::max(); }
  // The deadline passed and the socket was closed.
  bool Expired() const { return state_->expired; }
  // Never again: the socket is handed over or ends. Call before the socket
  // is released or destroyed.
  void Stop() {
    State& s = *state_;
    s.socket = nullptr;
    s.deadline = Clock::time_point::max();
    if (s.waiting) s.timer.cancel();
  }

 private:
  struct State {
    explicit State(boost::asio::ip::tcp::socket& s) : timer(s.get_executor()), socket(&s) {}
    boost::asio::steady_timer timer;
    boost::asio::ip::tcp::socket* socket;
    Clock::time_point deadline = Clock::time_point::max();
    Clock::time_point armed = Clock::time_point::max();
    bool waiting = false;
    bool expired = false;
    unsigned generation = 0;  // the wait that counts; earlier ones were cancelled
  };

  static void Arm(const std::shared_ptr<State>& state) {
    State& s = *state;
    s.armed = s.deadline;
    s.waiting = true;
    unsigned generation = ++s.generation;
    s.timer.expires_at(s.armed);  // a wait pending ends, as an old generation
    s.timer.async_wait([state, generation](const boost::system::error_code&) {
      State& s = *state;
      if (generation != s.generation) return;
      s.waiting = false;
      if (!s.socket || s.deadline == Clock::time_point::max()) return;
      if (Clock::now() < s.deadline) {
        Arm(state);
        return;
      }
      s.expired = true;
      boost::system::error_code ignored;
      s.socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      s.socket->close(ignored);
    });
  }

  std::shared_ptr<State> state_;
};

}  // namespace zeb
