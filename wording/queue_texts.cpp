/*
 * Turns the deep-queue engine's results, settings, progress and end states into the text the user
 * sees. Most texts choose between Japanese and English through Pick; the unit and preset names,
 * unit explanations and strip texts are Japanese only. Numbers go through Fixed, which uses
 * std::to_chars and so writes a point regardless of the C library's locale. Progress reaches the
 * window through QueueProgressText and the strip through QueueStripTexts. An end reaches them
 * through QueueEndText, which checks a given-up session first, then a failure string, then the
 * outcome's error code. QueueCellToolTip assembles figures, spread, latency lines, engine notes,
 * the short-loop warning and the fio command line.
 */
#include "wording/queue_texts.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "engine/fio_command.h"
#include "engine/queue_figures.h"
#include "system/drive_answer.h"
#include "wording/phase_names.h"
#include "wording/run_status_text.h"

namespace wording {
namespace {

// Fixed notation with `digits` after the point, whatever the C library's locale.
std::string Fixed(double value, int digits) {
  // 64 characters hold any rate or latency these texts format; a value whose fixed form is longer
  // makes to_chars fail rather than overrun.
  char text[64];
  const auto written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  // On failure (errc::value_too_large, for example from 1e300 with fixed notation) the text is "?"
  // rather than an unterminated or partial number.
  return written.ec == std::errc() ? std::string(text, written.ptr) : std::string("?");
}

// Nanoseconds as microseconds with one digit after the point.
std::string Micro(double nanoseconds) { return Fixed(nanoseconds / 1000.0, 1); }

// Gives the text appended after a failure's main sentence. For 0 it returns an empty string, so
// callers can append it without checking whether an errno was recorded. Known codes get words;
// EACCES and EPERM share one wording, and any other code is shown by number.
std::string SystemReason(int errnoValue, Language language) {
  std::string reason;
  switch (errnoValue) {
    case 0:
      return "";
    case ENOSPC:
      reason = Pick(language, "空き容量がありません", "no free space");
      break;
    case EACCES:
    case EPERM:
      reason = Pick(language, "アクセスが拒否されました", "permission denied");
      break;
    case EROFS:
      reason = Pick(language, "書き込み禁止のドライブです", "a write-protected drive");
      break;
    case ENOENT:
      reason = Pick(language, "フォルダが見つかりません", "no such folder");
      break;
    case EIO:
      reason = Pick(language, "入出力エラー", "an input/output error");
      break;
    case ENOMEM:
      reason = Pick(language, "メモリが足りません", "not enough memory");
      break;
    case EAGAIN:
      reason = Pick(language, "スレッドの上限に達しています", "the limit of threads is reached");
      break;
    case EPROTO:
      reason = Pick(language,
                    "出していない要求の完了が返されました。バッファの中身を信頼できないため打ち切りました",
                    "a completion came back for no request in flight; the buffers cannot be "
                    "trusted, so the test was ended");
      break;
    default:
      reason = Pick(language, "エラー番号 ", "error ") + std::to_string(errnoValue);
  }
  // The reason is wrapped in full-width brackets in Japanese and in " (" and ")" in English; for
  // example ENOSPC in English gives " (no free space)".
  return Pick(language, "（", " (") + reason + Pick(language, "）", ")");
}

// Two lines, short enough that a tooltip shows them unwrapped.
std::string LatencyLines(bool write, const engine::LatencyPercentiles& latency,
                         Language language) {
  // A full-width space separates the figures in Japanese and two spaces in English, so both stay
  // aligned in a tooltip.
  const std::string gap = Pick(language, "　", "  ");
  // The heading reuses the read or write mix name, so it matches the phase names shown elsewhere.
  // The first line carries the mean, 50% and 90%; the second line, indented by the gap, carries
  // 99% to the maximum. Each value is nanoseconds shown as microseconds, so a p99 of 12345 ns
  // prints "12.3". Both lines end in a newline, so the caller appends them directly.
  return QueueMixName(write ? engine::QueueMix::Write : engine::QueueMix::Read, language) +
         Pick(language, "の遅延 (µs、", " latency (µs, ") + QueueLatencyBasisLabel(language) +
         Pick(language, "): 平均 ", "): mean ") + Micro(latency.mean) + gap + "50% " +
         Micro(static_cast<double>(latency.p50)) + gap + "90% " +
         Micro(static_cast<double>(latency.p90)) + "\n" + gap + "99% " +
         Micro(static_cast<double>(latency.p99)) + gap + "99.9% " +
         Micro(static_cast<double>(latency.p999)) + gap + "99.99% " +
         Micro(static_cast<double>(latency.p9999)) + gap + Pick(language, "最大 ", "max ") +
         Micro(static_cast<double>(latency.max)) + "\n";
}

// "ループ 2/5" ("loop 2/5"): the loop measured now, in the window and the strip alike.
std::string LoopText(const run::QueueSessionProgress& progress,
                     Language language = Language::Japanese) {
  // progress.loop counts from zero, so the first loop of five shows "ループ 1/5" and loop index 1
  // shows "2/5".
  return Pick(language, "ループ ", "loop ") + std::to_string(progress.loop + 1) + "/" +
         std::to_string(progress.loops);
}

// A session whose drive completed no request for the drive-answer limit, with the tests it kept.
std::string NotAnsweringText(std::size_t testsDone, Language language) {
  // The drive-answer limit is in milliseconds and is divided by 1000 to show seconds.
  const std::string seconds = std::to_string(sys::DriveAnswerMs() / 1000);
  const std::string done = std::to_string(testsDone);
  return language == Language::English
             ? "The drive answered no request for " + seconds +
                   " s: the measurement was ended (" + done + " test(s) ended)"
             : "ドライブが " + seconds + " 秒間どの要求にも応答しないため、測定を打ち切りました (" +
                   done + " 件のテストが終わっています)";
}

// "残り 約40秒", or "残り 計算中" while the fill's pace is not known.
std::string TimeLeft(const run::QueueSessionProgress& progress,
                     Language language = Language::Japanese) {
  // A known number of milliseconds left becomes seconds; an unknown one stays nullopt, so
  // TimeLeftText can say that the time is still being worked out.
  return TimeLeftText(progress.msLeft
                          ? std::optional<double>(static_cast<double>(*progress.msLeft) / 1000.0)
                          : std::nullopt,
                      false, language);
}

}  // namespace

// The symbols are the same in both languages. The switch has no default, so an added enumerator
// can be flagged by the compiler; a value outside the enumerators falls through to an empty
// string.
std::string QueueUnitName(QueueUnit unit) {
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return "MB/s";
    case QueueUnit::GigabytesPerSecond:
      return "GB/s";
    case QueueUnit::Iops:
      return "IOPS";
    case QueueUnit::Microseconds:
      return "µs";
  }
  return "";
}

