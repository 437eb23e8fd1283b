// An audio backend for unit tests: listed devices and configurations set
// by the test, streams whose callbacks the test calls itself.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "guitar_in/audio.hpp"

namespace fake {

using namespace guitar_in::audio;

// The backend and each stream it makes hold this through a shared_ptr, so a stream that outlives
// the backend can still lock the mutex and update the counts in its destructor.
struct Streams {
  std::mutex mutex;
  InputData input;
  OutputData output;
  ErrorFn input_error;
  std::vector<StreamRequest> inputs_built, outputs_built;
  int input_streams_alive = 0, output_streams_alive = 0;
  // Ids start at 1, so an owner of 0 matches no stream. If stream 2 is built while stream 1 is
  // alive, the owner becomes 2, and destroying stream 1 leaves the newer callbacks in place.
  int input_owner = 0, output_owner = 0, made = 0;  // which stream holds the callbacks
};

class FakeStream final : public Stream {
 public:
  FakeStream(std::shared_ptr<Streams> s, bool input, std::optional<std::string> play_error)
      : s_(std::move(s)), input_(input), play_error_(std::move(play_error)) {
    std::lock_guard lock(s_->mutex);
    ++(input_ ? s_->input_streams_alive : s_->output_streams_alive);
    id_ = ++s_->made;
    (input_ ? s_->input_owner : s_->output_owner) = id_;
  }
  ~FakeStream() override {
    std::lock_guard lock(s_->mutex);
    --(input_ ? s_->input_streams_alive : s_->output_streams_alive);
    // The callbacks go with the stream, as a real one's do.
    if (input_ && s_->input_owner == id_) s_->input = nullptr, s_->input_error = nullptr;
    if (!input_ && s_->output_owner == id_) s_->output = nullptr;
  }
  std::optional<std::string> play() override { return play_error_; }

 private:
  std::shared_ptr<Streams> s_;
  bool input_;
  std::optional<std::string> play_error_;
  int id_ = 0;
};

class FakeBackend final : public Backend {
 public:
  std::vector<Device> listed;
  std::optional<std::string> list_error;
  std::optional<std::string> def_in, def_out;
  Config in_config{2, 48000, Format::F32, "f32", BufferRange{16, 4096}};
  Config out_config{2, 48000, Format::F32, "f32", BufferRange{16, 4096}};
  std::optional<std::string> config_error;
  // Requests without fixed_frames still succeed, which lets a test follow a retry with the default
  // buffer.
  bool fail_fixed = false;  // builds with a fixed buffer fail
  std::optional<std::string> play_error;
  std::shared_ptr<Streams> streams = std::make_shared<Streams>();

  static std::shared_ptr<FakeBackend> standard() {
    auto b = std::make_shared<FakeBackend>();
    b->listed = {{"fake:Mic", std::string("Mic"), "Mic (display)", true, false},
                 {"fake:Speakers", std::nullopt, "Speakers (display)", false, true}};
    b->def_in = "fake:Mic";
    b->def_out = "fake:Speakers";
    return b;
  }

  Result<std::vector<Device>> devices() override {
    if (list_error) return *list_error;
    return listed;
  }
  std::optional<std::string> default_input() override { return def_in; }
  std::optional<std::string> default_output() override { return def_out; }
  // An empty result means the id is well formed, not that such a device is listed: "fake:Gone"
  // passes here.
  std::optional<std::string> parse_error(const std::string& text) override {
    if (text.find(':') == std::string::npos) return "no colon in '" + text + "'";
    return std::nullopt;
  }
  Result<Config> input_config(const std::string&) override {
    if (config_error) return *config_error;
    return in_config;
  }
  Result<Config> output_config(const std::string&) override {
    if (config_error) return *config_error;
    return out_config;
  }
  // The request is recorded before it can be refused, so inputs_built also holds failed attempts.
  // A refusal leaves the stored callbacks as they were.
  Result<std::unique_ptr<Stream>> build_input(const StreamRequest& r, InputData data, ErrorFn error) override {
    {
      std::lock_guard lock(streams->mutex);
      streams->inputs_built.push_back(r);
      if (fail_fixed && r.fixed_frames) return std::string("fixed buffer refused");
      streams->input = std::move(data);
      streams->input_error = std::move(error);
    }
    // This call must come after the lock's scope has closed: the FakeStream constructor takes the
    // same mutex, which is not recursive.
    return made(true);
  }
  // The error callback is dropped here, so stream_error reaches the input stream's callback and
  // not the output's.
  Result<std::unique_ptr<Stream>> build_output(const StreamRequest& r, OutputData data, ErrorFn) override {
    {
      std::lock_guard lock(streams->mutex);
      streams->outputs_built.push_back(r);
      if (fail_fixed && r.fixed_frames) return std::string("fixed buffer refused");
      streams->output = std::move(data);
    }
    return made(false);
  }

  // The output device asking for `frames` frames of the stream's format.
  template <typename T>
  std::vector<T> render(std::size_t frames, std::size_t channels) {
    // The callback is taken out under the lock and called after its release, so a long callback
    // does not hold up another thread that builds or destroys a stream.
    OutputData out;
    {
      std::lock_guard lock(streams->mutex);
      out = streams->output;
    }
    // With no output stream the caller gets these zeros back. For unsigned 16-bit samples that
    // differs from silence, which is 32768.
    std::vector<T> buf(frames * channels);
    if (out) out(buf.data(), buf.size());
    return buf;
  }

  // The audio thread's part: one interleaved block into the input stream.
  template <typename T>
  void capture(const std::vector<T>& interleaved, double lag_ms = 0.0) {
    InputData in;
    {
      std::lock_guard lock(streams->mutex);
      in = streams->input;
    }
    if (in) in(interleaved.data(), interleaved.size(), lag_ms);
  }
  void stream_error(const StreamError& e) {
    ErrorFn f;
    {
      std::lock_guard lock(streams->mutex);
      f = streams->input_error;
    }
    if (f) f(e);
  }

 private:
  // play_error is copied into the stream when it is built. Building succeeds even when it is set,
  // the failure comes from play(), and a later change does not affect existing streams.
  Result<std::unique_ptr<Stream>> made(bool input) {
    return std::unique_ptr<Stream>(std::make_unique<FakeStream>(streams, input, play_error));
  }
};

}  // namespace fake
