// The texts of the deep-queue window: its controls, the figures of its cells in each unit, a
// cell's tooltip, the progress line, and what a refused start or a failed session says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/queue_presets.h"
#include "engine/queue_result.h"
#include "engine/queue_runner.h"
#include "run/queue_session.h"
#include "wording/language.h"

namespace wording {

inline constexpr char kQueueWindowTitle[] = "キュー深度テスト";
inline constexpr char kQueueButton[] = "キュー";
inline constexpr char kQueueButtonToolTip[] =
    "多数の要求を同時に出す測定 (IOPS と遅延の分布) の窓を開きます (Ctrl+K)";

// The units a cell can show its figure in.
enum class QueueUnit { MegabytesPerSecond, GigabytesPerSecond, Iops, Microseconds };
inline constexpr QueueUnit kQueueUnits[] = {QueueUnit::MegabytesPerSecond,
                                            QueueUnit::GigabytesPerSecond, QueueUnit::Iops,
                                            QueueUnit::Microseconds};
// "MB/s", "GB/s", "IOPS", "µs".
std::string QueueUnitName(QueueUnit unit);
// What the unit means, for its tooltip: MB and GB are powers of ten here, as drive makers count.
std::string QueueUnitExplanation(QueueUnit unit);

// "標準", "NVMe", "実使用 (QD1 のみ)"; "カスタム" for none.
std::string QueuePresetName(std::optional<engine::QueuePreset> preset);

// "読込", "書込", "混合": as the rows' phases are named; "read", "write", "mixed".
std::string QueueMixName(engine::QueueMix mix, Language language = Language::Japanese);

// A test's figure in `unit`, the median over its loops (engine/queue_figures.h): bytes per second
// for the speeds, requests per second, or the mean time from submission to completion. Digits
// after the point: two for MB/s, three for GB/s, none for IOPS, one for µs; never the locale's
// separator.
double QueueFigure(const engine::QueueTestResult& result, QueueUnit unit);
std::string QueueFigureText(const engine::QueueTestResult& result, QueueUnit unit);

// The cell's tooltip, one fact a line: the test, its speed and IOPS, the spread over the loops,
// the latency percentiles and what they are, the depth reached (said when less than asked), the
// engine (with why, where it is not io_uring with registered buffers), loops too short to trust,
// and the fio command line that runs the same job with what it does to its own file and what its
// seed repeats. Plain text: the file's path is shown as written.
std::string QueueCellToolTip(const engine::QueueTestResult& result,
                             const engine::QueueSettings& settings, const std::string& filePath,
                             Language language = Language::Japanese);

// What the latencies shown time: from submission to completion (fio's lat).
std::string QueueLatencyBasisText(Language language = Language::Japanese);
// How they stand for the loops, beside each direction's latencies: "各回の中央値" (each the
// median over the loops of that loop's own).
std::string QueueLatencyBasisLabel(Language language = Language::Japanese);
// "io_uring", "io_uring (バッファ登録なし)", "libaio".
std::string QueueEngineName(const engine::QueueTestResult& result,
                            Language language = Language::Japanese);
// Why the test did not run on io_uring with registered buffers, and what lifts that; empty when it
// did. `withAmount`: with the memory the registration asks for, where the limit refused it (a
// note for one test, not for several).
std::string QueueEngineNote(const engine::QueueTestResult& result, bool withAmount = false,
                            Language language = Language::Japanese);
// "2 回は短すぎて信頼できません (…)".
std::string QueueShortLoopsText(int shortLoops, Language language = Language::Japanese);

// The progress line: "SEQ1M Q8T1 読込 ループ 2/5　35%　残り 約1分20秒" (the test measured now, its
// direction and its loop), or the fill, the pause, the stop under way.
std::string QueueProgressText(const run::QueueSessionProgress& progress, Language language = Language::Japanese);

// What the status strip says of a running session, longest first (the forms
// StatusStrip::ShowStatus chooses from): "キュー 3/6 RND4K Q32T1 読込 ループ 2/5 35%　残り 約40秒",
// then without the test's name, then the share and the time left alone; the fill and the pause in
// their own words; "キュー 中止しています…" while a stop is under way. Empty when none runs.
std::vector<std::string> QueueStripTexts(const run::QueueSessionProgress& progress);
// How a session ended, for the strip: "キュー: 測定が終わりました（所要時間 12.3秒）", a stop with the
// tests that ended and the time, or what went wrong (QueueEndText); and a test file that could not
// be removed.
std::vector<std::string> QueueStripEndTexts(const run::QueueSessionEnd& end);

// Why a start did not start; empty for QueueStart::Started.
std::string QueueStartRefusalText(run::QueueStart refusal, Language language = Language::Japanese);
// How a session ended, for the window's status line: "測定が終わりました (12.3秒)" or what went
// wrong, with the system's reason where there is one.
std::string QueueEndText(const run::QueueSessionEnd& end, Language language = Language::Japanese);
// Said besides how the session ended when its start removed a test file left by a run that ended
// without removing it.
std::string QueueLeftoverRemovedText(Language language = Language::Japanese);

}  // namespace wording
