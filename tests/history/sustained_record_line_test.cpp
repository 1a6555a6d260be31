#include "history/sustained_record_line.h"

#include <gtest/gtest.h>

#include <string>

#include "history/json.h"
#include "history/queue_record_line.h"

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

history::SustainedRecord Record(engine::QueueRunError error, engine::SustainedEnd end) {
  history::SustainedRecord record;
  record.id = "0123456789abcdef0123456789abcdef";
  record.startedUnixMs = 1'765'000'000'000;
  record.endedUnixMs = 1'765'000'090'000;
  record.provenance.korvalo = "1.0";
  record.provenance.kernel = "6.1.0";
  record.folder = "/media/stick\n";
  record.settings.limit.bytes = 96 * kMiB;
  record.outcome.error = error;
  record.outcome.end = end;
  record.outcome.capBytes = 96 * kMiB;
  record.outcome.freeBytesBefore = 1000 * kMiB;
  record.outcome.totalBytes = 2000 * kMiB;
  // 64 MiB at 16 MiB/s, then 32 MiB at 4 MiB/s, a point every 8 MiB.
  std::int64_t ns = 0;
  for (std::int64_t bytes = 8 * kMiB; bytes <= 96 * kMiB; bytes += 8 * kMiB) {
    ns += bytes <= 64 * kMiB ? 500'000'000 : 2'000'000'000;
    record.outcome.points.push_back({bytes, ns});
  }
  record.levels = run::FindSustainedLevels(record.outcome.points);
  return record;
}

// The line holds the series exactly and says how the write ended; this program's reader refuses it
// as a newer kind's, touching nothing else.
TEST(SustainedRecordLine, KeepsTheSeriesAndTheEndAndReadersPassItBy) {
  const struct {
    const char* name;
    engine::QueueRunError error;
    engine::SustainedEnd end;
    const char* key;
  } cases[] = {
      {"to its size", engine::QueueRunError::None, engine::SustainedEnd::SizeLimit, "size"},
      {"a full drive", engine::QueueRunError::None, engine::SustainedEnd::DiskFull, "diskFull"},
      {"stopped", engine::QueueRunError::Stopped, engine::SustainedEnd::None, "stopped"},
  };
  for (const auto& c : cases) {
    const history::SustainedRecord record = Record(c.error, c.end);
    const std::string line = history::SustainedRecordLine(record);
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
    const std::optional<history::JsonDocument> document = history::ParseJson(line);
    ASSERT_TRUE(document) << c.name << ": " << line;
    const history::JsonValue root = document->Root();
    EXPECT_EQ(root.Member("kind")->Text(), "sustained") << c.name;
    EXPECT_EQ(root.Member("end")->Text(), c.key) << c.name;
    EXPECT_EQ(root.Member("bytes")->Text(), std::to_string(96 * kMiB)) << c.name;
    EXPECT_EQ(root.Member("folder")->Text(), "/media/stick\\012") << c.name;
    ASSERT_EQ(root.Member("points")->Size(), record.outcome.points.size()) << c.name;
    std::size_t i = 0;
    for (const history::JsonValue point : root.Member("points")->Elements()) {
      const engine::SustainedPoint& kept = record.outcome.points[i++];
      auto items = point.Elements();
      auto item = items.begin();
      EXPECT_EQ((*item).Text(), std::to_string(kept.bytes)) << c.name;
      ++item;
      EXPECT_EQ((*item).Text(), std::to_string(kept.nanoseconds)) << c.name;
    }
    ASSERT_EQ(root.Member("levels")->Size(), 2u) << c.name;
    const history::JsonValue second = *++root.Member("levels")->Elements().begin();
    EXPECT_EQ(second.Member("fromBytes")->Text(), std::to_string(64 * kMiB)) << c.name;

    history::LineProblem problem;
    const history::AnyRecord read = history::ReadAnyRecordLine(line, &problem);
    EXPECT_FALSE(read.row) << c.name;
    EXPECT_FALSE(read.queue) << c.name;
    EXPECT_EQ(problem.problem, wording::HistoryProblem::NewerSchema) << c.name;
  }
}

}  // namespace