// Japanese only; MB and GB are decimal here (10^6 and 10^9 bytes), as the MB/s explanation tells
// the reader.
std::string QueueUnitExplanation(QueueUnit unit) {
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return "1 秒あたりのメガバイト数 (1 MB = 1 000 000 バイト。ドライブの仕様と同じ数え方)";
    case QueueUnit::GigabytesPerSecond:
      return "1 秒あたりのギガバイト数 (1 GB = 1 000 000 000 バイト)";
    case QueueUnit::Iops:
      return "1 秒あたりに終わった要求の数";
    case QueueUnit::Microseconds:
      return "要求を出してから終わるまでの平均時間 (マイクロ秒)";
  }
  return "";
}

std::string QueuePresetName(std::optional<engine::QueuePreset> preset) {
  // No preset means the user set the tests by hand.
  if (!preset) return "カスタム";
  switch (*preset) {
    case engine::QueuePreset::Standard:
      return "標準";
    case engine::QueuePreset::Nvme:
      return "NVMe";
    case engine::QueuePreset::RealUse:
      return "実使用 (QD1 のみ)";
  }
  return "";
}

std::string QueueMixName(engine::QueueMix mix, Language language) {
  // The words the rows' phases go by, in the strip, the chart and the report.
  switch (mix) {
    case engine::QueueMix::Read:
      return PhaseName(engine::WorkerPhase::Read, language);
    case engine::QueueMix::Write:
      return PhaseName(engine::WorkerPhase::Write, language);
    case engine::QueueMix::Mixed:
      // A mixed test has no phase of its own, so it gets its own word.
      return Pick(language, "混合", "mixed");
  }
  return "";
}

