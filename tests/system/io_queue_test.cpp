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

using sys::IoQueueEngine;
using sys::IoQueueKind;

constexpr int kDepth = 8;
constexpr std::size_t kBlock = 16 << 10;

// A queue asked for from a kind on, as a test whose first threads got that kind asks.
struct EngineCase {
  const char* name;
  IoQueueKind best;
};

// A new file in a folder of its own, and a queue of kDepth slots on it as the case asks.
struct QueueOnNewFile {
  testing_support::TempDir dir;
  sys::DirectFile file;
  sys::IoQueueOpening opening;
};

std::unique_ptr<QueueOnNewFile> OpenOnNewFile(const EngineCase& c, std::size_t slotBytes,
                                              int depth = kDepth) {
  auto made = std::make_unique<QueueOnNewFile>();
  sys::DirectFileError error{};
  int errnoValue = 0;
  made->file =
      sys::DirectFile::Create((made->dir / "queue.bin").string(), &error, &errnoValue);
  EXPECT_TRUE(made->file) << c.name << ": " << std::strerror(errnoValue);
  sys::IoQueueOptions options;
  options.depth = depth;
  options.slotBytes = slotBytes;
  options.best = c.best;
  if (made->file) made->opening = sys::OpenIoQueue(made->file, options);
  return made;
}

