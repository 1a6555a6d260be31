/*
 * Builds the status-line texts of a benchmark run in Japanese or English: progress for the running
 * rows, the end summary with each row's troubles and leftover files, and the notices a start
 * raised. StatusTexts is the entry point. It reads a run::RunWatch and returns, in order of
 * priority, a pending notice, an empty text before any run, the ended summary, or the three
 * running forms. The running forms come longest first: per row, grouped by phase, then compact.
 * WidestRunningTexts builds the widest text each of those forms can reach over every phase
 * combination, measured in fixed-pitch columns. Every time value is first rounded by TimeLeftText
 * or DurationText and then spelled by HoursMinutesSeconds.
 */
#include "wording/run_status_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>

#include "wording/open_failure.h"

namespace wording {
namespace {

// "1時間2分3秒" from whole seconds, leaving out leading zero units and zero units at the end
// ("3分", "1時間"), but not a zero between two others ("1時間0分5秒"); in English "1 h 2 min 3 s".
std::string HoursMinutesSeconds(std::int64_t seconds, Language language) {
  // Hours are not capped at 24; minutes and seconds are remainders, so 3605 s splits into 1, 0 and
  // 5.
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  const bool english = language == Language::English;
  std::string text;
  const auto add = [&](std::int64_t value, const char* japanese, const char* unit) {
    // English parts are separated by single spaces, while a Japanese unit follows its digits
    // directly.
    if (english && !text.empty()) text += ' ';
    text += std::to_string(value) + (english ? std::string(" ") + unit : std::string(japanese));
  };
  if (hours > 0) add(hours, "時間", "h");
  // Minutes are written when nonzero, or as a zero between hours and seconds: 3605 gives
  // "1時間0分5秒", 3600 gives "1時間" and 120 gives "2分".
  if (minutes > 0 || (hours > 0 && rest > 0)) add(minutes, "分", "min");
  // Seconds are also written when nothing else was, so 0 gives "0秒" and the text is never empty.
  if (rest > 0 || text.empty()) add(rest, "秒", "s");
  return text;
}

// `value` rounded to the nearest multiple of `step`.
std::int64_t RoundedTo(double value, std::int64_t step) {
  // llround rounds halves away from zero: 45 s at step 2 is 22.5, which becomes 23 and then 46.
  return static_cast<std::int64_t>(std::llround(value / static_cast<double>(step))) * step;
}

// "2, 4": row numbers for a sentence.
std::string RowList(const std::vector<int>& rows) {
  std::string text;
  for (const int number : rows) {
    if (!text.empty()) text += ", ";
    text += std::to_string(number);
  }
  return text;
}

// "row 2", "rows 2, 4": rows for an English sentence.
std::string EnglishRows(const std::vector<int>& rows) {
  return (rows.size() == 1 ? "row " : "rows ") + RowList(rows);
}

// What stands between two parts of a line: a wide space, or two spaces in English.
std::string Gap(Language language) { return Pick(language, "　", "  "); }

// The trailing gap separates this part from the next row's part, as in the phase parts of
// RunningText.
std::string WaitingText(const RowStatus& row, Language language) {
  return std::to_string(row.number) +
         Pick(language, ":前回の作業ファイルの削除を待っています",
              ":waiting for an earlier work file's removal") +
         Gap(language);
}

// Why a file could not be removed, from an errno value.
std::string RemovalReason(int errorCode, Language language) {
  switch (errorCode) {
    case EPERM:
    case EACCES: return Pick(language, "アクセスが許可されていません", "permission denied");
    case EROFS: return Pick(language, "読み取り専用のファイルシステムです", "a read-only file system");
    case EBUSY: return Pick(language, "使用中です", "in use");
    case EIO: return Pick(language, "入出力エラーです", "an input/output error");
    // Codes not listed are shown as their bare number.
    default: return Pick(language, "エラー ", "error ") + std::to_string(errorCode);
  }
}

}  // namespace

std::string DurationText(std::int64_t milliseconds, Language language) {
  // Negative durations are clamped, so they read "0.0秒" instead of carrying a minus sign.
  if (milliseconds < 0) milliseconds = 0;
  if (milliseconds < 60000) {
    // Under a minute, tenths are truncated rather than rounded: 12 345 ms is 123 tenths, giving
    // "12.3秒", and 59 999 ms gives "59.9秒".
    const std::int64_t tenths = milliseconds / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
           Pick(language, "秒", " s");
  }
  // From one minute on, whole seconds are used, also truncated: 61 999 ms is 61 s, giving "1分1秒".
  return HoursMinutesSeconds(milliseconds / 1000, language);
}

std::string TimeLeftText(std::optional<double> seconds, bool guessed, Language language) {
  // A missing, infinite, NaN or negative estimate shows the calculating wording instead of a
  // number.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) {
    return Pick(language, "残り 計算中", "time left: calculating");
  }
  const double left = *seconds;
  if (left < 1.0) return Pick(language, "まもなく終了", "nearly done");
  // The step grows with the time left, so longer estimates are coarser: 83.4 s uses step 10 and
  // becomes 80, giving "残り 約1分20秒"; 3 700 s uses step 300 and becomes 3 600, giving "1時間".
  const std::int64_t step = left < 20     ? 1
                            : left < 60   ? 2
                            : left < 600  ? 10
                            : left < 3600 ? 60
                                          : 300;
  const std::int64_t shown = std::max<std::int64_t>(RoundedTo(left, step), 1);
  if (language == Language::English) {
    return "about " + HoursMinutesSeconds(shown, language) + " left" +
           (guessed ? " (a guess)" : "");
  }
  return "残り 約" + HoursMinutesSeconds(shown, language) + (guessed ? "（推定）" : "");
}

