// Running the two tools on one directory: the real benchmark worker, with this thread playing
// the main window's part, and fio as a child process; and the directory they share.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/fio_job.h"
#include "engine/RunDisk.h"
#include "engine/bench_result.h"
#include "system/simple_message_loop.h"
#include "system/unique_fd.h"
#include "system/window_messages.h"

namespace bench {

// Processor time in seconds, split as the kernel accounts it.
struct CpuTimes {
  double user = 0;
  double system = 0;
  double Total() const { return user + system; }
};

// This process's processor time so far (getrusage).
CpuTimes ProcessCpu();

struct RunFigures {
  double writeMBps = 0;
  double readMBps = 0;
  // The transfers' cost. Korvalo: this process from creating the worker to its report (thread
  // start, buffer, both phases). fio: its two jobs' own figures, which leave out its start-up,
  // file layout and report.
  CpuTimes cpu;
  // fio only: the fio process and its job process as wait4 reports them, start-up and report
  // included.
  CpuTimes wholeProcess;
};

// Plays the main window's part for one worker at a time: the report arrives on this thread and
// the record is read while the worker waits in its send, as the window reads it.
class WorkerRunner final : public sys::MessageHandler {
 public:
  // Called during the report, while the worker waits, as the window's report handler runs.
  using ReportHandler = std::function<void(const engine::TRunDisk&)>;

  // Runs one worker on `fileName` (drive form) without the random phases, to its report. An
  // error text when it aborted, did not report in time, or a phase moved nothing.
  std::optional<std::string> Run(const char* fileName, const JobSize& size, RunFigures& figures,
                                 const ReportHandler& onReport = {});

  sys::LRESULT WndProc(sys::UINT message, sys::WPARAM, sys::LPARAM) override;

 private:
  sys::SimpleMessageLoop loop_;
  sys::WindowRegistration registration_{*this, loop_};
  const engine::TRunDisk* worker_ = nullptr;
  ReportHandler onReport_;
  std::optional<sys::UINT> message_;
  engine::TBenchResult result_{};
};

// "fio-3.33", or nullopt with the reason printed when fio cannot be run at all.
std::optional<std::string> FioVersion();

// Runs fio with `args` (the first being "fio") and its standard output captured into `output`,
// and the processor time of fio and the processes it reaped into `wholeProcess`. An error text
// when it could not start or did not end cleanly.
std::optional<std::string> RunFioCommand(std::vector<std::string> args, std::string& output,
                                         CpuTimes& wholeProcess);

// Runs fio's two jobs once on `file`. An error text when fio failed or its report is unusable.
std::optional<std::string> RunFio(const std::filesystem::path& file, const JobSize& size,
                                  RunFigures& figures);

// Checks that the directory can take the comparison: none of `hostNames` present (a left-over of
// an interrupted run), room for `largestFile` and a tenth, and O_DIRECT taken (the worker would
// otherwise fall back to write-through, and fio's direct=1 fail). Prints why and returns false
// when not. Drive c: must point at the directory.
bool CheckDirectory(const std::filesystem::path& directory, std::int64_t largestFile,
                    const std::vector<std::string>& hostNames);

// "ext4 on /dev/vda, mounted at /", from the drive table.
std::string DescribeFileSystem(const std::filesystem::path& directory);

}  // namespace bench
