// The speed sampler on its own thread, looking at stand-in workers (threads that publish a phase
// and a transfer count as the worker does) and at fixture temperature sensors whose value the test
// changes during the run. Also run under ThreadSanitizer.
#include "run/speed_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "drives/disk_temperature.h"
#include "engine/bench_messages.h"
#include "engine/worker_progress.h"
#include "support/file_size_limit.h"
#include "support/hwmon_fixture.h"
#include "support/sampled_run.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"

namespace {

using engine::WorkerPhase;
using run::RowSpeed;
using run::SpeedSampler;
using testing_support::HwmonFixture;

constexpr double kMB = 1048576.0;

// A row as its worker runs it: `count` transfers of `blockSize` bytes per phase.
struct RowShape {
  std::int32_t blockSize = 0;
  std::int32_t count = 0;
  bool random = false;
};

// Publishes phases and transfers as a worker does, on a thread of its own: each phase of the plan
// makes `count` transfers, a few per millisecond, or one every `every` on a steady schedule. While
// `hold` is set it waits in the first phase after its first transfers, so a test can change things
// during the run.
class StandInWorker {
 public:
  explicit StandInWorker(RowShape shape, bool hold = false,
                         std::chrono::microseconds every = std::chrono::microseconds(0))
      : shape_(shape),
        progress_(engine::PlannedTransfers(shape.count, shape.random)),
        hold_(hold),
        every_(every) {}
  ~StandInWorker() {
    Release();
    if (thread_.joinable()) thread_.join();
  }

  void Start() { thread_ = std::thread([this] { Run(); }); }
  void Release() { hold_ = false; }
  // Waits until it has published Finished.
  void Join() { thread_.join(); }
  const engine::WorkerProgress& Progress() const { return progress_; }
  double PlannedMB() const {
    return static_cast<double>(progress_.TransfersPlanned()) * shape_.blockSize / kMB;
  }

