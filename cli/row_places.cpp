/*
 * Checks where each row of a run will measure before anything is created, and builds the drive
 * table that puts each row's work files in its folder. PlaceRows first turns drive letters into
 * their roots and refuses an unknown letter at once. It then runs CheckFolder on every folder on a
 * detached thread while the caller's thread waits in slices, so a stop or the deadline can end the
 * wait. The answers are read in row order: the first row with a problem, a folder on no listed
 * drive, or a second folder on a drive already used refuses the whole set. Otherwise each letter's
 * root in a copy of the table is replaced by its row's folder.
 */
#include "cli/row_places.h"

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "cli/errno_text.h"
#include "wording/display_path.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using wording::Language;

// A row's folder as the file system names it, or why it cannot be measured in.
struct FolderCheck {
  // The canonical path: it exists, and links and dot parts are resolved, so two spellings of one
  // folder compare equal when PlaceRows matches folders on a drive.
  std::string folder;  // absolute, without symbolic links
  // Empty when the folder can be measured in; otherwise the text that follows the folder's quoted
  // name in the message.
  std::string problem;
};

// Each test stops at the first failure, and the later tests run on the path that canonical
// resolved, not on the given spelling.
FolderCheck CheckFolder(const std::string& given, Language language) {
  std::error_code error;
  const fs::path folder = fs::canonical(given, error);
  if (error) {
    return {{}, wording::Pick(language, "に届きません: ", "cannot be reached: ") +
                    ErrnoText(error.value(), language)};
  }
  // An error from is_directory also yields false here, so it is reported as not a folder rather
  // than with its errno text.
  if (!fs::is_directory(folder, error)) {
    return {{}, wording::Pick(language, "はフォルダーではありません", "is not a folder")};
  }
  if (!drives::HostSystemProbe().CanCreateFiles(folder.string())) {
    return {{}, wording::Pick(language, "には書き込めません (読み取り専用のドライブか、権限がありません)",
                              "is not writable (a read-only drive, or no permission)")};
  }
  return {folder.string(), {}};
}

}  // namespace

RowPlaces PlaceRows(const std::vector<Place>& places, const drives::DriveTable& host,
                    std::chrono::milliseconds deadline, const std::function<bool()>& stopAsked,
                    Language language, bool rowNamed) {
  const auto say = [language](std::string_view japanese, std::string_view english) {
    return wording::Pick(language, japanese, english);
  };
  RowPlaces placed;
  // A drive's letter stands for its root folder, as the window's list names it.
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // A place with no drive letter names its folder directly and is checked like any other below.
    if (places[i].drive == '\0') {
      folders.push_back(places[i].folder);
      continue;
    }
    const drives::Drive* drive = host.Find(places[i].drive);
    // An unknown letter refuses before any file system is touched, so no checking thread is
    // started.
    if (drive == nullptr) {
      placed.outcome = RowPlaces::Outcome::Refused;
      const std::string letter = std::string(1, places[i].drive) + ":";
      placed.message = (rowNamed ? say(std::to_string(i + 1) + " 行目: ", "row " + std::to_string(i + 1) + ": ") : "") +
                       say("ドライブ " + letter + " はありません (korvalo-cli drives が一覧を示します)",
                           "there is no drive " + letter + " (korvalo-cli drives lists them)");
      return placed;
    }
    folders.push_back(drive->root);
  }
  // Off this thread: a folder on a drive that does not answer (a dead server) holds the check,
  // and that thread ends with the process.
  std::packaged_task<std::vector<FolderCheck>()> task([folders, language] {
    std::vector<FolderCheck> checks;
    for (const std::string& folder : folders) checks.push_back(CheckFolder(folder, language));
    return checks;
  });
  std::future<std::vector<FolderCheck>> answer = task.get_future();
  // The task's lambda copied the folders and the language, so the detached thread owns what it
  // reads even after PlaceRows has returned.
  std::thread(std::move(task)).detach();
  // In slices, so that a stop asked meanwhile is not kept waiting for a drive.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto until = std::chrono::steady_clock::now() + deadline;
  // Each wait lasts at most 100 ms, so a stop is seen within about one slice; with a 5000 ms
  // deadline the loop gives up after roughly 50 slices.
  while (answer.wait_for(kSlice) != std::future_status::ready) {
    if (stopAsked()) {
      placed.outcome = RowPlaces::Outcome::Stopped;
      return placed;
    }
    if (std::chrono::steady_clock::now() < until) continue;
    placed.outcome = RowPlaces::Outcome::NotAnswering;
    // Whole seconds, rounded down: a 2500 ms deadline reads as 2 s.
    const std::string seconds = std::to_string(deadline.count() / 1000);
    placed.message =
        rowNamed ? say("行のドライブが応答しません (" + seconds + " 秒間応答なし)。何も始めていません",
                       "a row's drive does not answer (no answer in " + seconds +
                           " s); nothing was started")
                 : say("'" + wording::DisplayPath(folders.front()) + "' のドライブが応答しません (" +
                           seconds + " 秒間応答なし)。何も始めていません",
                       "the drive of '" + wording::DisplayPath(folders.front()) +
                           "' does not answer (no answer in " + seconds +
                           " s); nothing was started");
    return placed;
  }
  const std::vector<FolderCheck> checks = answer.get();
  // A copy of the host table, so the machine's table is left as it was; each accepted row replaces
  // its drive's root in the copy.
  drives::DriveTable table = host;
  std::map<char, std::string> folderOf;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::string row =
        (rowNamed ? say(std::to_string(i + 1) + " 行目: ", "row " + std::to_string(i + 1) + ": ")
                  : std::string()) +
        "'" + wording::DisplayPath(folders[i]) + "' ";
    // Set before each test so that every early return below carries Refused; Ready is set only
    // after every row has passed.
    placed.outcome = RowPlaces::Outcome::Refused;
    if (!checks[i].problem.empty()) {
      placed.message = row + checks[i].problem;
      return placed;
    }
    // The letter is looked up in the host table, not in the copy, so a folder is matched against
    // the machine's own roots.
    const std::optional<char> letter = host.DriveOfPath(checks[i].folder);
    if (!letter) {
      placed.message = row + say("は測れるドライブにありません (korvalo-cli drives が一覧を示します)",
                                 "is on no drive that can be measured (see korvalo-cli drives)");
      return placed;
    }
    // Rows on one drive may share a folder: rows in /mnt/a/x and /mnt/a/x again both get that
    // letter, but /mnt/a/x then /mnt/a/y refuses the second row.
    const auto [known, added] = folderOf.emplace(*letter, checks[i].folder);
    if (!added && known->second != checks[i].folder) {
      const std::string other = "'" + wording::DisplayPath(known->second) + "'";
      placed.message = row + say("は " + other + " と同じドライブにあります。1 つのドライブの行は 1 つのフォルダーで測ります",
                                 "is on the same drive as " + other +
                                     ": rows on one drive measure in one folder");
      return placed;
    }
    table = table.WithRoot(*letter, checks[i].folder);
    placed.letters.push_back(*letter);
  }
  placed.outcome = RowPlaces::Outcome::Ready;
  placed.table = std::make_shared<const drives::DriveTable>(std::move(table));
  return placed;
}

}  // namespace cli