double QueueFigure(const engine::QueueTestResult& result, QueueUnit unit) {
  // A result with no loops gives 0 before FiguresOf is asked, so the figures are only computed
  // from at least one loop.
  if (result.loops.empty()) return 0;
  const engine::QueueFigures figures = engine::FiguresOf(result);
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      // Decimal megabytes: 1 234 500 000 bytes per second gives 1234.5.
      return figures.bytesPerSecond / 1e6;
    case QueueUnit::GigabytesPerSecond:
      return figures.bytesPerSecond / 1e9;
    case QueueUnit::Iops:
      return figures.iops;
    case QueueUnit::Microseconds:
      // The mean latency is kept in nanoseconds; 85 300 ns gives 85.3 µs.
      return figures.meanLatencyNanoseconds / 1000.0;
  }
  return 0;
}

// The number of decimals depends on the unit: two for MB/s, three for GB/s, none for IOPS and one
// for µs. For example, 1234.567 MB/s prints "1234.57", and a result with no loops prints "0.00".
std::string QueueFigureText(const engine::QueueTestResult& result, QueueUnit unit) {
  const double figure = QueueFigure(result, unit);
  switch (unit) {
    case QueueUnit::MegabytesPerSecond:
      return Fixed(figure, 2);
    case QueueUnit::GigabytesPerSecond:
      return Fixed(figure, 3);
    case QueueUnit::Iops:
      return Fixed(figure, 0);
    case QueueUnit::Microseconds:
      return Fixed(figure, 1);
  }
  return "";
}

