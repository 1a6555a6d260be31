#include "ui/queue_grid.h"

#include <charconv>

#include "engine/queue_figures.h"
#include "history/json.h"

namespace ui {
namespace {

constexpr QueueColumn kColumns[] = {QueueColumn::Read, QueueColumn::Write, QueueColumn::Mixed};

std::size_t ColumnCount(bool mixed) { return mixed ? 3 : 2; }

std::string CellText(const QueueLine& line, QueueColumn column, wording::QueueUnit unit) {
  const std::optional<QueueCell>& cell = line.cells[static_cast<std::size_t>(column)];
  return cell ? wording::QueueFigureText(cell->result, unit) : std::string("-");
}

// The shortest form that reads back as the same double; integers without a point.
std::string Number(double value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("0");
}

void Field(std::string& out, const char* name, const std::string& value, bool last = false) {
  history::AppendJsonString(out, name);
  out += ':';
  out += value;
  if (!last) out += ',';
}

std::string Text(std::string_view text) {
  std::string out;
  history::AppendJsonString(out, text);
  return out;
}

std::string Latency(const engine::LatencyPercentiles& latency) {
  std::string out = "{";
  Field(out, "count", std::to_string(latency.count));
  Field(out, "mean", Number(latency.mean));
  Field(out, "min", std::to_string(latency.min));
  Field(out, "p50", std::to_string(latency.p50));
  Field(out, "p90", std::to_string(latency.p90));
  Field(out, "p99", std::to_string(latency.p99));
  Field(out, "p99.9", std::to_string(latency.p999));
  Field(out, "p99.99", std::to_string(latency.p9999));
  Field(out, "max", std::to_string(latency.max), true);
  return out + "}";
}

// A direction's totals over the loops, and its figures as the cells show them.
std::string Direction(const engine::QueueDirection& total,
                      const engine::QueueDirectionFigures& figures) {
  std::string out = "{";
  Field(out, "bytes", std::to_string(total.bytes));
  Field(out, "requests", std::to_string(total.requests));
  Field(out, "bytesPerSecond", Number(figures.bytesPerSecond));
  Field(out, "iops", Number(figures.iops));
  Field(out, "latencyNs", Latency(figures.latency), true);
  return out + "}";
}

const char* MixKey(engine::QueueMix mix) {
  switch (mix) {
    case engine::QueueMix::Read:
      return "read";
    case engine::QueueMix::Write:
      return "write";
    case engine::QueueMix::Mixed:
      return "mixed";
  }
  return "read";
}

std::string CellJson(const QueueCell& cell) {
  const engine::QueueTestResult& result = cell.result;
  const engine::QueueTest& test = result.test;
  std::string out = "{";
  Field(out, "name", Text(engine::QueueTestName(test)));
  Field(out, "order",
        Text(test.order == engine::OffsetOrder::Sequential ? "sequential" : "random"));
  Field(out, "mix", Text(MixKey(test.mix)));
  if (test.mix == engine::QueueMix::Mixed)
    Field(out, "readPercent", std::to_string(test.readPercent));
  Field(out, "blockSize", std::to_string(test.blockSize));
  Field(out, "depth", std::to_string(test.depth));
  Field(out, "threads", std::to_string(test.threads));
  Field(out, "drive", Text(cell.drive));
  Field(out, "file", Text(cell.filePath));
  Field(out, "fileBytes", std::to_string(cell.settings.fileBytes));
  Field(out, "loopNanoseconds", std::to_string(cell.settings.loopNanoseconds));
  Field(out, "engine", Text(platform::IoQueueEngineName(result.engine)));
  if (result.engine == platform::IoQueueEngine::IoUring) {
    Field(out, "registeredBuffers", result.registeredBuffers ? "true" : "false");
  }
  if (result.ioUringError != 0) Field(out, "ioUringError", std::to_string(result.ioUringError));
  Field(out, "seed", std::to_string(result.seed));
  Field(out, "loops", std::to_string(result.loops.size()));
  if (!result.loops.empty()) {
    // Each loop exactly, then the figures that stand for the test: each the median over the
    // loops of that loop's, latencies from each request's submission.
    std::string loops = "[";
    for (const engine::QueueLoop& loop : result.loops) {
      if (loops.size() > 1) loops += ',';
      loops += "{";
      Field(loops, "bytes", std::to_string(loop.bytes));
      Field(loops, "nanoseconds", std::to_string(loop.nanoseconds), true);
      loops += "}";
    }
    Field(out, "loopResults", loops + "]");
    const engine::QueueFigures figures = engine::FiguresOf(result);
    Field(out, "basis", Text("medianOfLoops"));
    Field(out, "latencyFrom", Text("submission"));
    Field(out, "shortLoops", std::to_string(figures.shortLoops));
    Field(out, "bytesPerSecond", Number(figures.bytesPerSecond));
    Field(out, "iops", Number(figures.iops));
    Field(out, "meanDepth", Number(figures.meanDepth));
    Field(out, "read", Direction(result.read, figures.read));
    Field(out, "write", Direction(result.write, figures.write));
  }
  std::string spread = "{";
  Field(spread, "min", Number(result.spread.min));
  Field(spread, "lowerQuartile", Number(result.spread.lowerQuartile));
  Field(spread, "median", Number(result.spread.median));
  Field(spread, "upperQuartile", Number(result.spread.upperQuartile));
  Field(spread, "max", Number(result.spread.max), true);
  Field(out, "bytesPerSecondSpread", spread + "}");
  Field(out, "depthReached", std::to_string(result.depthReached), true);
  return out + "}";
}

}  // namespace

std::string QueueColumnHeading(QueueColumn column, wording::QueueUnit unit) {
  const engine::QueueMix mixes[] = {engine::QueueMix::Read, engine::QueueMix::Write,
                                    engine::QueueMix::Mixed};
  return wording::QueueMixName(mixes[static_cast<std::size_t>(column)]) + " (" +
         wording::QueueUnitName(unit) + ")";
}

engine::QueueTest QueueTestOf(const QueueLine& line, QueueColumn column, int readPercent) {
  engine::QueueTest test = line.test;
  switch (column) {
    case QueueColumn::Read:
      test.mix = engine::QueueMix::Read;
      break;
    case QueueColumn::Write:
      test.mix = engine::QueueMix::Write;
      break;
    case QueueColumn::Mixed:
      test.mix = engine::QueueMix::Mixed;
      test.readPercent = readPercent;
      break;
  }
  return test;
}

std::string QueueGridText(const std::vector<QueueLine>& lines, bool mixed,
                          wording::QueueUnit unit) {
  std::string text = "テスト";
  for (std::size_t c = 0; c < ColumnCount(mixed); ++c)
    text += "\t" + QueueColumnHeading(kColumns[c], unit);
  text += "\n";
  for (const QueueLine& line : lines) {
    text += engine::QueueTestName(line.test);
    for (std::size_t c = 0; c < ColumnCount(mixed); ++c) {
      text += "\t" + CellText(line, kColumns[c], unit);
    }
    text += "\n";
  }
  return text;
}

std::string QueueGridMarkdown(const std::vector<QueueLine>& lines, bool mixed,
                              wording::QueueUnit unit) {
  std::string text = "| テスト |";
  std::string rule = "| --- |";
  for (std::size_t c = 0; c < ColumnCount(mixed); ++c) {
    text += " " + QueueColumnHeading(kColumns[c], unit) + " |";
    rule += " ---: |";
  }
  text += "\n" + rule + "\n";
  for (const QueueLine& line : lines) {
    text += "| " + engine::QueueTestName(line.test) + " |";
    for (std::size_t c = 0; c < ColumnCount(mixed); ++c) {
      text += " " + CellText(line, kColumns[c], unit) + " |";
    }
    text += "\n";
  }
  return text;
}

std::string QueueGridJson(const std::vector<QueueLine>& lines) {
  std::string out = "{\"tests\":[";
  bool first = true;
  for (const QueueLine& line : lines) {
    for (const std::optional<QueueCell>& cell : line.cells) {
      if (!cell) continue;
      if (!first) out += ',';
      first = false;
      out += CellJson(*cell);
    }
  }
  return out + "]}\n";
}

}  // namespace ui
