// A drive with a real cliff, served by a FUSE file system of our own: stall_fs takes writes at a
// set pace and, past a set offset of the file, at a fifth of it. The sampled write must show the
// step, and its cliff text name about the right size and both rates; the same server without the
// slower pace must report no cliff. Root only (the kernel mount is made directly), in a private
// mount namespace; skips where there is no FUSE.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bench_messages.h"
#include "faults/stalled_mount.h"
#include "run/speed_cliff.h"
#include "support/root_sandbox.h"
#include "support/sampled_run.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "wording/speed_text.h"

namespace {

std::string g_sandboxRefusal = "main() did not try to enter a private mount namespace";

// Paces well below what the worker and the server manage through FUSE, also under a sanitizer on
// a loaded machine (at 30 MiB/s a ThreadSanitizer build beside a compile drew 30, 25, 19 and 24),
// so the server's pace alone sets the rates.
// Blocks of 256 KiB give a point enough transfers at these paces to be a fraction of a second.
constexpr std::int32_t kBlock = 256 << 10;
// The fast part lasts 3 s: a point spans up to a second at its start, and the point across the
// step is neither level's, so 2 s left a loaded machine's fast part shorter than a level's least.
constexpr std::int32_t kMiBWritten = 68;
constexpr std::int32_t kCount = kMiBWritten * (1 << 20) / kBlock;
constexpr double kFastRate = 16;   // MiB/s
constexpr double kSlowAfter = 48;  // MiB
constexpr double kSlowRate = 4;    // MiB/s

struct Sampled {
  run::RowSpeed speed;
  float listedWriteRate = 0;
};

// One row on a fresh stall_fs mount with the given pace options.
std::optional<Sampled> RunOn(const std::vector<std::string>& pace, std::string* why) {
  testing_support::TempDir folder;
  const std::string point = (folder / "mnt").string();
  std::filesystem::create_directory(point);
  faults::StalledMount::Options options;
  options.source = "/dev/slow0";
  options.arguments = pace;
  std::unique_ptr<faults::StalledMount> mount = faults::StalledMount::Start(point, options, why);
  if (!mount) return std::nullopt;
  testing_support::ScopedDriveTable table(std::map<char, std::string>{{'c', point}});
  testing_support::SampledRun run;
  run.Add("c:\\bench001.tmp", kBlock, kCount, 1, 'c', false);
  const std::vector<testing_support::SampledRun::Row> rows = run.Run(std::chrono::minutes(5));
  if (rows.size() != 1 || rows[0].message != engine::WM_BENCHEND) {
    *why = "the row did not report";
    return Sampled{};
  }
  return Sampled{rows[0].speed, rows[0].result.WriteRate};
}

// "t:MB/s t:MB/s …", for a failure's message.
std::string SeriesText(const run::PhaseSpeed& phase) {
  std::string text = std::to_string(phase.points.size()) + " points:";
  for (const run::SpeedPoint& point : phase.points) {
    char item[32];
    std::snprintf(item, sizeof item, " %.1f:%.1f", point.seconds, point.mbPerSecond);
    text += item;
  }
  return text;
}

class FuseCliffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_sandboxRefusal.empty()) GTEST_SKIP() << g_sandboxRefusal;
  }
};

TEST_F(FuseCliffTest, AWriteThatSlowsDownPastAnOffsetIsNamed) {
  std::string why;
  const std::optional<Sampled> sampled =
      RunOn({"--rate=" + std::to_string(kFastRate), "--slow-after=" + std::to_string(kSlowAfter),
             "--slow-rate=" + std::to_string(kSlowRate)},
            &why);
  if (!sampled) GTEST_SKIP() << why;
  const run::PhaseSpeed* write = sampled->speed.Of(engine::WorkerPhase::Write);
  ASSERT_TRUE(write) << why;
  const std::optional<run::SpeedCliff> cliff = run::FindSpeedCliff(*write);
  ASSERT_TRUE(cliff) << "no cliff in " << SeriesText(*write);
  std::cout << "cliff: " << wording::CliffText(*cliff) << '\n';
  EXPECT_NEAR(cliff->megabytesBefore, kSlowAfter, 0.1 * kSlowAfter);
  EXPECT_NEAR(cliff->mbPerSecondBefore, kFastRate, 0.2 * kFastRate);
  EXPECT_NEAR(cliff->mbPerSecondAfter, kSlowRate, 0.2 * kSlowRate);
  EXPECT_NEAR(write->AverageMBps(), sampled->listedWriteRate,
              sampled->listedWriteRate * 2 * 0.1 / write->Seconds());
}

TEST_F(FuseCliffTest, TheSameServerWithoutTheSlowerPaceHasNoCliff) {
  std::string why;
  // Half the fast pace throughout: as long as the run with the cliff, and long enough to be judged.
  const std::optional<Sampled> sampled = RunOn({"--rate=" + std::to_string(kFastRate / 2)}, &why);
  if (!sampled) GTEST_SKIP() << why;
  const run::PhaseSpeed* write = sampled->speed.Of(engine::WorkerPhase::Write);
  ASSERT_TRUE(write) << why;
  EXPECT_GT(write->Seconds(), run::CliffThresholds{}.minPhaseSeconds + 1);
  const std::optional<run::SpeedCliff> cliff = run::FindSpeedCliff(*write);
  EXPECT_FALSE(cliff) << wording::CliffText(*cliff);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: unshare(CLONE_NEWNS) is refused to a process with several threads.
  g_sandboxRefusal = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
