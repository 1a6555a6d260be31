#include "engine/fio_command.h"

#include "system/io_buffer.h"

namespace engine {
namespace {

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
  const bool sequential = test.order == QueueOrder::Sequential;
  switch (test.mix) {
    case QueueMix::Read:
      return sequential ? "read" : "randread";
    case QueueMix::Write:
      return sequential ? "write" : "randwrite";
    case QueueMix::Mixed:
      return (sequential ? "rw" : "randrw") + std::string(" --rwmixread=") +
             std::to_string(test.readPercent);
  }
  return "read";
}

}  // namespace

std::string FioHugePagesOption() {
  return "--iomem_align=" + std::to_string(platform::kHugePageBytes);
}

std::string FioCommandLine(const QueueTestResult& result, const QueueSettings& settings,
                           const std::string& filePath) {
  const QueueTest& test = result.test;
  std::string name = QueueTestName(test);
  for (char& c : name) c = c == ' ' ? '-' : c;
  const bool sequential = test.order == QueueOrder::Sequential;
  const bool registered = result.engine == platform::IoQueueEngine::IoUring && result.registeredBuffers;
  const std::int64_t fileBytes = settings.fileBytes / (std::int64_t{1} << 20) << 20;
  const std::int64_t region =
      sequential ? fileBytes / test.threads / test.blockSize * test.blockSize : fileBytes;

  // A request whose buffer lies in scattered small pages reaches some virtual disks in many
  // pieces, and fewer such requests fit the device's ring at once: fio's buffers as the engine's.
  const bool hugePages = QueueSlotsInHugePages(test);
  std::string line = hugePages ? std::string(kFioHugePagesEnvironment) + " " : "";
  line += "fio --name=" + name + " --filename=" + ShellQuoted(filePath);
  line += std::string(" --ioengine=") + platform::IoQueueEngineName(result.engine);
  line += " --direct=1 --rw=" + Operation(test);
  line += " --bs=" + std::to_string(test.blockSize);
  line += " --iodepth=" + std::to_string(test.depth);
  line += " --numjobs=" + std::to_string(test.threads);
  // The test's threads share one process; fio's jobs are each a process of their own unless
  // asked, and 16 processes on a few cores cost fio more time than 16 threads cost the engine.
  line += " --thread";
  line += " --size=" + std::to_string(region);
  // Each sequential thread has a region of its own; random threads share the whole file.
  if (sequential && test.threads > 1) line += " --offset_increment=" + std::to_string(region);
  // Every loop runs its whole time, a sequential thread going through its region again.
  line += " --runtime=" + Duration(settings.loopNanoseconds) + " --time_based";
  // Random offsets are drawn independently, a block may come twice in a loop: fio's default
  // map would instead visit each block once per pass.
  if (!sequential) line += " --norandommap";
  // The slots' buffers are filled once and written as they are: fio's default changes part of
  // each buffer before every write.
  if (test.mix != QueueMix::Read) line += " --scramble_buffers=0";
  // Where the engine registered nothing (the memory-lock limit refused it), neither does fio.
  if (registered) line += " --fixedbufs --registerfiles";
  if (hugePages) line += " " + FioHugePagesOption();
  line += " --group_reporting --randseed=" + std::to_string(result.seed);
  return line;
}

}  // namespace engine
