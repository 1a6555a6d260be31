// The fio command line that runs the same job as a deep-queue test, for a reader who wants to
// check a figure with another tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/queue_result.h"
#include "engine/queue_runner.h"

namespace engine {

// Where a test's slots lie in huge pages (QueueSlotsInHugePages), fio's buffers are asked to as
// well: this in fio's environment makes the C library advise huge pages for its memory, and the
// option puts fio's buffers past the first, partial huge page of their mapping, which stays in
// small pages (fio adds it to a page-aligned start: the buffers are not aligned to a huge page,
// each lies in one or two).
inline constexpr std::string_view kFioHugePagesEnvironment =
    "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
std::string FioHugePagesOption();

// fio's own file, in the test's folder: never the test's file, which a run of the line would
// otherwise leave behind for the next session to find.
inline constexpr char kFioFileName[] = "korvalo-fio.tmp";

// fio's jobs for one loop of a test as it ran, as options: those every job shares, a job that
// fills fio's file first and is not the measurement, and the timed job.
struct FioJobs {
  bool hugePages = false;  // kFioHugePagesEnvironment belongs in fio's environment
  std::vector<std::string> common;
  std::vector<std::string> fill;
  std::vector<std::string> test;
};
FioJobs FioJobsFor(const QueueTestResult& result, const QueueSettings& settings);

// One line of plain text, `fio --filename='<folder>/korvalo-fio.tmp' ... --name=fill ...
// --name=SEQ1M-Q8T1 --stonewall ...`, that a shell runs: fio makes its file and fills it as the
// test fills its own (new, written whole unbuffered in 1 MiB blocks one at a time, not timed),
// then runs the test's job: the engine that ran it, unbuffered, the block size, depth and threads,
// the file's size (a sequential thread's own region, at the offset where it starts), the loop's
// time (the whole of it, however small the file), latency percentiles from each request's
// submission to its completion (fio's lat, which the test times), registered buffers where the
// engine had them, and the recorded seed, and removes its file. fio draws its random offsets
// with a generator of its own, so the seed repeats fio's run, not the offsets of this one.
// `testFilePath` is the test's own file; fio's goes beside it. The path is quoted for a POSIX
// shell.
std::string FioCommandLine(const QueueTestResult& result, const QueueSettings& settings,
                           const std::string& testFilePath);

}  // namespace engine
