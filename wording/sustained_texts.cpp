/*
 * Builds the texts of a sustained-write session: its settings, its progress on the strip and in
 * its own stage line, the question before a start, how it ended, its levels, slowest window and
 * recovery, and the names and values of its figures. Every size and rate goes through
 * SustainedSizeText and SustainedRateText in decimal units, matching the units line. Most
 * functions give a Japanese and an English wording to Pick, while the strip and stage texts are
 * Japanese only. SustainedStripEndTexts builds on SustainedEndText and SustainedLevelsText, and
 * the time left and durations come from the running-status wording.
 */
#include "wording/sustained_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "wording/run_status_text.h"

namespace wording {
namespace {

// Decimal units, as SustainedUnitsText states them: 3.2e9 bytes show as "3.2 GB", and 480e6 bytes
// a second as "480 MB/s".
constexpr double kGB = 1e9;
constexpr double kMB = 1e6;

std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Percent(const run::SustainedSessionProgress& progress) {
  // Floored rather than rounded, so 99.9 shows as 99% and 100% appears only once the percent
  // reaches 100.
  return std::to_string(static_cast<int>(std::floor(progress.percent))) + "%";
}

std::string Left(const run::SustainedSessionProgress& progress) {
  // Milliseconds become seconds for TimeLeftText; without an estimate nullopt is passed, which
  // TimeLeftText words as still being calculated.
  return TimeLeftText(progress.msLeft
                          ? std::optional<double>(static_cast<double>(*progress.msLeft) / 1000.0)
                          : std::nullopt);
}

std::string RestLeft(const run::SustainedSessionProgress& progress) {
  // Whole seconds rounded up: 1 ms and 1000 ms both show 1, 1001 ms shows 2, and 0 shows only when
  // no rest remains.
  return "残り " + std::to_string((progress.restMsLeft + 999) / 1000) + " 秒";
}

}  // namespace

std::string SustainedSizeText(std::int64_t bytes) {
  return Fixed(static_cast<double>(bytes) / kGB, 1) + " GB";
}

std::string SustainedRateText(double bytesPerSecond) {
  return Fixed(bytesPerSecond / kMB, 0) + " MB/s";
}

std::string SustainedLevelsText(const run::SustainedLevels& levels, Language language) {
  const std::string average = SustainedRateText(levels.averageBytesPerSecond);
  // No level, or only one, means the speed never fell, so only the total written and the average
  // are given.
  if (levels.levels.size() <= 1) {
    return Pick(language,
                SustainedSizeText(levels.bytes) + " まで落ち込みなし (平均 " + average + ")",
                "no fall within " + SustainedSizeText(levels.bytes) + " (average " + average + ")");
  }
  // The first level is named by where it ended and the second by its rate alone, and each later
  // level by where it began: levels of 480 MB/s up to 3.2 GB, then 95 MB/s, then 60 MB/s from 10
  // GB give "first 3.2 GB at 480 MB/s, then 95 MB/s (from 10.0 GB 60 MB/s)".
  const run::SustainedLevel& first = levels.levels.front();
  const std::string size = SustainedSizeText(first.toBytes);
  const std::string fast = SustainedRateText(first.bytesPerSecond);
  const std::string then = SustainedRateText(levels.levels[1].bytesPerSecond);
  std::string text = Pick(language, "最初の " + size + " は " + fast + "、その後 " + then,
                          "first " + size + " at " + fast + ", then " + then);
  for (std::size_t i = 2; i < levels.levels.size(); ++i) {
    const run::SustainedLevel& level = levels.levels[i];
    const std::string from = SustainedSizeText(level.fromBytes);
    const std::string rate = SustainedRateText(level.bytesPerSecond);
    text +=
        Pick(language, "（" + from + " から " + rate + "）", " (from " + from + " " + rate + ")");
  }
  return text;
}

std::string SustainedWorstWindowText(const run::SustainedWindow& window, Language language) {
  const std::string from = SustainedSizeText(window.fromBytes);
  const std::string rate = SustainedRateText(window.bytesPerSecond);
  return Pick(language, "最も遅い 1 %（" + from + " から）: " + rate,
              "slowest 1 % (from " + from + "): " + rate);
}

std::string SustainedSizeAxisTitle() { return "書込量（GB）"; }

std::string SustainedWorstShadeText() { return "最も遅い 1 % の区間"; }

std::string SustainedHoverText(const std::string& label, std::int64_t bytes, double mbPerSecond) {
  // The label line is left out when the label is empty.
  std::string text = label.empty() ? std::string() : label + "\n";
  // mbPerSecond is turned back into bytes a second because SustainedRateText divides by kMB, so
  // 95.0 shows as "95 MB/s".
  return text + SustainedSizeText(bytes) + "\n" + SustainedRateText(mbPerSecond * kMB);
}

std::string SustainedRecoveryText(const run::SustainedRecovery& recovery, Language language) {
  const std::string rest = Fixed(static_cast<double>(recovery.restMs) / 1000, 0);
  const std::string first = SustainedSizeText(recovery.firstFastBytes);
  // A recovery with no measured points is worded as stopped during the rest, with the rest's
  // length.
  if (recovery.outcome.points.empty()) {
    return Pick(language, "回復: " + rest + " 秒の休止中に中止しました",
                "recovery: stopped during the " + rest + " s rest");
  }
  const std::string back = SustainedSizeText(recovery.FastBytes());
  // The share of the first session's fast stretch that came back: 1.6e9 of 3.2e9 bytes gives "50".
  // The max with 1 keeps a first stretch of zero bytes from dividing by zero.
  const std::string share =
      Fixed(100.0 * static_cast<double>(recovery.FastBytes()) /
                static_cast<double>(std::max<std::int64_t>(1, recovery.firstFastBytes)),
            0);
  const double rate =
      recovery.levels.levels.empty() ? 0 : recovery.levels.levels.front().bytesPerSecond;
  // Fell chooses the wording: after a fall, the share that came back and its rate; otherwise, how
  // much was written with no fall.
  std::string text =
      recovery.Fell()
          ? Pick(language,
                 "回復: " + rest + " 秒休んだ後、最初の " + first + " のうち " + back + " (" +
                     share + " %) が " + SustainedRateText(rate) + " で戻りました",
                 "recovery: after a " + rest + " s rest, " + back + " of the first " + first +
                     " came back (" + share + " %) at " + SustainedRateText(rate))
          : Pick(language,
                 "回復: " + rest + " 秒休んだ後、" + back + " まで落ち込みなし (最初は " + first +
                     ")",
                 "recovery: after a " + rest + " s rest, no fall within " + back +
                     " (the first fell after " + first + ")");
  // Any error marks the figures as partial, whichever wording came before.
  if (recovery.outcome.error != engine::QueueRunError::None) {
    text += Pick(language, " (途中までの結果)", " (a partial result)");
  }
  return text;
}

std::string SustainedEndText(const run::SustainedSessionEnd& end, const std::string& reason,
                             Language language) {
  // Each error returns its own sentence before the end kind is looked at; only QueueRunError::None
  // goes on to the checks below.
  switch (end.outcome.error) {
    case engine::QueueRunError::None:
      break;
    case engine::QueueRunError::Stopped:
      return Pick(language, "中止しました。ここまでに書いた分の結果です",
                  "stopped: the result of what was written before");
    case engine::QueueRunError::NotEnoughSpace:
      return Pick(language,
                  "空きが足りません: ファイルシステムの 5 % と 2 GiB は空けておきます。"
                  "何も書いていません",
                  "not enough free space: 5 % of the file system and 2 GiB stay free; "
                  "nothing was written");
    case engine::QueueRunError::DriveNotAnswering:
      return Pick(language, "ドライブが応答しません。ここまでの結果です",
                  "the drive does not answer: the result of what was written before");
    case engine::QueueRunError::TransferFailed:
      return Pick(language, "書き込みに失敗しました: ", "a write failed: ") + reason;
    default:
      // For any other error, the reason is added only when an errno value was recorded.
      return Pick(language, "書き込みを始められませんでした", "the write could not start") +
             (end.outcome.errnoValue != 0 ? ": " + reason : std::string());
  }
  // Enough is worded only with a steady stretch to quote. Without one, and for any end other than
  // DiskFull, the text is empty, and SustainedStripEndTexts then gives a plain ending.
  if (end.outcome.end == engine::SustainedEnd::Enough && end.steady) {
    return Pick(language,
                "落ち込んだ後の遅い速さが " + SustainedSizeText(end.steady->bytes) + " か " +
                    Fixed(end.steady->seconds, 0) + " 秒続いたので終えました",
                "ended once the slower speed after a fall had lasted " +
                    SustainedSizeText(end.steady->bytes) + " or " + Fixed(end.steady->seconds, 0) +
                    " s");
  }
  if (end.outcome.end == engine::SustainedEnd::DiskFull) {
    return Pick(language,
                "ファイルシステムが先にいっぱいになりました (ドライブの故障ではありません)",
                "the file system filled up first (not a failure of the drive)");
  }
  return {};
}

std::string SustainedConfirmText(const run::SustainedPlan& plan,
                                 std::optional<double> trialBytesPerSecond) {
  // A plan of zero bytes is taken as free space unknown, so no maximum is quoted.
  std::string text = plan.bytes > 0
                         ? "最大 " + SustainedSizeText(plan.bytes) + " を書きます。"
                         : std::string("書く量は空き容量が分からないため見積もれません。");
  // The duration needs both a planned time and a trial rate; the paragraph on wear and deletion
  // follows either way, after a blank line.
  if (plan.ms && trialBytesPerSecond) {
    text += "試しに書いた速さ " + SustainedRateText(*trialBytesPerSecond) + " なら、全部でおよそ " +
            DurationText(*plan.ms) + " かかります (速さが落ちればもっと長くかかります)。";
  }
  return text +
         "\n\nフラッシュメモリのドライブ (SSD、USB メモリ、SD カード) は書いた分だけすり減ります。"
         "書いたファイルは終わったとき (中止したときも) 削除します。";
}

std::string SustainedStageText(const run::SustainedSessionProgress& progress) {
  using Stage = run::SustainedSessionProgress::Stage;
  // Checked in order: a stop under way comes before the rest, the rest before a drive that does
  // not answer, and that before preparing.
  if (progress.stopping) return "中止しています…";
  if (progress.stage == Stage::Resting) return "休止中 " + RestLeft(progress);
  if (progress.phase == engine::SustainedProgress::Phase::NotAnswering) {
    return "ドライブが応答しません";
  }
  if (progress.phase == engine::SustainedProgress::Phase::Preparing) {
    return progress.stage == Stage::Recovering ? "回復の書込を準備しています"
                                               : "書込を準備しています";
  }
  std::string text = progress.stage == Stage::Recovering ? "回復の書込中 " : "書込中 ";
  text += SustainedSizeText(progress.bytes);
  // The cap and the recent rate appear only when positive, and the time left only while filling,
  // not during a recovery write.
  if (progress.capBytes > 0) text += " / " + SustainedSizeText(progress.capBytes);
  if (progress.recentBytesPerSecond > 0) {
    text += "　" + SustainedRateText(progress.recentBytesPerSecond);
  }
  if (progress.stage == Stage::Filling) text += "　" + Left(progress);
  return text;
}

std::vector<std::string> SustainedStripTexts(const run::SustainedSessionProgress& progress) {
  using Stage = run::SustainedSessionProgress::Stage;
  // As with the running status texts, the widest form comes first and a shorter one follows for a
  // narrow strip; a session that is not running gives none.
  if (!progress.running) return {};
  if (progress.stopping) return {"連続書込 中止しています…"};
  if (progress.stage == Stage::Resting)
    return {"連続書込 回復を待つ休止中 " + RestLeft(progress),
            "連続書込 休止中 " + RestLeft(progress)};
  if (progress.phase == engine::SustainedProgress::Phase::NotAnswering) {
    return {"連続書込 ドライブが応答しません"};
  }
  const std::string verb =
      progress.stage == Stage::Recovering ? "連続書込 回復の書込 " : "連続書込 ";
  const std::string share = Percent(progress) + "　" + Left(progress);
  const std::string rate = progress.recentBytesPerSecond > 0
                               ? SustainedRateText(progress.recentBytesPerSecond) + " "
                               : std::string();
  // The short form drops the amount written and the rate, keeping the percent and the time left.
  return {verb + SustainedSizeText(progress.bytes) + " " + rate + share, verb + share};
}

std::vector<std::string> SustainedStripEndTexts(const run::SustainedSessionEnd& end) {
  std::string text = "連続書込: ";
  // The first case that holds wins: a trial, then a failure message, then a drive given up on,
  // then the outcome's own end text.
  if (end.trial) {
    text += "所要時間を見積もる試しの書込を終えました";
  } else if (!end.failure.empty()) {
    text += "続けられませんでした: " + end.failure;
  } else if (end.givenUp) {
    text += "ドライブが応答しないため打ち切りました。ファイルはドライブが応答すれば削除されます";
  } else {
    // The reason is the errno number, which only the transfer-failure and could-not-start wordings
    // use.
    const std::string said =
        SustainedEndText(end, "エラー番号 " + std::to_string(end.outcome.errnoValue));
    // An empty end text falls back to a plain ending, and the levels summary follows whenever
    // points were measured.
    text += said.empty() ? "終わりました" : said;
    if (!end.outcome.points.empty()) text += "　" + SustainedLevelsText(end.levels);
  }
  return {text};
}

std::string SustainedSettingsText(std::int32_t blockSize, int depth, Language language) {
  // A multiple of 1 MiB is shown in MiB and anything else in KiB: 1048576 gives "1 MiB" and 131072
  // gives "128 KiB".
  const std::string block = blockSize % (1 << 20) == 0 ? std::to_string(blockSize >> 20) + " MiB"
                                                       : std::to_string(blockSize >> 10) + " KiB";
  return Pick(language, "連続書込 ", "sustained ") + block + " Q" + std::to_string(depth);
}

std::string SustainedEndWord(engine::QueueRunError error, bool partial, engine::SustainedEnd end,
                             Language language) {
  // The order is a stop, then a partial result, then a full disk, and otherwise the size limit.
  if (error == engine::QueueRunError::Stopped) return Pick(language, "中止", "stopped");
  if (partial) return Pick(language, "失敗", "failed");
  if (end == engine::SustainedEnd::DiskFull) return Pick(language, "満杯", "full");
  return Pick(language, "上限", "limit");
}

std::string SustainedUnitsText(Language language) {
  return Pick(language, "1 GB = 10⁹ バイト、1 MB/s = 10⁶ バイト/秒。",
              "1 GB = 10^9 bytes, 1 MB/s = 10^6 bytes a second.");
}

std::string SustainedSettingsName(Language language) { return Pick(language, "設定", "settings"); }

std::string SustainedEndName(Language language) { return Pick(language, "終わり", "ended"); }

std::string SustainedFigureName(SustainedFigure figure, Language language) {
  switch (figure) {
    case SustainedFigure::Written:
      return Pick(language, "書いた量", "written");
    case SustainedFigure::FirstFall:
      return Pick(language, "最初の落ち込み", "first fall");
    case SustainedFigure::FastRate:
      return Pick(language, "落ち込む前", "before the fall");
    case SustainedFigure::AfterFallRate:
      return Pick(language, "落ち込んだ後", "after the fall");
    case SustainedFigure::Average:
      return Pick(language, "平均", "average");
    case SustainedFigure::Worst:
      return Pick(language, "最も遅い 1 %", "slowest 1 %");
  }
  // Reached only by a value outside the enumeration's named cases.
  return {};
}

std::string SustainedFigureText(const run::SustainedLevels& levels, SustainedFigure figure,
                                Language language) {
  const std::vector<run::SustainedLevel>& steps = levels.levels;
  switch (figure) {
    case SustainedFigure::Written:
      return SustainedSizeText(levels.bytes);
    case SustainedFigure::FirstFall: {
      const std::optional<std::int64_t> fall = levels.FirstFallBytes();
      return fall ? SustainedSizeText(*fall) : Pick(language, "なし", "none");
    }
    case SustainedFigure::FastRate:
      // A dash where there is no level to quote, as for a missing worst window below.
      return steps.empty() ? "—" : SustainedRateText(steps.front().bytesPerSecond);
    case SustainedFigure::AfterFallRate: {
      // The level the first fall led to.
      const std::optional<std::int64_t> fall = levels.FirstFallBytes();
      // The rate of the level that begins exactly where the first fall was found; no fall, or no
      // such level, gives none.
      for (const run::SustainedLevel& level : steps) {
        if (fall && level.fromBytes == *fall) return SustainedRateText(level.bytesPerSecond);
      }
      return Pick(language, "なし", "none");
    }
    case SustainedFigure::Average:
      return SustainedRateText(levels.averageBytesPerSecond);
    case SustainedFigure::Worst:
      return levels.worstWindow ? SustainedRateText(levels.worstWindow->bytesPerSecond) : "—";
  }
  return {};
}

std::string SustainedOtherKindText(Language language) {
  return Pick(language, "連続書込の記録は、連続書込の記録とだけ比べられます。",
              "a sustained write's record compares only with another sustained write's");
}

std::string SustainedOtherDriveText(Language language) {
  return Pick(language, "連続書込の記録は、同じドライブのものどうしでだけ比べられます。",
              "sustained writes compare only on the same drive");
}

std::string SustainedExportSkippedText(std::size_t records) {
  return "連続書込の記録 " + std::to_string(records) + " 件は JSON Lines でだけ書き出します";
}

std::string SustainedChartTitle() { return "連続書込のグラフ"; }

std::string SustainedFiguresName() { return "連続書込の数値"; }

std::string SustainedRecoveryLabel() { return "休止後の書込"; }

}  // namespace wording