 private:
  void Run() {
    engine::TransferTally tally(progress_);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    bool held = false;
    auto next = std::chrono::steady_clock::now();
    for (const WorkerPhase phase : engine::PhasesOf(shape_.random)) {
      tally.Enter(phase);
      for (std::int32_t i = 0; i < shape_.count; ++i) {
        if (every_.count() > 0) {
          next += every_;
          std::this_thread::sleep_until(next);
        }
        tally.Attempted();
        if (every_.count() == 0 && i % 4 == 3) {
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        while (!held && i == 8 && hold_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (i == 8) held = true;
      }
    }
    tally.Enter(WorkerPhase::Finished);
  }

  RowShape shape_;
  engine::WorkerProgress progress_;
  std::atomic<bool> hold_;
  const std::chrono::microseconds every_;
  std::thread thread_;
};

SpeedSampler::Options FastOptions(const std::string& sysfs = "/nonexistent") {
  SpeedSampler::Options options;
  options.period = std::chrono::milliseconds(2);
  options.temperaturePeriod = std::chrono::milliseconds(5);
  options.sysfsRoot = sysfs;
  options.maxPoints = 16;
  return options;
}

// Waits (up to a minute, so a fault fails instead of hanging) until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double TotalMB(const RowSpeed& speed) {
  double total = 0;
  for (const run::PhaseSpeed& phase : speed.phases) total += phase.Megabytes();
  return total;
}

// Rows sampled side by side, with a view taking snapshots all the while: each row ends with every
// phase of its plan in order, every transfer counted once, and no phase over the point limit.
TEST(SpeedSamplerTest, SamplesRowsSideBySideWhileAViewTakesSnapshots) {
  SpeedSampler sampler(FastOptions());
  const std::vector<RowShape> shapes = {{8192, 600, true}, {1 << 20, 300, false}, {65536, 450, true}};
  std::vector<std::unique_ptr<StandInWorker>> workers;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    workers.push_back(std::make_unique<StandInWorker>(shapes[i]));
    sampler.Start(static_cast<int>(i) + 1, workers.back()->Progress(), shapes[i].blockSize);
    workers.back()->Start();
  }
  std::atomic<bool> viewing{true};
  std::size_t snapshots = 0;
  std::thread view([&] {
    std::uint64_t version = 0;
    while (viewing) {
      const run::SpeedSnapshot snapshot = sampler.Snapshot();
      EXPECT_GE(snapshot.version, version);
      version = snapshot.version;
      ++snapshots;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (std::size_t i = 0; i < workers.size(); ++i) {
    workers[i]->Join();
    const RowSpeed speed = sampler.RowEnded(static_cast<int>(i) + 1);
    SCOPED_TRACE(i + 1);
    const auto plan = engine::PhasesOf(shapes[i].random);
    ASSERT_EQ(speed.phases.size(), plan.size());
    for (std::size_t p = 0; p < plan.size(); ++p) {
      EXPECT_EQ(speed.phases[p].phase, plan[p]);
      EXPECT_LE(speed.phases[p].points.size(), 16u);
      if (p > 0) {
        EXPECT_GE(speed.phases[p].startSeconds,
                  speed.phases[p - 1].startSeconds + speed.phases[p - 1].Seconds() - 1e-9);
      }
    }
    EXPECT_NEAR(TotalMB(speed), workers[i]->PlannedMB(), 1e-6 * workers[i]->PlannedMB());
    EXPECT_FALSE(speed.temperature);
  }
  viewing = false;
  view.join();
  EXPECT_GT(snapshots, 0u);
  const run::SpeedSnapshot last = sampler.Snapshot();
  ASSERT_EQ(last.rows.size(), 3u);
  for (const run::SampledRow& row : last.rows) EXPECT_FALSE(row.running);
}

// A worker slower than a transfer a look (one every 25 ms, looked at every 10 ms, as 1 MiB blocks
// at 5 MiB/s are against looks ten times a second) is drawn at its pace: each point of each phase
// but its first and last near the phase's average. Looks see 0 or 1 transfer, so each point was 0
// or two and a half times the pace.
TEST(SpeedSamplerTest, AWorkerSlowerThanItsLooksIsDrawnAtItsPace) {
  SpeedSampler::Options options = FastOptions();
  options.period = std::chrono::milliseconds(10);
  options.maxPoints = run::kMaxSpeedPoints;
  SpeedSampler sampler(options);
  const RowShape shape{1 << 20, 60, false};
  StandInWorker worker(shape, false, std::chrono::milliseconds(25));
  sampler.Start(1, worker.Progress(), shape.blockSize);
  worker.Start();
  worker.Join();
  const RowSpeed speed = sampler.RowEnded(1);
  ASSERT_EQ(speed.phases.size(), 2u);
  for (const run::PhaseSpeed& phase : speed.phases) {
    SCOPED_TRACE(std::string(engine::PhaseKey(phase.phase)));
    ASSERT_GE(phase.points.size(), 3u);
    const double average = phase.AverageMBps();
    // The schedule's pace, give or take the thread's wake-ups on a loaded machine.
    EXPECT_NEAR(average, 40, 8);
    std::size_t worst = 1;
    for (std::size_t i = 1; i + 1 < phase.points.size(); ++i) {
      if (std::abs(phase.points[i].mbPerSecond - average) >
          std::abs(phase.points[worst].mbPerSecond - average)) {
        worst = i;
      }
    }
    EXPECT_NEAR(phase.points[worst].mbPerSecond, average, 0.2 * average)
        << "point " << worst << " of " << phase.points.size() << ", at "
        << phase.points[worst].seconds << " s";
  }
  EXPECT_NEAR(TotalMB(speed), worker.PlannedMB(), 1e-9);
}

// A new run (a start while no row is sampled) drops the last run's rows from the snapshot; a row
// ended twice, or never started, gives nothing more.
TEST(SpeedSamplerTest, ANewRunStartsAfreshInTheSnapshot) {
  SpeedSampler sampler(FastOptions());
  StandInWorker first({8192, 40, false});
  sampler.Start(2, first.Progress(), 8192);
  first.Start();
  first.Join();
  EXPECT_EQ(sampler.RowEnded(2).phases.size(), 2u);
  EXPECT_EQ(sampler.RowEnded(2).phases.size(), 2u);  // the same, looked at no more
  EXPECT_TRUE(sampler.RowEnded(3).phases.empty());

  StandInWorker second({8192, 40, true});
  sampler.Start(4, second.Progress(), 8192);
  const run::SpeedSnapshot snapshot = sampler.Snapshot();
  ASSERT_EQ(snapshot.rows.size(), 1u);
  EXPECT_EQ(snapshot.rows[0].number, 4);
  EXPECT_TRUE(snapshot.rows[0].running);
  second.Start();
  second.Join();
  EXPECT_EQ(sampler.RowEnded(4).phases.size(), 4u);
}

// Stopping with a row still sampled ends the thread; the row's end is still looked at, on the
// calling thread, and counts every transfer.
TEST(SpeedSamplerTest, StoppedSamplerStillEndsItsRows) {
  SpeedSampler sampler(FastOptions());
  StandInWorker worker({8192, 200, false});
  sampler.Start(1, worker.Progress(), 8192);
  worker.Start();
  sampler.Stop();
  worker.Join();
  const RowSpeed speed = sampler.RowEnded(1);
  EXPECT_NEAR(TotalMB(speed), worker.PlannedMB(), 1e-9);
}

// A row's progress may go the moment RowEnded returns: the sampler's thread never reads it again.
// (Under AddressSanitizer a late read is a use after free; under ThreadSanitizer, a race.)
TEST(SpeedSamplerTest, NeverReadsARowsProgressAfterItsEnd) {
  SpeedSampler::Options options = FastOptions();
  options.period = std::chrono::milliseconds(1);
  SpeedSampler sampler(options);
  for (int round = 0; round < 50; ++round) {
    auto progress = std::make_unique<engine::WorkerProgress>(8);
    progress->Enter(WorkerPhase::Write);
    sampler.Start(1 + round % 4, *progress, 8192);
    std::this_thread::sleep_for(std::chrono::microseconds(300 * (round % 5)));
    progress->SetTransfersAttempted(3);
    sampler.RowEnded(1 + round % 4);
    progress.reset();
  }
}

// A real worker on a drive that fills up part way: its writes past the end fail, so its random
// write makes as many transfers as the write moved whole blocks, fewer than planned, and so does
// its random read. Each phase's series holds exactly the transfers the worker attempted in it,
// wherever the looks fell.
TEST(SpeedSamplerTest, EachPhaseOfARealWorkerHoldsTheTransfersItAttempted) {
  constexpr std::int32_t kBlock = 8192, kCount = 128, kFits = 48;
  testing_support::TempDir root;
  const testing_support::ScopedDriveTable drives({{'c', root.str()}});
  testing_support::SampledRun run(FastOptions());
  run.Add("c:\\bench001.tmp", kBlock, kCount, 1, 'c', true);
  std::vector<testing_support::SampledRun::Row> rows;
  {
    const testing_support::FileSizeLimit limit(std::int64_t{kBlock} * kFits);
    rows = run.Run(std::chrono::minutes(2));
  }
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].message, engine::WM_BENCHEND);
  const engine::RunDetails& details = rows[0].details;
  ASSERT_EQ(details.randomWrite.attempted, kFits) << "the drive did not fill up as planned";
  const std::vector<run::PhaseSpeed>& phases = rows[0].speed.phases;
  ASSERT_EQ(phases.size(), 4u);
  for (const run::PhaseSpeed& phase : phases) {
    SCOPED_TRACE(std::string(engine::PhaseKey(phase.phase)));
    EXPECT_NEAR(phase.Megabytes(), details.Of(phase.phase).attempted * kBlock / kMB, 1e-9);
  }
}

struct TemperatureCase {
  std::string name;
  std::string disk;
};

class SamplerTemperatureTest : public ::testing::TestWithParam<TemperatureCase> {
 protected:
  testing_support::TempDir temp_;
  HwmonFixture sysfs_{temp_ / "sys"};
};

// The sensor's value changes while the row runs: the row keeps the first, the highest and the
// last reading, and the thresholds.
TEST_P(SamplerTemperatureTest, KeepsTheFirstHighestAndLastReading) {
  const std::string disk = GetParam().disk;
  SpeedSampler sampler(FastOptions(sysfs_.Root().string()));
  sysfs_.Set(disk, 40000);
  StandInWorker worker({8192, 64, false}, /*hold=*/true);
  sampler.Start(1, worker.Progress(), 8192, disk);
  worker.Start();
  const auto row = [&]() { return sampler.Snapshot().rows.at(0).speed.temperature; };
  ASSERT_TRUE(WaitFor([&] { return row() && row()->before == 40.0; }));
  sysfs_.Set(disk, 71000);
  ASSERT_TRUE(WaitFor([&] { return row()->highest == 71.0; }));
  sysfs_.Set(disk, 45500);
  ASSERT_TRUE(WaitFor([&] { return row()->after == 45.5; }));
  worker.Release();
  worker.Join();
  const RowSpeed speed = sampler.RowEnded(1);
  ASSERT_TRUE(speed.temperature);
  const run::DiskTemperature& temperature = *speed.temperature;
  EXPECT_EQ(temperature.before, 40.0);
  EXPECT_EQ(temperature.highest, 71.0);
  EXPECT_EQ(temperature.after, 45.5);
  const std::optional<drives::TemperatureSensor> sensor =
      drives::FindDiskTemperatureSensor(sysfs_.Root().string(), disk);
  ASSERT_TRUE(sensor);
  EXPECT_EQ(temperature.warningCelsius, sensor->warningCelsius);
  EXPECT_EQ(temperature.criticalCelsius, sensor->criticalCelsius);
  EXPECT_LE(temperature.readings.size(), 16u);
  for (std::size_t i = 1; i < temperature.readings.size(); ++i) {
    EXPECT_GE(temperature.readings[i].seconds, temperature.readings[i - 1].seconds);
  }
  // The row ends judged, and stays so: what its tooltip, record and chart say of its heat.
  ASSERT_TRUE(speed.verdicts.heat);
  EXPECT_EQ(speed.verdicts.heat->highestCelsius, 71.0);
  ASSERT_TRUE(sampler.Snapshot().rows.at(0).speed.verdicts.heat);
  EXPECT_EQ(sampler.Snapshot().rows.at(0).speed.verdicts.heat->highestCelsius, 71.0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, SamplerTemperatureTest,
                         ::testing::Values(TemperatureCase{"Nvme", HwmonFixture::kNvme},
                                           TemperatureCase{"Drivetemp", HwmonFixture::kDrivetemp}),
                         [](const auto& info) { return info.param.name; });

// A disk without a sensor, and one whose every read fails, leave the row without a temperature and
// its speed as it would be; a sensor that fails during the run keeps what it read before.
TEST(SamplerTemperatureFaultsTest, NoSensorOrFailedReadsLeaveTheSpeedAlone) {
  testing_support::TempDir temp;
  HwmonFixture sysfs(temp / "sys");
  sysfs.Break(HwmonFixture::kMultipathNvme);
  SpeedSampler sampler(FastOptions(sysfs.Root().string()));
  const RowShape shape{8192, 400, false};
  StandInWorker none(shape), failing(shape), failingLater(shape, /*hold=*/true);
  sampler.Start(1, none.Progress(), shape.blockSize, HwmonFixture::kNoSensor);
  sampler.Start(2, failing.Progress(), shape.blockSize, HwmonFixture::kMultipathNvme);
  sysfs.Set(HwmonFixture::kDrivetemp, 50000);
  sampler.Start(3, failingLater.Progress(), shape.blockSize, HwmonFixture::kDrivetemp);
  none.Start();
  failing.Start();
  failingLater.Start();
  ASSERT_TRUE(WaitFor([&] {
    const auto temperature = sampler.Snapshot().rows.at(2).speed.temperature;
    return temperature && temperature->before == 50.0;
  }));
  sysfs.Break(HwmonFixture::kDrivetemp);
  failingLater.Release();
  for (StandInWorker* worker : {&none, &failing, &failingLater}) worker->Join();
  const RowSpeed withoutSensor = sampler.RowEnded(1);
  const RowSpeed withFailedReads = sampler.RowEnded(2);
  const RowSpeed failedLater = sampler.RowEnded(3);
  EXPECT_FALSE(withoutSensor.temperature);
  EXPECT_FALSE(withFailedReads.temperature);
  ASSERT_TRUE(failedLater.temperature);
  EXPECT_EQ(failedLater.temperature->before, 50.0);
  EXPECT_EQ(failedLater.temperature->after, 50.0);
  for (const RowSpeed* speed : {&withoutSensor, &withFailedReads, &failedLater}) {
    EXPECT_EQ(speed->phases.size(), 2u);
    EXPECT_NEAR(TotalMB(*speed), 2 * 400 * 8192 / kMB, 1e-9);
  }
}

// A sensor that stops answering holds up the sampler's thread alone: the run's rows still end,
// snapshots are still had, and the sampler is stopped without waiting for it.
TEST(SamplerTemperatureFaultsTest, ASensorThatDoesNotAnswerHoldsUpNoOneElse) {
  testing_support::TempDir temp;
  HwmonFixture sysfs(temp / "sys");
  ASSERT_TRUE(sysfs.Silence(HwmonFixture::kDrivetemp));
  const RowShape shape{8192, 200, false};
  StandInWorker worker(shape);
  {
    SpeedSampler sampler(FastOptions(sysfs.Root().string()));
    sampler.Start(1, worker.Progress(), shape.blockSize, HwmonFixture::kDrivetemp);
    worker.Start();
    worker.Join();
    static_cast<void>(sampler.Snapshot());
    const RowSpeed speed = sampler.RowEnded(1);
    EXPECT_NEAR(TotalMB(speed), worker.PlannedMB(), 1e-9);
    EXPECT_FALSE(speed.temperature);
  }  // stopped here, its thread still waiting on the sensor
  // Let the left thread go, so it ends before the test program does.
  sysfs.Answer(HwmonFixture::kDrivetemp, 40000);
}

}  // namespace
