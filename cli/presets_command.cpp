/*
 * Lists the deep-queue presets in a text table, each row being one test from
 * engine::QueuePresetTests. The preset's command-line name goes on a preset's first row, and its
 * window name (Japanese only) on the second. A wrapped closing note follows, and every text is
 * chosen by the console's language.
 */
#include "cli/presets_command.h"

#include "cli/exit_status.h"
#include "cli/text_table.h"
#include "engine/queue_presets.h"
#include "wording/queue_texts.h"

namespace cli {
namespace {

// "64 KiB", "1 MiB", "512 B".
std::string BlockText(std::int32_t bytes) {
  // 65536 is not a multiple of 1 MiB but is one of 1 KiB, so it gives "64 KiB"; 1536 gives "1536
  // B".
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " B";
}

// What a test does, in words.
std::string TestWords(const engine::QueueTest& test, const Console& console) {
  const bool sequential = test.order == engine::OffsetOrder::Sequential;
  const std::string depth = std::to_string(test.depth);
  const std::string threads = std::to_string(test.threads);
  // Only the English form changes "thread" to "threads" when the count is above one.
  return console.Pick((sequential ? "シーケンシャル " : "ランダム ") + BlockText(test.blockSize) +
                          "、深さ " + depth + "、" + threads + " スレッド",
                      (sequential ? "sequential " : "random ") + BlockText(test.blockSize) +
                          ", depth " + depth + ", " + threads +
                          (test.threads == 1 ? " thread" : " threads"));
}

}  // namespace

int RunPresetsCommand(const PresetsCommand& /*command*/, Console& console) {
  struct Named {
    const char* name;
    engine::QueuePreset preset;
  };
  constexpr Named kPresets[] = {{"standard", engine::QueuePreset::Standard},
                                {"nvme", engine::QueuePreset::Nvme},
                                {"real", engine::QueuePreset::RealUse}};
  TextTable table{{{console.Pick("組", "preset")},
                   {console.Pick("テスト", "test")},
                   {console.Pick("内容", "what it runs"), Align::Left, 20}},
                  {}};
  for (const Named& named : kPresets) {
    // Counts the preset's rows, so the preset's name goes on row 0 and its window name on row 1.
    std::size_t line = 0;
    for (const engine::QueueTest& test : engine::QueuePresetTests(named.preset)) {
      // The window's name for the preset (without its note), under its own: Japanese, and said
      // only in Japanese.
      std::string first = line == 0 ? named.name : std::string();
      if (line == 1) {
        const std::string name = wording::QueuePresetName(named.preset);
        // Without " (" in the name, find returns npos and the whole name is kept; an English
        // console gets an empty cell.
        first = console.Pick("（" + name.substr(0, name.find(" (")) + "）", "");
      }
      table.rows.push_back({{first, engine::QueueTestName(test), TestWords(test, console)}});
      ++line;
    }
  }
  const std::size_t width = console.TableWidth();
  std::string text = table.Render(width);
  text += WrapToWidth(console.Pick("どのテストも読み込み、書き込みの順に行います。standard が既定です。",
                                   "Each test runs as a read, then as a write; standard is the default."),
                      width == 0 ? Console::kDefaultWidth : width);
  console.Print(text);
  return kAllReported;
}

}  // namespace cli