std::string RunningText(const std::vector<RowStatus>& rows, std::optional<double> secondsLeft,
                        bool guessed, Language language) {
  std::string text;
  for (const RowStatus& row : rows) {
    // A waiting row shows only its waiting text, without phase or percent.
    text += row.waitingForDeletions
                ? WaitingText(row, language)
                : std::to_string(row.number) + ":" + PhaseName(row.phase, language) + " " +
                      std::to_string(row.percent) + "%" + Gap(language);
  }
  return text + TimeLeftText(secondsLeft, guessed, language);
}

std::string GroupedRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft, bool guessed,
                               Language language) {
  std::string text;
  for (const RowStatus& row : rows) {
    // Waiting rows come first and stay out of the phase groups, which skip them below.
    if (row.waitingForDeletions) text += WaitingText(row, language);
  }
  const auto addGroup = [&](engine::WorkerPhase phase) {
    std::string group;
    for (const RowStatus& row : rows) {
      if (row.phase != phase || row.waitingForDeletions) continue;
      group += " " + std::to_string(row.number) + ":" + std::to_string(row.percent) + "%";
    }
    if (!group.empty()) text += PhaseName(phase, language) + group + Gap(language);
  };
  // Groups follow the order Starting, then kMeasuredPhases, then Finished, and a phase with no
  // rows adds nothing. Rows 1 and 3 both in one phase give that phase's name followed by " 1:35%
  // 3:40%".
  addGroup(engine::WorkerPhase::Starting);
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) addGroup(phase);
  addGroup(engine::WorkerPhase::Finished);
  return text + TimeLeftText(secondsLeft, guessed, language);
}

std::string CompactRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft, bool guessed,
                               Language language) {
  std::string text;
  for (const RowStatus& row : rows) {
    if (!text.empty()) text += ' ';
    // The compact form drops phase names and shows waiting rows by their percent like any other
    // row.
    text += std::to_string(row.number) + ":" + std::to_string(row.percent) + "%";
  }
  // The gap is added only after some row was written, so with no rows the text is the time left
  // alone.
  return text + (text.empty() ? "" : Gap(language)) +
         TimeLeftText(secondsLeft, guessed, language);
}

