// Host-to-page messages, queued from any thread and drained on the GTK main
// loop in the order they were sent, one script per drain.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/host.hpp"

namespace host {

class QueueOutlet final : public Outlet, public std::enable_shared_from_this<QueueOutlet> {
 public:
  // `deliver` runs on the main loop with one script that hands the batch to
  // the page's host object.
  explicit QueueOutlet(std::function<void(const std::string& script)> deliver) : deliver_(std::move(deliver)) {}
  void emit(const std::string& event, const std::string& payload_json) override;
  void send(std::uint64_t channel, const std::string& message_json) override;
  void detach();  // the view is gone: drop everything from now on

 private:
  void push(std::string item);
  static int drain(void* self);
  std::function<void(const std::string&)> deliver_;
  std::mutex mutex_;
  std::deque<std::string> queue_;
  bool scheduled_ = false;
  bool detached_ = false;
};

}  // namespace host
