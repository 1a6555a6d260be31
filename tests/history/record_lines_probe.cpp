// The history's real writer and reader for check_schema.py, which has no other way to them.
//   record_lines_probe write  prints "name<TAB>line" for each sample record: first the lines the
//                             history writer appended to a history file in a temporary folder,
//                             then the same records as an export without host and serial. The
//                             deep-queue tests' records follow the rows', named "queue: ...",
//                             then the sustained writes' ("sustained: ..."), and last
//                             korvalo-cli's lines of the deep-queue tests ("terminal: queue: ...").
//   record_lines_probe read   reads lines from stdin and prints, for each, "ok" or "refused FIELD"
//                             as the history's reader judges it.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history/exports.h"
#include "history/history_writer.h"
#include "history/queue_exports.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_sustained_records.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"

namespace {

using history::HistoryRecord;

std::vector<std::pair<std::string, HistoryRecord>> Samples() {
  std::vector<std::pair<std::string, HistoryRecord>> samples = {
      {"full, random, with series and temperature", testing_support::FullHistoryRecord()},
      {"awkward strings", testing_support::AwkwardStringsHistoryRecord()},
      {"sequential", testing_support::SequentialHistoryRecord()},
      {"bare: no drive, nothing optional", testing_support::BareHistoryRecord()},
  };
  // Distinct ids, as the writer's records have.
  char digit = '1';
  // Gives the four rows ids of 32 copies of '1', '2', '3' and '4', so that no two records share an
  // id.
  for (auto& [name, record] : samples) record.id = std::string(32, digit++);
  return samples;
}

std::vector<std::pair<std::string, history::QueueRecord>> QueueSamples() {
  std::vector<std::pair<std::string, history::QueueRecord>> samples = {
      {"queue: random read, three loops", testing_support::FullQueueRecord()},
      {"queue: sequential mixed on two threads, nothing optional",
       testing_support::FullQueueRecord()},
  };
  // The second sample starts as a copy of the full queue record. It is reworked into a sequential
  // mixed test on io_uring with its optional parts cleared, and given an id of 32 'e's, which is
  // not among the rows' ids.
  history::QueueRecord& mixed = samples[1].second;
  mixed.id = std::string(32, 'e');
  mixed.result.test = {engine::OffsetOrder::Sequential, engine::QueueMix::Mixed, 65, 1 << 20,
                       32, 2};
  mixed.result.engine = sys::IoQueueEngine::IoUring;
  mixed.result.registeredBuffers = true;
  mixed.result.ioUringError = 0;
  mixed.drive.mountId.reset();
  mixed.identity.rotational.reset();
  mixed.space.reset();
  mixed.trust.clear();
  // Gives the first loop a write side of 2 MiB in two requests and adds those bytes to the loop's
  // total. The same latency is copied into the result's write totals, so that the loop and the
  // totals agree.
  engine::QueueLoop& loop = mixed.result.loops[0];
  loop.write.bytes = 2 << 20;
  loop.write.requests = 2;
  loop.write.latency = {2, 700, 700, 900, 900, 900, 900, 900, 800};
  loop.bytes += loop.write.bytes;
  mixed.result.write.latency = loop.write.latency;
  return samples;
}

// Appends every sample through the history writer and gives back the file's lines.
bool WrittenLines(const std::vector<std::pair<std::string, HistoryRecord>>& samples,
                  const std::vector<std::pair<std::string, history::QueueRecord>>& queueSamples,
                  const std::vector<std::pair<std::string, history::SustainedRecord>>& sustained,
                  std::vector<std::string>* lines) {
  testing_support::TempDir folder;
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t written = 0;
  bool failed = false;
  {
    // The count and the error flag are changed under the mutex that the wait below holds, and each
    // written record wakes that wait.
    history::HistoryWriter writer(
        path,
        [&](const history::HistoryWriter::Written& w) {
          std::lock_guard lock(mutex);
          ++written;
          failed = failed || w.error != 0;
          changed.notify_all();
        },
        [](const history::HistoryWriter::Deleted&) {});
    // Added as rows, then queue records, then sustained records. Write reads the file's lines back
    // by index in this same order.
    for (const auto& [name, record] : samples) writer.Add(record);
    for (const auto& [name, record] : queueSamples) writer.Add(record);
    for (const auto& [name, record] : sustained) writer.Add(record);
    const std::size_t all_records = samples.size() + queueSamples.size() + sustained.size();
    std::unique_lock lock(mutex);
    // Waits up to 60 seconds for an answer for every record. Any answer with an error, or a
    // timeout, makes the probe fail before the file is read.
    const bool all =
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return written == all_records; });
    if (!all || failed) {
      std::fprintf(stderr, "the history writer wrote %zu of %zu records%s\n", written,
                   all_records, failed ? ", with an error" : "");
      return false;
    }
  }
  // The file is read only after the block above has closed and the writer has been destroyed.
  // Binary mode keeps each line's bytes as they were written.
  std::ifstream file(path, std::ios::binary);
  for (std::string line; std::getline(file, line);) lines->push_back(line);
  // One line per record is required, since Write indexes the lines by position.
  return lines->size() == samples.size() + queueSamples.size() + sustained.size();
}