namespace {

// Columns of a fixed-pitch Japanese font: two for each character outside ASCII.
std::size_t Columns(const std::string& text) {
  // Columns are counted per UTF-8 lead byte: "残り" is six bytes with two lead bytes, so 4 columns,
  // and "1:" is 2 columns.
  std::size_t columns = 0;
  for (const char byte : text) {
    const auto unit = static_cast<unsigned char>(byte);
    if (unit < 0x80) {
      columns += 1;
    } else if (unit >= 0xC0) {
      columns += 2;  // the lead byte of a character outside ASCII; its other bytes add nothing
    }
  }
  return columns;
}

}  // namespace

std::vector<std::string> WidestRunningTexts(const std::vector<RowStatus>& rows) {
  // The longest time left a run can show: hours and minutes, still a guess.
  constexpr double kLongestLeft = 99 * 3600.0 + 55 * 60;
  std::vector<RowStatus> shown;
  std::vector<std::vector<engine::WorkerPhase>> phases;
  for (const RowStatus& row : rows) {
    // Each row is copied with a three-digit percent of 100 and no waiting, so every row shows its
    // phase name.
    shown.push_back({row.number, engine::WorkerPhase::Starting, 100, false, row.random});
    std::vector<engine::WorkerPhase> own = {engine::WorkerPhase::Starting,
                                            engine::WorkerPhase::Finished};
    for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
      // The random phases join a row's list only when that row has random access set.
      if (row.random || !engine::IsRandom(phase)) own.push_back(phase);
    }
    phases.push_back(own);
  }
  // Every combination of the rows' phases: at most six phases for each of four rows.
  std::string widest;
  std::string widestGrouped;
  std::string widestCompact;
  // One index per row into that row's phase list, advanced like the digits of an odometer.
  std::vector<std::size_t> at(shown.size(), 0);
  while (true) {
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i].phase = phases[i][at[i]];
    std::string text = RunningText(shown, kLongestLeft, true);
    // A strictly greater width is required, so the first of several equally wide texts is kept.
    if (Columns(text) > Columns(widest)) widest = std::move(text);
    std::string grouped = GroupedRunningText(shown, kLongestLeft, true);
    if (Columns(grouped) > Columns(widestGrouped)) widestGrouped = std::move(grouped);
    std::string compact = CompactRunningText(shown, kLongestLeft, true);
    if (Columns(compact) > Columns(widestCompact)) widestCompact = std::move(compact);
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == phases[i].size()) at[i++] = 0;
    if (i == at.size()) break;
  }
  return {widest, widestGrouped, widestCompact};
}

std::string EndedText(std::int64_t elapsedMilliseconds, const std::vector<int>& stoppedRows,
                      const std::vector<int>& leftBehindRows, Language language) {
  if (language == Language::English) {
    const std::string took = " (took " + DurationText(elapsedMilliseconds, language) + ")";
    if (stoppedRows.empty() && leftBehindRows.empty()) return "Done" + took;
    std::string text;
    if (!stoppedRows.empty()) text = "Stopped " + EnglishRows(stoppedRows);
    if (!leftBehindRows.empty()) {
      if (!text.empty()) text += "; ";
      text += "ended " + EnglishRows(leftBehindRows) +
              " without waiting, the drive not answering (the work files are still on it)";
    }
    // The English text can begin with "Stopped" or with "ended", so its first letter is
    // capitalized here.
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    return text + took;
  }
  const std::string took = "（所要時間 " + DurationText(elapsedMilliseconds) + "）";
  if (stoppedRows.empty() && leftBehindRows.empty()) return "終了しました" + took;
  std::string text;
  if (!stoppedRows.empty()) text = RowList(stoppedRows) + "番目を中止しました";
  if (!leftBehindRows.empty()) {
    // The two Japanese sentences are joined by "。", and the last one takes none before the time.
    if (!text.empty()) text += "。";
    text +=
        RowList(leftBehindRows) +
        "番目はドライブが応答しないため待たずに終えました（作業ファイルはドライブに残っています）";
  }
  return text + took;
}

