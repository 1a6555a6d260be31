// Writes the fuzz run's first corpus into the folder given: a real record's line and an export's,
// and the hostile lines that once cost the reader time and memory out of all proportion (cut to
// the run's longest input).
#include <cstdio>
#include <fstream>
#include <string>

#include "history/exports.h"
#include "history/hostile_lines.h"
#include "history/queue_exports.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "history/sample_sustained_records.h"
#include "history/sustained_record_line.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seed <corpus folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  const history::HistoryRecord record = testing_support::FullHistoryRecord();
  write("record", history::JsonLinesExport({&record, &record}, {}));
  const history::QueueRecord test = testing_support::FullQueueRecord();
  write("queue-test", history::ExportRecords(history::ExportFormat::JsonLines, {&record}, {&test}, {}));
  write("sustained", history::SustainedRecordLine(testing_support::SampleSustainedRecord(
                         engine::QueueRunError::Stopped, engine::SustainedEnd::None)) +
                         '\n');
  constexpr std::size_t kBytes = 60000;
  write("many-keys", testing_support::ManyKeysLine(kBytes, false) + '\n');
  write("many-keys-twice", testing_support::ManyKeysLine(kBytes, true) + '\n');
  write("tiny-objects", testing_support::ManyValuesLine(kBytes, "{\"\":0}") + '\n');
  write("zeros", testing_support::ManyValuesLine(kBytes, "0") + '\n');
  return 0;
}