std::string QueueCellToolTip(const engine::QueueTestResult& result,
                             const engine::QueueSettings& settings, const std::string& filePath,
                             Language language) {
  const engine::QueueTest& test = result.test;
  const std::string gap = Pick(language, "　", "  ");
  std::string mix = QueueMixName(test.mix, language);
  // A mixed test also names its read share, for example "混合 (読込 70%)" in Japanese.
  if (test.mix == engine::QueueMix::Mixed) {
    mix += " (" + QueueMixName(engine::QueueMix::Read, language) + " " +
           std::to_string(test.readPercent) + "%)";
  }
  std::string text = engine::QueueTestName(test) + gap + mix + "\n";
  // Without loops there is nothing to measure, so the tooltip is only the test's name line.
  if (result.loops.empty()) return text;
  const engine::QueueFigures figures = engine::FiguresOf(result);
  const std::string loops = std::to_string(result.loops.size());
  // The line states how many loops the median is taken over, because the rate is their median and
  // not a total.
  text += Pick(language, loops + " 回の中央値: ", "Median of " + loops + " loops: ") +
          QueueFigureText(result, QueueUnit::MegabytesPerSecond) + " MB/s" + gap +
          QueueFigureText(result, QueueUnit::Iops) +
          Pick(language, " IOPS (1 MB = 1 000 000 バイト)\n", " IOPS (1 MB = 1 000 000 bytes)\n");
  // The loops' spread comes from result.spread in bytes per second, shown in MB/s with two
  // decimals. The line breaks after the median so that the five values fit a tooltip's width.
  text += Pick(language, loops + " 回の広がり (MB/s): 最小 ", loops + " loops' spread (MB/s): min ") +
          Fixed(result.spread.min / 1e6, 2) + gap + "25% " +
          Fixed(result.spread.lowerQuartile / 1e6, 2) + gap + Pick(language, "中央値 ", "median ") +
          Fixed(result.spread.median / 1e6, 2) + "\n" + gap + "75% " +
          Fixed(result.spread.upperQuartile / 1e6, 2) + gap + Pick(language, "最大 ", "max ") +
          Fixed(result.spread.max / 1e6, 2) + "\n";
  text += QueueLatencyBasisText(language) + "\n";
  // A direction's latency lines appear only when it completed requests, so a read-only test shows
  // no write latency.
  if (result.read.requests > 0) text += LatencyLines(false, figures.read.latency, language);
  if (result.write.requests > 0) text += LatencyLines(true, figures.write.latency, language);
  const int asked = test.depth;
  text += Pick(language, "到達した深さ: ", "Depth reached: ") + std::to_string(result.depthReached) +
          " / " + std::to_string(asked) + Pick(language, " (平均 ", " (mean ") +
          Fixed(figures.meanDepth, 1) + ")";
  // When the threads could not keep the asked number of requests in flight, the line says so after
  // the reached and mean depth.
  if (result.depthReached < asked) {
    text += gap + Pick(language, "指定の深さに届きませんでした", "short of the depth asked");
  }
  text += "\n";
  text += Pick(language, "エンジン: ", "Engine: ") + QueueEngineName(result, language) + gap +
          Pick(language, "シード: ", "seed: ") + std::to_string(result.seed) + "\n";
  // The note is empty when the test ran on the best engine, so the ※ line appears only for a
  // fallback.
  if (const std::string note = QueueEngineNote(result, true, language); !note.empty()) {
    text += "※ " + note + "\n";
  }
  if (figures.shortLoops > 0) text += "※ " + QueueShortLoopsText(figures.shortLoops, language) + "\n";
  // The fio command line lets the figures be checked with fio. The text after it explains that fio
  // uses a file of its own and random offsets of its own.
  text += Pick(language, "同じ測定を fio で:\n", "The same measurement with fio:\n") +
          engine::FioCommandLine(result, settings, filePath) + "\n";
  text += language == Language::English
              ? std::string("fio makes and fills a file of its own, ") + engine::kFioFileName +
                    " (not timed), and removes it after measuring.\n"
                    "--randseed seeds fio's random numbers; its offsets differ from Korvalo's."
              : std::string("fio は自分のファイル ") + engine::kFioFileName +
                    " を作って満たし (測定外)、測ったあと消します。\n"
                    "--randseed は fio の乱数の種で、Korvalo と同じオフセットにはなりません。";
  return text;
}

std::string QueueLatencyBasisText(Language language) {
  return Pick(language, "遅延は要求を出してから完了までの時間です (fio の lat。clat ではありません)",
              "Latency is from a request's submission to its completion (fio's lat, not clat)");
}

std::string QueueLatencyBasisLabel(Language language) {
  return Pick(language, "各回の中央値", "median of the loops'");
}

std::string QueueEngineName(const engine::QueueTestResult& result, Language language) {
  std::string name = sys::IoQueueEngineName(result.engine);
  // Registered buffers apply only to io_uring, so only that engine's name is marked when they were
  // not used.
  if (result.engine == sys::IoQueueEngine::IoUring && !result.registeredBuffers) {
    name += Pick(language, " (バッファ登録なし)", " (no registered buffers)");
  }
  return name;
}

