// The history window reads its file on a thread of its own, where an exception would end the
// program: memory running out at any allocation of the reading is the reading's failure, ENOMEM.
// This binary's operator new fails the Nth allocation of the test's thread, for each N in turn.
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include "history/history_record.h"
#include "history/record_line.h"
#include "history/sample_records.h"
#include "support/temp_dir.h"
#include "ui/history_table_model.h"

namespace {

// Allocations left before one fails on this thread; negative: none fails.
thread_local long t_allocationsLeft = -1;
thread_local bool t_failed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (t_allocationsLeft == 0) {
    t_allocationsLeft = -1;
    t_failed = true;
    throw std::bad_alloc();
  }
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

class ReadingOutOfMemoryTest : public QObject {
  Q_OBJECT

 private slots:
  void everyAllocationThatFailsIsTheReadingsFailure();
};

void ReadingOutOfMemoryTest::everyAllocationThatFailsIsTheReadingsFailure() {
  const testing_support::TempDir dir;
  const std::string path = (dir.path() / "history.jsonl").string();
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 2; ++i) {
      history::HistoryRecord record = testing_support::FullHistoryRecord();
      record.id = history::NewRecordId();
      record.run.startedUnixMs += std::int64_t{i} * 3600000;
      record.run.endedUnixMs += std::int64_t{i} * 3600000;
      out << history::RecordLine(record) << '\n';
    }
  }
  const QString origin = QStringLiteral("own");
  for (long n = 0;; ++n) {
    int error = -1;
    std::size_t entries = 0;
    t_failed = false;
    t_allocationsLeft = n;
    try {
      const ui::NewestRecords newest = ui::ReadNewestRecords(path, false, {}, origin, true);
      t_allocationsLeft = -1;
      error = newest.outcome.error;
      entries = newest.entries.size();
    } catch (const std::bad_alloc&) {
      t_allocationsLeft = -1;
      QFAIL(qPrintable(QStringLiteral("allocation %1 failed out of the reading").arg(n)));
    }
    if (!t_failed) {
      QCOMPARE(error, 0);
      QCOMPARE(entries, std::size_t{2});
      QVERIFY2(n > 0, "the reading allocates");
      break;
    }
    QVERIFY2(error == ENOMEM || error == 0,
             qPrintable(QStringLiteral("allocation %1: error %2").arg(n).arg(error)));
  }
}

QTEST_APPLESS_MAIN(ReadingOutOfMemoryTest)
#include "reading_out_of_memory_test.moc"
