// What the deep-queue window's grid holds: one line per test, a cell per direction, and the copy
// forms of the whole grid (plain text, Markdown, JSON). Qt-free, so the forms are the same
// wherever they are made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/queue_result.h"
#include "engine/queue_runner.h"
#include "history/queue_record.h"
#include "wording/queue_texts.h"

namespace ui {

// The grid's columns of results, in their order.
enum class QueueColumn : std::size_t { Read, Write, Mixed };
// In the order a line runs its tests (engine::kQueueLineMixes).
inline constexpr std::size_t kQueueColumns = std::size(engine::kQueueLineMixes);

// A measured cell, with what it was measured with (a single test may run with other settings
// than the rest of the grid).
struct QueueCell {
  engine::QueueTestResult result;
  engine::QueueSettings settings;
  std::string filePath;  // the test file, host form
  std::string drive;     // the drive as its picker showed it
  // The window's session that measured it (counted from 1), and when that session started (Unix
  // ms): a cell of an earlier session than the latest is shown as such.
  std::uint64_t session = 0;
  std::int64_t startedUnixMs = 0;
  // The test's record, as the history and korvalo-cli write it; none for a test that completed no
  // loop.
  std::optional<history::QueueRecord> record;
};

struct QueueLine {
  engine::QueueTest test;  // its mix is that of the read column; the others differ in it alone
  std::array<std::optional<QueueCell>, kQueueColumns> cells;
};

// A column's heading: "読込 (MB/s)".
std::string QueueColumnHeading(QueueColumn column, wording::QueueUnit unit);

// The test a line runs in a column: the line's test with the column's mix.
engine::QueueTest QueueTestOf(const QueueLine& line, QueueColumn column, int readPercent);

// Tab-separated: a heading line (テスト, then each column with its unit), then a line per test;
// "-" for a cell not measured.
std::string QueueGridText(const std::vector<QueueLine>& lines, bool mixed, wording::QueueUnit unit);
// A Markdown table of the same.
std::string QueueGridMarkdown(const std::vector<QueueLine>& lines, bool mixed,
                              wording::QueueUnit unit);
// Every measured cell in full, a line each: its record's line with the figures that stand for the
// test, as `korvalo-cli queue --json` prints it (history/queue_record_line.h).
std::string QueueGridJson(const std::vector<QueueLine>& lines);

}  // namespace ui