// The same model on both engines: what is written through the queue is read back through it, at
// the right offsets and into the right slots.
TEST(IoQueue, EachKindWritesAndReadsBackEverySlot) {
  const EngineCase kEngines[] = {
      {"io_uring, buffers registered", IoQueueKind::RegisteredIoUring},
      {"io_uring without registered buffers", IoQueueKind::IoUring},
      {"libaio", IoQueueKind::LibAio},
  };
  for (const EngineCase& c : kEngines) {
    const auto made = OpenOnNewFile(c, kBlock);
    sys::IoQueueOpening& opening = made->opening;
    ASSERT_TRUE(opening.queue) << c.name;
    EXPECT_EQ(opening.queue->Kind(), c.best) << c.name;
    EXPECT_EQ(opening.ioUringError, 0) << c.name;
    sys::IoQueue& queue = *opening.queue;

    // Slot s writes block (kDepth-1-s), so a mix-up of slots or offsets shows.
    std::vector<sys::IoRequest> writes;
    for (int slot = 0; slot < kDepth; ++slot) {
      std::memset(queue.SlotBuffer(slot), 'a' + slot, kBlock);
      writes.push_back({slot, true, static_cast<std::int64_t>((kDepth - 1 - slot) * kBlock),
                        static_cast<std::uint32_t>(kBlock)});
    }
    std::vector<sys::IoCompletion> done(kDepth);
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

    std::vector<sys::IoRequest> reads;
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
      {"io_uring", IoQueueKind::RegisteredIoUring},
      {"libaio", IoQueueKind::LibAio},
  };
  for (const EngineCase& c : kEngines) {
    const auto made = OpenOnNewFile(c, kBlock);
    sys::IoQueueOpening& opening = made->opening;
    ASSERT_TRUE(opening.queue) << c.name;
    ASSERT_EQ(opening.queue->Kind(), c.best) << c.name;
    sys::IoQueue& queue = *opening.queue;

    int submitted = 0;
    int reaped = 0;
    int failure = 0;
    std::thread driver([&] {
      std::vector<sys::IoCompletion> done(kDepth);
      // Two rounds, each request on its own as the runner sends them.
      for (int round = 0; round < 2 && failure == 0; ++round) {
        for (int slot = 0; slot < kDepth; ++slot) {
          const sys::IoRequest request{slot, round == 0,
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
      {"io_uring", IoQueueKind::RegisteredIoUring},
      {"libaio", IoQueueKind::LibAio},
  };
  constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
  // Slots that fill whole huge pages, and one that fills half of one.
  for (const int depth : {kDepth, 1}) {
    for (const EngineCase& c : kEngines) {
      const std::string name = std::string(c.name) + " at depth " + std::to_string(depth);
      const auto made = OpenOnNewFile(c, kLargeBlock, depth);
      const sys::IoQueueOpening& opening = made->opening;
      ASSERT_TRUE(opening.queue) << name;
      ASSERT_EQ(opening.queue->Kind(), c.best) << name;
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
// later, is refused the registration and runs without it.
TEST(IoQueue, EachNewQueueRegistersUnderALimitThatHoldsOne) {
  constexpr std::size_t kSlot = std::size_t{512} << 10;  // 4 MiB in all, in a 6 MiB limit
  constexpr int kQueues = 3;
  const int status = testing_support::RunAsUserOfItsOwn(rlim_t{6} << 20, [&] {
    testing_support::RingsHeldOpen rings;
    for (int made = 0; made < kQueues; ++made) {
      const auto queue = OpenOnNewFile({"io_uring", IoQueueKind::RegisteredIoUring}, kSlot);
      if (!queue->opening.queue) return 5;
      if (queue->opening.queue->Kind() != IoQueueKind::RegisteredIoUring) {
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
  EXPECT_EQ(status, 0) << "5: no queue; 1x: queue x was refused the registration; 122: the "
                          "child threw; -1: it crashed";
}

// Where the memory-lock limit refuses the registration, the ring still takes the requests, the
// kernel mapping each buffer as it goes: io_uring without registered buffers, the limit named as
// the reason, before libaio. Its requests are read and written where they should be.
TEST(IoQueue, ARefusedRegistrationGivesIoUringWithoutIt) {
  constexpr std::size_t kSlot = std::size_t{512} << 10;  // 4 MiB in all, in a 1 MiB limit
  const int status = testing_support::RunAsUserOfItsOwn(rlim_t{1} << 20, [&] {
    const auto made = OpenOnNewFile({"io_uring", IoQueueKind::RegisteredIoUring}, kSlot);
    const sys::IoQueueOpening& opening = made->opening;
    if (!opening.queue) return 5;
    if (opening.queue->Kind() == IoQueueKind::LibAio) return opening.ioUringError == ENOMEM ? 6 : 4;
    if (opening.queue->Kind() != IoQueueKind::IoUring) return 7;
    if (opening.ioUringError != ENOMEM) return 8;
    sys::IoQueue& queue = *opening.queue;
    std::memset(queue.SlotBuffer(1), 'k', kSlot);
    const sys::IoRequest write{1, true, static_cast<std::int64_t>(kSlot),
                                    static_cast<std::uint32_t>(kSlot)};
    if (queue.Submit(std::span(&write, 1)) != 1) return 9;
    std::vector<sys::IoCompletion> done(kDepth);
    if (queue.Reap(done, 5000) != 1 || done[0].result != static_cast<std::int64_t>(kSlot)) {
      return 10;
    }
    std::memset(queue.SlotBuffer(0), 0, kSlot);
    // Read back into another slot, in two halves, the second from the middle of its buffer.
    const sys::IoRequest reads[] = {
        {0, false, static_cast<std::int64_t>(kSlot), static_cast<std::uint32_t>(kSlot / 2), 0},
        {0, false, static_cast<std::int64_t>(kSlot + kSlot / 2),
         static_cast<std::uint32_t>(kSlot / 2), static_cast<std::uint32_t>(kSlot / 2)}};
    for (const sys::IoRequest& read : reads) {
      if (queue.Submit(std::span(&read, 1)) != 1) return 11;
      if (queue.Reap(done, 5000) != 1 || done[0].result != static_cast<std::int64_t>(kSlot / 2)) {
        return 12;
      }
    }
    const std::byte* back = queue.SlotBuffer(0);
    return back[0] == std::byte{'k'} && back[kSlot - 1] == std::byte{'k'} ? 0 : 13;
  });
  if (status == testing_support::kNotBecomeUser) {
    GTEST_SKIP() << "needs root, to run as a user of its own (the kernel counts locked memory per "
                    "user)";
  }
  if (status == testing_support::kNoFolder) GTEST_SKIP() << "no temporary folder for that user";
  if (status == 4) GTEST_SKIP() << "io_uring is not allowed to a user here";
  EXPECT_EQ(status, 0) << "5: no queue; 6: libaio; 7: registered after all; 8: the limit not "
                          "named; 9-12: a transfer failed; 13: read back wrong; 122: the child "
                          "threw; -1: it crashed";
}

// The kernel may take fewer of a ring's entries than it was given, or none for now (EAGAIN, EBUSY:
// no room for the moment). Submit says how many it took, and those it did not take are gone from
// the ring: the next submission sends its own request alone, never one the caller was told was not
// taken (and may give again, or has given up). Here a seccomp filter answers EAGAIN to every entry
// into the kernel that submits two requests or more, in a child process of its own.
TEST(IoQueue, SubmitSaysHowManyTheKernelTookAndSendsNoOtherLater) {
  testing_support::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sys::DirectFileError error{};
    int errnoValue = 0;
    const sys::DirectFile file =
        sys::DirectFile::Create((dir / "queue.bin").string(), &error, &errnoValue);
    if (!file) ::_exit(4);
    sys::IoQueueOptions options;
    options.depth = kDepth;
    options.slotBytes = kBlock;
    const sys::IoQueueOpening opening = sys::OpenIoQueue(file, options);
    if (!opening.queue || opening.queue->Kind() != IoQueueKind::RegisteredIoUring) ::_exit(5);
    sys::IoQueue& queue = *opening.queue;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_enter, 0, 3),
        // The low half of the second argument: how many entries to submit.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + sizeof(__u64)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(EAGAIN)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
      ::_exit(3);
    }
    const auto block = static_cast<std::uint32_t>(kBlock);
    const sys::IoRequest two[] = {{0, true, 0, block}, {1, true, kBlock, block}};
    if (queue.Submit(two) != 0) ::_exit(6);
    const sys::IoRequest next{3, true, 3 * kBlock, block};
    if (queue.Submit(std::span(&next, 1)) != 1) ::_exit(7);
    std::vector<sys::IoCompletion> done(kDepth);
    std::vector<sys::IoCompletion> seen;
    for (int attempt = 0; attempt < 10; ++attempt) {
      const int got = queue.Reap(done, 50);
      if (got < 0) ::_exit(8);
      seen.insert(seen.end(), done.begin(), done.begin() + got);
    }
    if (seen.size() != 1) ::_exit(9);
    ::_exit(seen[0].slot == 3 && seen[0].result == static_cast<std::int64_t>(kBlock) ? 0 : 10);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this kernel takes no seccomp filter";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "4: no file, 5: no registered io_uring queue, 6: the refused pair said taken, 7: the "
         "single request not taken (the pair sent with it), 8: a reap failed, 9: another "
         "request than the single one came back, 10: it came back wrong";
}

// What a container's seccomp profile does: io_uring_setup, and in the last case io_setup too,
// answered with an error, in a child process of its own so nothing else is touched.
TEST(IoQueue, FallsBackWhereASeccompProfileRefusesIoUringAndSaysWhyWhereNeitherIsLeft) {
  struct RefusalCase {
    const char* name;
    int ioUringRefusal;
    int libAioRefusal;  // 0: allowed
  };
  const RefusalCase kCases[] = {
      {"io_uring refused (EPERM)", EPERM, 0},
      {"io_uring missing (ENOSYS)", ENOSYS, 0},
      {"neither", EPERM, ENOSYS},
  };
  for (const RefusalCase& c : kCases) {
    testing_support::TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const auto refuse = [](int error) {
        return SECCOMP_RET_ERRNO | static_cast<unsigned>(error);
      };
      sock_filter program[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, refuse(c.ioUringRefusal)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_setup, 0, 1),
          BPF_STMT(BPF_RET | BPF_K,
                   c.libAioRefusal != 0 ? refuse(c.libAioRefusal) : SECCOMP_RET_ALLOW),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
          ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        ::_exit(3);
      }
      sys::DirectFileError error{};
      int errnoValue = 0;
      const sys::DirectFile file =
          sys::DirectFile::Create((dir / "queue.bin").string(), &error, &errnoValue);
      if (!file) ::_exit(4);
      sys::IoQueueOptions options;
      options.depth = 4;
      const sys::IoQueueOpening opening = sys::OpenIoQueue(file, options);
      if (opening.ioUringError != c.ioUringRefusal) ::_exit(7);
      if (c.libAioRefusal != 0) {
        if (opening.queue) ::_exit(8);
        ::_exit(opening.libAioError == c.libAioRefusal ? 0 : 9);
      }
      if (!opening.queue) ::_exit(5);
      ::_exit(opening.queue->Kind() == IoQueueKind::LibAio ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this kernel takes no seccomp filter";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << c.name << ": 4: no file, 5: no queue, 6: still io_uring, 7: io_uring's refusal not "
        << "reported, 8: a queue after all, 9: libaio's refusal not reported";
  }
}

TEST(DirectFile, NeverTakesAnExistingNameAndRemovesOnlyItsOwnFile) {
  testing_support::TempDir dir;
  const std::string path = (dir / "queue.bin").string();
  sys::DirectFileError error{};
  int errnoValue = 0;
  {
    sys::DirectFile file = sys::DirectFile::Create(path, &error, &errnoValue);
    ASSERT_TRUE(file);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(sys::DirectFile::Create(path, &error, &errnoValue));
    EXPECT_EQ(error, sys::DirectFileError::Exists);
    EXPECT_GE(file.TransferAlignment(), 512);
    EXPECT_GT(file.FreeBytes(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(path)) << "the file goes with its owner";

  sys::DirectFile file = sys::DirectFile::Create(path, &error, &errnoValue);
  ASSERT_TRUE(file);
  // Another file put under the name since is not ours to remove.
  std::filesystem::remove(path);
  { std::FILE* other = std::fopen(path.c_str(), "w"); ASSERT_NE(other, nullptr); std::fclose(other); }
  file.Remove();
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
