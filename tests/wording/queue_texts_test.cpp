// The deep-queue window's figures in each unit and its progress line.
#include "wording/queue_texts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// A mixed test's only loop: 100 reads of 1 µs on average and 300 writes of 3 µs, 4 KiB each, in
// one second.
engine::QueueTestResult MixedLoop() {
  // The loop's two directions differ in count and latency, so a figure drawn from one direction
  // alone, or a latency mean not weighted by count, would come out different from the expected
  // text.
  engine::QueueTestResult result;
  result.test = {engine::OffsetOrder::Random, engine::QueueMix::Mixed, 25, 4096, 4, 1};
  engine::QueueLoop loop;
  // One second exactly, so per-second figures equal the raw counts: 400 requests give 400 IOPS.
  loop.nanoseconds = 1'000'000'000;
  loop.read.requests = 100;
  loop.read.bytes = 100 * 4096;
  loop.read.latency.count = 100;
  loop.read.latency.mean = 1000;
  loop.write.requests = 300;
  loop.write.bytes = 300 * 4096;
  loop.write.latency.count = 300;
  loop.write.latency.mean = 3000;
  // 409,600 + 1,228,800 = 1,638,400 bytes; divided by 10^6 this is 1.6384, shown as "1.64" MB/s,
  // and by 10^9 it is "0.002" GB/s.
  loop.bytes = loop.read.bytes + loop.write.bytes;
  // With a single loop, that loop is the median.
  result.loops = {loop};
  return result;
}

TEST(QueueTextsTest, EachUnitsFigureComesFromTheMedianLoopOfBothDirections) {
  const engine::QueueTestResult result = MixedLoop();
  struct Case {
    wording::QueueUnit unit;
    const char* text;
  };
  // 1 638 400 bytes in a second; 400 requests; (100 x 1 + 300 x 3) / 400 µs.
  for (const Case& c :
       {Case{wording::QueueUnit::MegabytesPerSecond, "1.64"},
        Case{wording::QueueUnit::GigabytesPerSecond, "0.002"},
        Case{wording::QueueUnit::Iops, "400"}, Case{wording::QueueUnit::Microseconds, "2.5"}}) {
    // The unit's name is streamed so that a failure says which case broke.
    EXPECT_EQ(wording::QueueFigureText(result, c.unit), c.text) << wording::QueueUnitName(c.unit);
  }
  // A test with no loop that ran to its end shows nothing measured.
  EXPECT_EQ(wording::QueueFigureText(engine::QueueTestResult{}, wording::QueueUnit::Iops), "0");
}

// Two loops of a 4 KiB read test: 1258.96 and 1291.14 MB/s, their requests' p50 100 and 200 µs.
engine::QueueTestResult TwoLoops() {
  engine::QueueTestResult result;
  result.test = {engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4096, 32, 1};
  // 315,220 × 4096 = 1,291,141,120 and 307,364 × 4096 = 1,258,962,944 bytes in one second each,
  // which are the 1291.14 and 1258.96 MB/s the tooltip shows as its maximum and minimum.
  for (const std::uint64_t requests : {std::uint64_t{315220}, std::uint64_t{307364}}) {
    engine::QueueLoop loop;
    loop.nanoseconds = 1'000'000'000;
    loop.read.requests = requests;
    loop.read.bytes = loop.bytes = requests * 4096;
    // The third field is 100 µs for the larger loop and 200 µs for the smaller, and the expected
    // "50% 150.0" is their halfway point; the last field is 120 µs in both loops and is expected
    // as "平均 120.0".
    loop.read.latency = {requests, 50'000, requests > 310'000 ? 100'000 : 200'000, 0, 0, 0, 0,
                         300'000, 120'000};
    loop.meanDepth = 32;
    loop.depthReached = 32;
    result.loops.push_back(loop);
  }
  // The expected quartiles lie halfway between the median and each end: (1258.96 + 1275.05) / 2
  // gives 1267.01, and (1275.05 + 1291.14) / 2 gives 1283.10.
  result.spread = engine::SpreadOfLoops({result.loops[0].BytesPerSecond(),
                                         result.loops[1].BytesPerSecond()});
  // The result's own read total is the sum of both loops, 622,584 requests.
  result.read.requests = 315220 + 307364;
  result.depthReached = 32;
  return result;
}