// Sustained writes that ended each way a record says.
std::vector<std::pair<std::string, history::SustainedRecord>> SustainedSamples() {
  return {{"sustained: to its size",
           testing_support::SampleSustainedRecord(engine::QueueRunError::None,
                                                  engine::SustainedEnd::SizeLimit)},
          {"sustained: stopped",
           testing_support::SampleSustainedRecord(engine::QueueRunError::Stopped,
                                                  engine::SustainedEnd::None)},
          {"sustained: a failed write",
           testing_support::SampleSustainedRecord(engine::QueueRunError::TransferFailed,
                                                  engine::SustainedEnd::None)},
          {"sustained: steady after a fall, then what came back",
           testing_support::SampleSustainedRecordWithRecovery(false)},
          {"sustained: stopped while resting to recover",
           testing_support::SampleSustainedRecordWithRecovery(true)}};
}

int Write() {
  const auto samples = Samples();
  const auto queueSamples = QueueSamples();
  const auto sustainedSamples = SustainedSamples();
  std::vector<std::string> lines;
  if (!WrittenLines(samples, queueSamples, sustainedSamples, &lines)) {
    std::fprintf(stderr, "the history file does not hold one line per record\n");
    return 1;
  }
  std::vector<const HistoryRecord*> records;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The first lines of the file are the rows, in the order of the samples.
    std::cout << samples[i].first << '\t' << lines[i] << '\n';
    records.push_back(&samples[i].second);
  }
  // The export leaves out host and serial. It is cut at each newline into one line per sample, in
  // the same order, which assumes every record takes exactly one line.
  const std::string exported = history::JsonLinesExport(records, {false, false});
  std::size_t begin = 0;
  for (const auto& [name, record] : samples) {
    const std::size_t end = exported.find('\n', begin);
    std::cout << "export without host and serial: " << name << '\t'
              << std::string_view(exported).substr(begin, end - begin) << '\n';
    begin = end + 1;
  }
  for (std::size_t i = 0; i < queueSamples.size(); ++i) {
    // Queue lines follow the rows in the file, so they start at samples.size().
    std::cout << queueSamples[i].first << '\t' << lines[samples.size() + i] << '\n';
  }
  std::vector<const history::QueueRecord*> queueRecords;
  for (const auto& [name, record] : queueSamples) queueRecords.push_back(&record);
  const std::string queueExport = history::QueueJsonLinesExport(queueRecords, {false, false});
  begin = 0;
  for (const auto& [name, record] : queueSamples) {
    const std::size_t end = queueExport.find('\n', begin);
    std::cout << "export without host and serial: " << name << '\t'
              << std::string_view(queueExport).substr(begin, end - begin) << '\n';
    begin = end + 1;
  }
  for (std::size_t i = 0; i < sustainedSamples.size(); ++i) {
    // Sustained lines come last, after the rows and the queue records.
    std::cout << sustainedSamples[i].first << '\t'
              << lines[samples.size() + queueSamples.size() + i] << '\n';
  }
  // korvalo-cli's lines for scripts (queue --json, history show --json).
  history::LineOptions terminal;
  // Lines for the terminal carry a summary, which the history and export lines above are written
  // without.
  terminal.withSummary = true;
  for (const auto& [name, record] : queueSamples) {
    std::cout << "terminal: " << name << '\t' << history::QueueRecordLine(record, terminal) << '\n';
  }
  return 0;
}

int Read() {
  for (std::string line; std::getline(std::cin, line);) {
    history::LineProblem problem;
    const history::AnyRecord record = history::ReadAnyRecordLine(line, &problem);
    // Counts as "ok" when the line reads as any of the three kinds of record; otherwise the field
    // that the reader's LineProblem names is printed.
    if (record.row || record.queue || record.sustained) {
      std::cout << "ok\n";
    } else {
      std::cout << "refused " << problem.field << '\n';
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Needs exactly one argument. Anything else prints the usage and exits with 2, apart from the 1
  // that a failed write returns.
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "write") return Write();
  if (mode == "read") return Read();
  std::fprintf(stderr, "usage: record_lines_probe write|read\n");
  return 2;
}
