/*
 * ReportLines turns one benchmark record, its row number and a decimal separator into fifteen
 * fixed lines. These cover a heading, the row, the drive, then the sequential and random times and
 * rates. The tests give every field a distinct value, so a field placed in the wrong line shows
 * up. They check the exact text of each line, that the row and drive are named, that zeros print
 * plainly, and that the separator reaches every number. They also cover a record with no drive
 * letter.
 */
#include "wording/report_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every field distinct, so a field shown in the wrong line cannot go unnoticed.
engine::TBenchResult FullRecord() {
  engine::TBenchResult r;
  // Each float is expected at its widened double value to 15 significant digits: 1.234f prints as
  // 1.23399996757507, and 3.0e-6f prints in exponent form as 3.00000010611257E-6.
  r.WriteTime = 1.234f;
  r.ReadTime = 0.5f;
  r.WriteRate = 12.3f;
  r.ReadRate = 100.0f;
  r.RandWriteTime = 0.016f;
  r.RandReadTime = 0.001f;
  r.RandWriteRate = 3.0e-6f;
  r.RandReadRate = 65536.0f;
  r.Drive = 'd';
  return r;
}

TEST(ReportLines, WritesAllFifteenLinesOfAFullRecord) {
  const auto lines = wording::ReportLines(1, FullRecord(), '.');
  const std::string expected[] = {
      "---===ベンチマーク結果出力===---",
      "1番目のベンチ終了。結果を出力します。",
      "ドライブ: d",
      "==--シーケンシャルアクセス--==",
      "かかった時間\xEF\xBC\x88書込):1.23399996757507秒",  // U+FF08, then an ASCII ')'
      "かかった時間\xEF\xBC\x88読込):0.5秒",
      "データ転送レート:",
      "書込: 12.3000001907349(MB/秒)",
      "読込: 100(MB/秒)",
      "==--ランダムアクセス--==",
      "かかった時間\xEF\xBC\x88ランダムアクセス書込):0.0160000007599592秒",
      "かかった時間\xEF\xBC\x88ランダムアクセス読込):0.00100000004749745秒",
      "ランダムアクセスデータ転送レート:",
      "書込: 3.00000010611257E-6(MB/秒)",
      "読込: 65536(MB/秒)",
  };
  // The size is asserted first, so the loop below never indexes past either array.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The line number in the message is one-based, to match the report.
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
}

TEST(ReportLines, NamesTheRowAndItsDrive) {
  struct Case {
    int row;
    char drive;
    const char* second;
    const char* third;
  };
  const Case cases[] = {
      {3, 'f', "3番目のベンチ終了。結果を出力します。", "ドライブ: f"},
      {4, 'z', "4番目のベンチ終了。結果を出力します。", "ドライブ: z"},
  };
  for (const Case& c : cases) {
    engine::TBenchResult r = FullRecord();
    r.Drive = c.drive;
    // Only the second and third lines depend on the row and the drive.
    const auto lines = wording::ReportLines(c.row, r, '.');
    EXPECT_EQ(lines[1], c.second) << "row " << c.row;
    EXPECT_EQ(lines[2], c.third) << "row " << c.row;
  }
}

TEST(ReportLines, RandomLinesShowZeroWithoutRandomAccess) {
  engine::TBenchResult r = FullRecord();
  r.RandWriteTime = 0;
  r.RandReadTime = 0;
  r.RandWriteRate = 0;
  r.RandReadRate = 0;
  const auto lines = wording::ReportLines(2, r, '.');
  EXPECT_EQ(lines[9], "==--ランダムアクセス--==");
  EXPECT_EQ(lines[10], "かかった時間（ランダムアクセス書込):0秒");
  EXPECT_EQ(lines[11], "かかった時間（ランダムアクセス読込):0秒");
  EXPECT_EQ(lines[12], "ランダムアクセスデータ転送レート:");
  EXPECT_EQ(lines[13], "書込: 0(MB/秒)");
  EXPECT_EQ(lines[14], "読込: 0(MB/秒)");
}

TEST(ReportLines, UsesTheGivenSeparatorInEveryNumber) {
  // With ',' every fractional number swaps its point for a comma; whole numbers such as 100 and
  // 65536 stay unchanged.
  const auto lines = wording::ReportLines(1, FullRecord(), ',');
  EXPECT_EQ(lines[4], "かかった時間（書込):1,23399996757507秒");
  EXPECT_EQ(lines[5], "かかった時間（読込):0,5秒");
  EXPECT_EQ(lines[7], "書込: 12,3000001907349(MB/秒)");
  EXPECT_EQ(lines[8], "読込: 100(MB/秒)");
  EXPECT_EQ(lines[10], "かかった時間（ランダムアクセス書込):0,0160000007599592秒");
  EXPECT_EQ(lines[11], "かかった時間（ランダムアクセス読込):0,00100000004749745秒");
  EXPECT_EQ(lines[13], "書込: 3,00000010611257E-6(MB/秒)");
  EXPECT_EQ(lines[14], "読込: 65536(MB/秒)");
}

TEST(ReportLines, RecordWithoutDriveLetterEndsTheDriveLineAfterItsLabel) {
  engine::TBenchResult r = FullRecord();
  // A NUL drive leaves only the label and its trailing space.
  r.Drive = '\0';
  EXPECT_EQ(wording::ReportLines(1, r, '.')[2], "ドライブ: ");
}

}  // namespace
