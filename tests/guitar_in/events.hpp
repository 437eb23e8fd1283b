// What reaches the page's channel in a test, and waiting for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "guitar_in/input.hpp"

// Shared with the run's threads, which may outlive the test that made it.
struct EventLog : std::enable_shared_from_this<EventLog> {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<nlohmann::ordered_json> events;

  guitar_in::EventSink sink() {
    return [self = shared_from_this()](const std::string& text) {
      {
        std::lock_guard lock(self->mutex);
        self->events.push_back(nlohmann::ordered_json::parse(text));
      }
      self->changed.notify_all();
      return true;
    };
  }
  // True once `kind` has come `count` times.
  bool wait_for(const std::string& kind, std::chrono::milliseconds limit = std::chrono::seconds(10),
                std::size_t count = 1) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] {
      std::size_t seen = 0;
      if (count == 0) return true;
      for (const auto& e : events)
        if (e["kind"] == kind && ++seen >= count) return true;
      return false;
    });
  }
  std::vector<nlohmann::ordered_json> of(const std::string& kind) {
    std::lock_guard lock(mutex);
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : events)
      if (e["kind"] == kind) out.push_back(e);
    return out;
  }
  std::vector<std::string> kinds() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["kind"]);
    return out;
  }
};

// Lines of the process's diagnostic log that contain `part`.
std::vector<std::string> log_lines(const std::string& part);
