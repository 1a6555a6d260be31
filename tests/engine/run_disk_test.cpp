#include "engine/RunDisk.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "system/file_io.h"
#include "system/io_buffer.h"
#include "system/simple_message_loop.h"
#include "support/worker_steps.h"
#include "support/rate_arithmetic.h"
#include "support/file_contents.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "support/worker_receiver.h"

namespace {

using testing_support::Transfers;

namespace fs = std::filesystem;
using engine::TBenchResult;
using engine::TRunDisk;
using testing_support::FakeClock;
using testing_support::FileSizeLimit;
using testing_support::RecordingMessageBox;
using testing_support::ScopedDriveTable;
using testing_support::ReadAll;
using testing_support::TempDir;

using Receiver = testing_support::WorkerReceiver;

void ExpectRandomFieldsZero(const TBenchResult& r) {
  EXPECT_EQ(r.RandWriteTime, 0.0f);
  EXPECT_EQ(r.RandWriteRate, 0.0f);
  EXPECT_EQ(r.RandReadTime, 0.0f);
  EXPECT_EQ(r.RandReadRate, 0.0f);
}

class RunDiskTest : public ::testing::Test {
 protected:
  TempDir root_;
  ScopedDriveTable drives_{{{'c', root_.str()}}};
};

TEST_F(RunDiskTest, SequentialRunWritesCountBlocksAndReportsAfterClosing) {
  Receiver receiver;
  receiver.Start("c:\\bench003.tmp", 8192, 128, 3, 'c', false);
  ASSERT_TRUE(receiver.WaitForReports(1));

  const Receiver::Report& report = receiver.reports().at(0);
  EXPECT_EQ(report.message, engine::WM_BENCHEND);
  EXPECT_EQ(report.number, 3u);
  EXPECT_TRUE(report.fileClosed);
  EXPECT_TRUE(report.workerWaiting) << "the record is read while the worker waits in its send";
  EXPECT_EQ(report.result.Drive, 'c');
  EXPECT_GE(report.result.WriteTime, 0.001f);
  EXPECT_GE(report.result.ReadTime, 0.001f);
  EXPECT_GT(report.result.WriteRate, 0.0f);
  EXPECT_GT(report.result.ReadRate, 0.0f);
  ExpectRandomFieldsZero(report.result);
  // The worker leaves its file for the window to delete.
  EXPECT_EQ(fs::file_size(root_ / "bench003.tmp"), 8192u * 128u);
}

TEST_F(RunDiskTest, LeftoverLongerFileKeepsItsTailAndRandomPhasesStayBelowCount) {
  // A leftover file twice as long as the run, its second half marked.
  const std::size_t blockSize = 16384, count = 64;
  const std::string marker(blockSize * count, '\x5A');
  {
    std::ofstream out(root_ / "bench001.tmp", std::ios::binary);
    out << std::string(blockSize * count, '\0') << marker;
  }
  Receiver receiver;
  receiver.Start("C:/bench001.tmp", blockSize, count, 1, 'c', true);
  ASSERT_TRUE(receiver.WaitForReports(1));
  const TBenchResult& r = receiver.reports().at(0).result;
  EXPECT_GT(r.RandWriteRate, 0.0f);
  EXPECT_GT(r.RandReadRate, 0.0f);
  EXPECT_GE(r.RandWriteTime, 0.001f);
  EXPECT_GE(r.RandReadTime, 0.001f);

  const std::string contents = ReadAll(root_ / "bench001.tmp");
  ASSERT_EQ(contents.size(), 2 * blockSize * count) << "the file is not truncated";
  EXPECT_EQ(contents.substr(blockSize * count), marker)
      << "neither the sequential nor the random writes reached past block FCount - 1";
  EXPECT_NE(contents.substr(0, blockSize), std::string(blockSize, '\0'))
      << "the head was overwritten with the worker's (non-zero) buffer";
}

TEST_F(RunDiskTest, WrittenDataIsNotAllZeroAndDoesNotRepeatWithinABlock) {
  Receiver receiver;
  receiver.Start("c:\\bench002.tmp", 65536, 4, 2, 'c', false);
  ASSERT_TRUE(receiver.WaitForReports(1));
  std::ifstream in(root_ / "bench002.tmp", std::ios::binary);
  std::string block(65536, '\0');
  in.read(block.data(), static_cast<std::streamsize>(block.size()));
  // Incompressible: no 4 KiB page of the block equals another.
  for (std::size_t page = 1; page < 16; ++page) {
    EXPECT_NE(block.compare(page * 4096, 4096, block, 0, 4096), 0) << page;
  }
}

// Compressing file systems compress each 128 KiB unit on its own: a unit made of repeated blocks
// would shrink and inflate the rates. The file must hold distinct blocks over at least 1 MiB, and
// the random writes must give each block the content the sequential write gave it.
TEST_F(RunDiskTest, SmallBlocksDoNotRepeatWithinTheFirstMebibyte) {
  constexpr std::size_t kBlock = 8192, kCount = 256, kPerMebibyte = (1u << 20) / kBlock;
  Receiver receiver;
  receiver.Start("c:\\bench001.tmp", kBlock, kCount, 1, 'c', true);
  ASSERT_TRUE(receiver.WaitForReports(1));
  ASSERT_GT(receiver.reports().at(0).result.RandWriteRate, 0.0f);

  const std::string contents = ReadAll(root_ / "bench001.tmp");
  ASSERT_EQ(contents.size(), kBlock * kCount);
  const std::string_view file(contents);
  std::set<std::string_view> distinct;
  for (std::size_t b = 0; b < kPerMebibyte; ++b) distinct.insert(file.substr(b * kBlock, kBlock));
  EXPECT_EQ(distinct.size(), kPerMebibyte) << "two 8 KiB blocks of the first MiB are equal";
  for (std::size_t b = kPerMebibyte; b < kCount; ++b) {
    EXPECT_EQ(file.substr(b * kBlock, kBlock), file.substr((b - kPerMebibyte) * kBlock, kBlock))
        << "block " << b << " differs from the block one MiB before it";
  }
}

// A block size that unbuffered transfers cannot take from inside a larger pattern (not a multiple
// of 4096) still runs, from a single block. 4608 is a whole number of 512-byte sectors, so a file
// system on a 512-byte device takes the writes; on a 4 KiB device they fail and only the report
// is checked.
TEST_F(RunDiskTest, BlockSizeOffTheAlignmentRunsFromOneRepeatedBlock) {
  constexpr std::size_t kBlock = 4608, kCount = 64;
  RecordingMessageBox boxes;
  Receiver receiver;
  receiver.Start("c:\\bench002.tmp", kBlock, kCount, 2, 'c', true);
  ASSERT_TRUE(receiver.WaitForReports(1));
  EXPECT_EQ(receiver.reports().at(0).message, engine::WM_BENCHEND);
  EXPECT_TRUE(boxes.shown().empty());
  if (receiver.reports().at(0).result.WriteRate == 0.0f) {
    GTEST_SKIP() << "this file system refuses 4608-byte unbuffered transfers";
  }

  const std::string contents = ReadAll(root_ / "bench002.tmp");
  ASSERT_EQ(contents.size(), kBlock * kCount);
  const std::string_view file(contents);
  for (std::size_t b = 1; b < kCount; ++b) {
    EXPECT_EQ(file.substr(b * kBlock, kBlock), file.substr(0, kBlock)) << b;
  }
}

struct FailedOpenCase {
  const char* name;
  bool random;
};

void PrintTo(const FailedOpenCase& c, std::ostream* os) { *os << c.name; }

class FailedOpenTest : public ::testing::TestWithParam<FailedOpenCase> {};

// Missing drive letter, a root that does not exist, and a root that is a regular file: the open
// fails, every transfer fails, and with a clock that never moves every phase takes 0.001 s.
TEST_P(FailedOpenTest, EveryTransferFailsAndTimesStayAtOneMillisecond) {
  TempDir dir;
  { std::ofstream(dir / "plainfile") << "x"; }
  ScopedDriveTable drives{{{'c', (dir / "missing").string()}, {'d', (dir / "plainfile").string()}}};
  FakeClock clock(5000, 0);
  Receiver receiver;
  receiver.Start("q:\\bench001.tmp", 8192, 16, 1, 'q', GetParam().random);
  receiver.Start("c:\\bench002.tmp", 8192, 16, 2, 'c', GetParam().random);
  receiver.Start("d:\\bench003.tmp", 8192, 16, 3, 'd', GetParam().random);
  ASSERT_TRUE(receiver.WaitForReports(3));
  for (const Receiver::Report& report : receiver.reports()) {
    SCOPED_TRACE(report.number);
    const TBenchResult& r = report.result;
    EXPECT_EQ(report.message, engine::WM_BENCHEND);
    EXPECT_EQ(r.WriteRate, 0.0f);
    EXPECT_EQ(r.ReadRate, 0.0f);
    EXPECT_EQ(r.WriteTime, 0.001f);
    EXPECT_EQ(r.ReadTime, 0.001f);
    if (GetParam().random) {
      EXPECT_EQ(r.RandWriteTime, 0.001f);
      EXPECT_EQ(r.RandReadTime, 0.001f);
      EXPECT_EQ(r.RandWriteRate, 0.0f);
      EXPECT_EQ(r.RandReadRate, 0.0f);
    } else {
      ExpectRandomFieldsZero(r);
    }
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Table, FailedOpenTest,
                         ::testing::Values(FailedOpenCase{"sequential", false},
                                           FailedOpenCase{"random", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A clock that looks at the work file each time the worker reads it: whether the file exists,
// whether the worker holds it open (an exclusive open is refused as a sharing violation), and
// what the file went through since the previous reading, watched with inotify on its folder.
// Every tick reading advances the clock by a fixed step.
class ProbingClock final : public sys::ClockSource {
 public:
  enum class Kind { Tick, Calendar };
  struct Reading {
    Kind kind;
    bool exists;
    bool held;
    std::string since;  // "create", "open", "close-write", "close-nowrite", "delete", in order
    std::thread::id thread;
  };

  ProbingClock(const fs::path& folder, std::string name, std::string drivePath,
               sys::DWORD step)
      : folder_(folder), name_(std::move(name)), drivePath_(std::move(drivePath)), step_(step) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0 || ::inotify_add_watch(inotify_, folder.c_str(),
                                            IN_CREATE | IN_OPEN | IN_CLOSE_WRITE |
                                                IN_CLOSE_NOWRITE | IN_DELETE) < 0) {
      throw std::runtime_error("inotify unavailable");
    }
    sys::SetClockSourceForTesting(this);
  }
  ~ProbingClock() override {
    sys::SetClockSourceForTesting(nullptr);
    ::close(inotify_);
  }

  sys::DWORD TickCount() override {
    Probe(Kind::Tick);
    return ticks_ += step_;
  }
  std::int64_t CalendarSeconds() override {
    Probe(Kind::Calendar);
    return 1700000000;
  }

  std::vector<Reading> readings() const {
    std::lock_guard lock(mutex_);
    return readings_;
  }

 private:
  void Probe(Kind kind) {
    std::lock_guard lock(mutex_);
    Reading reading{kind, false, false, Drain(), std::this_thread::get_id()};
    reading.exists = fs::exists(folder_ / name_);
    if (sys::HANDLE file =
            sys::CreateFileA(drivePath_.c_str(), sys::GENERIC_READ, 0, nullptr,
                                  sys::OPEN_EXISTING, 0, nullptr)) {
      sys::CloseHandle(file);
    } else {
      reading.held = sys::GetLastError() == sys::ERROR_SHARING_VIOLATION;
    }
    Drain();  // the probe's own open and close
    readings_.push_back(std::move(reading));
  }

  // The events on the work file since the last drain; repeats in a row are kept once, as the
  // kernel may merge them.
  std::string Drain() const {
    std::string seen, last;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(inotify_, buffer, sizeof buffer)) > 0) {
      for (const char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + event->len;
        if (event->len == 0 || name_ != event->name) continue;
        const char* token = (event->mask & IN_CREATE)          ? "create"
                            : (event->mask & IN_OPEN)          ? "open"
                            : (event->mask & IN_CLOSE_WRITE)   ? "close-write"
                            : (event->mask & IN_CLOSE_NOWRITE) ? "close-nowrite"
                                                               : "delete";
        if (token == last) continue;
        if (!seen.empty()) seen += ' ';
        seen += token;
        last = token;
      }
    }
    return seen;
  }

  const fs::path folder_;
  const std::string name_;
  const std::string drivePath_;
  const sys::DWORD step_;
  int inotify_ = -1;
  mutable std::mutex mutex_;
  sys::DWORD ticks_ = 5000;
  std::vector<Reading> readings_;
};

struct TimedIntervalCase {
  const char* name;
  bool random;
  struct Expected {
    const char* reading;
    ProbingClock::Kind kind;
    bool exists;
    bool held;
    const char* since;
  };
  std::vector<Expected> readings;
};

void PrintTo(const TimedIntervalCase& c, std::ostream* os) { *os << c.name; }

constexpr auto kTick = ProbingClock::Kind::Tick;
constexpr auto kCalendar = ProbingClock::Kind::Calendar;

// On a fresh file. Seeding and opening fall inside the sequential write; closing, reopening and
// the refused delete (its open and close) inside the sequential read; the random phases
// hold nothing but their transfers.
const TimedIntervalCase kTimedIntervals[] = {
    {"with_random",
     true,
     {
         {"write t0", kTick, false, false, ""},
         {"seeding", kCalendar, false, false, ""},
         {"write t1", kTick, true, true, "create open"},
         {"random write t0", kTick, true, true, ""},
         {"random write t1", kTick, true, true, ""},
         {"read t0", kTick, true, true, ""},
         {"read t1", kTick, true, true, "close-write open close-write"},
         {"random read t0", kTick, true, true, ""},
         {"random read t1", kTick, true, true, ""},
     }},
    {"sequential_only",
     false,
     {
         {"write t0", kTick, false, false, ""},
         {"seeding", kCalendar, false, false, ""},
         {"write t1", kTick, true, true, "create open"},
         {"read t0", kTick, true, true, ""},
         {"read t1", kTick, true, true, "close-write open close-write"},
     }},
};

class TimedIntervalTest : public RunDiskTest,
                          public ::testing::WithParamInterface<TimedIntervalCase> {};

TEST_P(TimedIntervalTest, EachTickIsTakenWhereTheFileIsInTheExpectedState) {
  const TimedIntervalCase& c = GetParam();
  constexpr std::int32_t kBlock = 8192, kCount = 100;
  constexpr sys::DWORD kStep = 3;  // every phase: 3 ticks, counted as 4 ms
  ProbingClock clock(root_.path(), "bench001.tmp", "c:\\bench001.tmp", kStep);
  Receiver receiver;
  receiver.Start("c:\\bench001.tmp", kBlock, kCount, 1, 'c', c.random);
  ASSERT_TRUE(receiver.WaitForReports(1));

  const std::vector<ProbingClock::Reading> readings = clock.readings();
  ASSERT_EQ(readings.size(), c.readings.size());
  for (std::size_t i = 0; i < readings.size(); ++i) {
    SCOPED_TRACE(c.readings[i].reading);
    EXPECT_EQ(readings[i].kind, c.readings[i].kind);
    EXPECT_EQ(readings[i].exists, c.readings[i].exists);
    EXPECT_EQ(readings[i].held, c.readings[i].held);
    EXPECT_EQ(readings[i].since, c.readings[i].since);
    EXPECT_EQ(readings[i].thread, readings[0].thread);
  }
  EXPECT_NE(readings[0].thread, std::this_thread::get_id()) << "the worker reads the clock";

  const TBenchResult& r = receiver.reports().at(0).result;
  EXPECT_EQ(r.WriteTime, 0.004f);
  EXPECT_EQ(r.ReadTime, 0.004f);
  EXPECT_EQ(Transfers(r.WriteRate, r.WriteTime, kBlock), kCount);
  EXPECT_EQ(Transfers(r.ReadRate, r.ReadTime, kBlock), kCount);
  if (c.random) {
    EXPECT_EQ(r.RandWriteTime, 0.004f);
    EXPECT_EQ(r.RandReadTime, 0.004f);
    EXPECT_EQ(Transfers(r.RandWriteRate, r.RandWriteTime, kBlock), kCount)
        << "as many random writes as sequential ones succeeded";
    EXPECT_EQ(Transfers(r.RandReadRate, r.RandReadTime, kBlock), kCount)
        << "as many random reads as sequential ones succeeded";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TimedIntervalTest, ::testing::ValuesIn(kTimedIntervals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunDiskTest, FourWorkersOnOneDriveReportTheirRowNumbersAndUseDistinctFiles) {
  Receiver receiver;
  for (std::int32_t n = 1; n <= 4; ++n) {
    receiver.Start("c:\\bench00" + std::to_string(n) + ".tmp", 8192 * n, 32, n, 'c', n % 2 == 0);
  }
  ASSERT_TRUE(receiver.WaitForReports(4));
  std::vector<sys::WPARAM> numbers;
  for (const Receiver::Report& report : receiver.reports()) {
    numbers.push_back(report.number);
    EXPECT_TRUE(report.fileClosed);
    EXPECT_GT(report.result.WriteRate, 0.0f) << report.number;
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<sys::WPARAM>{1, 2, 3, 4}));
  for (std::int32_t n = 1; n <= 4; ++n) {
    EXPECT_EQ(fs::file_size(root_ / ("bench00" + std::to_string(n) + ".tmp")), 8192u * n * 32u);
  }
}

TEST_F(RunDiskTest, WithoutABufferTheWorkerSaysSoAndEndsWithoutAReportOrFile) {
  RecordingMessageBox boxes;
  sys::SetIoBufferAllocationFailsForTesting(true);
  Receiver receiver;
  receiver.Start("c:\\bench004.tmp", 8192, 128, 4, 'c', true);
  const bool arrived = receiver.WaitForReports(1);
  sys::SetIoBufferAllocationFailsForTesting(false);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(receiver.reports().at(0).message, engine::WM_BENCHABORTED);
  EXPECT_EQ(receiver.reports().at(0).number, 4u);
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "メモリの確保に失敗しました");
  EXPECT_EQ(shown[0].caption, "メッセージ");
  EXPECT_EQ(shown[0].flags, sys::MB_OK);
  EXPECT_NE(shown[0].thread, std::this_thread::get_id()) << "shown by the worker itself";
  EXPECT_FALSE(fs::exists(root_ / "bench004.tmp"));
}

TEST_F(RunDiskTest, ConstructorCopiesThePathAndStartsWithAZeroRecord) {
  std::string path = "c:\\bench001.tmp";
  TRunDisk worker(true, path.c_str(), 8192, 128, nullptr, 1, 'c', false);
  path.assign("overwritten");
  EXPECT_STREQ(worker.FileName(), "c:\\bench001.tmp");
  const TBenchResult& r = worker.Result();
  EXPECT_EQ(r.Drive, 'c');
  for (float f : {r.WriteRate, r.WriteTime, r.RandWriteTime, r.ReadRate, r.ReadTime,
                  r.RandReadTime, r.RandReadRate, r.RandWriteRate}) {
    EXPECT_EQ(f, 0.0f);
  }
  // Never resumed: destroying it must not run the body.
}

TEST_F(RunDiskTest, AReportToAWindowThatIsGoneIsDroppedAndTheWorkerEnds) {
  auto loop = std::make_unique<sys::SimpleMessageLoop>();
  struct Sink final : sys::MessageHandler {
    sys::LRESULT WndProc(sys::UINT, sys::WPARAM, sys::LPARAM) override {
      return 0;
    }
  } sink;
  sys::HWND gone = sys::RegisterWindow(sink, *loop);
  sys::UnregisterWindow(gone);
  TRunDisk worker(true, "c:\\bench001.tmp", 8192, 8, gone, 1, 'c', false);
  worker.Resume();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!worker.Finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(worker.Finished());
}

}  // namespace

