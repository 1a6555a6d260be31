// The run history under real faults: a writer killed in the middle of a line, two processes
// appending at once, a full file system, a read-only one, one that stops answering, and history
// files that are a symbolic link or a FIFO. Whatever happens, every record already in the file
// stays readable, and the next append starts on a line of its own. The mount cases need root and
// run in a private mount namespace entered at the start of main(); they skip with a message
// elsewhere.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "faults/child_process.h"
#include "faults/stalled_mount.h"
#include "history/history_reader.h"
#include "history/history_writer.h"
#include "history/record_line.h"
#include "history/sample_queue_records.h"
#include "history/sample_records.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "system/line_log.h"

namespace {

using faults::ChildProcess;
using testing_support::TempDir;

std::string g_sandboxProblem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

history::HistoryRecord RecordWithId(const std::string& id, std::int64_t startedMs) {
  history::HistoryRecord record = testing_support::FullHistoryRecord();
  record.id = id;
  record.run.startedUnixMs = startedMs;
  record.run.endedUnixMs = startedMs + 1000;
  return record;
}

bool AppendRecord(const std::string& path, const history::HistoryRecord& record, int* error) {
  std::optional<sys::LineLog> log = sys::LineLog::OpenLocked(path, error);
  return log && log->Append(history::RecordLine(record), error);
}

std::unique_ptr<ChildProcess> StartProbe(const std::string& path, int count,
                                         const std::string& tag, int pad) {
  faults::ChildOptions options;
  options.argv = {HISTORY_APPEND_PROBE, path, std::to_string(count), tag, std::to_string(pad)};
  std::string why;
  std::unique_ptr<ChildProcess> child = ChildProcess::Start(options, &why);
  EXPECT_NE(child, nullptr) << why;
  return child;
}

// The writer thread's answer, waited for.
struct WrittenWaiter {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<history::HistoryWriter::Written> written;

  history::HistoryWriter::WrittenHandler Handler() {
    return [this](const history::HistoryWriter::Written& w) {
      std::lock_guard lock(mutex);
      written.push_back(w);
      changed.notify_all();
    };
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return written.size() >= count; });
  }
};

class RootHistoryFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_sandboxProblem.empty()) GTEST_SKIP() << "root case skipped: " << g_sandboxProblem;
  }
  // A tmpfs of `size` at folder/mnt; nullptr (and a skip) where the kernel refuses it.
  std::unique_ptr<testing_support::KernelMount> Tmpfs(const std::string& size) {
    std::string why;
    auto mount = testing_support::KernelMount::Create(
        "korvalo-history", (folder_ / "mnt").string(), "tmpfs", "size=" + size + ",mode=0755", &why);
    if (!mount) ADD_FAILURE() << "no tmpfs here: " << why;
    return mount;
  }
  std::string Path() const { return (folder_ / "mnt" / "korvalo" / "history.jsonl").string(); }

  TempDir folder_;
};

// A writer killed in the middle of its line leaves at most that one torn line; everything before
// it reads, and the next append starts on a line of its own. On a tmpfs, where flushing costs
// nothing, so that most kills land inside a write.
TEST_F(RootHistoryFaults, AWriterKilledMidLineLeavesAtMostOneTornLine) {
  const auto mount = Tmpfs("512m");
  if (!mount) return;
  const std::string path = Path();
  std::mt19937 random(11);
  int torn = 0;
  std::size_t expected = 0;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 5;
#else
  constexpr int kRounds = 30;
#endif
  for (int round = 0; round < kRounds && torn < 3; ++round) {
    char tag[8];
    std::snprintf(tag, sizeof tag, "%02x", round);
    std::unique_ptr<ChildProcess> child = StartProbe(path, 1000000, tag, 900000);
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->ReadLine(std::chrono::seconds(10)), "ready");
    // Killed while it appends, however slowly it started (a sanitizer build, a busy machine).
    const std::int64_t start = std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    for (int wait = 0; wait < 2000; ++wait) {
      if (std::filesystem::exists(path) && std::filesystem::file_size(path) > static_cast<std::uintmax_t>(start)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 5000));
    ::kill(child->Pid(), SIGKILL);
    ASSERT_TRUE(child->Wait(std::chrono::seconds(10)).has_value());

    const history::ReadOutcome killed = history::ReadHistoryFile(path, false);
    // Lines torn in earlier rounds stay, each named; at most the last line is new damage.
    ASSERT_LE(killed.notices.size(), static_cast<std::size_t>(torn + 1));
    if (killed.tornLastLine) ++torn;
    ASSERT_GE(killed.records.size(), expected);

    int error = 0;
    ASSERT_TRUE(AppendRecord(path, RecordWithId(std::string(31, 'f') + "0", 1735787045678), &error)) << error;
    const history::ReadOutcome after = history::ReadHistoryFile(path, false);
    EXPECT_FALSE(after.tornLastLine);
    ASSERT_EQ(after.records.size(), killed.records.size() + 1);
    EXPECT_EQ(after.records.back().id, std::string(31, 'f') + "0");
    for (const history::ReadNotice& notice : after.notices) {
      EXPECT_NE(notice.problem, wording::HistoryProblem::TornLastLine);
    }
    expected = after.records.size();
  }
  std::printf("torn lines in the rounds: %d\n", torn);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Instrumented, the writer spends so long outside its write that a kill may never land inside.
  if (torn == 0) GTEST_SKIP() << "no kill landed inside a line in the rounds of this slow build";
