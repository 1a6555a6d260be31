// Real rows run with the speed sampler, this thread playing the window's and the run owner's part:
// the sampler is told of each row just before its worker starts, and asked for the row's series
// in the row's end message, while the worker waits, as the run's owner does; the work file is
// removed then too. Header-only; a program that includes it links the run floor.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/RunDisk.h"
#include "run/speed_sampler.h"
#include "support/worker_receiver.h"
#include "system/file_io.h"

namespace testing_support {

class SampledRun {
 public:
  struct Row {
    int number = 0;
    sys::UINT message = 0;  // how it ended
    engine::TBenchResult result;
    engine::RunDetails details;
    run::RowSpeed speed;
  };

  explicit SampledRun(run::SpeedSampler::Options options = {})
      : sampler_(std::move(options)),
        window_([this](sys::UINT message, const engine::TRunDisk& worker) {
          Row row;
          row.number = worker.Number();
          row.message = message;
          row.result = worker.Result();
          row.details = worker.Details();
          row.speed = sampler_.RowEnded(worker.Number());
          ended_[row.number] = std::move(row);
          if (const std::optional<sys::FileIdentity>& made = worker.WorkFileIdentity()) {
            sys::DeleteFileIfSame(worker.FileName(), *made);
          }
        }) {}

  // Makes row `number`'s worker, suspended (its thread exists and waits); `disk` is the disk
  // whose sensor the sampler reads, empty for none.
  engine::TRunDisk& Add(const std::string& path, std::int32_t blockSize, std::int32_t count,
                        int number, char drive, bool random, std::string disk = {}) {
    engine::TRunDisk& worker = window_.Make(path, blockSize, count, number, drive, random);
    pending_.push_back({&worker, blockSize, std::move(disk)});
    return worker;
  }

  // Starts every row added.
  void Begin() {
    for (Pending& row : pending_) {
      sampler_.Start(row.worker->Number(), row.worker->Progress(), row.blockSize, row.disk);
      row.worker->Resume();
    }
  }
  // Hands the workers' end messages over for up to `slice`; whether every row has ended.
  bool Wait(std::chrono::milliseconds slice) {
    return window_.WaitForReports(pending_.size(), slice);
  }
  // The rows that ended, in row order.
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (const auto& [number, row] : ended_) rows.push_back(row);
    return rows;
  }
  // Starts every row added and waits for their ends; the rows in row order, or fewer when some did
  // not end within `limit`.
  std::vector<Row> Run(std::chrono::milliseconds limit = std::chrono::minutes(10)) {
    Begin();
    Wait(limit);
    return Rows();
  }

  run::SpeedSampler& Sampler() { return sampler_; }

 private:
  struct Pending {
    engine::TRunDisk* worker;
    std::int32_t blockSize;
    std::string disk;
  };

  run::SpeedSampler sampler_;
  WorkerReceiver window_;
  std::vector<Pending> pending_;
  std::map<int, Row> ended_;
};

}  // namespace testing_support
