/*
 * Messages from any thread become small JSON arrays in one locked queue, and an idle callback on
 * the main loop joins them into a single script for the page. The first push after a drain
 * schedules the next one; later pushes join that batch.
 */
#include "host/outlet.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace host {

void QueueOutlet::emit(const std::string& event, const std::string& payload_json) {
  // Dumping quotes and escapes the name; the payload goes in as it is, so it must already be JSON.
  nlohmann::json name = event;
  push("[0,{\"event\":" + name.dump() + ",\"payload\":" + (payload_json.empty() ? "null" : payload_json) + "}]");
}

void QueueOutlet::send(std::uint64_t channel, const std::string& message_json) {
  push("[" + std::to_string(channel) + "," + message_json + "]");
}

void QueueOutlet::detach() {
  std::lock_guard lock(mutex_);
  detached_ = true;
  queue_.clear();
}

void QueueOutlet::push(std::string item) {
  std::lock_guard lock(mutex_);
  if (detached_) return;
  queue_.push_back(std::move(item));
  if (!scheduled_) {
    scheduled_ = true;
    // Always deferred to the main loop (an invoke would run it here, under
    // the lock, when called on the main thread). Held until the drain ran.
    auto* keep = new std::shared_ptr<QueueOutlet>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &QueueOutlet::drain, keep,
                    [](gpointer p) { delete static_cast<std::shared_ptr<QueueOutlet>*>(p); });
  }
}

int QueueOutlet::drain(void* data) {
  auto& self = **static_cast<std::shared_ptr<QueueOutlet>*>(data);
  std::string script = "window.__QUORVALIN__&&window.__QUORVALIN__.__deliver([";
  {
    std::lock_guard lock(self.mutex_);
    self.scheduled_ = false;
    bool first = true;
    for (auto& item : self.queue_) {
      if (!first) script += ',';
      script += item;
      first = false;
    }
    self.queue_.clear();
    // A drain scheduled before detach still runs, and ends here.
    if (first || self.detached_) return G_SOURCE_REMOVE;
  }
  script += "])";
  // Called after the lock is released, so delivering may itself queue messages without a deadlock.
  self.deliver_(script);
  return G_SOURCE_REMOVE;
}

}  // namespace host
