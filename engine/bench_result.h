// What one worker measured: four times in seconds and four rates in MB per second
// (1 MB = 1,048,576 bytes), all single precision, and the letter of the drive under test.
#pragma once

#include <cstddef>
#include <type_traits>

#include "engine/phase_plan.h"

namespace engine {

struct TBenchResult {
  float WriteRate = 0;
  float WriteTime = 0;
  float RandWriteTime = 0;
  float ReadRate = 0;
  float ReadTime = 0;
  float RandReadTime = 0;
  float RandReadRate = 0;
  float RandWriteRate = 0;
  char Drive = 0;  // lower case, as the drive picker gave it
};

// The record's layout is fixed: eight 32-bit floats in this order, then the 8-bit drive letter.
static_assert(sizeof(float) == 4, "times and rates are 32-bit floats");
static_assert(std::is_standard_layout_v<TBenchResult>);
static_assert(std::is_same_v<decltype(TBenchResult::WriteRate), float> &&
              std::is_same_v<decltype(TBenchResult::WriteTime), float> &&
              std::is_same_v<decltype(TBenchResult::RandWriteTime), float> &&
              std::is_same_v<decltype(TBenchResult::ReadRate), float> &&
              std::is_same_v<decltype(TBenchResult::ReadTime), float> &&
              std::is_same_v<decltype(TBenchResult::RandReadTime), float> &&
              std::is_same_v<decltype(TBenchResult::RandReadRate), float> &&
              std::is_same_v<decltype(TBenchResult::RandWriteRate), float>);
static_assert(std::is_same_v<decltype(TBenchResult::Drive), char>);
static_assert(offsetof(TBenchResult, WriteRate) == 0);
static_assert(offsetof(TBenchResult, WriteTime) == 4);
static_assert(offsetof(TBenchResult, RandWriteTime) == 8);
static_assert(offsetof(TBenchResult, ReadRate) == 12);
static_assert(offsetof(TBenchResult, ReadTime) == 16);
static_assert(offsetof(TBenchResult, RandReadTime) == 20);
static_assert(offsetof(TBenchResult, RandReadRate) == 24);
static_assert(offsetof(TBenchResult, RandWriteRate) == 28);
static_assert(offsetof(TBenchResult, Drive) == 32);

// The record's time (seconds) and rate (MB per second) fields of a measured phase.
constexpr float TBenchResult::*TimeField(WorkerPhase phase) {
  switch (phase) {
    case WorkerPhase::RandomWrite: return &TBenchResult::RandWriteTime;
    case WorkerPhase::Read: return &TBenchResult::ReadTime;
    case WorkerPhase::RandomRead: return &TBenchResult::RandReadTime;
    default: return &TBenchResult::WriteTime;
  }
}
constexpr float TBenchResult::*RateField(WorkerPhase phase) {
  switch (phase) {
    case WorkerPhase::RandomWrite: return &TBenchResult::RandWriteRate;
    case WorkerPhase::Read: return &TBenchResult::ReadRate;
    case WorkerPhase::RandomRead: return &TBenchResult::RandReadRate;
    default: return &TBenchResult::WriteRate;
  }
}

}  // namespace engine
