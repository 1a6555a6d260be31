// Hostile history lines cost the reader work and memory in proportion to their size: a line eight
// times as long costs about eight times the processor time, not sixty-four (a check of each key
// against every other took half a minute for a megabyte), and reading it never holds more than a
// few times its size (a tree that made room for sixteen members in every object took three
// hundred times). Every allocation of this program is counted to tell.
#include <malloc.h>
#include <time.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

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

// The processor time this thread spent reading `text`, the least of three reads: what other
// programs on the machine do is not counted, and neither is a read's one unlucky moment.
double LeastSecondsToRead(const std::string& text) {
  double least = 1e9;
  for (int read = 0; read < 3; ++read) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    history::ReadHistoryText(text);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    least = std::min(least, static_cast<double>(end.tv_sec - start.tv_sec) +
                                static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9);
  }
  return least;
}

TEST(HostileLines, AreRejectedWithTheirFieldNamedInTimeInProportionToTheirSize) {
  const std::vector<HostileCase> small = HostileCases(kLineBytes / 8 - 64);
  const std::vector<HostileCase> large = HostileCases(kLineBytes - 64);
  ASSERT_EQ(small.size(), large.size());
  for (std::size_t i = 0; i < large.size(); ++i) {
    const HostileCase& hostile = large[i];
    const history::ReadOutcome outcome = history::ReadHistoryText(hostile.line + '\n');
    EXPECT_TRUE(outcome.records.empty()) << hostile.name;
    ASSERT_EQ(outcome.notices.size(), 1u) << hostile.name;
    EXPECT_EQ(outcome.notices[0].problem, hostile.problem) << hostile.name;
    EXPECT_EQ(outcome.notices[0].field, hostile.field) << hostile.name;
    // Eight times the line: about eight times the work (the keys' sort adds a little), where
    // comparing each key with every other costs sixty-four times.
    const double smallSeconds = LeastSecondsToRead(small[i].line + '\n');
    const double largeSeconds = LeastSecondsToRead(hostile.line + '\n');
    EXPECT_LT(largeSeconds, 24 * smallSeconds + 0.01)
        << hostile.name << ": " << smallSeconds << " s for " << small[i].line.size() / 1024
        << " KiB, " << largeSeconds << " s for " << hostile.line.size() / 1024 << " KiB";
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
