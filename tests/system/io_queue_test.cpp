#include "system/io_queue.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/user_of_its_own.h"
#include "support/rings_held_open.h"
#include "support/temp_dir.h"
#include "system/direct_file.h"

namespace {

using platform::IoQueueEngine;

constexpr int kDepth = 8;
constexpr std::size_t kBlock = 16 << 10;

struct EngineCase {
  const char* name;
  int ioUringRefusal;
  IoQueueEngine expected;
};

// A new file in a folder of its own, and a queue of kDepth slots on it as the case asks.
struct QueueOnNewFile {
  testing_support::TempDir dir;
  platform::DirectFile file;
  platform::IoQueueOpening opening;
};

std::unique_ptr<QueueOnNewFile> OpenOnNewFile(const EngineCase& c, std::size_t slotBytes,
                                              int depth = kDepth) {
  auto made = std::make_unique<QueueOnNewFile>();
  platform::DirectFileError error{};
  int errnoValue = 0;
  made->file =
      platform::DirectFile::Create((made->dir / "queue.bin").string(), &error, &errnoValue);
  EXPECT_TRUE(made->file) << c.name << ": " << std::strerror(errnoValue);
  platform::IoQueueOptions options;
  options.depth = depth;
  options.slotBytes = slotBytes;
  options.ioUringRefusal = c.ioUringRefusal;
  if (made->file) made->opening = platform::OpenIoQueue(made->file, options);
  return made;
}

// The same model on both engines: what is written through the queue is read back through it, at
// the right offsets and into the right slots.
TEST(IoQueue, EachEngineWritesAndReadsBackEverySlot) {
  const EngineCase kEngines[] = {
      {"io_uring", 0, IoQueueEngine::IoUring},
      {"libaio after io_uring refused (EPERM)", EPERM, IoQueueEngine::LibAio},
      {"libaio after io_uring missing (ENOSYS)", ENOSYS, IoQueueEngine::LibAio},
  };
  for (const EngineCase& c : kEngines) {
    const auto made = OpenOnNewFile(c, kBlock);
    platform::IoQueueOpening& opening = made->opening;
    ASSERT_TRUE(opening.queue) << c.name;
    EXPECT_EQ(opening.queue->Engine(), c.expected) << c.name;
    EXPECT_EQ(opening.ioUringError, c.ioUringRefusal) << c.name;
    platform::IoQueue& queue = *opening.queue;

    // Slot s writes block (kDepth-1-s), so a mix-up of slots or offsets shows.
    std::vector<platform::IoRequest> writes;
    for (int slot = 0; slot < kDepth; ++slot) {
      std::memset(queue.SlotBuffer(slot), 'a' + slot, kBlock);
      writes.push_back({slot, true, static_cast<std::int64_t>((kDepth - 1 - slot) * kBlock),
                        static_cast<std::uint32_t>(kBlock)});
    }
    std::vector<platform::IoCompletion> done(kDepth);
    const auto reapAll = [&](int expected) {
      int reaped = 0;
      std::vector<int> seen(kDepth, 0);
      for (int attempt = 0; attempt < 100 && reaped < expected; ++attempt) {
        const int got = queue.Reap(done, 100);
        ASSERT_GE(got, 0) << c.name;
        for (int i = 0; i < got; ++i) {
          EXPECT_EQ(done[static_cast<std::size_t>(i)].result, static_cast<std::int64_t>(kBlock));
          ++seen[static_cast<std::size_t>(done[static_cast<std::size_t>(i)].slot)];
        }
        reaped += got;
      }
      EXPECT_EQ(reaped, expected) << c.name;
      for (int slot = 0; slot < kDepth; ++slot) EXPECT_EQ(seen[slot], 1) << c.name << slot;
    };
    ASSERT_EQ(queue.Submit(writes), kDepth) << c.name;
    reapAll(kDepth);

    std::vector<platform::IoRequest> reads;
    for (int slot = 0; slot < kDepth; ++slot) {
      std::memset(queue.SlotBuffer(slot), 0, kBlock);
      reads.push_back({slot, false, static_cast<std::int64_t>(slot * kBlock),
                       static_cast<std::uint32_t>(kBlock)});
    }
    ASSERT_EQ(queue.Submit(reads), kDepth) << c.name;
    reapAll(kDepth);
    for (int slot = 0; slot < kDepth; ++slot) {
      const auto expected = static_cast<std::byte>('a' + (kDepth - 1 - slot));
      EXPECT_EQ(queue.SlotBuffer(slot)[0], expected) << c.name << " slot " << slot;
      EXPECT_EQ(queue.SlotBuffer(slot)[kBlock - 1], expected) << c.name << " slot " << slot;
    }
    EXPECT_EQ(queue.Reap(done, 0), 0) << c.name << ": nothing left in flight";
  }
}

// As the deep-queue runner uses a queue: made on one thread, then driven by another, which looks
// for completions without waiting as well as with a wait.
TEST(IoQueue, AnotherThreadDrivesTheQueueAndSeesCompletionsWithoutWaiting) {
  const EngineCase kEngines[] = {
      {"io_uring", 0, IoQueueEngine::IoUring},
      {"libaio", EPERM, IoQueueEngine::LibAio},
  };
  for (const EngineCase& c : kEngines) {
    const auto made = OpenOnNewFile(c, kBlock);
    platform::IoQueueOpening& opening = made->opening;
    ASSERT_TRUE(opening.queue) << c.name;
    ASSERT_EQ(opening.queue->Engine(), c.expected) << c.name;
    platform::IoQueue& queue = *opening.queue;

    int submitted = 0;
    int reaped = 0;
    int failure = 0;
    std::thread driver([&] {
      std::vector<platform::IoCompletion> done(kDepth);
      // Two rounds, each request on its own as the runner sends them.
      for (int round = 0; round < 2 && failure == 0; ++round) {
        for (int slot = 0; slot < kDepth; ++slot) {
          const platform::IoRequest request{slot, round == 0,
                                            static_cast<std::int64_t>(slot * kBlock),
                                            static_cast<std::uint32_t>(kBlock)};
          const int taken = queue.Submit(std::span(&request, 1));
          if (taken != 1) {
            failure = taken < 0 ? -taken : EAGAIN;
            return;
          }
          ++submitted;
        }
        // Up to some 10 s of looking without a wait: a disk answers 16 KiB long before that.
        for (int attempt = 0; attempt < 10'000 && reaped < submitted; ++attempt) {
          const int got = queue.Reap(done, 0);
          if (got < 0) {
            failure = -got;
            return;
          }
          reaped += got;
          if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    driver.join();
    EXPECT_EQ(failure, 0) << c.name << ": " << std::strerror(failure);
    EXPECT_EQ(submitted, 2 * kDepth) << c.name;
    EXPECT_EQ(reaped, 2 * kDepth) << c.name << ": completions seen by a reap without a wait";
  }
}

// The kilobytes of the mapping that holds address in transparent huge pages, from
// /proc/self/smaps; -1 where the mapping is not found.
long HugeKilobytesAround(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > 12) {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("AnonHugePages:")) {
      return std::strtol(line.c_str() + 14, nullptr, 10);
    }
  }
  return -1;
}

bool HugePagesOnAdvice() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(enabled, modes);
  return modes.find("[always]") != std::string::npos ||
         modes.find("[madvise]") != std::string::npos;
}

// How often the kernel could not give a huge page where one was asked for, so far.
long HugePageFallbacks() {
  std::ifstream vmstat("/proc/vmstat");
  std::string name;
  long count = 0;
  while (vmstat >> name >> count) {
    if (name == "thp_fault_fallback") return count;
  }
  return 0;
}

// A large request's buffer in one piece of memory, on both engines, however scattered free
// memory is: a device whose queue holds as many requests as their pieces fit in it otherwise
// takes fewer of them at once, and the figures follow the allocator's luck.
TEST(IoQueue, LargeRequestsSlotsLieInHugePages) {
  if (!HugePagesOnAdvice()) GTEST_SKIP() << "transparent huge pages are off on this system";
  // As in a program that has freed large blocks before (a larger test, a big image): the C
  // library then serves blocks of this size from its heap, in pages that may be small already.
  for (const std::size_t bytes : {std::size_t{24} << 20, std::size_t{12} << 20}) {
    auto* const block = static_cast<volatile char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    for (std::size_t at = 0; at < bytes; at += 4096) block[at] = 1;
    std::free(const_cast<char*>(block));
  }
  const long fallbacksBefore = HugePageFallbacks();
  const EngineCase kEngines[] = {
      {"io_uring", 0, IoQueueEngine::IoUring},
      {"libaio", EPERM, IoQueueEngine::LibAio},
  };
  constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
  // Slots that fill whole huge pages, and one that fills half of one.
  for (const int depth : {kDepth, 1}) {
    for (const EngineCase& c : kEngines) {
      const std::string name = std::string(c.name) + " at depth " + std::to_string(depth);
      const auto made = OpenOnNewFile(c, kLargeBlock, depth);
      const platform::IoQueueOpening& opening = made->opening;
      ASSERT_TRUE(opening.queue) << name;
      ASSERT_EQ(opening.queue->Engine(), c.expected) << name;
      // As the runner does before its first request: every slot written.
      for (int slot = 0; slot < depth; ++slot) {
        std::memset(opening.queue->SlotBuffer(slot), slot + 1, kLargeBlock);
      }
      const long wanted = static_cast<long>(depth * kLargeBlock / 1024);
      const long huge = HugeKilobytesAround(opening.queue->SlotBuffer(0));
      if (huge < wanted && HugePageFallbacks() > fallbacksBefore) {
        GTEST_SKIP() << "the kernel had no free huge page to give (memory too fragmented)";
      }
      EXPECT_GE(huge, wanted) << name;
    }
  }
}

// A user's memory-lock limit (8 MiB on Debian) holds one test's registered buffers, not two: each
// test's queue must give its charge back as it closes, or the next test's queue, made a moment
// later, is refused the registration and runs on the other engine.
TEST(IoQueue, EachNewQueueRegistersUnderALimitThatHoldsOne) {
  constexpr std::size_t kSlot = std::size_t{512} << 10;  // 4 MiB in all, in a 6 MiB limit
  constexpr int kQueues = 3;
  const int status = testing_support::RunAsUserOfItsOwn(rlim_t{6} << 20, [&] {
    testing_support::RingsHeldOpen rings;
    for (int made = 0; made < kQueues; ++made) {
      const auto queue = OpenOnNewFile({"io_uring", 0, IoQueueEngine::IoUring}, kSlot);
      if (!queue->opening.queue) return 5;
      if (queue->opening.queue->Engine() != IoQueueEngine::IoUring) {
        return made == 0 && queue->opening.ioUringError != ENOMEM ? 4 : 10 + made;
      }
      rings.HoldAll();
    }
    return 0;
  });
  if (status == testing_support::kNotBecomeUser) {
    GTEST_SKIP() << "needs root, to run as a user of its own (the kernel counts locked memory per "
                    "user)";
  }
  if (status == testing_support::kNoFolder) GTEST_SKIP() << "no temporary folder for that user";
  if (status == 4) GTEST_SKIP() << "io_uring is not allowed to a user here";
  EXPECT_EQ(status, 0) << "5: no queue; 1x: queue x fell back to libaio, refused the "
                          "registration; 122: the child threw; -1: it crashed";
}

TEST(IoQueue, NeitherEngineGivesNoQueueAndBothReasons) {
  testing_support::TempDir dir;
  platform::DirectFileError error{};
  int errnoValue = 0;
  platform::DirectFile file =
      platform::DirectFile::Create((dir / "queue.bin").string(), &error, &errnoValue);
  ASSERT_TRUE(file);
  platform::IoQueueOptions options;
  options.ioUringRefusal = EPERM;
  options.libAioRefusal = ENOSYS;
  const platform::IoQueueOpening opening = platform::OpenIoQueue(file, options);
  EXPECT_FALSE(opening.queue);
  EXPECT_EQ(opening.ioUringError, EPERM);
  EXPECT_EQ(opening.libAioError, ENOSYS);
}

// What a container's seccomp profile does: io_uring_setup answered with an error, in a child
// process of its own so nothing else is touched. The real kernel refusal, not the test option.
TEST(IoQueue, FallsBackWhenASeccompProfileRefusesIoUring) {
  const int kRefusals[] = {EPERM, ENOSYS};
  for (const int refusal : kRefusals) {
    testing_support::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sock_filter program[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal)),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
          ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        ::_exit(3);
      }
      platform::DirectFileError error{};
      int errnoValue = 0;
      const platform::DirectFile file =
          platform::DirectFile::Create((dir / "queue.bin").string(), &error, &errnoValue);
      if (!file) ::_exit(4);
      platform::IoQueueOptions options;
      options.depth = 4;
      const platform::IoQueueOpening opening = platform::OpenIoQueue(file, options);
      if (!opening.queue) ::_exit(5);
      if (opening.queue->Engine() != IoQueueEngine::LibAio) ::_exit(6);
      ::_exit(opening.ioUringError == refusal ? 0 : 7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this kernel takes no seccomp filter";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "4: no file, 5: no queue, 6: still io_uring, 7: the refusal not reported";
  }
}

TEST(DirectFile, NeverTakesAnExistingNameAndRemovesOnlyItsOwnFile) {
  testing_support::TempDir dir;
  const std::string path = (dir / "queue.bin").string();
  platform::DirectFileError error{};
  int errnoValue = 0;
  {
    platform::DirectFile file = platform::DirectFile::Create(path, &error, &errnoValue);
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(platform::DirectFile::Create(path, &error, &errnoValue));
    EXPECT_EQ(error, platform::DirectFileError::Exists);
    EXPECT_GE(file.TransferAlignment(), 512);
    EXPECT_GT(file.FreeBytes(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the file goes with its owner";

  platform::DirectFile file = platform::DirectFile::Create(path, &error, &errnoValue);
  ASSERT_TRUE(file);
  // Another file put under the name since is not ours to remove.
  std::filesystem::remove(path);
  { std::FILE* other = std::fopen(path.c_str(), "w"); ASSERT_NE(other, nullptr); std::fclose(other); }
  file.Remove();
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
