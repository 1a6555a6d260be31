// The texts of the status strip below the main window's client area: what each running row is
// doing, the time left, and how the last run ended. Qt-free, UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/phase_plan.h"
#include "run/run_watch.h"
#include "wording/language.h"
#include "wording/phase_names.h"

namespace wording {

using run::RowStatus;

// The strip's name, as a screen reader reads it before the strip's text.
inline constexpr char kStatusStripName[] = "状態";
// The stop button's tooltip, which a screen reader reads as its description.
inline constexpr char kStopButtonToolTip[] = "実行中のベンチマークを中止します";

// A measured length of time, wherever one is shown: "0.8秒", "12.3秒" below a minute (tenths cut
// off), then "3分5秒", "1時間2分3秒", leaving out zero units at the end ("3分", "1時間").
std::string DurationText(std::int64_t milliseconds, Language language = Language::Japanese);

// An estimated time left, rounded to the nearest step, the steps fine enough that rounding moves
// it by no more than about a tenth: whole seconds below 20 s ("残り 約7秒"), 2 s below a minute,
// 10 s below ten minutes ("残り 約3分20秒"), minutes below an hour ("残り 約25分"), then 5
// minutes ("残り 約1時間5分"). Below a second "まもなく終了"; "残り 計算中" while it cannot be
// known. A guess (a phase priced before it was measured) says so: "残り 約40秒（推定）".
std::string TimeLeftText(std::optional<double> seconds, bool guessed = false,
                         Language language = Language::Japanese);

// While workers run: "1:書込 42%　3:ランダム読込 7%　残り 約3分20秒". A row still waiting for
// earlier work files to be freed says so: "1:前回の作業ファイルの削除を待っています".
std::string RunningText(const std::vector<RowStatus>& rows, std::optional<double> secondsLeft,
                        bool guessed = false, Language language = Language::Japanese);
// The same, shorter where rows share a phase, named once for them in the order of the phases:
// "ランダム書込 1:29% 2:31%　読込 3:7%　残り 約3分20秒".
std::string GroupedRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft, bool guessed = false,
                               Language language = Language::Japanese);
// The shortest form, for a strip too narrow for the others: each row's percentage alone,
// "1:29% 2:31% 3:7%　残り 約3分20秒".
std::string CompactRunningText(const std::vector<RowStatus>& rows,
                               std::optional<double> secondsLeft, bool guessed = false,
                               Language language = Language::Japanese);

// The widest text each of the three forms above can come to while these rows run (their waits for
// earlier work files left out, which every form shows alike), each row in any phase its plan has
// and at 100 %, with the longest time left: RunningText's first, GroupedRunningText's second,
// CompactRunningText's third.
// Widest as a fixed-pitch Japanese font sets them: a character outside ASCII takes two columns.
// A strip can choose one form for a whole run from these, so that its text does not change its
// layout from one look to the next.
std::vector<std::string> WidestRunningTexts(const std::vector<RowStatus>& rows);

// After the last worker has ended: "終了しました（所要時間 3分5秒）", or, when rows were stopped,
// "2, 4番目を中止しました（所要時間 12.3秒）". Rows given up on after a stop, their drive not
// answering, are named with where their work files are.
std::string EndedText(std::int64_t elapsedMilliseconds, const std::vector<int>& stoppedRows,
                      const std::vector<int>& leftBehindRows = {},
                      Language language = Language::Japanese);
// What went wrong in a row, after the run: "2行目: 作業ファイルを開けませんでした（他のプログラムが
// 使用中）", "3行目: 256 回中 53 回の転送が失敗しました（失敗した分は速度に数えていません）".
std::string TroubleText(const run::RowTrouble& trouble, Language language = Language::Japanese);

// The desktop notice at the end of a long run: "ベンチマークが終了しました（結果 4 件）" and
// "所要時間 3分5秒".
std::string NoticeSummary(int reports);
std::string NoticeBody(std::int64_t elapsedMilliseconds);

// Start was pressed, but every checked row's worker was still running, so nothing started.
std::string NothingStartedText(Language language = Language::Japanese);
// Start was pressed, but these rows' disk has not finished freeing an earlier work file for so
// long that it does not answer.
std::string DiskNotAnsweringText(const std::vector<int>& rows, Language language = Language::Japanese);
// Start was pressed, but on these rows' disk a worker given up on after a stop, its drive not
// answering, has still not ended.
std::string WorkerLeftOnDiskText(const std::vector<int>& rows, Language language = Language::Japanese);
// "1行目のディスクではキュー深度テストが実行中のため、互いの測定を乱さないよう開始しませんでした"
std::string DiskMeasuredElsewhereText(const std::vector<int>& rows,
                                      Language language = Language::Japanese);
// Start was pressed, but these rows' pickers show no drive (none was found for the folder the
// program started in).
std::string NoDriveText(const std::vector<int>& rows, Language language = Language::Japanese);
// Text typed into a list that was no item of it: "1行目: 100 は選べないため 8 KB で測定しました".
std::string SubstitutionText(const run::RunWatch::Substitution& substitution,
                             Language language = Language::Japanese);
// Asked before a start whose work files would not fit in their drives' free space.
std::string NotEnoughSpaceQuestion(const std::vector<int>& rows);
// A work file whose removal failed after its row ended (a folder that takes no removals, say):
// "作業ファイル /mnt/a/bench001.tmp を削除できませんでした（アクセスが許可されていません）". path: as
// the system names it; errorCode: an errno value.
std::string WorkFileLeftText(const std::string& path, int errorCode,
                             Language language = Language::Japanese);
// All a start command has to say, one sentence after another.
std::string NoticeText(const run::RunWatch::StartNotice& notice, Language language = Language::Japanese);

// The strip's text for the run `watch` follows, at `nowMs`: the running rows and the time left,
// the notice of a start command that started nothing (for a few seconds), or how the last run
// ended; empty before the first run. While rows run, shorter forms follow the first, for a strip
// too narrow for it.
std::vector<std::string> StatusTexts(const run::RunWatch& watch, std::int64_t nowMs,
                                     Language language = Language::Japanese);
// The first of StatusTexts.
std::string StatusText(const run::RunWatch& watch, std::int64_t nowMs,
                       Language language = Language::Japanese);

}  // namespace wording
