// The managed state of the guitar input: the running input, or nothing.
#pragma once

#include <memory>
#include <mutex>

namespace guitar_in {

// The senders of one listening run (its message and stop channels). The
// input commands derive the concrete run from it; dropping it drops both
// senders, which the run's threads take as the end of input.
struct Running {
  virtual ~Running() = default;
};

struct GuitarIn {
  std::mutex mutex;
  std::unique_ptr<Running> running;  // empty while nothing listens
};

}  // namespace guitar_in