// A drive that fills up part way: the writes past its end fail, and reading the blocks that were
// never written returns nothing. Only whole blocks count, so every read figure rests on the blocks
// that are really there.
TEST_F(RunDiskTest, ReadsOfBlocksThatWereNeverWrittenDoNotCount) {
  constexpr std::int32_t kBlock = 8192, kCount = 128, kFits = 48;
  FakeClock clock(1000, 3);
  Receiver receiver;
  {
    FileSizeLimit limit(std::int64_t{kBlock} * kFits);
    receiver.Start("c:\\bench001.tmp", kBlock, kCount, 1, 'c', true);
    ASSERT_TRUE(receiver.WaitForReports(1));
  }
  const Receiver::Report& report = receiver.reports().at(0);
  ASSERT_EQ(report.message, engine::WM_BENCHEND);
  const TBenchResult& r = report.result;
  EXPECT_EQ(Transfers(r.WriteRate, r.WriteTime, kBlock), kFits);
  EXPECT_EQ(Transfers(r.ReadRate, r.ReadTime, kBlock), kFits)
      << "reads at and past the end of the file moved nothing";
  EXPECT_EQ(report.details.read.whole, kFits);
  EXPECT_EQ(report.details.read.attempted, kCount);
  // kFits random reads over blocks 0..kCount-1: only those below kFits find data.
  EXPECT_LT(Transfers(r.RandReadRate, r.RandReadTime, kBlock), kFits);
  EXPECT_EQ(Transfers(r.RandReadRate, r.RandReadTime, kBlock), report.details.randomRead.whole);
}