#endif
  EXPECT_GE(torn, 1) << "no kill landed inside a line in " << kRounds << " rounds";
}

TEST(HistoryFaults, TwoProcessesAppendingAThousandEachNeverInterleave) {
  TempDir folder;
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  std::unique_ptr<ChildProcess> first = StartProbe(path, 1000, "a", 2000);
  std::unique_ptr<ChildProcess> second = StartProbe(path, 1000, "b", 2000);
  ASSERT_TRUE(first && second);
  const std::optional<int> one = first->Wait(std::chrono::seconds(240));
  const std::optional<int> two = second->Wait(std::chrono::seconds(240));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(*one, 0) << faults::DescribeStatus(*one);
  EXPECT_EQ(*two, 0) << faults::DescribeStatus(*two);

  const history::ReadOutcome outcome = history::ReadHistoryFile(path, false);
  EXPECT_TRUE(outcome.notices.empty());
  ASSERT_EQ(outcome.records.size(), 2000u);
  std::map<char, long> next;
  std::set<std::string> ids;
  for (const history::HistoryRecord& record : outcome.records) {
    ids.insert(record.id);
    const long number = std::stol(record.id.substr(1), nullptr, 16);
    EXPECT_EQ(number, next[record.id[0]]++) << "each process's records in its order";
  }
  EXPECT_EQ(ids.size(), 2000u);
}

TEST(HistoryFaults, AHistoryFileThatIsALinkOrAFifoIsNeitherFollowedNorWaitedOn) {
  TempDir folder;
  const std::string target = (folder / "target").string();
  std::ofstream(target) << "precious\n";
  std::filesystem::create_directories(folder / "korvalo");
  const std::string path = (folder / "korvalo" / "history.jsonl").string();
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  int error = 0;
  EXPECT_FALSE(AppendRecord(path, RecordWithId(std::string(32, 'a'), 1), &error));
  EXPECT_EQ(error, ELOOP);
  EXPECT_EQ(ReadAll(target), "precious\n");

  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(AppendRecord(path, RecordWithId(std::string(32, 'a'), 1), &error));
  EXPECT_EQ(error, EINVAL);
}

