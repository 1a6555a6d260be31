#include "wording/run_status_text.h"

#include <algorithm>
#include <cmath>

#include "wording/open_failure.h"

namespace wording {
namespace {

// "1時間2分3秒" from whole seconds, leaving out leading zero units and zero units at the end
// ("3分", "1時間"), but not a zero between two others ("1時間0分5秒").
std::string HoursMinutesSeconds(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  std::string text;
  if (hours > 0) text += std::to_string(hours) + "時間";
  if (minutes > 0 || (hours > 0 && rest > 0)) text += std::to_string(minutes) + "分";
  if (rest > 0 || text.empty()) text += std::to_string(rest) + "秒";
  return text;
}

// `value` rounded to the nearest multiple of `step`.
std::int64_t RoundedTo(double value, std::int64_t step) {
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

std::string WaitingText(const RowStatus& row) {
  return std::to_string(row.number) + ":前回の作業ファイルの削除を待っています　";
}

}  // namespace

std::string DurationText(std::int64_t milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  if (milliseconds < 60000) {
    const std::int64_t tenths = milliseconds / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "秒";
  }
  return HoursMinutesSeconds(milliseconds / 1000);
}

std::string TimeLeftText(std::optional<double> seconds, bool guessed) {
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "残り 計算中";
  const double left = *seconds;
  if (left < 1.0) return "まもなく終了";
  const std::int64_t step = left < 20     ? 1
                            : left < 60   ? 2
                            : left < 600  ? 10
                            : left < 3600 ? 60
                                          : 300;
  const std::int64_t shown = std::max<std::int64_t>(RoundedTo(left, step), 1);
  return "残り 約" + HoursMinutesSeconds(shown) + (guessed ? "（推定）" : "");
}

std::string RunningText(const std::vector<RowStatus>& rows, std::optional<double> secondsLeft,
                        bool guessed) {
  std::string text;
  for (const RowStatus& row : rows) {
    text += row.waitingForDeletions ? WaitingText(row)
                                    : std::to_string(row.number) + ":" + PhaseName(row.phase) +
                                          " " + std::to_string(row.percent) + "%　";
  }
  return text + TimeLeftText(secondsLeft, guessed);
}

std::string GroupedRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft, bool guessed) {
  std::string text;
  for (const RowStatus& row : rows) {
    if (row.waitingForDeletions) text += WaitingText(row);
  }
  const auto addGroup = [&](engine::WorkerPhase phase) {
    std::string group;
    for (const RowStatus& row : rows) {
      if (row.phase != phase || row.waitingForDeletions) continue;
      group += " " + std::to_string(row.number) + ":" + std::to_string(row.percent) + "%";
    }
    if (!group.empty()) text += PhaseName(phase) + group + "　";
  };
  addGroup(engine::WorkerPhase::Starting);
  for (const engine::WorkerPhase phase : engine::kMeasuredPhases) addGroup(phase);
  addGroup(engine::WorkerPhase::Finished);
  return text + TimeLeftText(secondsLeft, guessed);
}

std::string CompactRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft, bool guessed) {
  std::string text;
  for (const RowStatus& row : rows) {
    if (!text.empty()) text += ' ';
    text += std::to_string(row.number) + ":" + std::to_string(row.percent) + "%";
  }
  return text + (text.empty() ? "" : "　") + TimeLeftText(secondsLeft, guessed);
}

namespace {

// Columns of a fixed-pitch Japanese font: two for each character outside ASCII.
std::size_t Columns(const std::string& text) {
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
    shown.push_back({row.number, engine::WorkerPhase::Starting, 100, false, row.random});
    std::vector<engine::WorkerPhase> own = {engine::WorkerPhase::Starting,
                                            engine::WorkerPhase::Finished};
    for (const engine::WorkerPhase phase : engine::kMeasuredPhases) {
      if (row.random || !engine::IsRandom(phase)) own.push_back(phase);
    }
    phases.push_back(own);
  }
  // Every combination of the rows' phases: at most six phases for each of four rows.
  std::string widest;
  std::string widestGrouped;
  std::string widestCompact;
  std::vector<std::size_t> at(shown.size(), 0);
  while (true) {
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i].phase = phases[i][at[i]];
    std::string text = RunningText(shown, kLongestLeft, true);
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
                      const std::vector<int>& leftBehindRows) {
  const std::string took = "（所要時間 " + DurationText(elapsedMilliseconds) + "）";
  if (stoppedRows.empty() && leftBehindRows.empty()) return "終了しました" + took;
  std::string text;
  if (!stoppedRows.empty()) text = RowList(stoppedRows) + "番目を中止しました";
  if (!leftBehindRows.empty()) {
    if (!text.empty()) text += "。";
    text +=
        RowList(leftBehindRows) +
        "番目はドライブが応答しないため待たずに終えました（作業ファイルはドライブに残っています）";
  }
  return text + took;
}

