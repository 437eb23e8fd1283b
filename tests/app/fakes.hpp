// A page outlet that records what the host emits.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host.hpp"

// Appends emitted events and channel messages to two separate lists, in call order and with their
// JSON text unparsed, so a test can compare exact payloads such as "null".
struct RecordingOutlet : host::Outlet {
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::pair<std::uint64_t, std::string>> messages;
  void emit(const std::string& event, const std::string& payload_json) override { events.emplace_back(event, payload_json); }
  void send(std::uint64_t channel, const std::string& message_json) override {
    messages.emplace_back(channel, message_json);
  }
};
