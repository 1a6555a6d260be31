/*
 * Checks wording::ToShiftJis against code page 932 in four ways. A table of convertible UTF-8
 * strings must give exactly the listed bytes. A table of malformed or unmappable input must give
 * no result at all. A long CR LF-joined report must convert in one call to the same bytes as its
 * lines converted one by one. Four threads converting at once must all get the single-thread
 * result.
 */
#include "wording/shift_jis.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "wording/report_lines.h"

namespace {

using namespace std::string_view_literals;

// The sv literals keep their full length, so rows with an embedded NUL compare every byte, not
// just up to the first zero.
struct ConvertCase {
  const char* name;
  std::string_view utf8;
  std::string_view shiftJis;
};

// Expected bytes taken from an independent code page 932 table.
const ConvertCase kConvertible[] = {
    {"empty", ""sv, ""sv},
    {"ascii", "Korvalo 0.5 (MB/s) ~\\"sv, "Korvalo 0.5 (MB/s) ~\\"sv},
    {"nul and control bytes", "a\0b\r\n\t"sv, "a\0b\r\n\t"sv},
    {"report title", "---===ベンチマーク結果出力===---"sv,
     "\x2d\x2d\x2d\x3d\x3d\x3d\x83\x78\x83\x93\x83\x60\x83\x7d\x81\x5b\x83\x4e\x8c\x8b\x89\xca"
     "\x8f\x6f\x97\xcd\x3d\x3d\x3d\x2d\x2d\x2d"sv},
    {"full-width parenthesis", "かかった時間（書込):"sv,
     "\x82\xa9\x82\xa9\x82\xc1\x82\xbd\x8e\x9e\x8a\xd4\x81\x69\x8f\x91\x8d\x9e\x29\x3a"sv},
    {"seconds", "秒"sv, "\x95\x62"sv},
    {"rate unit", "(MB/秒)"sv, "\x28\x4d\x42\x2f\x95\x62\x29"sv},
    {"row line", "3番目のベンチ終了。結果を出力します。"sv,
     "\x33\x94\xd4\x96\xda\x82\xcc\x83\x78\x83\x93\x83\x60\x8f\x49\x97\xb9\x81\x42\x8c\x8b\x89"
     "\xca\x82\xf0\x8f\x6f\x97\xcd\x82\xb5\x82\xdc\x82\xb7\x81\x42"sv},
    {"drive line", "ドライブ: c"sv, "\x83\x68\x83\x89\x83\x43\x83\x75\x3a\x20\x63"sv},
    {"full-width colon", "データ転送レート："sv,
     "\x83\x66\x81\x5b\x83\x5e\x93\x5d\x91\x97\x83\x8c\x81\x5b\x83\x67\x81\x46"sv},
    {"half-width katakana", "ﾊﾞｰｼﾞｮﾝ情報"sv, "\xca\xde\xb0\xbc\xde\xae\xdd\x8f\xee\x95\xf1"sv},
    {"vendor rows", "①Ⅱ～"sv, "\x87\x40\x87\x55\x81\x60"sv},
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ShiftJisTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ShiftJisTest, ConvertsToCodePage932Bytes) {
  const ConvertCase& c = GetParam();
  // ASSERT rather than EXPECT, so that a missing result stops the test before it is dereferenced.
  const std::optional<std::string> converted = wording::ToShiftJis(c.utf8);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(*converted, c.shiftJis);
}

// Test parameter names may hold only letters, digits and underscores, so every other byte becomes
// '_': "full-width colon" becomes "full_width_colon". The cast to unsigned char keeps std::isalnum
// defined for the UTF-8 bytes of a name.
std::string RowName(const std::string& text) {
  std::string name = text;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ShiftJisTest, ::testing::ValuesIn(kConvertible),
                         [](const auto& info) { return RowName(info.param.name); });

struct RejectCase {
  const char* name;
  std::string_view utf8;
};

// Each row must give nullopt as a whole. "bad byte after valid text" shows that a good prefix
// yields no partial output.
const RejectCase kRejected[] = {
    {"emoji", "結果😀"sv},
    {"character outside the code page", "Ωμ€ŝ"sv},  // ŝ has no code page 932 byte
    {"stray continuation byte", "ab\x80"sv},
    {"invalid lead byte", "\xff"sv},
    {"overlong slash", "\xc0\xaf"sv},
    {"encoded surrogate", "\xed\xa0\x80"sv},
    {"sequence cut off at the end", "秒\xe7\xa7"sv},
    {"bad byte after valid text", "---===ベンチマーク\xfe"sv},
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class ShiftJisRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ShiftJisRejectTest, GivesNothing) {
  EXPECT_EQ(wording::ToShiftJis(GetParam().utf8), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, ShiftJisRejectTest, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return RowName(info.param.name); });

// A saved list is one long text: many report blocks with CR LF after every line.
TEST(ShiftJis, ConvertsALongListInOnePiece) {
  // Only WriteTime and Drive are set; the first argument to ReportLines cycles through 1 to 4 as
  // the blocks go by.
  engine::TBenchResult r;
  r.WriteTime = 1.234f;
  r.Drive = 'c';
  std::string text;
  for (int block = 0; block < 500; ++block) {
    for (const std::string& line : wording::ReportLines(1 + block % 4, r, '.')) text += line + "\r\n";
  }
  const std::optional<std::string> converted = wording::ToShiftJis(text);
  ASSERT_TRUE(converted.has_value());
  std::string expected;
  for (int block = 0; block < 500; ++block) {
    for (const std::string& line : wording::ReportLines(1 + block % 4, r, '.')) {
      // CR LF is appended unconverted, which holds only because these ASCII bytes are the same in
      // code page 932.
      expected += *wording::ToShiftJis(line) + "\r\n";
    }
  }
  EXPECT_EQ(*converted, expected);
  // The Japanese text takes three bytes a character in UTF-8 and two in code page 932, so the
  // converted text must be shorter.
  EXPECT_LT(converted->size(), text.size());
}

// Reports are converted on the main thread, but nothing ties the helper to one thread.
TEST(ShiftJis, ConvertsOnSeveralThreadsAtOnce) {
  const std::string_view title = "---===ベンチマーク結果出力===---"sv;
  const std::string expected = *wording::ToShiftJis(title);
  // One counter per thread, so no two threads ever write the same int.
  std::vector<int> mismatches(4, 0);
  {
    // Each jthread joins as the vector is destroyed at the end of this block, so the counts are
    // read only after every thread is done.
    std::vector<std::jthread> threads;
    for (int& count : mismatches) {
      // title is a string_view of a literal, so copying it is enough; expected is taken by
      // reference and outlives the threads.
      threads.emplace_back([&count, title, &expected] {
        for (int i = 0; i < 200; ++i) {
          if (wording::ToShiftJis(title) != expected) ++count;
        }
      });
    }
  }
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
