// Drives with a known fast cache: ext4 on a loop device, the sustained write's thread in a
// block-I/O cgroup of its own, and a watcher that reads the loop device's written sectors and
// lowers the cgroup's write rate on that device once a set amount has been written (once more for
// a second fall), as a drive does when its cache is full and again when it folds. The levels found
// in the write's series must name each rate and the size written before each change within a few
// percent; a drive that never falls has one level. And the write's limits on a real file system:
// the time, a share of the free space, what must stay free, the file system filled to the last
// block; none leaves a file.
//
// Root only, in a private mount namespace; skips with the reason where the kernel offers neither
// cgroup v1's blkio.throttle.write_bps_device nor cgroup v2's io.max.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/sustained_write.h"
#include "run/sustained_levels.h"
#include "run/sustained_session.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/throttle_group.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopMount;
using testing_support::ThrottleGroup;

std::string g_sandboxRefusal = "main() did not try to enter a private mount namespace";

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// Sectors the block device has written, from /sys/block/<name>/stat.
std::optional<std::int64_t> SectorsWritten(const std::string& name) {
  std::istringstream fields(testing_support::ReadText(fs::path("/sys/block") / name / "stat"));
  std::int64_t value = 0;
  for (int field = 0; field < 7; ++field) {
    if (!(fields >> value)) return std::nullopt;
  }
  return value;
}

// A rate (bytes a second) from where the device has written `fromBytes`.
struct Pace {
  std::int64_t fromBytes;
  std::int64_t bytesPerSecond;
  // Instead of fromBytes: once the session rests before its recovery (the bytes of the paces after
  // it count from there).
  bool onRest = false;
};

struct Written {
  engine::SustainedOutcome outcome;
  std::vector<std::int64_t> switchedAt;  // device bytes written when each lower rate came in
};

struct SessionWritten {
  std::optional<run::SustainedSessionEnd> end;
  std::vector<std::int64_t> switchedAt;
};

class SustainedFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_sandboxRefusal.empty()) GTEST_SKIP() << g_sandboxRefusal;
    std::string why;
    LoopMount::Options options;
    options.sizeBytes = 1024 * kMiB;
    // Everything initialised now, so no background zeroing writes to the device during the run.
    options.mkfs = {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0"};
    options.mountType = "ext4";
    mount_ = LoopMount::Create(temp_.str(), options, &why);
    if (!mount_) GTEST_SKIP() << "no ext4 on a loop device: " << why;
    struct stat device {};
    ASSERT_EQ(::stat(mount_->Device().c_str(), &device), 0);
    major_ = ::major(device.st_rdev);
    minor_ = ::minor(device.st_rdev);
    deviceName_ = fs::path(mount_->Device()).filename().string();
  }

  engine::SustainedSettings Settings(std::int64_t bytes) const {
    engine::SustainedSettings settings;
    settings.folder = mount_->MountPoint();
    // A point of a sixth of a second or more at the fast rate: the throttle lets writes through in
    // slices of a tenth of a second.
    settings.pointBytes = 16 * kMiB;
    settings.limit.bytes = bytes;
    // The loop device's file system is smaller than what a real drive keeps free.
    settings.limit.keepFreeBytes = 0;
    return settings;
  }

  // The write on a thread of its own, held to `paces` (the first from the start) when given.
  Written Write(const engine::SustainedSettings& settings, const std::vector<Pace>& paces,
                const engine::SustainedPointCallback& point = {},
                const std::atomic<bool>* stopFlag = nullptr) {
    Written written;
    const std::atomic<bool> noStop{false};
    written.switchedAt = Held(paces, [&] {
      written.outcome = engine::RunSustainedWrite(settings, stopFlag ? *stopFlag : noStop, point);
    });
    return written;
  }

  // A sustained session's write, started and looked after on a thread held to `paces` (its writer
  // thread is held with it); `meanwhile` is called on that thread at each look.
  SessionWritten WriteSession(const run::SustainedOrder& order, const std::vector<Pace>& paces,
                              const std::function<void(run::SustainedSession&)>& meanwhile = {}) {
    SessionWritten written;
    std::atomic<bool> resting{false};
    written.switchedAt = Held(
        paces,
        [&] {
          run::SustainedSession session;
          session.AddListener([&](const run::SustainedSessionEnd& end) { written.end = end; });
          if (session.Start(order) != run::QueueStart::Started) return;
          while (session.Look()) {
            if (session.Progress().stage == run::SustainedSessionProgress::Stage::Resting) {
              resting = true;
            }
            if (meanwhile) meanwhile(session);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        },
        &resting);
    return written;
  }

  // Runs `body` on a thread of its own, held to `paces` when given; returns the device's bytes
  // written when each pace after the first came in. A pace onRest comes in once `resting` is set.
  std::vector<std::int64_t> Held(const std::vector<Pace>& paces, const std::function<void()>& body,
                                 const std::atomic<bool>* resting = nullptr) {
    std::vector<std::int64_t> switchedAt;
    std::unique_ptr<ThrottleGroup> group;
    if (!paces.empty()) {
      std::string why;
      group = ThrottleGroup::Create(&why);
      if (!group) {
        why_ = why;
        return switchedAt;
      }
    }
    std::atomic<bool> writing{true};
    std::thread writer([&] {
      if (group) {
        group->HoldThisThread();
        group->LimitWrites(major_, minor_, paces.front().bytesPerSecond);
      }
      body();
      writing = false;
    });
    // The watcher: the device's own count of what it wrote, looked at every 5 ms.
    std::int64_t start = SectorsWritten(deviceName_).value_or(0);
    std::size_t next = 1;
    while (writing) {
      const std::int64_t sectors = SectorsWritten(deviceName_).value_or(start);
      const std::int64_t bytes = (sectors - start) * 512;
      if (next < paces.size()) {
        const Pace& pace = paces[next];
        const bool due =
            pace.onRest ? resting != nullptr && resting->load() : bytes >= pace.fromBytes;
        if (due) {
          group->LimitWrites(major_, minor_, pace.bytesPerSecond);
          switchedAt.push_back(bytes);
          if (pace.onRest) start = sectors;
          ++next;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.join();
    if (group) {
      group->LimitWrites(major_, minor_, 0);
      group->Release();
    }
    return switchedAt;
  }

  run::SustainedOrder Order() const {
    run::SustainedOrder order;
    order.settings = Settings(0);
    order.settings.limit.bytes.reset();  // the default write
    order.steady = {64 * kMiB, 60};
    return order;
  }

  static void Print(const char* name, const Written& written, const run::SustainedLevels& found) {
    std::cout << name << ": " << written.outcome.Bytes() / kMiB << " MiB in " << found.seconds
              << " s;";
    for (const run::SustainedLevel& level : found.levels) {
      std::cout << " from " << level.fromBytes / kMiB << " MiB at " << level.bytesPerSecond / kMiB
                << " MiB/s;";
    }
    for (const std::int64_t at : written.switchedAt) {
      std::cout << " (a lower rate after " << at / kMiB << " MiB)";
    }
    std::cout << '\n';
  }

  // Each point's rate in MiB/s, and the points themselves, for a failure's message.
  static std::string Rates(const engine::SustainedOutcome& outcome) {
    std::ostringstream text, points;
    std::int64_t bytes = 0, nanoseconds = 0;
    for (const engine::SustainedPoint& point : outcome.points) {
      text << ' '
           << (point.bytes - bytes) * 1000 / kMiB * 1'000'000 / (point.nanoseconds - nanoseconds);
      points << " {" << point.bytes << ", " << point.nanoseconds << "},";
      bytes = point.bytes;
      nanoseconds = point.nanoseconds;
    }
    return text.str() + "\n points:" + points.str();
  }

  bool Throttled() const { return why_.empty(); }

  testing_support::TempDir temp_;
  std::unique_ptr<LoopMount> mount_;
  unsigned major_ = 0;
  unsigned minor_ = 0;
  std::string deviceName_;
  std::string why_;
};

struct FixtureCase {
  const char* name;
  std::int64_t bytes;
  std::vector<Pace> paces;
};

TEST_F(SustainedFixtureTest, FindsEachLevelOfADriveWithAKnownCache) {
  // Each level lasts well over the two seconds a level needs: a throttle's rate swings from one
  // point to the next and takes a few of them to change, which over a level barely longer than
  // that would be much of it.
  const FixtureCase cases[] = {
      {"one fall", 512 * kMiB, {{0, 100 * kMiB}, {384 * kMiB, 25 * kMiB}}},
      {"two falls",
       640 * kMiB,
       {{0, 100 * kMiB}, {384 * kMiB, 40 * kMiB}, {576 * kMiB, 16 * kMiB}}},
      {"no fall", 192 * kMiB, {{0, 64 * kMiB}}},
  };
  for (const FixtureCase& c : cases) {
    const Written written = Write(Settings(c.bytes), c.paces);
    if (!Throttled()) GTEST_SKIP() << why_;
    ASSERT_EQ(written.outcome.error, engine::QueueRunError::None)
        << c.name << " errno " << written.outcome.errnoValue;
    ASSERT_EQ(written.switchedAt.size() + 1, c.paces.size()) << c.name << ": a rate never fell";
    const run::SustainedLevels found = run::FindSustainedLevels(written.outcome.points);
    Print(c.name, written, found);
    ASSERT_EQ(found.levels.size(), c.paces.size()) << c.name << ": " << Rates(written.outcome);
    for (std::size_t i = 0; i < c.paces.size(); ++i) {
      const double rate = static_cast<double>(c.paces[i].bytesPerSecond);
      EXPECT_NEAR(found.levels[i].bytesPerSecond, rate, 0.05 * rate) << c.name << " level " << i;
      if (i > 0) {
        // Where the device had written that much when its rate fell (the file's blocks and the
        // journal's are a little of it), within the point that holds the change.
        const auto at = static_cast<double>(written.switchedAt[i - 1]);
        EXPECT_NEAR(static_cast<double>(found.levels[i].fromBytes), at,
                    0.02 * at + static_cast<double>(Settings(0).pointBytes))
            << c.name << " level " << i << ": " << Rates(written.outcome);
      }
    }
    EXPECT_EQ(found.FirstFallBytes().has_value(), c.paces.size() > 1) << c.name;
    EXPECT_TRUE(fs::is_empty(mount_->MountPoint()) ||
                fs::directory_iterator(mount_->MountPoint())->path().filename() == "lost+found")
        << c.name;
  }
}

// The limits that need a real file system under them, and that the drive is left as it was.
TEST_F(SustainedFixtureTest, StopsAtEachLimitAndLeavesTheDriveAsItWas) {
  const auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(mount_->MountPoint())) {
      if (entry.path().filename() != "lost+found") names.push_back(entry.path().filename());
    }
    return names;
  };
  enum class Limit { Time, Share, DefaultFloor, Everything, Stop };
  const struct {
    const char* name;
    Limit limit;
  } cases[] = {{"two seconds", Limit::Time},
               {"30 % of the free space", Limit::Share},
               {"2 GiB must stay free", Limit::DefaultFloor},
               {"all but 1 % of the file system", Limit::Everything},
               {"stopped", Limit::Stop}};
  for (const auto& c : cases) {
    engine::SustainedSettings settings = Settings(1024 * kMiB);
    settings.limit.bytes.reset();
    settings.limit.keepFreeShare = 0.01;
    std::vector<Pace> paces;
    std::atomic<bool> stop{false};
    engine::SustainedPointCallback point;
    switch (c.limit) {
      case Limit::Time:
        settings.limit.nanoseconds = 2'000'000'000;
        paces = {{0, 32 * kMiB}};
        break;
      case Limit::Share:
        settings.limit.shareOfFree = 0.3;
        break;
      case Limit::DefaultFloor:
        settings.limit = {};
        break;
      case Limit::Everything:
        settings.limit.shareOfFree = 1.0;
        break;
      case Limit::Stop:
        paces = {{0, 32 * kMiB}};
        point = [&](const engine::SustainedPoint& at) {
          if (at.bytes >= 24 * kMiB) stop = true;
          return true;
        };
        break;
    }
    const Written written = Write(settings, paces, point, &stop);
    if (!Throttled()) GTEST_SKIP() << why_;
    const engine::SustainedOutcome& outcome = written.outcome;
    EXPECT_TRUE(leftovers().empty()) << c.name << ": " << leftovers().front();
    const double free = static_cast<double>(outcome.freeBytesBefore);
    switch (c.limit) {
      case Limit::Time:
        EXPECT_EQ(outcome.error, engine::QueueRunError::None) << c.name;
        EXPECT_EQ(outcome.end, engine::SustainedEnd::TimeLimit) << c.name;
        EXPECT_GE(outcome.Nanoseconds(), 2'000'000'000) << c.name;
        EXPECT_LT(outcome.Bytes(), 200 * kMiB) << c.name;
        break;
      case Limit::Share:
        EXPECT_EQ(outcome.end, engine::SustainedEnd::SizeLimit) << c.name;
        EXPECT_EQ(outcome.Bytes(), outcome.capBytes) << c.name;
        EXPECT_LE(static_cast<double>(outcome.Bytes()), 0.3 * free) << c.name;
        EXPECT_GT(static_cast<double>(outcome.Bytes()), 0.29 * free) << c.name;
        break;
      case Limit::DefaultFloor:
        EXPECT_EQ(outcome.error, engine::QueueRunError::NotEnoughSpace) << c.name;
        EXPECT_EQ(outcome.Bytes(), 0) << c.name;
        break;
      case Limit::Everything:
        // The blocks given ahead leave 1 % free, or the file system runs out of its own accord
        // first: either is a clean end.
        EXPECT_EQ(outcome.error, engine::QueueRunError::None) << c.name;
        EXPECT_TRUE(outcome.end == engine::SustainedEnd::SizeLimit ||
                    outcome.end == engine::SustainedEnd::DiskFull)
            << c.name;
        EXPECT_GT(static_cast<double>(outcome.Bytes()), 0.9 * free) << c.name;
        EXPECT_LE(outcome.Bytes(), outcome.freeBytesBefore - outcome.totalBytes / 100) << c.name;
        break;
      case Limit::Stop:
        EXPECT_EQ(outcome.error, engine::QueueRunError::Stopped) << c.name;
        EXPECT_GE(outcome.Bytes(), 24 * kMiB) << c.name;
        EXPECT_LT(outcome.Bytes(), 64 * kMiB) << c.name;
        break;
    }
  }
}

// The default write (no size, share or time): a drive that falls is written until its slower
// level has lasted the steady rule's bytes, well short of the free-space cap; one that never falls
// is written to the cap. Small rules keep it short; the record says which ended it.
TEST_F(SustainedFixtureTest, TheDefaultWriteEndsOnceSteadyAfterAFall) {
  constexpr std::int64_t kFall = 256 * kMiB;
  const struct {
    const char* name;
    std::vector<Pace> paces;
    bool falls;
  } cases[] = {
      {"falls", {{0, 100 * kMiB}, {kFall, 25 * kMiB}}, true},
      {"no fall", {{0, 128 * kMiB}}, false},
  };
  for (const auto& c : cases) {
    const run::SustainedOrder order = Order();
    const SessionWritten written = WriteSession(order, c.paces);
    if (!Throttled()) GTEST_SKIP() << why_;
    ASSERT_TRUE(written.end) << c.name;
    const run::SustainedSessionEnd& end = *written.end;
    const engine::SustainedOutcome& outcome = end.outcome;
    ASSERT_EQ(outcome.error, engine::QueueRunError::None) << c.name;
    ASSERT_TRUE(end.steady) << c.name;
    EXPECT_EQ(*end.steady, order.steady) << c.name;
    std::cout << c.name << ": " << outcome.Bytes() / kMiB << " MiB of a cap of "
              << outcome.capBytes / kMiB << " MiB:" << Rates(outcome) << '\n';
    if (c.falls) {
      EXPECT_EQ(outcome.end, engine::SustainedEnd::Enough) << c.name << ":" << Rates(outcome);
      ASSERT_EQ(end.levels.levels.size(), 2U) << c.name << ":" << Rates(outcome);
      const run::SustainedLevel& after = end.levels.levels.back();
      EXPECT_GE(after.toBytes - after.fromBytes, order.steady.bytes) << c.name;
      // Judged again every half second, at the slow rate: a few points more at most.
      EXPECT_LT(outcome.Bytes(), kFall + order.steady.bytes + 64 * kMiB) << c.name;
      EXPECT_LT(outcome.Bytes(), outcome.capBytes / 2) << c.name;
    } else {
      EXPECT_EQ(outcome.end, engine::SustainedEnd::SizeLimit) << c.name << ":" << Rates(outcome);
      EXPECT_EQ(outcome.Bytes(), outcome.capBytes) << c.name;
      EXPECT_GT(static_cast<double>(outcome.capBytes),
                0.75 * static_cast<double>(outcome.freeBytesBefore))
          << c.name;
    }
    EXPECT_FALSE(fs::exists(end.filePath)) << c.name;
  }
}

// The recovery: after the fill its file goes, the drive rests, and a second write runs till its
// first fall. The fixture's drive takes the fast rate again once it has rested, for three quarters
// of what it first took: the recovery finds that much. A stop during the rest ends the session
// there, its record marked as stopped, and leaves no file.
TEST_F(SustainedFixtureTest, TheRecoveryFindsWhatCameBackAfterARest) {
  // Each fast part lasts well over the two seconds a level needs (see above).
  constexpr std::int64_t kFall = 384 * kMiB;
  constexpr std::int64_t kBack = 288 * kMiB;
  const struct {
    const char* name;
    std::int64_t restMs;
    bool stopWhileResting;
  } cases[] = {{"three quarters came back", 1500, false}, {"stopped while resting", 30'000, true}};
  for (const auto& c : cases) {
    run::SustainedOrder order = Order();
    order.recovery = run::RecoveryOrder{c.restMs};
    const std::vector<Pace> paces = {
        {0, 100 * kMiB}, {kFall, 25 * kMiB}, {0, 100 * kMiB, true}, {kBack, 25 * kMiB}};
    const SessionWritten written = WriteSession(order, paces, [&](run::SustainedSession& session) {
      if (c.stopWhileResting &&
          session.Progress().stage == run::SustainedSessionProgress::Stage::Resting) {
        session.Stop();
      }
    });
    if (!Throttled()) GTEST_SKIP() << why_;
    ASSERT_TRUE(written.end) << c.name;
    const run::SustainedSessionEnd& end = *written.end;
    // A stop is taken at once, not given up on.
    EXPECT_FALSE(end.givenUp) << c.name;
    ASSERT_EQ(end.outcome.error, engine::QueueRunError::None) << c.name;
    EXPECT_EQ(end.outcome.end, engine::SustainedEnd::Enough) << c.name;
    ASSERT_TRUE(end.recovery) << c.name << ":" << Rates(end.outcome);
    const run::SustainedRecovery& recovery = *end.recovery;
    EXPECT_EQ(recovery.restMs, c.restMs) << c.name;
    EXPECT_NEAR(static_cast<double>(recovery.firstFastBytes), static_cast<double>(kFall),
                0.02 * kFall + static_cast<double>(order.settings.pointBytes))
        << c.name << ":" << Rates(end.outcome);
    EXPECT_FALSE(fs::exists(end.filePath)) << c.name;
    if (c.stopWhileResting) {
      EXPECT_EQ(recovery.outcome.error, engine::QueueRunError::Stopped) << c.name;
      EXPECT_TRUE(recovery.outcome.points.empty()) << c.name;
      EXPECT_TRUE(end.Stopped()) << c.name;
      continue;
    }
    std::cout << c.name << ": " << recovery.FastBytes() / kMiB << " MiB came back of "
              << recovery.firstFastBytes / kMiB << " MiB:" << Rates(recovery.outcome) << '\n';
    EXPECT_EQ(recovery.outcome.error, engine::QueueRunError::None) << c.name;
    EXPECT_EQ(recovery.outcome.end, engine::SustainedEnd::Enough) << c.name;
    EXPECT_FALSE(end.Stopped()) << c.name;
    ASSERT_TRUE(recovery.Fell()) << c.name << ":" << Rates(recovery.outcome);
    // The second file's own blocks and the journal's are a little of what the device wrote.
    EXPECT_NEAR(static_cast<double>(recovery.FastBytes()), static_cast<double>(kBack),
                0.04 * kBack + static_cast<double>(order.settings.pointBytes))
        << c.name << ":" << Rates(recovery.outcome);
    EXPECT_NEAR(recovery.levels.levels.front().bytesPerSecond, 100.0 * kMiB, 5.0 * kMiB) << c.name;
    // Ended at its fall, well short of its cap (1.5 times the first fast part).
    EXPECT_LT(recovery.outcome.Bytes(), recovery.outcome.capBytes) << c.name;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: unshare(CLONE_NEWNS) is refused to a process with several threads.
  g_sandboxRefusal = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