// An even count of loops: the cell and its tooltip show the median halfway between the middle
// two, the quartiles on either side of it, and latencies by the same rule, said.
TEST(QueueTextsTest, AnEvenCountOfLoopsStandsForTheirMedianEverywhere) {
  const engine::QueueTestResult result = TwoLoops();
  EXPECT_EQ(wording::QueueFigureText(result, wording::QueueUnit::MegabytesPerSecond), "1275.05");
  // An empty second argument and a made-up file path are enough, since only the figures are looked
  // for.
  const std::string tip = wording::QueueCellToolTip(result, {}, "/mnt/x/korvalo-queue.tmp");
  EXPECT_NE(tip.find("2 回の中央値: 1275.05 MB/s"), std::string::npos) << tip;
  EXPECT_NE(tip.find("最小 1258.96　25% 1267.01　中央値 1275.05\n　75% 1283.10　最大 1291.14"),
            std::string::npos)
      << tip;
  EXPECT_NE(tip.find(wording::QueueLatencyBasisText()), std::string::npos) << tip;
  EXPECT_NE(tip.find("読込の遅延 (µs、各回の中央値): 平均 120.0　50% 150.0"),
            std::string::npos)
      << tip;
}

// Where the test did not run on io_uring with registered buffers, the tooltip says why and what
// lifts it; loops too short to trust are said.
TEST(QueueTextsTest, TheTooltipSaysWhyTheEngineIsNotTheBestAndWhatLoopsAreTooShort) {
  struct Case {
    const char* name;
    sys::IoQueueEngine engine;
    bool registered;
    int error;
    std::int64_t loopNanoseconds;
    std::vector<std::string> said;
    std::vector<std::string> unsaid;
  };
  // The registered io_uring case must show no "※", because that mark belongs to the short-loop
  // notice; ENOMEM expects memory-lock advice, and EPERM with libaio expects the sysctl that
  // re-enables io_uring.
  const Case cases[] = {
      {"io_uring, registered", sys::IoQueueEngine::IoUring, true, 0, 1'000'000'000,
       {"エンジン: io_uring　"}, {"※"}},
      {"the memory-lock limit", sys::IoQueueEngine::IoUring, false, ENOMEM, 1'000'000'000,
       {"エンジン: io_uring (バッファ登録なし)", "ulimit -l", "約 1 MiB", "memlock"}, {}},
      {"io_uring disabled", sys::IoQueueEngine::LibAio, false, EPERM, 1'000'000'000,
       {"エンジン: libaio", "kernel.io_uring_disabled=0"}, {}},
      {"loops of 50 ms", sys::IoQueueEngine::IoUring, true, 0, 50'000'000,
       {"※ 2 回は短すぎて信頼できません"}, {}},
  };
  for (const Case& c : cases) {
    engine::QueueTestResult result = TwoLoops();
    result.engine = c.engine;
    result.registeredBuffers = c.registered;
    result.ioUringError = c.error;
    // Both loops are shortened, so the 50 ms case expects "2 回" in the short-loop notice.
    for (engine::QueueLoop& loop : result.loops) loop.nanoseconds = c.loopNanoseconds;
    const std::string tip = wording::QueueCellToolTip(result, {}, "f");
    for (const std::string& part : c.said) EXPECT_NE(tip.find(part), std::string::npos) << c.name << ": " << tip;
    for (const std::string& part : c.unsaid) EXPECT_EQ(tip.find(part), std::string::npos) << c.name << ": " << tip;
  }
}