std::string TroubleText(const run::RowTrouble& trouble, Language language) {
  if (language == Language::English) {
    const std::string row = "Row " + std::to_string(trouble.number) + ": ";
    // A file that never opened is reported alone, and the transfer counts are not used.
    if (trouble.notOpened) {
      return row + "the work file could not be opened (" +
             OpenFailureReason(trouble.openError, language) + ")";
    }
    return row + std::to_string(trouble.failed) + " of " + std::to_string(trouble.attempted) +
           " transfers failed (the failed ones are not counted in the rates)";
  }
  const std::string row = std::to_string(trouble.number) + "行目: ";
  if (trouble.notOpened) {
    return row + "作業ファイルを開けませんでした（" + OpenFailureReason(trouble.openError) + "）";
  }
  return row + std::to_string(trouble.attempted) + " 回中 " + std::to_string(trouble.failed) +
         " 回の転送が失敗しました（失敗した分は速度に数えていません）";
}

std::string WorkFileLeftText(const std::string& path, int errorCode, Language language) {
  if (language == Language::English) {
    return "The work file " + path + " could not be removed (" +
           RemovalReason(errorCode, language) + ")";
  }
  return "作業ファイル " + path + " を削除できませんでした（" + RemovalReason(errorCode, language) +
         "）";
}

std::string NoticeSummary(int reports) {
  return "ベンチマークが終了しました（結果 " + std::to_string(reports) + " 件）";
}

std::string NoticeBody(std::int64_t elapsedMilliseconds) {
  return "所要時間 " + DurationText(elapsedMilliseconds);
}

std::string NothingStartedText(Language language) {
  return Pick(language, "選んだ行はすべて実行中のため、何も開始しませんでした",
              "Every chosen row is running already: nothing was started");
}

std::string NoDriveText(const std::vector<int>& rows, Language language) {
  if (language == Language::English) {
    return "Could not start " + EnglishRows(rows) +
           ": no drive (the folder the program started in lies on no listed mount)";
  }
  return RowList(rows) +
         "行目はドライブがないため開始できませんでした（起動したフォルダのドライブがマウント一覧に"
         "見つかりません）";
}

std::string SubstitutionText(const run::RunWatch::Substitution& substitution,
                             Language language) {
  if (language == Language::English) {
    return "Row " + std::to_string(substitution.number) + ": " + substitution.typed +
           " cannot be chosen; measured with " +
           (substitution.blockSize ? std::to_string(substitution.used / 1024) + " KB"
                                   : std::to_string(substitution.used) + " blocks");
  }
  const std::string used = substitution.blockSize
                               ? std::to_string(substitution.used / 1024) + " KB で"
                               : std::to_string(substitution.used) + " 回で";
  return std::to_string(substitution.number) + "行目: " + substitution.typed + " は選べないため " +
         used + "測定しました";
}

std::string NotEnoughSpaceQuestion(const std::vector<int>& rows) {
  return RowList(rows) +
         "行目の作業ファイルがドライブの空き容量に収まりません。収まらない分の転送は失敗し、"
         "速度は正しく測れません。\nこのまま開始しますか？";
}

