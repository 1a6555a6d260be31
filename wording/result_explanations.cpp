#include "wording/result_explanations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "wording/open_failure.h"
#include "wording/phase_names.h"
#include "wording/speed_text.h"

namespace wording {
namespace {

enum class Shown { Time, Rate };

// What a phase's time holds besides the transfers.
std::string_view AlsoTimed(engine::WorkerPhase phase) {
  switch (phase) {
    case engine::WorkerPhase::Write: return "書込時間には作業ファイルを開く時間も含まれます。";
    case engine::WorkerPhase::Read: return "読込時間にはファイルを閉じて開き直す時間も含まれます。";
    default: return {};
  }
}

// Whole numbers with thousands grouped; the group mark must not look like the decimal mark.
std::string Grouped(std::int64_t value, char decimalSeparator) {
  const char mark = decimalSeparator == ',' ? '.' : ',';
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  const std::string_view plain(digits, static_cast<std::size_t>(end - digits));
  const std::size_t sign = plain.starts_with('-') ? 1 : 0;
  std::string out(plain.substr(0, sign));
  for (std::size_t i = sign; i < plain.size(); ++i) {
    if (i > sign && (plain.size() - i) % 3 == 0) out += mark;
    out += plain[i];
  }
  return out;
}

// `digits` significant digits in fixed notation, trailing zeros of the fraction dropped.
// Independent of the C library's locale.
std::string Significant(double value, int digits, char decimalSeparator) {
  if (!(value > 0) || !std::isfinite(value)) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(value)));
  const int decimals = std::clamp(digits - 1 - magnitude, 0, 12);
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string out(buffer, end);
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  std::replace(out.begin(), out.end(), '.', decimalSeparator);
  return out;
}

std::string Explain(engine::WorkerPhase phase, const engine::RunDetails& details, float shownValue,
                    Shown shown, char separator) {
  const engine::PhaseDetails& p = details.Of(phase);
  const bool random = engine::IsRandom(phase);
  const std::string name = PhaseFullName(phase);
  const std::string source = PhaseFullName(engine::CountSourceOf(phase));
  if (!p.ran) {
    if (!random) return {};  // a sequential phase always runs; no record, nothing to explain
    return "ランダムアクセスを指定しなかったため、" + name + "は行っていません (0 と表示)。";
  }
  if (p.ticks <= 0) return {};

  const auto group = [separator](std::int64_t v) { return Grouped(v, separator); };
  const std::int64_t bytes = details.BytesOf(phase);
  const std::int32_t ticks = p.ticks;
  std::string text = name + ": " + group(details.blockSize) + " バイト × " + group(p.whole) +
                     " 回 = " + group(bytes) + " バイトを転送\n";
  text += "計測: " + group(ticks) + " ティック (1 ティック = 1 ミリ秒、終了 − 開始 + 1 で数えます)\n";

  // Both tick readings are truncated to whole milliseconds, so the true duration d lies in
  // (ticks - 2, ticks): the shown time is up to 2 ms long, 1 ms on average, and the shown rate
  // is low by up to 2/ticks of the true rate, 1/ticks on average.
  text += "実際の所要時間は " + group(std::max(0, ticks - 2)) + "〜" + group(ticks) + " ミリ秒です。";
  if (shown == Shown::Time) {
    text += "表示の時間は実際より最大 " + group(std::min(2, ticks)) + " ミリ秒" +
            (ticks >= 2 ? " (平均約 1 ミリ秒) " : "") + "長めです。\n";
  } else if (p.whole > 0 && ticks > 2) {
    const double rate = shownValue;
    const double upper = rate * ticks / (ticks - 2);
    text += "\n正確な時計なら " + Significant(rate, 4, separator) + "〜" +
            Significant(upper, 4, separator) + " MB/秒で、表示値は 0〜" +
            Significant(200.0 / ticks, 2, separator) + "% (平均約 " +
            Significant(100.0 / ticks, 2, separator) + "%) 低めです。\n";
  } else if (p.whole > 0) {
    text += "\n正確な時計なら " + Significant(shownValue, 4, separator) +
            " MB/秒以上で、上限は分かりません。\n";
  } else {
    text += "\n";
  }

  // A file that could not be opened is the whole story; advice about short phases would mislead.
  if (ticks < kShortPhaseTicks && details.opened) {
    text += group(kShortPhaseTicks) +
            " ミリ秒に満たない短い計測のため、誤差が大きく目安にしかなりません。\n"
            "回数やブロックサイズを増やすと正確になります。\n";
  }
  if (!details.opened) {
    text += "作業ファイルを開けませんでした（" + OpenFailureReason(details.openError) +
            "）。転送はすべて失敗しました。\n";
  }
  if (p.attempted > p.whole) {
    text += group(p.attempted) + " 回中 " + group(p.attempted - p.whole) +
            " 回の転送が失敗し、転送量に数えていません。\n";
  }
  if (random && p.attempted == 0) {
    text += source + "で成功した転送がなかったため、" + name +
            "は行っていません。\n";
  } else if (random && p.attempted < details.count) {
    text += name + "の回数は、" + source + "で成功した " + group(p.attempted) +
            " 回です (通常 " + group(details.count) + " 回)。\n";
  }
  if (const std::string_view also = AlsoTimed(phase); !also.empty()) text += std::string(also) + "\n";
  if (details.cacheDropFallback) {
    text += "O_DIRECT が使えないドライブのため、ライトスルー (O_DSYNC) で書き、\n"
            "転送ごとにページキャッシュから外して計測しました。\n";
  }
  text.pop_back();  // the last line break
  return text;
}

}  // namespace

std::array<std::string, kReportLineCount> ResultExplanations(const engine::TBenchResult& result,
                                                             const engine::RunDetails& details,
                                                             char decimalSeparator) {
  std::array<std::string, kReportLineCount> texts;
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    texts[TimeLine(phase)] =
        Explain(phase, details, result.*engine::TimeField(phase), Shown::Time, decimalSeparator);
    texts[RateLine(phase)] =
        Explain(phase, details, result.*engine::RateField(phase), Shown::Rate, decimalSeparator);
  }
  return texts;
}

std::array<std::string, kReportLineCount> ResultExplanations(const run::RunRecord& record,
                                                             char decimalSeparator) {
  std::array<std::string, kReportLineCount> texts =
      ResultExplanations(record.result, record.details, decimalSeparator);
  // How the row's speed moved and how warm its disk ran, where that was followed.
  if (record.speed) {
    std::string notes;
    for (const std::string& note : SpeedNotes(*record.speed, decimalSeparator)) {
      notes += "\n" + note;
    }
    if (!notes.empty()) {
      for (std::string& text : texts) {
        if (!text.empty()) text += notes;
      }
    }
  }
  if (!record.measuredWhileFreeing) return texts;
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
    if (!record.details.Of(phase).ran) continue;
    for (const int line : {TimeLine(phase), RateLine(phase)}) {
      texts[line] +=
          "\n同じディスクで別の行の作業ファイルを解放しながら計測しました"
          "（解放を後に回す空き容量がありませんでした）。その分遅く出ている可能性があります。";
    }
  }
  return texts;
}

}  // namespace wording
