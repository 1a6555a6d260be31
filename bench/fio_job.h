// The job both tools run, and fio's side of it: the command line that makes fio run the same
// transfers as the worker, and the figures its JSON report gives for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// A new file of count x blockSize bytes, written sequentially and read back sequentially, one
// synchronous positioned transfer per block with O_DIRECT.
struct JobSize {
  std::int32_t blockSize = 0;
  std::int32_t count = 0;

  std::int64_t FileBytes() const { return std::int64_t{blockSize} * count; }
  std::string Label() const;
};

// fio's two jobs on `file`: seqwrite, then (stonewall) seqread, psync QD1 with direct=1, the
// file created on open and grown by the writes, the data made once before timing.
std::vector<std::string> FioArguments(const std::filesystem::path& file, const JobSize& size);

// One of fio's jobs as its report gives it.
struct FioJobFigures {
  double bwBytes = 0;        // bytes per second
  double ioBytes = 0;        // bytes moved
  double userSeconds = 0;    // the job's own CPU: usr_cpu and sys_cpu are percentages of
  double systemSeconds = 0;  // job_runtime, so fio's start-up, layout and report are left out
};

struct FioReport {
  FioJobFigures write;
  FioJobFigures read;
};

// Reads fio's output for the job of `size`; nullopt, with the reason in `error`, when the report
// is missing, damaged, names a failed job or moved other than the job's bytes.
std::optional<FioReport> ReadFioReport(std::string_view output, const JobSize& size,
                                       std::string& error);

}  // namespace bench
