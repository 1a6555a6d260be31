// Prints a real record's line and an export's, as the fuzz run's first corpus.
#include <cstdio>

#include "history/exports.h"
#include "history/sample_records.h"

int main() {
  const history::HistoryRecord record = testing_support::FullHistoryRecord();
  std::fputs(history::JsonLinesExport({&record, &record}, {}).c_str(), stdout);
  return 0;
}
