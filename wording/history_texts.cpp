/*
 * Builds the history window's texts. These cover notices about history lines that could not be
 * read, failures to write, read or delete with a reason taken from errno, comparisons with a
 * previous run, timestamps, settings, column and row headers, record counts, and menu and tooltip
 * strings. Functions that take a Language choose between a Japanese and an English text, mostly
 * through Pick; the rest are Japanese only. Paths and field names go through DisplayPath, and
 * rates and changes through OneDecimalText and PercentChangeText with the caller's decimal
 * separator.
 */
#include "wording/history_texts.h"

#include <cerrno>
#include <cstdio>

#include "wording/decimal_text.h"
#include "wording/display_path.h"
#include "wording/phase_names.h"

namespace wording {
namespace {

// Turns an errno value into a short Japanese reason. EACCES and EPERM share one; any code not
// listed is shown as "エラー" followed by its number.
std::string ReasonOf(int errorCode) {
  switch (errorCode) {
    case ENOSPC: return "空き容量がありません";
    case EDQUOT: return "容量の割り当てを超えました";
    case EROFS: return "読み取り専用のファイルシステムです";
    case EACCES:
    case EPERM: return "アクセスが許可されていません";
    case ENOENT: return "フォルダーまたはファイルがありません";
    case ENOTDIR: return "フォルダーの場所にファイルがあります";
    case ELOOP: return "シンボリックリンクは使いません";
    case EINVAL: return "通常のファイルではありません";
    case EISDIR: return "フォルダーです";
    case EIO: return "入出力エラーです";
    case ETIMEDOUT: return "ドライブが応答しません";
    case EFBIG: return "ファイルが大きすぎます";
    case ENOLCK: return "ファイルをロックできません";
    default: return "エラー " + std::to_string(errorCode);
  }
}

// "%02d" pads to two digits, so 5 gives "05". The buffer holds any int's digits, sign and
// terminator.
std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

}  // namespace

std::string HistoryNoticeText(HistoryProblem problem, std::int64_t line, std::string_view field,
                              Language language) {
  if (language == Language::English) {
    std::string text = line > 0 ? "line " + std::to_string(line) + ": " : std::string("file: ");
    // The field name goes through DisplayPath, so a name holding newlines or bytes that are not
    // UTF-8 shows in its escaped form.
    const std::string named = "field " + DisplayPath(field);
    switch (problem) {
      case HistoryProblem::NotJson: return text + "not a record";
      case HistoryProblem::NotUtf8: return text + "characters that are not UTF-8";
      case HistoryProblem::LineTooLong: return text + "too long";
      case HistoryProblem::MissingField: return text + named + " is missing";
      case HistoryProblem::WrongType: return text + named + " is of the wrong type";
      case HistoryProblem::AbsurdValue: return text + named + " holds a value no run can have";
      case HistoryProblem::NewerSchema: return text + "a record of a newer Korvalo";
      case HistoryProblem::TornLastLine: return text + "a line cut off while written; skipped";
      case HistoryProblem::FileTooLarge: return text + "too large; read as far as it goes";
      case HistoryProblem::BinaryData: return text + "not text";
    }
    // A problem value outside the listed cases gives only the prefix.
    return text;
  }
  // Japanese puts the number before its word: "12 行目: ".
  std::string text = line > 0 ? std::to_string(line) + " 行目: " : std::string("ファイル: ");
  const std::string named = "項目 " + DisplayPath(field);
  switch (problem) {
    case HistoryProblem::NotJson: return text + "記録として読めません。";
    case HistoryProblem::NotUtf8: return text + "UTF-8 ではない文字があります。";
    case HistoryProblem::LineTooLong: return text + "行が長すぎます。";
    case HistoryProblem::MissingField: return text + named + " がありません。";
    case HistoryProblem::WrongType: return text + named + " の型が違います。";
    case HistoryProblem::AbsurdValue: return text + named + " の値がありえません。";
    case HistoryProblem::NewerSchema: return text + "新しい版の Korvalo の記録です。";
    case HistoryProblem::TornLastLine:
      return text + "書き込みの途中で切れた行です。読み飛ばしました。";
    case HistoryProblem::FileTooLarge: return text + "大きすぎるため、読めるところまで読みました。";
    case HistoryProblem::BinaryData: return text + "テキストではありません。";
  }
  return text;
}

// Follows the shown notices with a count of the further skipped lines they leave out.
std::string MoreSkippedText(std::int64_t lines, Language language) {
  if (language == Language::English) {
    return "and " + std::to_string(lines) + " more line(s) skipped";
  }
  return "ほかに " + std::to_string(lines) + " 行を読み飛ばしました。";
}

std::string HistoryWriteFailedText(int errorCode) {
  // ENOSPC, for one, gives "履歴に記録できませんでした（空き容量がありません）".
  return "履歴に記録できませんでした（" + ReasonOf(errorCode) + "）";
}

std::string HistoryUnwrittenText(std::size_t records, const std::string& path,
                                 std::string_view program, Language language) {
  if (language == Language::English) {
    // The program's name leads, then the number of results not kept and the history file's path in
    // visible form.
    return std::string(program) + ": " + std::to_string(records) +
           " result(s) could not be kept in the history (" + DisplayPath(path) + ")";
  }
  return std::string(program) + ": 履歴に記録できなかった結果が " + std::to_string(records) + " 件あります（" +
         DisplayPath(path) + "）";
}

std::string HistoryReadFailedText(int errorCode) {
  return "履歴を読めませんでした（" + ReasonOf(errorCode) + "）";
}

std::string HistoryDeleteFailedText(int errorCode) {
  return "履歴から削除できませんでした（" + ReasonOf(errorCode) + "）";
}

std::string ChangeText(const PhaseChange& change, char decimalSeparator) {
  return PercentChangeText(change.percent, decimalSeparator);
}

// Starts with "前回比" and adds a phase name and its change for each phase. With no phase kept, the
// text is just "前回比".
std::string PreviousRunText(const std::vector<PhaseChange>& changes, char decimalSeparator) {
  std::string text = "前回比";
  for (const PhaseChange& change : changes) {
    // A phase missing from either run has no change to show.
    if (!change.ranBefore || !change.ranAfter) continue;
    text += ' ' + PhaseName(change.phase) + ' ' + ChangeText(change, decimalSeparator);
  }
  return text;
}

std::string PreviousRateText(const PhaseChange& change, const sys::CivilTime& previousStart,
                             char decimalSeparator) {
  // The previous run's start time goes in brackets, followed by its figure or the note that the
  // phase did not run then.
  std::string text = "前回 (" + DateTimeText(previousStart) + "): ";
  if (!change.ranBefore) return text + "この段階はありませんでした";
  // The earlier rate is given with one decimal and followed by the change, e.g. "480.0 MB/秒 → +3.2
  // %".
  return text + OneDecimalText(change.before, decimalSeparator) + " MB/秒 → " + ChangeText(change, decimalSeparator);
}

std::string PreviousRunsStripText(const std::vector<std::pair<int, std::string>>& rowTexts) {
  std::string text;
  for (const auto& [row, rowText] : rowTexts) {
    if (!text.empty()) text += "　";
    text += std::to_string(row) + ": " + rowText;
  }
  return text;
}

// Year unpadded, then two-digit month, day, hour, minute and second: "year/MM/DD hh:mm:ss".
std::string DateTimeText(const sys::CivilTime& time) {
  return std::to_string(time.year) + '/' + TwoDigits(time.month) + '/' + TwoDigits(time.day) +
         ' ' + TwoDigits(time.hour) + ':' + TwoDigits(time.minute) + ':' + TwoDigits(time.second);
}

std::string BlockSizeText(std::int32_t bytes, Language language) {
  // Only positive exact multiples of 1024 are given in KB: 8192 gives "8 KB", while 1000 and 0 are
  // given in bytes.
  if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + Pick(language, " バイト", " bytes");
}

std::string SettingsText(std::int32_t blockSize, std::int32_t count, Language language) {
  return BlockSizeText(blockSize, language) + " × " + std::to_string(count);
}

std::string SettingsWithRandomText(std::int32_t blockSize, std::int32_t count, bool random,
                                   Language language) {
  // E.g. "8 KB × 128、ランダム あり", or in English "8 KB × 128, random: yes".
  return SettingsText(blockSize, count, language) + Pick(language, "、ランダム ", ", random: ") +
         YesNoText(random, language);
}

std::string YesNoText(bool yes, Language language) {
  return yes ? Pick(language, "あり", "yes") : Pick(language, "なし", "no");
}

std::string DriveLineToolTip(std::string_view mountPoint, std::string_view model,
                             std::int32_t blockSize, std::int32_t count, bool random,
                             const sys::CivilTime& started) {
  std::string text = "マウントポイント: " + std::string(mountPoint);
  // An empty model is shown as "不明".
  text += "\nモデル: " + (model.empty() ? std::string("不明") : std::string(model));
  text += "\nブロックサイズ × 回数: " + SettingsText(blockSize, count);
  text += "\nランダムアクセス: " + YesNoText(random);
  text += "\n開始: " + DateTimeText(started);
  return text;
}

std::string DateColumn(Language language) { return Pick(language, "日時", "date"); }
std::string DriveColumn(Language language) { return Pick(language, "ドライブ", "drive"); }
std::string FileSystemColumn(Language language) {
  return Pick(language, "ファイルシステム", "file system");
}
std::string SettingsColumn(Language language) {
  return Pick(language, "ブロック × 回数", "block × count");
}
std::string RandomColumn(Language language) { return Pick(language, "ランダム", "random"); }
std::string RateColumn(engine::WorkerPhase phase, Language language) {
  // The header says MB/秒 in Japanese and MiB/s in English. Both mean 2^20 bytes, as
  // RateColumnToolTip explains.
  return PhaseName(phase, language) + Pick(language, " (MB/秒)", " (MiB/s)");
}
std::string FileSystemColumnLines() { return "ファイル\nシステム"; }
// Queue-test records share this column in 2^20-byte MB, while their own tooltip and comparison use
// 10^6 bytes.
std::string RateColumnToolTip() {
  return "1 MB = 1 048 576 バイト (2²⁰)。キューテストの記録もこの欄ではこの MB で示します"
         "（その記録のツールチップと比較は、キューの窓と同じ 1 MB = 1 000 000 バイト (10⁶)）";
}

namespace {

// "※ 設定が違います（a と b）", "* The settings differ (a and b)".
std::string DifferText(Language language, std::string_view japanese, std::string_view english,
                       std::string_view before, std::string_view after) {
  // The shared shape of the four "differ" notices: what differs, then both values as given.
  if (language == Language::English) {
    return "* " + std::string(english) + " differ (" + std::string(before) + " and " +
           std::string(after) + ")";
  }
  return "※ " + std::string(japanese) + "が違います（" + std::string(before) + " と " +
         std::string(after) + "）";
}

}  // namespace

std::string SettingsDifferText(std::string_view before, std::string_view after,
                               Language language) {
  return DifferText(language, "設定", "The settings", before, after);
}
std::string FileSystemsDifferText(std::string_view before, std::string_view after,
                                  Language language) {
  return DifferText(language, "ファイルシステム", "The file systems", before, after);
}
std::string KernelsDifferText(std::string_view before, std::string_view after,
                              Language language) {
  return DifferText(language, "カーネル", "The kernels", before, after);
}
std::string VersionsDifferText(std::string_view before, std::string_view after,
                               Language language) {
  return DifferText(language, "Korvalo の版", "Korvalo's versions", before, after);
}
std::string DrivesDifferText(Language language) {
  return Pick(language, "※ 別のドライブの記録です", "* The records are of different drives");
}
std::string NoPreviousRunText(Language language) {
  return Pick(language, "同じドライブ・同じ設定の前回の記録はありません。",
              "There is no earlier run of the same drive with the same settings.");
}

std::string RecordCountText(std::size_t shown, std::size_t total) {
  // When every record is shown, only the total is given; otherwise "12 件（全 30 件）".
  if (shown == total) return std::to_string(total) + " 件";
  return std::to_string(shown) + " 件（全 " + std::to_string(total) + " 件）";
}
std::string LoadingText() { return "履歴を読み込んでいます…"; }
// Said when only the newest records are listed out of a larger total.
std::string NewestShownText(std::size_t shown, std::size_t total) {
  return "新しい " + std::to_string(shown) + " 件を表示しています（全 " + std::to_string(total) +
         " 件）";
}
std::string AllItemsText() { return "すべて"; }
std::string OwnHistoryText() { return "この履歴"; }
// The number of chosen records is put into the confirmation question.
std::string DeleteQuestionText(std::size_t records) {
  return "選んだ " + std::to_string(records) + " 件の記録を履歴から削除します。よろしいですか？";
}
std::string DeletedText(std::size_t records) {
  return std::to_string(records) + " 件を削除しました。";
}
// Records loaded from an opened file cannot be deleted; only this history's own records can.
std::string OnlyOwnRecordsDeletableText() {
  return "開いたファイルの記録は削除できません。この履歴の記録だけを選んでください。";
}
std::string NoSpeedKeptText() {
  return "選んだ記録には速度の推移が残っていません（記録し始める前の実行です）";
}

std::string ChooseOneOrTwoText() {
  return "比べる記録を 2 件、または前回と比べる記録を 1 件選んでください。";
}
// The exported file's path is shown in its visible form.
std::string ExportedText(std::size_t records, std::string_view file) {
  return std::to_string(records) + " 件を書き出しました: " + DisplayPath(file);
}
std::string ExportFailedText(std::string_view file) {
  return "書き出せませんでした: " + DisplayPath(file);
}
std::string OpenedFileText(std::string_view file, std::size_t records) {
  return DisplayPath(file) + " から " + std::to_string(records) + " 件を読み込みました。";
}
std::string SkippedLinesTitle() { return "読み飛ばした行"; }
std::string ChangeColumn(Language language) { return Pick(language, "変化", "change"); }
std::string KernelRow(Language language) { return Pick(language, "カーネル", "kernel"); }
std::string SettingsRow(Language language) { return Pick(language, "設定", "settings"); }
std::string EarlierColumn(Language language) { return Pick(language, "前", "earlier"); }
std::string LaterColumn(Language language) { return Pick(language, "後", "later"); }
// The item column has a Japanese title and an empty English one.
std::string ItemColumn(Language language) { return Pick(language, "項目", ""); }
std::string HostRow(Language language) { return Pick(language, "ホスト", "host"); }
std::string OriginColumn() { return "記録元"; }

std::string HistoryButtonToolTip() { return "履歴を開きます (Ctrl+H)"; }
std::string AllFilesFilter() { return "すべてのファイル (*)"; }

std::string CopyChosenLinesText() { return "選んだ行をコピー"; }
std::string CopyAllLinesText() { return "すべての行をコピー"; }
std::string CopyAsMarkdownText() { return "選んだ結果を Markdown の表としてコピー"; }
std::string CopyAsCsvText() { return "選んだ結果を CSV としてコピー"; }
std::string CopyAsJsonText() { return "選んだ結果を JSON の記録としてコピー"; }

}  // namespace wording
