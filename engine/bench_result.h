// What one worker measured: four times in seconds and four rates in MB per second
// (1 MB = 1,048,576 bytes), all single precision, and the letter of the drive under test.
#pragma once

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

}  // namespace engine