// What the read phase's reopen meets under the work file's name. Anything but the file the writes
// went to is closed at once and read from not at all.
struct ReopenCase {
  const char* name;
  // Before the worker starts: may hold the name so that the worker's first open fails.
  std::function<sys::HANDLE(const fs::path& root)> before;
  // At the read phase's first tick, before the worker closes and reopens its file.
  std::function<void(const fs::path& root, sys::HANDLE held)> atRead;
};

void PrintTo(const ReopenCase& c, std::ostream* os) { *os << c.name; }

constexpr std::int32_t kReopenBlock = 8192, kReopenCount = 64;

void WriteMarked(const fs::path& file, char mark) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << std::string(std::size_t{kReopenBlock} * kReopenCount, mark);
}

const ReopenCase kReopenCases[] = {
    {"another_file_took_the_name",
     [](const fs::path&) { return sys::INVALID_HANDLE_VALUE; },
     [](const fs::path& root, sys::HANDLE) {
       fs::rename(root / "bench001.tmp", root / "moved.tmp");
       WriteMarked(root / "bench001.tmp", 'N');
     }},
    {"first_open_failed_and_the_holder_let_go",
     [](const fs::path& root) {
       WriteMarked(root / "bench001.tmp", 'H');
       return sys::CreateFileA("c:\\bench001.tmp",
                                    sys::GENERIC_READ | sys::GENERIC_WRITE, 0, nullptr,
                                    sys::OPEN_EXISTING, 0, nullptr);
     },
     [](const fs::path&, sys::HANDLE held) { sys::CloseHandle(held); }},
};