// A full file system: the append fails, the file keeps exactly what it held, and the run's
// comparison still finds its previous run.
TEST_F(RootHistoryFaults, AFullFileSystemKeepsEveryRecord) {
  const auto mount = Tmpfs("8m");
  if (!mount) return;
  int error = 0;
  // The file system filled with earlier records and a filler, until not one more line fits.
  const std::int64_t day = 86400000;
  for (int i = 0; i < 20; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%032x", i);
    ASSERT_TRUE(AppendRecord(Path(), RecordWithId(id, 1735787045678 + i * day), &error)) << error;
  }
  {
    std::ofstream filler((folder_ / "mnt" / "filler").string(), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const std::string before = ReadAll(Path());
  // Larger than the slack in the file's last page, which tmpfs can fill without a new one.
  history::HistoryRecord large = RecordWithId(std::string(32, 'e'), 1835787045678);
  // Each phase's series at its longest.
  for (run::PhaseSpeed& phase : large.run.speed->phases) {
    phase.points.clear();
    for (std::size_t i = 1; i <= run::kMaxSpeedPoints; ++i) {
      phase.points.push_back({static_cast<double>(i) + 0.123456789, 1234.56789});
    }
  }
  ASSERT_FALSE(AppendRecord(Path(), large, &error));
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(ReadAll(Path()), before);

  WrittenWaiter waiter;
  {
    history::HistoryWriter writer(Path(), waiter.Handler(), {});
    writer.Add(large);
    ASSERT_TRUE(waiter.WaitFor(1));
  }
  EXPECT_EQ(waiter.written[0].error, ENOSPC);
  ASSERT_TRUE(waiter.written[0].previous.has_value());
  EXPECT_EQ(waiter.written[0].previous->id, std::string(30, '0') + "13");
  EXPECT_EQ(ReadAll(Path()), before);
  EXPECT_EQ(history::ReadHistoryFile(Path(), false).records.size(), 20u);
}

TEST_F(RootHistoryFaults, AReadOnlyFileSystemKeepsEveryRecord) {
  const auto mount = Tmpfs("8m");
  if (!mount) return;
  int error = 0;
  ASSERT_TRUE(AppendRecord(Path(), RecordWithId(std::string(32, '1'), 1735787045678), &error));
  ASSERT_EQ(::mount(nullptr, (folder_ / "mnt").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const std::string before = ReadAll(Path());
  WrittenWaiter waiter;
  {
    history::HistoryWriter writer(Path(), waiter.Handler(), {});
    writer.Add(RecordWithId(std::string(32, '2'), 1835787045678));
    ASSERT_TRUE(waiter.WaitFor(1));
  }
  EXPECT_EQ(waiter.written[0].error, EROFS);
  ASSERT_TRUE(waiter.written[0].previous.has_value());
  EXPECT_EQ(waiter.written[0].previous->id, std::string(32, '1'));
  EXPECT_EQ(ReadAll(Path()), before);
  // A missing data folder on it cannot be made either.
  EXPECT_FALSE(AppendRecord((folder_ / "mnt" / "new" / "history.jsonl").string(),
                            RecordWithId(std::string(32, '3'), 1), &error));
  EXPECT_EQ(error, EROFS);
}

// What the writer thread is doing when the history's drive stops answering.
struct StallCase {
  const char* name;
  std::function<void(history::HistoryWriter&)> stuckIn;
  // The records handed over there, which the stuck step holds up: a row's, a queue test's.
  std::size_t rowRecords;
  std::size_t queueRecords;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StalledHistoryDrive : public RootHistoryFaults,
                            public ::testing::WithParamInterface<StallCase> {};

// The history's drive stops answering while the writer thread is in one of its steps: the thread
// waits on it, its callers never. Handing over a record or a request, and the end's wait for the
// records outstanding, return while the thread is stuck; once the drive answers again, the
// records handed over meanwhile are in the file.
TEST_P(StalledHistoryDrive, HoldsUpOnlyTheWriterThread) {
  const StallCase& c = GetParam();
  std::filesystem::create_directory(folder_ / "mnt");
  std::string why;
  const std::unique_ptr<faults::StalledMount> mount =
      faults::StalledMount::Start((folder_ / "mnt").string(), {}, &why);
  if (!mount) GTEST_SKIP() << "stall_fs cannot mount here (no FUSE?): " << why;
  const history::HistoryRecord handedOver = RecordWithId(std::string(32, '2'), 1835787045678);
  WrittenWaiter waiter;
  history::HistoryWriter writer(Path(), waiter.Handler(), {});
  ASSERT_TRUE(mount->Stall());
  c.stuckIn(writer);
  // Time for the thread to reach the drive; were it slower, this would pass without showing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::promise<std::size_t> unwritten;
  std::future<std::size_t> answered = unwritten.get_future();
  std::thread caller([&] {
    writer.Add(handedOver);
    writer.FindEarlier({handedOver}, {});
    writer.Delete({std::string(32, '9')});
    unwritten.set_value(writer.WriteOutstanding(std::chrono::milliseconds(200)));
  });
  const bool inTime = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Answering again lets a caller held up (the fault) go on, so the test ends either way.
  if (!mount->Resume()) mount->Release();
  caller.join();
  ASSERT_TRUE(inTime) << "a caller waited on the history's drive";
  const std::size_t handedOverInAll = c.rowRecords + c.queueRecords + 1;
  EXPECT_EQ(answered.get(), handedOverInAll);

  ASSERT_TRUE(waiter.WaitFor(handedOverInAll));
  for (const history::HistoryWriter::Written& written : waiter.written) {
    EXPECT_EQ(written.error, 0) << written.id;
  }
  EXPECT_EQ(waiter.written.back().id, handedOver.id);
  const history::ReadOutcome outcome = history::ReadHistoryFile(Path(), false);
  ASSERT_EQ(outcome.records.size(), c.rowRecords + 1);
  EXPECT_EQ(outcome.records.back().id, handedOver.id);
  EXPECT_EQ(outcome.queueRecords.size(), c.queueRecords);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StalledHistoryDrive,
    ::testing::Values(StallCase{"AnAppend",
                                [](history::HistoryWriter& writer) {
                                  writer.Add(RecordWithId(std::string(32, '1'), 1735787045678));
                                },
                                1, 0},
                      StallCase{"AQueueTestsAppend",
                                [](history::HistoryWriter& writer) {
                                  writer.Add(testing_support::FullQueueRecord());
                                },
                                0, 1},
                      StallCase{"AReadForPreviousRuns",
                                [](history::HistoryWriter& writer) {
                                  writer.FindEarlier({RecordWithId(std::string(32, '1'), 1)}, {});
                                },
                                0, 0},
                      StallCase{"ADeletion",
                                [](history::HistoryWriter& writer) {
                                  writer.Delete({std::string(32, '1')});
                                },
                                0, 0}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_sandboxProblem = testing_support::EnterPrivateMountNamespace();
  return RUN_ALL_TESTS();
}