std::string QueueEngineNote(const engine::QueueTestResult& result, bool withAmount,
                            Language language) {
  // An empty note means that nothing fell back.
  if (result.RanOnBestEngine()) return "";
  const bool english = language == Language::English;
  // With io_uring still in use, only the buffer registration failed; any other engine means
  // io_uring was refused as a whole and libaio was used.
  const bool ring = result.engine == sys::IoQueueEngine::IoUring;
  std::string text =
      ring ? Pick(language, "io_uring にバッファを登録できなかったため、登録せずに測りました",
                  "io_uring could not register the buffers: measured without them")
           : Pick(language, "io_uring を使えなかったため、libaio で測りました",
                  "io_uring could not be used: measured with libaio");
  // ioUringError picks an added cause and a remedy; 0 adds nothing, and an unrecognised code is
  // shown by number.
  switch (result.ioUringError) {
    case ENOMEM: {
      text += Pick(language, "。メモリロックの上限 (ulimit -l) が、登録するバッファ",
                   ". The memory-lock limit (ulimit -l) is below the buffers to register");
      if (withAmount) {
        // Each thread's slots, in whole huge pages where they lie in them: as they are charged.
        const engine::QueueTest& test = result.test;
        // Each thread locks depth slots of QueueSlotBytes bytes, computed in 64 bits so the
        // product of slot size, depth and threads cannot overflow an int. When the slots lie in
        // huge pages, each thread's total is rounded up to whole huge pages before multiplying by
        // threads, because memory is charged per whole page.
        std::uint64_t slots = static_cast<std::uint64_t>(engine::QueueSlotBytes(test)) *
                              static_cast<std::uint64_t>(test.depth);
        if (engine::QueueSlotsInHugePages(test)) {
          slots = (slots + sys::kHugePageBytes - 1) / sys::kHugePageBytes *
                  sys::kHugePageBytes;
        }
        slots *= static_cast<std::uint64_t>(test.threads);
        // Rounds up to whole MiB: 3 000 000 bytes gives 3, and 131 072 bytes × 16 threads = 2 097
        // 152 gives exactly 2.
        const std::string mib = std::to_string((slots + (std::uint64_t{1} << 20) - 1) >> 20);
        text += english ? " (about " + mib + " MiB)" : " (約 " + mib + " MiB)";
      }
      text += Pick(language,
                   "に足りません。上限を上げると (/etc/security/limits.conf の memlock) 登録して測ります",
                   "; raising it (memlock in /etc/security/limits.conf) registers them");
      break;
    }
    case EPERM:
    case EACCES:
      text += Pick(language,
                   "。カーネルの設定で io_uring が禁止されています。sysctl kernel.io_uring_disabled=0 "
                   "で使えるようになります (コンテナではその seccomp の設定)",
                   ". The kernel's settings forbid io_uring; sysctl kernel.io_uring_disabled=0 "
                   "allows it (in a container, its seccomp profile)");
      break;
    case ENOSYS:
      text += Pick(language, "。カーネルに io_uring が無いか、seccomp で禁止されています",
                   ". The kernel has no io_uring, or seccomp forbids it");
      break;
    // No error number was recorded, so only the base sentence is given.
    case 0:
      break;
    default:
      text += Pick(language, "（エラー番号 ", " (error ") + std::to_string(result.ioUringError) +
              Pick(language, "）", ")");
      break;
  }
  return text;
}

std::string QueueShortLoopsText(int shortLoops, Language language) {
  // The trusted-loop threshold is kept in nanoseconds and shown in seconds with one decimal; 500
  // 000 000 ns, for instance, would read "0.5".
  const std::string shortest =
      Fixed(static_cast<double>(engine::kShortestTrustedLoopNanoseconds) / 1e9, 1);
  // A loop counts as short when it runs under the threshold, or when it completes fewer requests
  // than kTrustedRequestsPerSlot times the requests in flight.
  const std::string times = std::to_string(engine::kTrustedRequestsPerSlot);
  return language == Language::English
             ? std::to_string(shortLoops) + " loop(s) too short to trust (under " + shortest +
                   " s, or fewer requests completed than " + times +
                   " times those in flight): make each loop longer"
             : std::to_string(shortLoops) + " 回は短すぎて信頼できません (" + shortest +
                   " 秒未満か、終わった要求が同時に出す数の " + times +
                   " 倍未満)。1 回の時間を長くしてください";
}

