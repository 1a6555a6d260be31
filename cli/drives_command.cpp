/*
 * Lists the host's drives, either as one JSON object per line or as a text table. Free and total
 * space are asked of all drives together under a one-second deadline, while model, serial and
 * rotational flag are probed drive by drive. A drive with no space answer gets nulls in JSON and a
 * dash in the table. The table is built with a serial column, and a copy without it is rendered
 * when the full table is wider than the terminal allows.
 */
#include "cli/drives_command.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/text_table.h"
#include "drives/drive_identity.h"
#include "drives/drive_space.h"
#include "history/json.h"
#include "wording/display_path.h"
#include "wording/drive_description.h"
#include "wording/history_texts.h"

namespace cli {
namespace {

// How long the drives have to say their size: a drive that has not answered by then is listed
// without it.
constexpr std::chrono::milliseconds kSpaceDeadline{1000};

// An unknown space or rotational flag is written as JSON null rather than left out, so every line
// carries the same keys; every text field passes through DisplayPath first.
std::string DriveJson(const drives::Drive& drive, const drives::DriveIdentity& identity,
                      const drives::DriveSpace* space) {
  using wording::DisplayPath;
  history::JsonWriter json;
  json.BeginObject();
  json.Key("letter").String(std::string(1, drive.letter));
  json.Key("type").String(drives::DriveTypeKey(drive.type));
  json.Key("mountPoint").String(DisplayPath(drive.mountPoint));
  json.Key("root").String(DisplayPath(drive.root));
  json.Key("fsType").String(DisplayPath(drive.fsType));
  json.Key("source").String(DisplayPath(drive.source));
  json.Key("disk").String(DisplayPath(drive.disk));
  if (space != nullptr) {
    json.Key("sizeBytes").Integer(static_cast<std::int64_t>(space->totalBytes));
    json.Key("freeBytes").Integer(static_cast<std::int64_t>(space->freeBytes));
  } else {
    json.Key("sizeBytes").Null();
    json.Key("freeBytes").Null();
  }
  json.Key("model").String(DisplayPath(identity.model));
  json.Key("firmware").String(DisplayPath(identity.firmware));
  json.Key("serial").String(DisplayPath(identity.serial));
  json.Key("fsUuid").String(DisplayPath(identity.fsUuid));
  json.Key("rotational");
  if (identity.rotational) {
    json.Boolean(*identity.rotational);
  } else {
    json.Null();
  }
  json.EndObject();
  // Each object ends its own line, so the whole output is JSON Lines.
  return json.Take() + "\n";
}

}  // namespace

// The unit names run upward from KiB in steps of 1024, with "B" for counts under the first step.
std::string BinarySizeText(std::uint64_t bytes, char decimalSeparator) {
  return wording::SizeText(bytes, decimalSeparator, {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"}, "B");
}

int RunDrivesCommand(const DrivesCommand& command, Console& console) {
  const drives::DriveTable table = drives::HostDriveTable();
  const std::map<char, drives::DriveSpace> spaces =
      drives::AskDriveSpaces(table.drives(), kSpaceDeadline);
  const char separator = console.DecimalSeparator();
  const wording::Language language = console.Language();
  // Wide: everything; narrow: the names cut, the serial number left to --wide and --json.
  TextTable wide{{{""},
                  {console.Pick("マウントポイント", "mount point"), Align::Left, 8},
                  {wording::FileSystemColumn(language)},
                  {console.Pick("容量", "size"), Align::Right},
                  {console.Pick("空き", "free"), Align::Right},
                  {console.Pick("モデル", "model"), Align::Left, 8},
                  {console.Pick("シリアル", "serial"), Align::Left, 8}},
                 {}};
  std::string out;
  for (const drives::Drive& drive : table.drives()) {
    // /sys and /run/udev only: nothing here waits on the drive.
    const drives::DriveIdentity identity = drives::ProbeDriveIdentity(drive);
    const auto space = spaces.find(drive.letter);
    const drives::DriveSpace* known = space != spaces.end() ? &space->second : nullptr;
    if (command.json) {
      out += DriveJson(drive, identity, known);
      continue;
    }
    // A reported total of zero counts as unknown, so such a drive shows dashes for both size and
    // free space, just like one that did not answer by the deadline.
    const bool sized = known != nullptr && known->totalBytes > 0;
    wide.rows.push_back({{std::string(1, drive.letter) + ":", wording::DisplayPath(drive.mountPoint),
                          wording::DisplayPath(drive.fsType),
                          sized ? BinarySizeText(known->totalBytes, separator) : "—",
                          sized ? BinarySizeText(known->freeBytes, separator) : "—",
                          wording::DisplayPath(identity.model), wording::DisplayPath(identity.serial)}});
  }
  if (!command.json) {
    const std::size_t width = console.TableWidth();
    // The narrow table is the wide one with its last column, the serial, taken off the header and
    // off every row; this relies on the serial staying the last column and the last cell.
    TextTable narrow = wide;
    narrow.columns.pop_back();
    for (TableRow& row : narrow.rows) row.cells.pop_back();
    // A width of 0 means --wide, so the full table is always chosen then; otherwise the full table
    // is kept if it fits (for example, 78 columns within an 80-column terminal) and the narrow one
    // is used if not, rendered at the same width.
    out = (width == 0 || wide.Width() <= width ? wide : narrow).Render(width);
  }
  console.Print(out);
  return kAllReported;
}

}  // namespace cli
