// Rows that never measure each other's clean-up: a short row and a long row on one disk, ext4
// mounted with discard on a loop device, so freeing a file's blocks shows in the device's discard
// counter. Until the long row has reported, the short row's work file loses its name but not its
// blocks: not between two of the long row's phases, nor after its last one while its report waits
// for a window busy elsewhere. Root only, in a private mount namespace.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/phase_plan.h"
#include "run/run_owner.h"
#include "support/owner_on_loop.h"
#include "support/root_sandbox.h"
#include "support/temp_dir.h"
#include "support/test_doubles.h"
#include "system/file_io.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LoopMount;
using testing_support::OwnerOnLoop;
using testing_support::Row;
using testing_support::ScopedDriveTable;
using testing_support::TempDir;

std::string g_sandboxProblem = "main() did not try to enter a private mount namespace";

// Sectors the block device has discarded since it appeared (the 14th field of its stat).
std::optional<std::uint64_t> DiscardedSectors(const std::string& device) {
  std::ifstream in("/sys/block/" + fs::path(device).filename().string() + "/stat");
  std::vector<std::uint64_t> fields;
  for (std::uint64_t value = 0; in >> value;) fields.push_back(value);
  if (fields.size() < 15) return std::nullopt;
  return fields[13];
}

struct FreeingCase {
  const char* name;
  std::int64_t imageBytes;
  // Both files fit at their full sizes: the short row's blocks are held while the long row runs.
  // Otherwise they are freed at once, and the long row says it measured meanwhile.
  bool held;
  // The long row random: four phases, its file closed and reopened between two of them.
  bool longRandom;
};

void PrintTo(const FreeingCase& c, std::ostream* out) { *out << c.name; }

class DeferredFreeing : public ::testing::TestWithParam<FreeingCase> {};

TEST_P(DeferredFreeing, AShortRowsBlocksWaitForTheLongRowOnItsDiskWhereTheyFit) {
  const FreeingCase& c = GetParam();
  if (!g_sandboxProblem.empty()) GTEST_SKIP() << "root case skipped: " << g_sandboxProblem;
  const TempDir folder;
  LoopMount::Options options;
  options.sizeBytes = c.imageBytes;
  options.mkfs = {"mkfs.ext4", "-q", "-F", "-E", "nodiscard"};
  options.mountType = "ext4";
  options.mountOptions = "discard";
  std::string why;
  const std::unique_ptr<LoopMount> mount = LoopMount::Create(folder.str(), options, &why);
  if (!mount) GTEST_SKIP() << "root case skipped: no ext4 with discard on a loop device: " << why;
  if (!DiscardedSectors(mount->Device())) GTEST_SKIP() << "no discard counter for " << mount->Device();
  std::unique_ptr<ScopedDriveTable> table;
  const std::optional<char> letter = testing_support::InstallTableListing(mount->MountPoint(), &table);
  ASSERT_TRUE(letter) << "the drive table does not list " << mount->MountPoint();

  // Row 1: 1 MiB x 128 = 128 MiB; row 2: 4 MiB x 256 = 1 GiB, on the same drive.
  constexpr std::uint64_t kShortBytes = std::uint64_t{128} << 20;
  constexpr std::uint64_t kLongBytes = std::uint64_t{1} << 30;
  const std::uint64_t free = fs::space(mount->MountPoint()).available;
  ASSERT_EQ(free >= kShortBytes + kLongBytes, c.held)
      << "the file system's free space (" << free << ") does not make the case";
  ASSERT_GE(free, kLongBytes + (kShortBytes / 2)) << "too small for the rows to run";

  std::vector<std::pair<int, std::uint64_t>> atReport;  // row, discarded sectors
  OwnerOnLoop window({}, {}, [&](const run::RunRecord& record) {
    atReport.emplace_back(record.order.number, DiscardedSectors(mount->Device()).value_or(0));
  });
  const std::uint64_t before = *DiscardedSectors(mount->Device());
  ASSERT_EQ(
      window.owner().Start({Row(1, *letter, 0, 7, false), Row(2, *letter, 1, 9, c.longRandom)})
          .started,
      2);
  // As the window does while rows run: it takes the workers' messages and the strip looks four
  // times a second. Once the short row has reported, the window is busy elsewhere (drawing, say)
  // when the long row ends: the strip looks, but the report waits a while.
  const auto look = [&window] {
    window.owner().Look();
    const std::optional<run::RowStatus> row = window.owner().Watch().Row(2);
    return row && row->phase == engine::WorkerPhase::Finished;
  };
  bool busyAtTheEnd = false;
  while (window.owner().Outstanding() > 0) {
    window.PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    if (atReport.size() != 1 || busyAtTheEnd) {
      look();
      continue;
    }
    while (window.owner().RowRunning(2) && !look()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    busyAtTheEnd = true;
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      look();
    }
  }
  EXPECT_TRUE(busyAtTheEnd) << "the long row was never seen between its last phase and its report";

  ASSERT_EQ(atReport.size(), 2u);
  ASSERT_EQ(atReport[0].first, 1) << "the short row did not report first";
  const std::string anyFile = std::string{*letter, ':', '\\'} + "bench001.tmp";
  ASSERT_TRUE(sys::WaitForPendingDeletions(anyFile.c_str(), 60000));
  // The file system may send its discards a little after the commit: until the counter settles.
  std::uint64_t discarded = 0;
  for (int look = 0; look < 50; ++look) {
    const std::uint64_t now = *DiscardedSectors(mount->Device()) - before;
    if (now == discarded && now >= kShortBytes / 512) break;
    discarded = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("[ freeing ] %s: %llu sectors discarded between the reports, %llu in all\n", c.name,
              static_cast<unsigned long long>(atReport[1].second - atReport[0].second),
              static_cast<unsigned long long>(discarded));
  const auto& records = window.owner().Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_FALSE(records[0].measuredWhileFreeing);
  if (c.held) {
    EXPECT_EQ(atReport[1].second, atReport[0].second)
        << "blocks were discarded before the long row reported";
    EXPECT_FALSE(records[1].measuredWhileFreeing);
  } else {
    EXPECT_GT(atReport[1].second, atReport[0].second) << "the short row's blocks were held";
    EXPECT_TRUE(records[1].measuredWhileFreeing);
  }
  EXPECT_GE(discarded, kShortBytes / 512) << "the short row's blocks were never freed";
  for (const auto& entry : fs::directory_iterator(mount->MountPoint())) {
    EXPECT_EQ(entry.path().filename(), "lost+found") << "left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeferredFreeing,
    ::testing::Values(FreeingCase{"RoomForBoth", std::int64_t{2} << 30, true, false},
                      FreeingCase{"RoomForBothBesideARandomRow", std::int64_t{2} << 30, true, true},
                      FreeingCase{"NoRoomToHold", std::int64_t{1248} << 20, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
  g_sandboxProblem = testing_support::EnterPrivateMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