std::string QueueProgressText(const run::QueueSessionProgress& progress, Language language) {
  // An idle session has no progress line. A stop being carried out replaces every phase's text.
  if (!progress.running) return "";
  if (progress.stopping) return Pick(language, "中止しています…", "stopping…");
  const std::string gap = Pick(language, "　", "  ");
  std::string text;
  switch (progress.phase) {
    case engine::QueueProgress::Phase::Filling:
      // Bytes are shifted down to whole MiB, rounding down: 1 572 864 bytes shows as 1.
      text = Pick(language, "テストファイルを準備しています ", "preparing the test file ") +
             std::to_string(progress.filledBytes >> 20) + " / " +
             std::to_string(progress.fileBytes >> 20) + " MiB";
      break;
    case engine::QueueProgress::Phase::Measuring:
      text = engine::QueueTestName(progress.current) + " " +
             QueueMixName(progress.current.mix, language) + " " + LoopText(progress, language);
      break;
    case engine::QueueProgress::Phase::Pausing:
      text = Pick(language, "次のテストまで休んでいます", "pausing before the next test");
      break;
    case engine::QueueProgress::Phase::NotAnswering:
      text = Pick(language, "ドライブが応答しません", "the drive does not answer");
      break;
  }
  // The percentage is rounded down, so 99.9 shows as 99% and 100% appears only when the session's
  // share reaches it. The share and time left follow whichever phase text was chosen.
  text += gap + std::to_string(static_cast<int>(std::floor(progress.percent))) + "%" + gap;
  text += TimeLeft(progress, language);
  return text;
}

// Each list runs from the fullest text to the shortest, ending in just the share and time left.
// This lets the strip fall back to a shorter text when space is short. The texts are Japanese
// only, as the default language is used for the mix name and the loop text.
std::vector<std::string> QueueStripTexts(const run::QueueSessionProgress& progress) {
  if (!progress.running) return {};
  if (progress.stopping) return {"キュー 中止しています…"};
  const std::string share =
      std::to_string(static_cast<int>(std::floor(progress.percent))) + "%　" + TimeLeft(progress);
  const std::string tests =
      std::to_string(progress.test + 1) + "/" + std::to_string(progress.tests) + " ";
  switch (progress.phase) {
    case engine::QueueProgress::Phase::Filling:
      return {"キュー テストファイルを準備しています " +
                  std::to_string(progress.filledBytes >> 20) + "/" +
                  std::to_string(progress.fileBytes >> 20) + " MiB " + share,
              "キュー 準備中 " + share, "キュー " + share};
    case engine::QueueProgress::Phase::Measuring: {
      const std::string loop = LoopText(progress) + " ";
      return {"キュー " + tests + engine::QueueTestName(progress.current) + " " +
                  QueueMixName(progress.current.mix) + " " + loop + share,
              "キュー " + tests + loop + share, "キュー " + share};
    }
    case engine::QueueProgress::Phase::Pausing:
      return {"キュー 次のテストまで休んでいます " + share, "キュー 休止中 " + share,
              "キュー " + share};
    case engine::QueueProgress::Phase::NotAnswering:
      // A drive that does not answer gets one text with no share or time left.
      return {"キュー ドライブが応答しません"};
  }
  return {};
}

std::vector<std::string> QueueStripEndTexts(const run::QueueSessionEnd& end) {
  std::string text = "キュー: " + QueueEndText(end);
  // The duration is shown only for a session that ran to its end or was stopped. A given-up
  // session, a failure, or an error before or during measuring gets no duration.
  const bool ran = !end.givenUp && end.failure.empty() &&
                   (end.outcome.error == engine::QueueRunError::None ||
                    end.outcome.error == engine::QueueRunError::Stopped);
  if (ran) text += "（所要時間 " + DurationText(end.endedUnixMs - end.startedUnixMs) + "）";
  // When the test file could not be removed, the reason is added after the end text.
  if (end.fileLeftError) text += "　" + WorkFileLeftText(end.filePath, *end.fileLeftError);
  return {text};
}

