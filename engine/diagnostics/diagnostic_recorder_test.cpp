#include "engine/diagnostics/diagnostic_recorder.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diagnostics/diagnostics_test_support.h"

namespace quandrel {
namespace {

const Uuid kOtherPeer = *Uuid::fromString("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

std::vector<std::int64_t> valuesOf(const std::vector<DiagnosticRecorder::Entry>& entries) {
  std::vector<std::int64_t> values;
  for (const auto& entry : entries) values.push_back(entry.event.value);
  return values;
}

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> values;
  for (std::int64_t v = first; v <= last; ++v) values.push_back(v);
  return values;
}

TEST(DiagnosticRecorderTest, StoresNothingWhileDisabled) {
  DiagnosticRecorder recorder;
  EXPECT_FALSE(recorder.isEnabled());
  recorder.record(DiagnosticCode::transportReady, kPeer, 42470, 0);
  EXPECT_TRUE(recorder.drain().empty());

  recorder.setEnabled(true);
  recorder.record(DiagnosticCode::transportReady, kPeer, 42470, 1);
  recorder.setEnabled(false);  // discards what was kept
  recorder.record(DiagnosticCode::transportReady, kPeer, 42470, 2);
  EXPECT_TRUE(recorder.drain().empty());
}

TEST(DiagnosticRecorderTest, KeepsEachEventWithItsPeer) {
  DiagnosticRecorder recorder;
  recorder.setEnabled(true);
  const Uuid transfer = Uuid::random();
  recorder.record(DiagnosticCode::connectFailed, kPeer, 42472, 61);
  recorder.record(DiagnosticCode::filePasteFailed, kOtherPeer, 101, 13, transfer);

  const auto entries = recorder.drain();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].peer, kPeer);
  EXPECT_EQ(entries[0].event.code, DiagnosticCode::connectFailed);
  EXPECT_EQ(entries[0].event.lane, 42472);
  EXPECT_EQ(entries[0].event.value, 61);
  EXPECT_FALSE(entries[0].event.transfer);
  EXPECT_EQ(entries[1].peer, kOtherPeer);
  EXPECT_EQ(entries[1].event.code, DiagnosticCode::filePasteFailed);
  EXPECT_EQ(entries[1].event.transfer, transfer);
  EXPECT_LE(entries[0].event.time, entries[1].event.time);
  EXPECT_TRUE(recorder.drain().empty());
  EXPECT_TRUE(recorder.isEnabled());  // draining does not switch keeping off
}

TEST(DiagnosticRecorderTest, KeepsOnlyTheNewest256InOrder) {
  DiagnosticRecorder recorder;
  recorder.setEnabled(true);
  for (std::int64_t i = 1; i <= 257; ++i) recorder.record(DiagnosticCode::clipboardObserved, kPeer, 0, i);
  EXPECT_EQ(valuesOf(recorder.drain()), range(2, 257));

  // The ring wraps more than once and still drains oldest first; after a
  // drain it fills from the start again.
  for (std::int64_t i = 1; i <= 1000; ++i) recorder.record(DiagnosticCode::clipboardObserved, kPeer, 0, i);
  EXPECT_EQ(valuesOf(recorder.drain()), range(745, 1000));
  for (std::int64_t i = 1; i <= 3; ++i) recorder.record(DiagnosticCode::clipboardObserved, kPeer, 0, i);
  EXPECT_EQ(valuesOf(recorder.drain()), range(1, 3));
}

TEST(DiagnosticRecorderTest, SwitchingOnWhileOnEmptiesTheStore) {
  DiagnosticRecorder recorder;
  recorder.setEnabled(true);
  recorder.record(DiagnosticCode::viewFirstFrame, kPeer, 0, 1);
  recorder.setEnabled(true);
  recorder.record(DiagnosticCode::viewFirstFrame, kPeer, 0, 2);
  EXPECT_EQ(valuesOf(recorder.drain()), std::vector<std::int64_t>{2});
}

// Several threads record while another drains: every drained batch keeps each
// thread's events in its recording order, times never go backwards, and the
// store never holds more than its capacity.
TEST(DiagnosticRecorderTest, RecordsAndDrainsFromSeveralThreads) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5000;
  DiagnosticRecorder recorder;
  recorder.setEnabled(true);

  std::vector<Uuid> peers;
  for (int t = 0; t < kThreads; ++t) peers.push_back(Uuid::random());

  std::atomic<bool> done{false};
  std::vector<DiagnosticRecorder::Entry> collected;
  std::thread drainer([&] {
    while (!done.load()) {
      auto batch = recorder.drain();
      EXPECT_LE(batch.size(), DiagnosticRecorder::kCapacity);
      collected.insert(collected.end(), batch.begin(), batch.end());
    }
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        recorder.record(DiagnosticCode::receiveEnded, peers[t], static_cast<std::uint16_t>(t), i);
    });
  }
  for (auto& producer : producers) producer.join();
  done = true;
  drainer.join();
  auto rest = recorder.drain();
  EXPECT_LE(rest.size(), DiagnosticRecorder::kCapacity);
  collected.insert(collected.end(), rest.begin(), rest.end());

  ASSERT_GE(collected.size(), DiagnosticRecorder::kCapacity);
  std::map<Uuid, std::int64_t> lastValue;
  double lastTime = 0;
  for (const auto& entry : collected) {
    ASSERT_EQ(entry.peer, peers[entry.event.lane]);
    auto [it, inserted] = lastValue.try_emplace(entry.peer, entry.event.value);
    if (!inserted) {
      EXPECT_GT(entry.event.value, it->second);
      it->second = entry.event.value;
    }
    EXPECT_GE(entry.event.time, lastTime);
    lastTime = entry.event.time;
  }
}

TEST(DiagnosticRecorderTest, ClampsValuesIntoTheReportableRange) {
  DiagnosticRecorder recorder;
  recorder.setEnabled(true);
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {std::numeric_limits<std::int64_t>::min(), -1'000'000},
      {-1'000'001, -1'000'000},
      {-1'000'000, -1'000'000},
      {0, 0},
      {134'217'728, 134'217'728},
      {134'217'729, 134'217'728},
      {std::numeric_limits<std::int64_t>::max(), 134'217'728},
  };
  for (const auto& [value, kept] : cases) recorder.record(DiagnosticCode::viewEnded, kPeer, 12, value);
  const auto kept = recorder.drain();
  ASSERT_EQ(kept.size(), std::size(cases));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].event.value, cases[i].second) << cases[i].first;
    EXPECT_TRUE(kept[i].event.reportable());
  }
}

}  // namespace
}  // namespace quandrel
