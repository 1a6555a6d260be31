// fio's JSON report as the comparison bench reads it: the two jobs' figures, found in output that
// has other text around the report, and a clear refusal of a report that is damaged or incomplete.
#include <gtest/gtest.h>

#include <string>

#include "bench/fio_job.h"

namespace {

constexpr bench::JobSize kSize{4096, 2};  // 8 192 bytes a job

std::string Job(const std::string& name, const std::string& direction, const std::string& io,
                const std::string& error = "0") {
  return R"({"jobname": ")" + name + R"(", "error": )" + error + R"(, ")" + direction +
         R"(": {"io_bytes": )" + io + R"(, "bw_bytes": 2.5e6}, "usr_cpu": 10.0,)" +
         R"( "sys_cpu": 30, "job_runtime": 2000})";
}

std::string Report(const std::string& jobs) {
  return R"({"fio version": "fio-3.33", "jobs": [)" + jobs + "]}";
}

TEST(FioReport, TheTwoJobsAreReadFromAmongOtherOutput) {
  const std::string output =
      "seqwrite: (g=0): rw=write, bs=(R) 4096B\n" +
      Report(Job("seqwrite", "write", "8192") + ", " + Job("seqread", "read", "8192")) +
      "\nfio: warning: something after the report\n";
  std::string error;
  const auto report = bench::ReadFioReport(output, kSize, error);
  ASSERT_TRUE(report) << error;
  EXPECT_EQ(report->write.bwBytes, 2.5e6);
  EXPECT_EQ(report->read.ioBytes, 8192);
  // usr_cpu and sys_cpu are percentages of job_runtime (2 s).
  EXPECT_DOUBLE_EQ(report->write.userSeconds, 0.2);
  EXPECT_DOUBLE_EQ(report->write.systemSeconds, 0.6);
}

TEST(FioReport, WhatCannotBeUsedIsRefusedWithAReason) {
  const struct {
    const char* name;
    std::string output;
    std::string error;
  } cases[] = {
      {"no report", "fio: no such option\n", "fio's JSON report could not be read"},
      {"damaged", Report(Job("seqwrite", "write", "8192")).substr(0, 60) + "}",
       "fio's JSON report could not be read"},
      {"a job missing", Report(Job("seqwrite", "write", "8192")),
       "fio's report has no job seqread"},
      {"a job failed", Report(Job("seqwrite", "write", "8192", "5")),
       "fio's job seqwrite failed with error 5"},
      {"fewer bytes",
       Report(Job("seqwrite", "write", "4096") + ", " + Job("seqread", "read", "8192")),
       "fio wrote 4096 and read 8192 bytes instead of 8192 each"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(bench::ReadFioReport(c.output, kSize, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