std::string QueueStartRefusalText(run::QueueStart refusal, Language language) {
  switch (refusal) {
    case run::QueueStart::Started:
      // A started session needs no refusal text.
      return "";
    case run::QueueStart::AlreadyRunning:
      return Pick(language, "測定中です。終わるか中止してから開始してください",
                  "A measurement is running: start once it has ended or been stopped");
    case run::QueueStart::RowsOnDisk:
      return Pick(language,
                  "このドライブのディスクでは通常の測定が実行中です。互いの転送が結果を乱すため、"
                  "終わってから開始してください",
                  "Rows are measuring on this drive's disk; each would disturb the other's "
                  "figures: start once they have ended");
    case run::QueueStart::SessionOnDisk:
      return Pick(language,
                  "このドライブのディスクでは別のプログラムがキュー深度テストを実行中です。"
                  "互いの転送が結果を乱すため、終わってから開始してください",
                  "Another program runs deep-queue tests on this drive's disk; each would disturb "
                  "the other's figures: start once they have ended");
    case run::QueueStart::MeasurementOnDisk:
      return Pick(language,
                  "このドライブのディスクでは別の測定 (キュー深度テストか連続書込) が実行中"
                  "です。互いの転送が結果を乱すため、終わってから開始してください",
                  "Another measurement (deep-queue tests or a sustained write) runs on this "
                  "drive's disk; each would disturb the other's figures: start once it has ended");
    case run::QueueStart::LeftBehindOnDisk:
      return Pick(language,
                  "このドライブのディスクは前回中止した測定が応答しないまま残っているため、"
                  "開始しませんでした",
                  "Not started: a measurement stopped earlier on this drive's disk still does "
                  "not answer");
    case run::QueueStart::BadOrder:
      return Pick(language, "テストの設定が範囲外です", "The tests' settings are out of range");
    case run::QueueStart::NoThread:
      return Pick(language, "測定のスレッドを作れませんでした (プロセスかメモリの上限)",
                  "The measurement's thread could not be made (a process or memory limit)");
  }
  return "";
}

