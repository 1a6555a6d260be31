// What is said about a row's speed over time and its disk's temperature: the cliff of a write that
// slowed down, the temperature line and the warnings, for the row's tooltip, its record and the
// chart. UTF-8; the decimal separator is the caller's (the user's locale).
#pragma once

#include <string>
#include <vector>

#include "run/speed_series.h"
#include "run/speed_verdicts.h"

namespace wording {

// An approximate amount of data, in binary units with two significant figures or whole units:
// "約 3.2 GB", "約 640 MB", "約 12 GB".
std::string ApproximateSizeText(double megabytes, char decimalSeparator = '.');
// A rate as the chart and the notes give it: whole MB/s from 10 up ("480 MB/s"), one decimal
// below ("9.5 MB/s").
std::string RateText(double mbPerSecond, char decimalSeparator = '.');
// "41℃", rounded to whole degrees.
std::string CelsiusText(double celsius);

// "最初の約 3.2 GB は 480 MB/s、その後は 95 MB/s".
std::string CliffText(const run::SpeedCliff& cliff, char decimalSeparator = '.');

// "ディスクの温度: 開始時 41℃、最高 58℃、終了時 52℃（警告温度 70℃、限界温度 80℃）", leaving
// out what was not read.
std::string TemperatureText(const run::DiskTemperature& temperature);

// The warnings about heat, each a line starting with "※":
// "※ ディスクの温度が最高 72℃ になり、警告温度 75℃ まであと 3℃ でした。",
// "※ ディスクの温度が最高 77℃ になり、警告温度 75℃ を超えました。",
// "※ 書込はディスクが熱い間（70℃ 以上）、95 MB/s に落ちました（それ以外は 480 MB/s）。"
std::vector<std::string> HeatWarnings(const run::DriveHeat& heat, char decimalSeparator = '.');

// Every note about a row's speed, for its tooltip and its record, one line each: the write's cliff
// ("書込: 最初の約 3.2 GB は 480 MB/s、その後は 95 MB/s"), the temperature line and the warnings,
// as its verdicts have them. Empty when there is nothing to say.
std::vector<std::string> SpeedNotes(const run::RowSpeed& speed, char decimalSeparator = '.');

}  // namespace wording
