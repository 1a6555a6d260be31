// Deep-queue test records for the tests: every field set and distinct from the others, so a field
// written to or read from the wrong place cannot go unnoticed.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "history/queue_record.h"

namespace testing_support {

// One loop: `bytes` read in `ms` milliseconds, with latencies that grow with `scale`.
inline engine::QueueLoop SampleReadLoop(std::uint64_t bytes, std::int64_t ms, std::int64_t scale) {
  engine::QueueLoop loop;
  loop.bytes = bytes;
  loop.nanoseconds = ms * 1'000'000 + 7;
  loop.read.bytes = bytes;
  loop.read.requests = bytes / 4096;
  loop.read.latency = {loop.read.requests, 11 * scale, 21 * scale, 31 * scale, 41 * scale,
                       51 * scale, 61 * scale, 71 * scale, 23.25 * static_cast<double>(scale)};
  loop.meanDepth = 29.75;
  loop.depthReached = 31 + static_cast<int>(scale % 2);
  return loop;
}

// A random 4 KiB read at depth 32 on one thread, three loops of different rates.
inline history::QueueRecord FullQueueRecord() {
  history::QueueRecord record;
  record.id = "fedcba9876543210fedcba9876543210";
  record.runId = "00112233445566778899aabbccddeeff";
  record.startedUnixMs = 1735787045678;  // 2025-01-02T03:04:05.678Z
  record.endedUnixMs = 1735787109001;
  record.provenance = {"0.6.0.1", "bench-host", "6.1.0-18-amd64"};
  drives::Drive& drive = record.drive;
  drive.letter = 'f';
  drive.type = drives::DriveType::Fixed;
  drive.mountPoint = "/mnt/fast disk";
  drive.root = "/mnt/fast disk/work";
  drive.source = "/dev/nvme0n1p2";
  drive.fsType = "ext4";
  drive.mountOptions = "rw,relatime";
  drive.devMajor = 259;
  drive.devMinor = 2;
  drive.bytesPerSector = 4096;
  drive.mountId = 88;
  drive.disk = "nvme0n1";
  record.identity = {"Fast NVMe 2TB", "3B2QGXA7", "S5GXNF0R123456", "0a1b2c3d-uuid", false};
  record.space = drives::DriveSpace{2'000'398'934'016, 1'234'567'890'123};
  record.trust = {drives::TrustNote::Overlay};
  record.fileBytes = std::int64_t{1} << 30;
  record.loopsAsked = 5;
  record.loopNanoseconds = 4'500'000'000;
  engine::QueueTestResult& result = record.result;
  result.test = {engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4096, 32, 1};
  result.seed = 18'000'000'000'000'000'123ULL;  // beyond what a double holds exactly
  result.engine = sys::IoQueueEngine::LibAio;
  result.registeredBuffers = false;
  result.ioUringError = 1;  // EPERM: io_uring refused by the kernel's setting
  result.loops = {SampleReadLoop(409'600'000, 1000, 1000), SampleReadLoop(307'200'000, 1000, 1300),
                  SampleReadLoop(450'560'000, 1000, 900)};
  result.read.latency = {result.loops[0].read.requests + result.loops[1].read.requests +
                             result.loops[2].read.requests,
                         9001, 21001, 31001, 41001, 51001, 61001, 92001, 23456.5};
  std::vector<double> rates;
  for (const engine::QueueLoop& loop : result.loops) {
    rates.push_back(loop.BytesPerSecond());
    result.read.bytes += loop.read.bytes;
    result.read.requests += loop.read.requests;
    result.depthReached = std::max(result.depthReached, loop.depthReached);
  }
  result.spread = engine::SpreadOfLoops(rates);
  return record;
}

// The full record's test with one loop per rate (MB/s over one second, 1 MB = 10^6 bytes); a write
// test when `write`. Its spread and totals are the loops'.
inline history::QueueRecord QueueRecordWithLoops(const std::vector<double>& mbPerSecond,
                                                 bool write = false) {
  history::QueueRecord record = FullQueueRecord();
  engine::QueueTestResult& result = record.result;
  result.test.mix = write ? engine::QueueMix::Write : engine::QueueMix::Read;
  result.loops.clear();
  result.read = {};
  result.write = {};
  result.depthReached = 0;
  std::vector<double> rates;
  for (const double rate : mbPerSecond) {
    engine::QueueLoop loop;
    loop.nanoseconds = 1'000'000'000;
    loop.bytes = static_cast<std::uint64_t>(rate * 1e6) / 4096 * 4096;
    engine::QueueDirection& direction = write ? loop.write : loop.read;
    direction.bytes = loop.bytes;
    direction.requests = loop.bytes / 4096;
    direction.latency = {direction.requests, 10'000, 20'000, 30'000, 40'000, 50'000, 60'000, 70'000,
                         25'000};
    engine::QueueDirection& total = write ? result.write : result.read;
    total.bytes += direction.bytes;
    total.requests += direction.requests;
    total.latency = {total.requests, 10'000, 20'000, 30'000, 40'000, 50'000, 60'000, 70'000, 25'000};
    loop.meanDepth = 31.5;
    loop.depthReached = 32;
    result.depthReached = 32;
    rates.push_back(loop.BytesPerSecond());
    result.loops.push_back(loop);
  }
  result.spread = engine::SpreadOfLoops(rates);
  record.loopsAsked = std::max<int>(record.loopsAsked, static_cast<int>(mbPerSecond.size()));
  return record;
}

}  // namespace testing_support
