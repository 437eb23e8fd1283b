/*
 * Checks the life of the MIDI output thread from outside, by its name in the process and by a
 * reply sent back through a promise. The channel tests then cover order, timeouts and closing,
 * where the channel ends with its last sender and sending fails without a receiver.
 */
#include "midi_out/midi_out.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "threads.hpp"

using namespace std::chrono_literals;

namespace {

// Waits until `done` holds or a generous deadline passes.
template <class F>
bool eventually(F done) {
  // The steady clock keeps the deadline right when the wall clock is changed.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

}  // namespace

TEST(MidiOut, StartsItsNamedThreadWhichEndsWithTheState) {
  // Counting relative to this value keeps threads that already run from affecting the result.
  const long before = threads_named("midi-out");
  {
    auto midi = midi_out::MidiOut::start();
    EXPECT_TRUE(eventually([&] { return threads_named("midi-out") == before + 1; }));
    midi.send(midi_out::Panic{});
    std::promise<midi_out::SelectResult> reply;
    // The future has to be taken before the promise is moved into the message.
    auto answer = reply.get_future();
    midi.send(midi_out::Select{"builtin", std::move(reply)});
    // The bounded wait turns a stuck thread into a failure; get() alone would block forever.
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::nullopt);
  }
  EXPECT_TRUE(eventually([&] { return threads_named("midi-out") == before; }));
}

TEST(Channel, ManyProducersOneConsumerInSendOrder) {
  auto [tx, rx] = common::channel<std::pair<int, int>>();
  constexpr int kProducers = 4, kEach = 500;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([tx = tx, p]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  tx.reset();  // only the producers' copies keep the channel open
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (auto v = rx.recv()) {
    // Order is promised per producer, not between them: values from producer 2 must arrive as 0,
    // 1, 2 and so on, however the others interleave.
    EXPECT_EQ(v->second, next[v->first]++);
    ++received;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(received, kProducers * kEach);  // closed only after the last sender and the last value
}

TEST(Channel, TimedWaitAndClosing) {
  auto [tx, rx] = common::channel<int>();
  std::optional<int> v;
  EXPECT_EQ(rx.recv_for(1ms, v), common::RecvStatus::timeout);
  tx.send(3);
  EXPECT_EQ(rx.recv_for(1ms, v), common::RecvStatus::value);
  EXPECT_EQ(v, 3);
  auto copy = tx;
  tx.reset();
  EXPECT_EQ(rx.recv_for(1ms, v), common::RecvStatus::timeout);  // a copy still sends
  copy.reset();
  EXPECT_EQ(rx.recv_for(1ms, v), common::RecvStatus::closed);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = common::channel<int>();
  { auto gone = std::move(rx); }
  // The receiver was moved into the inner block and destroyed there, so this send has nowhere to
  // go.
  EXPECT_FALSE(tx.send(1));
}