std::string TroubleText(const run::RowTrouble& trouble) {
  const std::string row = std::to_string(trouble.number) + "行目: ";
  if (trouble.notOpened) {
    return row + "作業ファイルを開けませんでした（" + OpenFailureReason(trouble.openError) + "）";
  }
  return row + std::to_string(trouble.attempted) + " 回中 " + std::to_string(trouble.failed) +
         " 回の転送が失敗しました（失敗した分は速度に数えていません）";
}

std::string NoticeSummary(int reports) {
  return "ベンチマークが終了しました（結果 " + std::to_string(reports) + " 件）";
}

std::string NoticeBody(std::int64_t elapsedMilliseconds) {
  return "所要時間 " + DurationText(elapsedMilliseconds);
}

std::string NothingStartedText() { return "選んだ行はすべて実行中のため、何も開始しませんでした"; }

std::string NoDriveText(const std::vector<int>& rows) {
  return RowList(rows) +
         "行目はドライブがないため開始できませんでした（起動したフォルダのドライブがマウント一覧に"
         "見つかりません）";
}

std::string SubstitutionText(const run::RunWatch::Substitution& substitution) {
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

std::string NoticeText(const run::RunWatch::StartNotice& notice) {
  std::vector<std::string> sentences;
  if (notice.nothingStarted) sentences.push_back(NothingStartedText());
  if (!notice.noDrive.empty()) sentences.push_back(NoDriveText(notice.noDrive));
  if (!notice.diskNotAnswering.empty()) {
    sentences.push_back(DiskNotAnsweringText(notice.diskNotAnswering));
  }
  if (!notice.workerLeftOnDisk.empty()) {
    sentences.push_back(WorkerLeftOnDiskText(notice.workerLeftOnDisk));
  }
  if (!notice.diskMeasuredElsewhere.empty()) {
    sentences.push_back(DiskMeasuredElsewhereText(notice.diskMeasuredElsewhere));
  }
  for (const auto& substitution : notice.substitutions) {
    sentences.push_back(SubstitutionText(substitution));
  }
  std::string text;
  for (const std::string& sentence : sentences) text += (text.empty() ? "" : "　") + sentence;
  return text;
}

std::string DiskNotAnsweringText(const std::vector<int>& rows) {
  return RowList(rows) +
         "行目のディスクは前回の作業ファイルの削除が終わらず応答しないため、開始しませんでした";
}

std::string DiskMeasuredElsewhereText(const std::vector<int>& rows) {
  return RowList(rows) +
         "行目のディスクではキュー深度テストが実行中のため、"
         "互いの測定を乱さないよう開始しませんでした";
}

std::string WorkerLeftOnDiskText(const std::vector<int>& rows) {
  return RowList(rows) +
         "行目のディスクは前回中止した測定が応答しないまま残っているため、開始しませんでした";
}

std::vector<std::string> StatusTexts(const run::RunWatch& watch, std::int64_t nowMs) {
  if (const std::optional<run::RunWatch::StartNotice> notice = watch.NoticeAt(nowMs)) {
    return {NoticeText(*notice)};
  }
  if (!watch.Ran()) return {std::string{}};
  if (!watch.Running()) {
    std::string text =
        EndedText(watch.ElapsedMs(nowMs), watch.StoppedRows(), watch.LeftBehindRows());
    for (const run::RowTrouble& trouble : watch.Troubles()) text += "　" + TroubleText(trouble);
    for (const auto& substitution : watch.Substitutions()) {
      text += "　" + SubstitutionText(substitution);
    }
    return {text};
  }
  const std::vector<RowStatus> running = watch.RunningRows();
  const std::optional<run::TimeLeftEstimate::Left> left = watch.TimeLeft();
  const std::optional<double> seconds = left ? std::optional(left->seconds) : std::nullopt;
  const bool guessed = left && left->guessed;
  return {RunningText(running, seconds, guessed), GroupedRunningText(running, seconds, guessed),
          CompactRunningText(running, seconds, guessed)};
}

std::string StatusText(const run::RunWatch& watch, std::int64_t nowMs) {
  return StatusTexts(watch, nowMs).front();
}

}  // namespace wording
