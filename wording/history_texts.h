// The texts of the run history (UTF-8, Japanese; those the terminal program prints in English too): what a reader says about a line it could not
// take, why the history could not be written, how a run compares with an earlier one, the
// history window's columns and the report's drive line tooltip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/phase_plan.h"
#include "system/local_time.h"
#include "wording/language.h"

namespace wording {

// Why a line of a history or export file was not taken (or, for TornLastLine, a note on it).
enum class HistoryProblem {
  NotJson,       // not one JSON value
  NotUtf8,       // bytes that are not UTF-8
  LineTooLong,   // longer than the reader takes
  MissingField,  // a field the record needs is not there
  WrongType,     // a field of the wrong JSON type
  AbsurdValue,   // a value no run can have (out of range, not matching the others)
  NewerSchema,   // written by a newer Korvalo in a form this one does not know
  TornLastLine,  // the last line has no end: a write that was cut off
  FileTooLarge,  // the whole file is larger than the reader takes
  BinaryData,    // NUL bytes: not a text file
};

// "3 行目: 項目 phases.write.ticks の値がありえません。" For line 0 the file as a whole:
// "ファイル: ...". `field` names the record's field (for MissingField, WrongType, AbsurdValue).
std::string HistoryNoticeText(HistoryProblem problem, std::int64_t line, std::string_view field,
                              Language language = Language::Japanese);
// After the notices shown: "ほかに 12 行を読み飛ばしました。"
std::string MoreSkippedText(std::int64_t lines, Language language = Language::Japanese);

// One line for the status strip when a record could not be added to the history:
// "履歴に記録できませんでした（空き容量がありません）". errorCode: an errno value.
std::string HistoryWriteFailedText(int errorCode);
// Said on stderr when Korvalo ends with records not yet written (a file system that stopped
// answering): "korvalo: 履歴に記録できなかった結果が 2 件あります（/home/u/.local/...）";
// `program` names the program that says it.
std::string HistoryUnwrittenText(std::size_t records, const std::string& path,
                                 std::string_view program = "korvalo",
                                 Language language = Language::Japanese);
// Why a history or export file could not be opened or read: "履歴を読めませんでした（...）".
std::string HistoryReadFailedText(int errorCode);
// Why records could not be deleted: "履歴から削除できませんでした（...）".
std::string HistoryDeleteFailedText(int errorCode);

// What a comparison says of one phase: its rates before and after (MB/s) and the change.
struct PhaseChange {
  engine::WorkerPhase phase = engine::WorkerPhase::Write;
  bool ranBefore = false;
  bool ranAfter = false;
  float before = 0;
  float after = 0;
  // (after - before) / before in per cent; 0 when both are 0; none when only `before` is 0 or
  // the phase did not run, or measured nothing, on either side.
  std::optional<double> percent;
};

// "+3.2 %", "-0.5 %", "±0.0 %"; "—" where there is no per cent. One decimal, with the
// given separator.
std::string ChangeText(const PhaseChange& change, char decimalSeparator);
// "前回比 書込 +3.2 % 読込 -1.0 %": the phases that ran on both sides, in order.
std::string PreviousRunText(const std::vector<PhaseChange>& changes, char decimalSeparator);
// For a rate line's tooltip: "前回 (2025/01/02 12:34:56): 123.4 MB/秒 → +3.2 %".
std::string PreviousRateText(const PhaseChange& change, const sys::CivilTime& previousStart,
                             char decimalSeparator);
// For the strip after a run: the rows that have a previous run, "1: 前回比 書込 +3.2 % ...",
// joined by a wide space.
std::string PreviousRunsStripText(const std::vector<std::pair<int, std::string>>& rowTexts);

// "2025/01/02 12:34:56".
std::string DateTimeText(const sys::CivilTime& time);
// "8 KB" for whole kilobytes, else "7680 バイト".
std::string BlockSizeText(std::int32_t bytes, Language language = Language::Japanese);
// "8 KB × 128".
std::string SettingsText(std::int32_t blockSize, std::int32_t count, Language language = Language::Japanese);
// "8 KB × 128、ランダム なし".
std::string SettingsWithRandomText(std::int32_t blockSize, std::int32_t count, bool random,
                                   Language language = Language::Japanese);
// "あり" or "なし".
std::string YesNoText(bool yes, Language language = Language::Japanese);

// The tooltip of a report's "ドライブ: " line: mount point (visible form), model, block size ×
// count, random or not, and when the run started.
std::string DriveLineToolTip(std::string_view mountPoint, std::string_view model,
                             std::int32_t blockSize, std::int32_t count, bool random,
                             const sys::CivilTime& started);

// The history's columns, as the window and the Markdown export head them.
std::string DateColumn(Language language = Language::Japanese);        // "日時"
std::string DriveColumn(Language language = Language::Japanese);       // "ドライブ"
std::string FileSystemColumn(Language language = Language::Japanese);  // "ファイルシステム"
std::string FileSystemColumnLines();  // the same on two lines, for a narrow column
std::string SettingsColumn(Language language = Language::Japanese);    // "ブロック × 回数"
std::string RandomColumn(Language language = Language::Japanese);      // "ランダム"
// "書込 (MB/秒)" and so on; in English "write (MiB/s)", saying what the report's MB are.
std::string RateColumn(engine::WorkerPhase phase, Language language = Language::Japanese);
// Which MB a rate column of the history window counts, where rows and deep-queue tests meet:
// "1 MB = 1 048 576 バイト (2²⁰) …".
std::string RateColumnToolTip();

// What differs between two records, said beside a comparison.
std::string SettingsDifferText(std::string_view before, std::string_view after, Language language = Language::Japanese);
std::string FileSystemsDifferText(std::string_view before, std::string_view after, Language language = Language::Japanese);
std::string KernelsDifferText(std::string_view before, std::string_view after, Language language = Language::Japanese);
std::string VersionsDifferText(std::string_view before, std::string_view after, Language language = Language::Japanese);
std::string DrivesDifferText(Language language = Language::Japanese);
std::string NoPreviousRunText(Language language = Language::Japanese);  // "同じドライブ・同じ設定の前回の記録はありません。"

// The history window's changing texts.
std::string RecordCountText(std::size_t shown, std::size_t total);  // "12 件（全 40 件）"
std::string LoadingText();                                          // "履歴を読み込んでいます…"
// A long file shows its newest records only: "新しい 10000 件を表示しています（全 685000 件）".
std::string NewestShownText(std::size_t shown, std::size_t total);
std::string AllItemsText();                                         // "すべて"
std::string OwnHistoryText();                                       // "この履歴"
std::string DeleteQuestionText(std::size_t records);
std::string DeletedText(std::size_t records);                       // "3 件を削除しました。"
std::string OnlyOwnRecordsDeletableText();
std::string ChooseOneOrTwoText();
// The chosen records were made before speeds over time were kept.
std::string NoSpeedKeptText();
std::string ExportedText(std::size_t records, std::string_view file);
std::string ExportFailedText(std::string_view file);
std::string OpenedFileText(std::string_view file, std::size_t records);
std::string SkippedLinesTitle();  // the caption of the box that lists the skipped lines
std::string ChangeColumn(Language language = Language::Japanese);       // "変化"
std::string KernelRow(Language language = Language::Japanese);          // "カーネル"
std::string SettingsRow(Language language = Language::Japanese);        // "設定"
std::string EarlierColumn(Language language = Language::Japanese);      // "前"
std::string LaterColumn(Language language = Language::Japanese);        // "後"
std::string ItemColumn(Language language = Language::Japanese);         // "項目"
std::string HostRow(Language language = Language::Japanese);            // "ホスト"
std::string OriginColumn();       // "記録元"

std::string HistoryButtonToolTip();  // "履歴を開きます (Ctrl+H)"
std::string AllFilesFilter();        // "すべてのファイル (*)"

// The result list's context menu.
std::string CopyChosenLinesText();
std::string CopyAllLinesText();
std::string CopyAsMarkdownText();
std::string CopyAsCsvText();
std::string CopyAsJsonText();

}  // namespace wording
