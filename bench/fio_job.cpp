#include "bench/fio_job.h"

#include <charconv>

#include "history/json.h"

namespace bench {
namespace {

// fio separates several file names with ':'; a colon in the path must be escaped.
std::string FioFileName(const std::filesystem::path& path) {
  std::string out;
  for (const char c : path.string()) {
    if (c == ':') out += '\\';
    out += c;
  }
  return out;
}

using history::JsonDocument;
using history::JsonValue;

// The report is the first line that opens an object, to the last closing brace; fio may write a
// job summary before it and warnings after it.
std::optional<JsonDocument> ReadReportObject(std::string_view output) {
  std::size_t start = 0;
  while (start < output.size() && output[start] != '{') {
    const std::size_t next = output.find('\n', start);
    if (next == std::string_view::npos) return std::nullopt;
    start = next + 1;
  }
  const std::size_t end = output.rfind('}');
  if (start >= output.size() || end == std::string_view::npos || end < start) return std::nullopt;
  return history::ParseJson(output.substr(start, end + 1 - start));
}

// The number member `key` of an object, as a double.
std::optional<double> NumberAt(JsonValue object, std::string_view key) {
  const std::optional<JsonValue> value = object.Member(key);
  if (!value || value->kind() != JsonValue::Kind::Number) return std::nullopt;
  double number = 0;
  const std::string text = value->Text();
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || stop != end) return std::nullopt;
  return number;
}

std::optional<FioJobFigures> FindJob(JsonValue report, std::string_view name,
                                     std::string_view direction, std::string& error) {
  const std::optional<JsonValue> jobs = report.Member("jobs");
  if (!jobs || jobs->kind() != JsonValue::Kind::Array) {
    error = "fio's report has no job list";
    return std::nullopt;
  }
  for (const JsonValue job : jobs->Elements()) {
    const std::optional<JsonValue> jobName = job.Member("jobname");
    if (!jobName || jobName->Text() != name) continue;
    if (NumberAt(job, "error").value_or(0) != 0) {
      error = "fio's job " + std::string(name) + " failed with error " +
              std::to_string(static_cast<int>(*NumberAt(job, "error")));
      return std::nullopt;
    }
    const std::optional<JsonValue> section = job.Member(direction);
    const auto bw = section ? NumberAt(*section, "bw_bytes") : std::nullopt;
    const auto io = section ? NumberAt(*section, "io_bytes") : std::nullopt;
    const auto usr = NumberAt(job, "usr_cpu");
    const auto sys = NumberAt(job, "sys_cpu");
    const auto runtimeMs = NumberAt(job, "job_runtime");
    if (!bw || !io || !usr || !sys || !runtimeMs) {
      error = "fio's job " + std::string(name) + " lacks bw_bytes, io_bytes or its CPU figures";
      return std::nullopt;
    }
    const double runtimeSeconds = *runtimeMs / 1000.0;
    return FioJobFigures{*bw, *io, *usr / 100.0 * runtimeSeconds, *sys / 100.0 * runtimeSeconds};
  }
  error = "fio's report has no job " + std::string(name);
  return std::nullopt;
}

}  // namespace

std::string JobSize::Label() const {
  const std::string block = blockSize % (1024 * 1024) == 0
                                ? std::to_string(blockSize / (1024 * 1024)) + " MiB"
                                : std::to_string(blockSize / 1024) + " KiB";
  return block + " x " + std::to_string(count);
}

std::vector<std::string> FioArguments(const std::filesystem::path& file, const JobSize& size) {
  return {"fio", "--output-format=json", "--ioengine=psync", "--direct=1", "--numjobs=1",
          "--bs=" + std::to_string(size.blockSize), "--size=" + std::to_string(size.FileBytes()),
          "--filename=" + FioFileName(file),
          // A new file that grows with every write, as the worker's does: no layout, no
          // preallocation.
          "--create_on_open=1", "--fallocate=none",
          // Data made once, before timing, as the worker's is: by default fio alters its buffer
          // before every write, which costs time inside its measurement.
          "--scramble_buffers=0", "--name=seqwrite", "--rw=write", "--name=seqread", "--rw=read",
          "--stonewall"};
}

std::optional<FioReport> ReadFioReport(std::string_view output, const JobSize& size,
                                       std::string& error) {
  const std::optional<JsonDocument> report = ReadReportObject(output);
  if (!report) {
    error = "fio's JSON report could not be read";
    return std::nullopt;
  }
  const auto write = FindJob(report->Root(), "seqwrite", "write", error);
  if (!write) return std::nullopt;
  const auto read = FindJob(report->Root(), "seqread", "read", error);
  if (!read) return std::nullopt;
  const auto expected = static_cast<double>(size.FileBytes());
  if (write->ioBytes != expected || read->ioBytes != expected) {
    error = "fio wrote " + std::to_string(static_cast<std::int64_t>(write->ioBytes)) +
            " and read " + std::to_string(static_cast<std::int64_t>(read->ioBytes)) +
            " bytes instead of " + std::to_string(size.FileBytes()) + " each";
    return std::nullopt;
  }
  return FioReport{*write, *read};
}

}  // namespace bench
