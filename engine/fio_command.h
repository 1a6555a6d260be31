// The fio command line that runs the same job as a deep-queue test, for a reader who wants to
// check a figure with another tool.
#pragma once

#include <string>
#include <string_view>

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

// One line of plain text, `fio --name=SEQ1M-Q8T1 --filename='<path>' ...`, for one loop of the
// test as it ran: the engine that ran it, unbuffered, the block size, depth and threads, the
// file's size (a sequential thread's own region, at the offset where it starts), the loop's time
// (the whole of it, however small the file) and the recorded seed. fio draws its random offsets with a generator of its own, so the seed
// repeats fio's run, not the offsets of this one. The path is quoted for a POSIX shell.
std::string FioCommandLine(const QueueTestResult& result, const QueueSettings& settings,
                           const std::string& filePath);

}  // namespace engine
