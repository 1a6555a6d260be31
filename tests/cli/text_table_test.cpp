// The terminal's tables line up as a terminal in a UTF-8 locale sets them: two columns for a
// Japanese character, one for an East Asian ambiguous one such as "—", numbers to the right; a
// table too wide for its terminal is cut where its columns may be cut, and only there.
#include "cli/text_table.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

class TextTableTest : public testing::Test {
 protected:
  void SetUp() override {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(TextTableTest, CountsColumnsAsTheLocaleDoes) {
  EXPECT_EQ(cli::DisplayWidth("書込 (MB/秒)"), 12u);
  // East Asian ambiguous: one column in a UTF-8 locale, as the terminal draws it.
  EXPECT_EQ(cli::DisplayWidth("—"), 1u);
  EXPECT_EQ(cli::DisplayWidth("8 KB × 128"), 10u);
  // A byte that is no UTF-8 takes a column; a control character none.
  EXPECT_EQ(cli::DisplayWidth("a\xff" "b\tc"), 4u);
}

TEST_F(TextTableTest, LinesUpColumnsAndSetsNumbersToTheRight) {
  const cli::TextTable table{{{""}, {"秒", cli::Align::Right}, {"W", cli::Align::Right}},
                             {{{"ランダム書込", "0.5", "—"}}, {{"読込", "12", "3"}}}};
  EXPECT_EQ(table.Render(),
            "               秒  W\n"
            "ランダム書込  0.5  —\n"
            "読込           12  3\n");
  EXPECT_EQ(table.Width(), 20u);
}

TEST_F(TextTableTest, CutsOnlyTheColumnsThatMayBeCutWidestFirst) {
  const cli::TextTable table{{{"id"}, {"drive", cli::Align::Left, 5}, {"host", cli::Align::Left, 4}},
                             {{{"1", "Samsung SSD 980 PRO", "alpha"}}}};
  EXPECT_EQ(table.Render(24), "id  drive          host\n1   Samsung SSD…   alpha\n");
  // Down to their floors, no further, even if the table is then wider than asked.
  EXPECT_EQ(table.Render(5), "id  drive  host\n1   Sams…  alp…\n");
  EXPECT_EQ(table.NarrowestWidth(), 15u);
  EXPECT_EQ(table.Render(0), table.Render(100));
}

TEST_F(TextTableTest, CutsAndWrapsByColumns) {
  EXPECT_EQ(cli::CutToWidth("ドライブ", 5), "ドラ…");
  EXPECT_EQ(cli::CutToWidth("ドライブ", 8), "ドライブ");
  EXPECT_EQ(cli::WrapToWidth("one two three", 7), "one two\nthree\n");
  // Japanese breaks between characters, never before closing punctuation.
  EXPECT_EQ(cli::WrapToWidth("書込、読込。", 6), "書込、\n読込。\n");
  EXPECT_EQ(cli::WrapToWidth("書込、読込。", 4), "書\n込、\n読\n込。\n");
  EXPECT_EQ(cli::WrapToWidth("a\nb", 10), "a\nb\n");
}

}  // namespace
