#include "engine/fio_command.h"

#include <filesystem>
#include <utility>

#include "system/io_buffer.h"

namespace engine {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Duration(std::int64_t nanoseconds) {
  if (nanoseconds % 1'000'000'000 == 0) return std::to_string(nanoseconds / 1'000'000'000) + "s";
  return std::to_string((nanoseconds + 999'999) / 1'000'000) + "ms";
}

std::string Operation(const QueueTest& test) {
  const bool sequential = test.order == OffsetOrder::Sequential;
  switch (test.mix) {
    case QueueMix::Read:
      return sequential ? "read" : "randread";
    case QueueMix::Write:
      return sequential ? "write" : "randwrite";
    case QueueMix::Mixed:
      return sequential ? "rw" : "randrw";
  }
  return "read";
}

}  // namespace

std::string FioHugePagesOption() {
  return "--iomem_align=" + std::to_string(sys::kHugePageBytes);
}

FioJobs FioJobsFor(const QueueTestResult& result, const QueueSettings& settings) {
  const QueueTest& test = result.test;
  std::string name = QueueTestName(test);
  for (char& c : name) c = c == ' ' ? '-' : c;
  const bool sequential = test.order == OffsetOrder::Sequential;
  // Where the engine registered nothing (the memory-lock limit refused it), neither does fio.
  const bool registered =
      result.engine == sys::IoQueueEngine::IoUring && result.registeredBuffers;
  const std::int64_t fileBytes = settings.fileBytes / kMiB * kMiB;
  const std::int64_t region =
      sequential ? fileBytes / test.threads / test.blockSize * test.blockSize : fileBytes;

  FioJobs jobs;
  // A request whose buffer lies in scattered small pages reaches some virtual disks in many
  // pieces, and fewer such requests fit the device's ring at once: fio's buffers as the engine's.
  jobs.hugePages = QueueSlotsInHugePages(test);
  // The test's threads share one process; fio's jobs are each a process of their own unless
  // asked, and 16 processes on a few cores cost fio more time than 16 threads cost the engine.
  // No job lays out the file before the jobs start: the fill makes it (below) and the test's job
  // opens what the fill made.
  jobs.common = {std::string("--ioengine=") + sys::IoQueueEngineName(result.engine),
                 "--direct=1", "--thread", "--create_on_open=1"};

  // The test measures a file it made and filled first; fio's own way with a new file is not that.
  // A write job only reserves the blocks (fallocate) and times their first writes; a read job
  // lays the file out through the page cache. On a virtual disk under a file system that hands
  // freed blocks back to it (discard), first writes took 0.65 - 0.70 of the rate of overwrites
  // at 1 MiB and 128 KiB, and random 4 KiB writes over a file laid out through the page cache
  // 0.73 of those over one written unbuffered. So fio fills its file first, as the test does:
  // new, not preallocated, written whole in 1 MiB blocks one at a time, unbuffered. The device
  // goes on storing such a fill after it has answered for it: a write started at once ran at
  // 0.85 of one started 1.5 s later (SEQ128K Q32T1). The test's write starts after its read, and
  // fio's after the fill has been flushed to the device (fsync), which did as much as that pause.
  jobs.fill = {"--name=fill", "--rw=write", "--bs=" + std::to_string(kMiB), "--iodepth=1",
               "--size=" + std::to_string(fileBytes), "--end_fsync=1"};

  // After the fill, as a group of its own.
  jobs.test = {"--name=" + name, "--stonewall", "--rw=" + Operation(test)};
  if (test.mix == QueueMix::Mixed) {
    jobs.test.push_back("--rwmixread=" + std::to_string(test.readPercent));
  }
  for (std::string option : {"--bs=" + std::to_string(test.blockSize),
                             "--iodepth=" + std::to_string(test.depth),
                             "--numjobs=" + std::to_string(test.threads),
                             "--size=" + std::to_string(region)}) {
    jobs.test.push_back(std::move(option));
  }
  // Each sequential thread has a region of its own; random threads share the whole file.
  if (sequential && test.threads > 1) {
    jobs.test.push_back("--offset_increment=" + std::to_string(region));
  }
  // Every loop runs its whole time, a sequential thread going through its region again.
  jobs.test.push_back("--runtime=" + Duration(settings.loopNanoseconds));
  jobs.test.emplace_back("--time_based");
  // Random offsets are drawn independently, a block may come twice in a loop: fio's default
  // map would instead visit each block once per pass.
  if (!sequential) jobs.test.emplace_back("--norandommap");
  // The slots' buffers are filled once and written as they are: fio's default changes part of
  // each buffer before every write.
  if (test.mix != QueueMix::Read) jobs.test.emplace_back("--scramble_buffers=0");
  if (registered) {
    jobs.test.emplace_back("--fixedbufs");
    jobs.test.emplace_back("--registerfiles");
  }
  if (jobs.hugePages) jobs.test.push_back(FioHugePagesOption());
  jobs.test.emplace_back("--group_reporting");
  // The test times each request from its submission to its completion: fio's lat, whose
  // percentiles fio prints only when asked (by default those of clat, from the kernel's taking
  // the request, which leave out the submission).
  jobs.test.emplace_back("--lat_percentiles=1");
  jobs.test.push_back("--randseed=" + std::to_string(result.seed));
  // Its file goes when it is done, as the test's does.
  jobs.test.emplace_back("--unlink=1");
  return jobs;
}

std::string FioCommandLine(const QueueTestResult& result, const QueueSettings& settings,
                           const std::string& testFilePath) {
  const FioJobs jobs = FioJobsFor(result, settings);
  const std::string fioFile =
      std::filesystem::path(testFilePath).replace_filename(kFioFileName).string();
  std::string line = jobs.hugePages ? std::string(kFioHugePagesEnvironment) + " " : "";
  line += "fio --filename=" + ShellQuoted(fioFile);
  for (const std::vector<std::string>* part : {&jobs.common, &jobs.fill, &jobs.test}) {
    for (const std::string& option : *part) line += " " + option;
  }
  return line;
}

}  // namespace engine
