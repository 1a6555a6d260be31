// The words about a row's speed over time and its disk's temperature.
#include "wording/speed_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::WorkerPhase;

TEST(SpeedTextTest, FiguresSizesAndRates) {
  struct Case {
    double megabytes;
    const char* size;
  };
  // The expected texts show 1024-based units (0.5 MB is 512 KB) and one decimal only below 10 (3.2
  // GB, but 12 GB and 640 MB). 999.6 MB rounds to 1000 and so is shown as 1.0 GB.
  for (const Case& c : {Case{3.2 * 1024, "約 3.2 GB"}, Case{640, "約 640 MB"}, Case{12.4 * 1024, "約 12 GB"},
                        Case{999.4, "約 999 MB"}, Case{999.6, "約 1.0 GB"}, Case{0.5, "約 512 KB"},
                        Case{5.0 * 1024 * 1024, "約 5.0 TB"}}) {
    // Prints the input on a failure, since the loop hides which case failed.
    EXPECT_EQ(wording::ApproximateSizeText(c.megabytes), c.size) << c.megabytes;
  }
  // The second argument takes the place of the decimal point.
  EXPECT_EQ(wording::ApproximateSizeText(3.25 * 1024, ','), "約 3,2 GB");
  EXPECT_EQ(wording::RateText(480.4), "480 MB/s");
  EXPECT_EQ(wording::RateText(95), "95 MB/s");
  // Rates follow the same rule as sizes: 480.4 gives 480, while 9.46 keeps one decimal as 9.5.
  EXPECT_EQ(wording::RateText(9.46), "9.5 MB/s");
  EXPECT_EQ(wording::RateText(9.46, ','), "9,5 MB/s");
  EXPECT_EQ(wording::CelsiusText(41.85), "42℃");
  // A small negative value shows as 0, never as -0.
  EXPECT_EQ(wording::CelsiusText(-0.2), "0℃");
}

TEST(SpeedTextTest, SaysWhereAWriteSlowedDown) {
  EXPECT_EQ(wording::CliffText({6.8, 3.2 * 1024, 480, 95}),
            "最初の約 3.2 GB は 480 MB/s、その後は 95 MB/s");
}

TEST(SpeedTextTest, TemperatureLine) {
  struct Case {
    run::DiskTemperature temperature;
    const char* text;
  };
  // The first three values are readings, the next two thresholds; each threshold appears in the
  // parenthesis only when set, and no readings give the could-not-read text.
  const Case cases[] = {
      {{41, 58, 52, 70, 80, {}}, "ディスクの温度: 開始時 41℃、最高 58℃、終了時 52℃（警告温度 70℃、限界温度 80℃）"},
      {{41, 58, 52, {}, 80, {}}, "ディスクの温度: 開始時 41℃、最高 58℃、終了時 52℃（限界温度 80℃）"},
      {{41, 41, 41, {}, {}, {}}, "ディスクの温度: 開始時 41℃、最高 41℃、終了時 41℃"},
      {{{}, {}, {}, 70, {}, {}}, "ディスクの温度: 読めませんでした（警告温度 70℃）"},
  };
  for (const Case& c : cases) EXPECT_EQ(wording::TemperatureText(c.temperature), c.text);
}

TEST(SpeedTextTest, HeatWarnings) {
  run::DriveHeat near;
  near.thresholdCelsius = 75;
  near.highestCelsius = 72.4;
  near.nearThreshold = true;
  EXPECT_EQ(wording::HeatWarnings(near),
            std::vector<std::string>{"※ ディスクの温度が最高 72℃ になり、警告温度 75℃ まであと 3℃ でした。"});
  run::DriveHeat over = near;
  over.highestCelsius = 77;
  over.overThreshold = true;
  // This slowdown gives the second line: 70 is the hot threshold, 95 the rate while hot and 480
  // the rate otherwise.
  over.slowdowns.push_back({WorkerPhase::RandomWrite, 70, 480, 95});
  EXPECT_EQ(wording::HeatWarnings(over),
            (std::vector<std::string>{
                "※ ディスクの温度が最高 77℃ になり、警告温度 75℃ を超えました。",
                "※ ランダム書込はディスクが熱い間（70℃ 以上）、95 MB/s に落ちました（それ以外は 480 MB/s）。"}));
  EXPECT_TRUE(wording::HeatWarnings(run::DriveHeat{}).empty());
}

// The notes of a row: the write's cliff, then the temperature and its warnings; nothing for a row
// with neither.
TEST(SpeedTextTest, NotesOfARow) {
  run::RowSpeed speed;
  // The notes say what the speed's verdicts have, judged as the sampler and the reader judge.
  const auto notes = [&speed] {
    // Verdicts are judged again on every call, so each change to speed below is seen.
    speed.verdicts = run::JudgeSpeed(speed);
    return wording::SpeedNotes(speed);
  };
  EXPECT_TRUE(notes().empty());
  run::PhaseSpeed write{WorkerPhase::Write, 0, {}};
  // The rate drops after the point at 6.8 s; 6.8 × 480 = 3264 MB, about 3.2 GB, the size the note
  // names.
  for (int i = 1; i <= 400; ++i) write.points.push_back({i * 0.1, i <= 68 ? 480.0 : 95.0});
  speed.phases.push_back(write);
  speed.phases.push_back({WorkerPhase::Read, 40, {{10, 300}}});
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0], "書込: 最初の約 3.2 GB は 480 MB/s、その後は 95 MB/s");
  // A cliff in the read is not the write's cache: nothing is said.
  std::swap(speed.phases[0].phase, speed.phases[1].phase);
  EXPECT_TRUE(notes().empty());
  speed.temperature = run::DiskTemperature{40, 45, 44, 70, {}, {{0, 40}, {20, 45}}};
  EXPECT_EQ(notes(),
            std::vector<std::string>{"ディスクの温度: 開始時 40℃、最高 45℃、終了時 44℃（警告温度 70℃）"});
}

}  // namespace