TEST(QueueTextsTest, ProgressSaysThePhaseTheLoopAndTheTimeLeft) {
  run::QueueSessionProgress filling;
  filling.running = true;
  filling.phase = engine::QueueProgress::Phase::Filling;
  // 4 << 20 of 16 << 20 bytes reads "4 / 16 MiB", and the percent of 12.7 is expected as "12%", so
  // it is cut down rather than rounded.
  filling.filledBytes = 4 << 20;
  filling.fileBytes = 16 << 20;
  filling.percent = 12.7;
  run::QueueSessionProgress measuring = filling;
  measuring.phase = engine::QueueProgress::Phase::Measuring;
  // The loop index is zero-based: 1 of 5 is shown as "ループ 2/5".
  measuring.loop = 1;
  measuring.loops = 5;
  // 80,000 ms left is expected as "約1分20秒".
  measuring.msLeft = 80'000;
  measuring.current = {engine::OffsetOrder::Random, engine::QueueMix::Read, 70, 4 << 10, 32, 1};
  run::QueueSessionProgress pausing = measuring;
  pausing.phase = engine::QueueProgress::Phase::Pausing;
  run::QueueSessionProgress stopping = measuring;
  // Stopping replaces the phase, loop and time left with a single notice.
  stopping.stopping = true;

  struct Case {
    const char* name;
    run::QueueSessionProgress progress;
    const char* text;
  };
  // A default progress, not running, gives an empty line.
  const Case cases[] = {
      {"filling, its pace not known yet", filling,
       "テストファイルを準備しています 4 / 16 MiB　12%　残り 計算中"},
      {"measuring the second loop", measuring,
       "RND4K Q32T1 読込 ループ 2/5　12%　残り 約1分20秒"},
      {"pausing", pausing, "次のテストまで休んでいます　12%　残り 約1分20秒"},
      {"stopping", stopping, "中止しています…"},
      {"not running", run::QueueSessionProgress{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wording::QueueProgressText(c.progress), c.text) << c.name;
  }
}

// The strip's forms, longest first, each ending in the share and the time left as the rows' do.
TEST(QueueTextsTest, StripSaysTheTestTheLoopAndTheTimeLeftInShorterForms) {
  run::QueueSessionProgress measuring;
  measuring.running = true;
  measuring.phase = engine::QueueProgress::Phase::Measuring;
  // The test index is zero-based as well: 2 of 6 shows as "3/6", and 35.9% as "35%".
  measuring.test = 2;
  measuring.tests = 6;
  measuring.current = {engine::OffsetOrder::Random, engine::QueueMix::Write, 70, 4 << 10, 32, 1};
  measuring.loop = 1;
  measuring.loops = 5;
  measuring.percent = 35.9;
  measuring.msLeft = 40'000;
  run::QueueSessionProgress filling = measuring;
  filling.phase = engine::QueueProgress::Phase::Filling;
  filling.filledBytes = 4 << 20;
  filling.fileBytes = 16 << 20;
  // With no estimate of the time left, every form ends in "残り 計算中".
  filling.msLeft.reset();
  run::QueueSessionProgress pausing = measuring;
  pausing.phase = engine::QueueProgress::Phase::Pausing;
  run::QueueSessionProgress stopping = measuring;
  stopping.stopping = true;
  run::QueueSessionProgress reading = measuring;
  reading.current.mix = engine::QueueMix::Read;

  struct Case {
    const char* name;
    run::QueueSessionProgress progress;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"measuring",
       measuring,
       {"キュー 3/6 RND4K Q32T1 書込 ループ 2/5 35%　残り 約40秒",
        "キュー 3/6 ループ 2/5 35%　残り 約40秒", "キュー 35%　残り 約40秒"}},
      {"measuring a read",
       reading,
       {"キュー 3/6 RND4K Q32T1 読込 ループ 2/5 35%　残り 約40秒",
        "キュー 3/6 ループ 2/5 35%　残り 約40秒", "キュー 35%　残り 約40秒"}},
      {"filling, the time left not known yet",
       filling,
       {"キュー テストファイルを準備しています 4/16 MiB 35%　残り 計算中",
        "キュー 準備中 35%　残り 計算中", "キュー 35%　残り 計算中"}},
      {"pausing",
       pausing,
       {"キュー 次のテストまで休んでいます 35%　残り 約40秒", "キュー 休止中 35%　残り 約40秒",
        "キュー 35%　残り 約40秒"}},
      {"stopping", stopping, {"キュー 中止しています…"}},
      {"not running", run::QueueSessionProgress{}, {}},
  };
  // The whole vector is compared, so both the number of forms and their order, longest first, are
  // checked; stopping has one form and not running has none.
  for (const Case& c : cases) EXPECT_EQ(wording::QueueStripTexts(c.progress), c.texts) << c.name;
}

// The end as the rows' end says it: how it went and how long it took, where it ran at all.
TEST(QueueTextsTest, StripSaysHowASessionEnded) {
  run::QueueSessionEnd done;
  done.startedUnixMs = 1'000'000;
  // 12,345 ms between start and end is shown as "12.3秒".
  done.endedUnixMs = 1'012'345;
  run::QueueSessionEnd stopped = done;
  stopped.outcome.error = engine::QueueRunError::Stopped;
  // Two finished tests are counted in the stopped text.
  stopped.outcome.tests.resize(2);
  run::QueueSessionEnd givenUp = stopped;
  givenUp.givenUp = true;
  run::QueueSessionEnd refused = done;
  refused.outcome.error = engine::QueueRunError::DirectIoRefused;

  struct Case {
    const char* name;
    run::QueueSessionEnd end;
    std::string text;
  };
  // Given-up and refused ends are checked only for the "キュー: " prefix and for matching
  // QueueEndText itself.
  const Case cases[] = {
      {"ran to its end", done, "キュー: 測定が終わりました（所要時間 12.3秒）"},
      {"stopped", stopped,
       "キュー: 中止しました (2 件のテストが終わっています)（所要時間 12.3秒）"},
      {"given up on", givenUp, "キュー: " + wording::QueueEndText(givenUp)},
      {"refused", refused, "キュー: " + wording::QueueEndText(refused)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wording::QueueStripEndTexts(c.end), std::vector<std::string>{c.text}) << c.name;
  }
}

}  // namespace
