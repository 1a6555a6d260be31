// A second process for the history's fault tests: appends `count` records to the history file
// at `path` through the same locked log the program uses, each with id <tag><number> (32 hex
// digits in all) and a rate series of `padBytes` bytes, printing "ready" before the first.
// Exits 0 when all were appended, else 1 with the errno on standard output.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/record_line.h"
#include "history/sample_records.h"
#include "system/line_log.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string path = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const std::string tag = argv[3];
  const long pad = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
  history::HistoryRecord record = testing_support::FullHistoryRecord();
  // One long string, in a member the reader passes over, keeps the line cheap to read back.
  const std::string padding =
      pad > 0 ? ",\"pad\":\"" + std::string(static_cast<std::size_t>(pad), 'x') + "\"" : "";
  std::printf("ready\n");
  std::fflush(stdout);
  for (long i = 0; i < count; ++i) {
    char number[32];
    std::snprintf(number, sizeof number, "%0*lx", static_cast<int>(32 - tag.size()), i);
    record.id = tag + number;
    record.run.startedUnixMs += 1000;
    record.run.endedUnixMs += 1000;
    int error = 0;
    std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, &error);
    std::string line = history::RecordLine(record);
    line.insert(line.size() - 1, padding);
    if (!log || !log->Append(line, &error)) {
      std::printf("%d\n", error);
      return 1;
    }
  }
  return 0;
}