class ReopenTest : public RunDiskTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(ReopenTest, ReadsOnlyTheFileTheWritesWentTo) {
  const ReopenCase& c = GetParam();
  const sys::HANDLE held = c.before(root_.path());
  const int kReadT0 = testing_support::TickReadingAt(engine::WorkerPhase::Read,
                                                     testing_support::Tick::PhaseStart, false);
  testing_support::WatchingClock clock([&](int reading) {
    if (reading == kReadT0) c.atRead(root_.path(), held);
  });
  Receiver receiver;
  receiver.Start("c:\\bench001.tmp", kReopenBlock, kReopenCount, 1, 'c', false);
  ASSERT_TRUE(receiver.WaitForReports(1));

  const Receiver::Report& report = receiver.reports().at(0);
  ASSERT_EQ(report.message, engine::WM_BENCHEND);
  EXPECT_EQ(report.result.ReadRate, 0.0f);
  EXPECT_EQ(report.details.read.whole, 0);
  // The file under the name is as it was left, whoever made it.
  const std::string other = ReadAll(root_ / "bench001.tmp");
  EXPECT_EQ(other.size(), std::size_t{kReopenBlock} * kReopenCount);
  EXPECT_EQ(other.find_first_not_of(other.front()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ReopenTest, ::testing::ValuesIn(kReopenCases),
                         [](const auto& info) { return std::string(info.param.name); });
