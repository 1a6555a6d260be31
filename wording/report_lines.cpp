#include "wording/report_lines.h"

#include <charconv>

#include "wording/number_text.h"

namespace wording {
namespace {

std::string Decimal(int value) {
  char buffer[16];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace

std::array<std::string, kReportLineCount> ReportLines(int rowNumber,
                                                      const engine::TBenchResult& result,
                                                      char decimalSeparator, Language language) {
  const auto text = [decimalSeparator](float value) { return NumberText(value, decimalSeparator); };
  // A record that was never filled has no drive letter; the line then ends after the label,
  // as a C string would, rather than carrying a NUL byte into the list.
  const std::string drive = result.Drive == '\0' ? std::string() : std::string(1, result.Drive);

  if (language == Language::English) {
    // The same lines, each in its place; the rates in MiB/s (2^20 bytes), as the report counts.
    return {
        "---=== Benchmark results ===---",
        "Row " + Decimal(rowNumber) + " finished. Its results follow.",
        "Drive: " + drive,
        "==-- Sequential access --==",
        "Time taken (write): " + text(result.WriteTime) + " s",
        "Time taken (read): " + text(result.ReadTime) + " s",
        "Transfer rate:",
        "Write: " + text(result.WriteRate) + " (MiB/s)",
        "Read: " + text(result.ReadRate) + " (MiB/s)",
        "==-- Random access --==",
        "Time taken (random write): " + text(result.RandWriteTime) + " s",
        "Time taken (random read): " + text(result.RandReadTime) + " s",
        "Random access transfer rate:",
        "Write: " + text(result.RandWriteRate) + " (MiB/s)",
        "Read: " + text(result.RandReadRate) + " (MiB/s)",
    };
  }
  // The opening parentheses below are full-width and the closing ones ASCII: the report's
  // established wording, which saved result files carry byte for byte.
  return {
      "---===ベンチマーク結果出力===---",
      Decimal(rowNumber) + "番目のベンチ終了。結果を出力します。",
      "ドライブ: " + drive,
      "==--シーケンシャルアクセス--==",
      "かかった時間（書込):" + text(result.WriteTime) + "秒",
      "かかった時間（読込):" + text(result.ReadTime) + "秒",
      "データ転送レート:",
      "書込: " + text(result.WriteRate) + "(MB/秒)",
      "読込: " + text(result.ReadRate) + "(MB/秒)",
      "==--ランダムアクセス--==",
      "かかった時間（ランダムアクセス書込):" + text(result.RandWriteTime) + "秒",
      "かかった時間（ランダムアクセス読込):" + text(result.RandReadTime) + "秒",
      "ランダムアクセスデータ転送レート:",
      "書込: " + text(result.RandWriteRate) + "(MB/秒)",
      "読込: " + text(result.RandReadRate) + "(MB/秒)",
  };
}

}  // namespace wording
