/*
 * One mutex guards the pending path, so a path handed over is taken at most once.
 */
#include "app/state.hpp"

namespace app {

std::optional<std::string> StartupFile::take() {
  std::lock_guard lock(mutex_);
  // Moving alone would leave the optional engaged; the exchange empties it.
  return std::exchange(path_, std::nullopt);
}

void StartupFile::replace(std::string path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

}  // namespace app
