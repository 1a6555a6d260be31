// The terminal's tables line up Japanese text as a fixed-pitch font sets it: two columns a
// character.
#include "cli/text_table.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTable, LinesUpColumnsByDisplayWidth) {
  EXPECT_EQ(cli::DisplayWidth("書込 (MB/秒)"), 12u);
  EXPECT_EQ(cli::TextTable({{"", "秒"}, {"ランダム書込", "0.5"}, {"読込", "12"}}),
            "              秒\n"
            "ランダム書込  0.5\n"
            "読込          12\n");
}

}  // namespace