std::string QueueEndText(const run::QueueSessionEnd& end, Language language) {
  // Wraps Pick so that each branch below gives both wordings in one call.
  const auto say = [language](std::string_view japanese, std::string_view english) {
    return Pick(language, japanese, english);
  };
  // A given-up session whose outcome is the drive not answering also says how many tests had
  // ended. It must be checked before the plain given-up case, which would otherwise catch it.
  if (end.givenUp && end.outcome.error == engine::QueueRunError::DriveNotAnswering) {
    return NotAnsweringText(end.outcome.tests.size(), language) +
           say("。テストファイルはドライブが応答すれば削除されます",
               ". The test file is removed once the drive answers");
  }
  if (end.givenUp) {
    return say("ドライブが応答しないため、中止を待たずに測定を打ち切りました。"
               "テストファイルはドライブが応答すれば削除されます",
               "The drive does not answer: the measurement was ended without waiting for the "
               "stop. The test file is removed once the drive answers");
  }
  // A failure string, when present, overrides the outcome's error code.
  if (!end.failure.empty()) {
    return say("測定を続けられませんでした: ", "The measurement could not go on: ") + end.failure;
  }
  const engine::QueueRunOutcome& outcome = end.outcome;
  switch (outcome.error) {
    case engine::QueueRunError::None:
      return say("測定が終わりました", "The measurement has ended");
    case engine::QueueRunError::Stopped:
      return language == Language::English
                 ? "Stopped (" + std::to_string(outcome.tests.size()) + " test(s) ended)"
                 : "中止しました (" + std::to_string(outcome.tests.size()) +
                       " 件のテストが終わっています)";
    case engine::QueueRunError::BadSettings:
      return say("テストの設定が範囲外か、ファイルサイズがテストに対して小さすぎます",
                 "The tests' settings are out of range, or the file is too small for a test");
    case engine::QueueRunError::FileExists:
      // ENOLCK means the file system refused the lock. Whether the existing file is in use
      // therefore cannot be told, and the user is asked to remove it if it is not in use.
      if (outcome.errnoValue == ENOLCK) {
        return language == Language::English
                   ? std::string("The folder holds ") + engine::kQueueFileName +
                         " already, and this file system takes no locks, so whether another "
                         "measurement uses it cannot be told: remove it if none does, then start"
                   : std::string("フォルダにはすでに ") + engine::kQueueFileName +
                         " があります。このファイルシステムはロックに対応していないため、"
                         "他の測定が使っているかどうか判断できません。使っていなければ削除してから開始してください";
      }
      return language == Language::English
                 ? std::string("The folder holds ") + engine::kQueueFileName +
                       " already: make sure no other measurement is using it"
                 : std::string("フォルダにはすでに ") + engine::kQueueFileName +
                       " があります。他の測定が使っていないか確かめてください";
    case engine::QueueRunError::CannotCreateFile:
      return say("テストファイルを作れませんでした", "The test file could not be made") +
             SystemReason(outcome.errnoValue, language);
    case engine::QueueRunError::DirectIoRefused:
      return say("このファイルシステムはキャッシュを通さない転送 (O_DIRECT) に対応していないため、"
                 "測定できません",
                 "This file system takes no transfers past the cache (O_DIRECT): nothing can be "
                 "measured");
    case engine::QueueRunError::NotEnoughSpace:
      return say("ドライブの空き容量がテストファイルの大きさに足りないため、開始しませんでした。"
                 "ファイルサイズを小さくしてください",
                 "The drive's free space is short of the test file's size: not started. Choose a "
                 "smaller file");
    case engine::QueueRunError::BlockSizeNotAligned:
      // transferAlignment is the sector size that the block size must be a multiple of, shown in
      // bytes.
      return language == Language::English
                 ? "The block size is no multiple of the device's sector size (" +
                       std::to_string(outcome.transferAlignment) + " bytes)"
                 : "ブロックサイズがデバイスのセクタサイズ (" +
                       std::to_string(outcome.transferAlignment) + " バイト) の倍数ではありません";
    case engine::QueueRunError::NoQueue:
      // Both engines' error numbers are given, since each engine was tried and both failed.
      return language == Language::English
                 ? "Neither io_uring nor libaio can be used: nothing can be measured (io_uring: "
                   "error " +
                       std::to_string(outcome.ioUringError) + ", libaio: error " +
                       std::to_string(outcome.libAioError) + ")"
                 : "io_uring も libaio も使えないため測定できません (io_uring: エラー番号 " +
                       std::to_string(outcome.ioUringError) + "、libaio: エラー番号 " +
                       std::to_string(outcome.libAioError) + ")";
    case engine::QueueRunError::TransferFailed:
      return say("転送に失敗しました", "Transfers failed") +
             SystemReason(outcome.errnoValue, language);
    case engine::QueueRunError::ThreadNotStarted:
      return say("測定のスレッドを作れませんでした", "The measurement's thread could not be made") +
             SystemReason(outcome.errnoValue, language);
    case engine::QueueRunError::DriveNotAnswering:
      // Without givenUp the session still ended on its own, so only the count of ended tests is
      // added.
      return NotAnsweringText(outcome.tests.size(), language);
  }
  return "";
}

// Told before the measurement's results, when a test file left by an earlier session that ended
// abnormally had to be removed first.
std::string QueueLeftoverRemovedText(Language language) {
  if (language == Language::English) {
    return std::string("A test file left by a measurement that ended abnormally (") +
           engine::kQueueFileName + ") was removed before measuring";
  }
  return std::string("前回の測定が異常終了して残っていたテストファイル (") + engine::kQueueFileName +
         ") を削除してから測定しました";
}

}  // namespace wording
