// Hostile history lines cost the reader time and memory in proportion to their size: a line of a
// megabyte is rejected in well under a second's work (a check of each key against every other
// took half a minute), and reading it never holds more than a few times its size (a tree that
// made room for sixteen members in every object took three hundred times). Every allocation of
// this program is counted to tell.
#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "history/history_reader.h"
#include "history/hostile_lines.h"
#include "history/queue_record_line.h"
#include "history/sample_queue_records.h"

namespace {

std::atomic<std::int64_t> g_liveBytes{0};
std::atomic<std::int64_t> g_peakBytes{0};

void Allocated(void* pointer) {
  const auto bytes = static_cast<std::int64_t>(malloc_usable_size(pointer));
  const std::int64_t live = g_liveBytes.fetch_add(bytes) + bytes;
  std::int64_t peak = g_peakBytes.load();
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {
  }
}

void* Allocate(std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  Allocated(pointer);
  return pointer;
}

void Free(void* pointer) {
  if (pointer == nullptr) return;
  g_liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)));
  std::free(pointer);
}

// The most held at once, beyond what was held before, while `work` ran.
template <typename Work>
std::int64_t PeakBytesOf(Work work) {
  const std::int64_t before = g_liveBytes.load();
  g_peakBytes.store(before);
  work();
  return g_peakBytes.load() - before;
}

using wording::HistoryProblem;

struct HostileCase {
  const char* name;
  std::string line;
  HistoryProblem problem;
  const char* field;
};

// The full queue test's line with a million empty loops.
std::string ManyLoopsLine(std::size_t bytes) {
  std::string line = history::QueueRecordLine(testing_support::FullQueueRecord());
  line.resize(line.find("\"loops\":[") + 9);
  line += "{}";
  while (line.size() + 5 < bytes) line += ",{}";
  return line + "]}";
}

std::vector<HostileCase> HostileCases(std::size_t bytes) {
  using testing_support::ManyKeysLine;
  using testing_support::ManyValuesLine;
  return {
      {"keys of one length", ManyKeysLine(bytes, false), HistoryProblem::MissingField, "id"},
      {"keys of one length, the first again", ManyKeysLine(bytes, true), HistoryProblem::NotJson,
       ""},
      {"tiny objects", ManyValuesLine(bytes, "{\"\":0}"), HistoryProblem::NotJson, ""},
      {"zeros", ManyValuesLine(bytes, "0"), HistoryProblem::NotJson, ""},
      {"empty arrays", ManyValuesLine(bytes, "[]"), HistoryProblem::NotJson, ""},
      {"short strings", ManyValuesLine(bytes, "\"\""), HistoryProblem::NotJson, ""},
      // A line of a kind is parsed to tell its kind first.
      {"a queue test's keys of one length",
       "{\"schema\":2,\"kind\":\"queue\"" + ManyKeysLine(bytes - 16, false).substr(11),
       HistoryProblem::MissingField, "id"},
      {"a row's keys of one length, one of them kind",
       "{\"schema\":1,\"kind\":{}" + ManyKeysLine(bytes - 16, false).substr(11),
       HistoryProblem::WrongType, "kind"},
      {"a queue test of endless loops", ManyLoopsLine(bytes), HistoryProblem::AbsurdValue, "loops"},
  };
}

constexpr std::size_t kLineBytes = std::size_t{1} << 20;

TEST(HostileLines, AreRejectedWithTheirFieldNamedInTimeInProportionToTheirSize) {
  for (const HostileCase& hostile : HostileCases(kLineBytes - 64)) {
    const auto start = std::chrono::steady_clock::now();
    const history::ReadOutcome outcome = history::ReadHistoryText(hostile.line + '\n');
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.records.empty()) << hostile.name;
    ASSERT_EQ(outcome.notices.size(), 1u) << hostile.name;
    EXPECT_EQ(outcome.notices[0].problem, hostile.problem) << hostile.name;
    EXPECT_EQ(outcome.notices[0].field, hostile.field) << hostile.name;
    // A megabyte parses in milliseconds (some tens under sanitizers); comparing each of its
    // hundred thousand keys with every other takes tens of seconds.
    EXPECT_LT(took.count(), 5.0) << hostile.name;
  }
}

TEST(HostileLines, HoldAtMostAFewTimesTheirSize) {
  for (const HostileCase& hostile : HostileCases(kLineBytes - 64)) {
    const std::string text = hostile.line + '\n';
    const std::int64_t peak = PeakBytesOf([&] { history::ReadHistoryText(text); });
    EXPECT_LT(peak, static_cast<std::int64_t>(5 * text.size() + (std::size_t{1} << 20)))
        << hostile.name << ": " << peak / 1024 << " KiB for a line of " << text.size() / 1024
        << " KiB";
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
// The standard library's temporary buffers (std::stable_sort's) come from the nothrow forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
