// libFuzzer entry for the history reader: any bytes, as a whole file (fed in two pieces, so a
// line cut between pieces is read too) and as one line. Nothing may crash, hang or leak, and
// whatever the reader takes must survive a second round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/history_reader.h"
#include "history/json.h"
#include "history/queue_record_line.h"
#include "history/record_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  history::HistoryReader reader(1 << 20);
  reader.Feed(bytes.substr(0, size / 2));
  reader.Feed(bytes.substr(size / 2));
  const history::ReadOutcome outcome = reader.Finish();
  for (const history::HistoryRecord& record : outcome.records) {
    const std::string line = history::RecordLine(record);
    history::LineProblem problem;
    const std::optional<history::HistoryRecord> again = history::ReadRecordLine(line, &problem);
    if (!again || history::RecordLine(*again) != line) std::abort();
  }
  for (const history::QueueRecord& record : outcome.queueRecords) {
    const std::string line = history::QueueRecordLine(record);
    history::LineProblem problem;
    const std::optional<history::QueueRecord> again = history::ReadQueueRecordLine(line, &problem);
    if (!again || history::QueueRecordLine(*again) != line) std::abort();
  }
  history::LineProblem problem;
  static_cast<void>(history::ReadAnyRecordLine(bytes, &problem));
  static_cast<void>(history::ParseJson(bytes));
  return 0;
}