std::string NoticeText(const run::RunWatch::StartNotice& notice, Language language) {
  std::vector<std::string> sentences;
  if (notice.nothingStarted) sentences.push_back(NothingStartedText(language));
  if (!notice.noDrive.empty()) sentences.push_back(NoDriveText(notice.noDrive, language));
  if (!notice.diskNotAnswering.empty()) {
    sentences.push_back(DiskNotAnsweringText(notice.diskNotAnswering, language));
  }
  if (!notice.workerLeftOnDisk.empty()) {
    sentences.push_back(WorkerLeftOnDiskText(notice.workerLeftOnDisk, language));
  }
  if (!notice.diskMeasuredElsewhere.empty()) {
    sentences.push_back(DiskMeasuredElsewhereText(notice.diskMeasuredElsewhere, language));
  }
  for (const auto& substitution : notice.substitutions) {
    sentences.push_back(SubstitutionText(substitution, language));
  }
  // Sentences are joined by a wide space in Japanese and ". " in English, and the last sentence
  // gets no mark; with no sentences the text is empty.
  const std::string between = Pick(language, "　", ". ");
  std::string text;
  for (const std::string& sentence : sentences) text += (text.empty() ? "" : between) + sentence;
  return text;
}

std::string DiskNotAnsweringText(const std::vector<int>& rows, Language language) {
  if (language == Language::English) {
    return "Did not start " + EnglishRows(rows) +
           ": removing an earlier work file on their disk has not finished, and the disk does "
           "not answer";
  }
  return RowList(rows) +
         "行目のディスクは前回の作業ファイルの削除が終わらず応答しないため、開始しませんでした";
}

std::string DiskMeasuredElsewhereText(const std::vector<int>& rows, Language language) {
  if (language == Language::English) {
    return "Did not start " + EnglishRows(rows) +
           ": deep-queue tests run on their disk, and each would disturb the other's figures";
  }
  return RowList(rows) +
         "行目のディスクではキュー深度テストが実行中のため、"
         "互いの測定を乱さないよう開始しませんでした";
}

std::string WorkerLeftOnDiskText(const std::vector<int>& rows, Language language) {
  if (language == Language::English) {
    return "Did not start " + EnglishRows(rows) +
           ": a measurement stopped earlier on their disk still does not answer";
  }
  return RowList(rows) +
         "行目のディスクは前回中止した測定が応答しないまま残っているため、開始しませんでした";
}

std::vector<std::string> StatusTexts(const run::RunWatch& watch, std::int64_t nowMs,
                                     Language language) {
  // A notice that is due at nowMs displaces every other text.
  if (const std::optional<run::RunWatch::StartNotice> notice = watch.NoticeAt(nowMs)) {
    return {NoticeText(*notice, language)};
  }
  // A single empty text is returned rather than an empty vector, so StatusText's front() has an
  // element.
  if (!watch.Ran()) return {std::string{}};
  if (!watch.Running()) {
    std::string text = EndedText(watch.ElapsedMs(nowMs), watch.StoppedRows(),
                                 watch.LeftBehindRows(), language);
    // After the end sentence come troubles, then substitutions, then files that could not be
    // removed, each after a gap.
    for (const run::RowTrouble& trouble : watch.Troubles()) {
      text += Gap(language) + TroubleText(trouble, language);
    }
    for (const auto& substitution : watch.Substitutions()) {
      text += Gap(language) + SubstitutionText(substitution, language);
    }
    for (const run::LeftFile& left : watch.FilesLeft()) {
      text += Gap(language) + WorkFileLeftText(left.path, left.error, language);
    }
    return {text};
  }
  const std::vector<RowStatus> running = watch.RunningRows();
  const std::optional<run::TimeLeftEstimate::Left> left = watch.TimeLeft();
  const std::optional<double> seconds = left ? std::optional(left->seconds) : std::nullopt;
  const bool guessed = left && left->guessed;
  // The three forms are in the same widest-first order as WidestRunningTexts returns its widths.
  return {RunningText(running, seconds, guessed, language),
          GroupedRunningText(running, seconds, guessed, language),
          CompactRunningText(running, seconds, guessed, language)};
}

std::string StatusText(const run::RunWatch& watch, std::int64_t nowMs, Language language) {
  // Every branch of StatusTexts returns at least one text, so front() always has an element to
  // read.
  return StatusTexts(watch, nowMs, language).front();
}

}  // namespace wording
