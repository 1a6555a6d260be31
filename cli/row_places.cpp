#include "cli/row_places.h"

#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "wording/display_path.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// A row's folder as the file system names it, or why it cannot be measured in.
struct FolderCheck {
  std::string folder;  // absolute, without symbolic links
  std::string problem;
};

FolderCheck CheckFolder(const std::string& given) {
  std::error_code error;
  const fs::path folder = fs::canonical(given, error);
  if (error) return {{}, "cannot be reached: " + error.message()};
  if (!fs::is_directory(folder, error)) return {{}, "is not a folder"};
  if (!drives::HostSystemProbe().CanCreateFiles(folder.string())) {
    return {{}, "is not writable (a read-only drive, or no permission)"};
  }
  return {folder.string(), {}};
}

}  // namespace

RowPlaces PlaceRows(const std::vector<RowRequest>& rows, const drives::DriveTable& host,
                    std::chrono::milliseconds deadline, const std::function<bool()>& stopAsked) {
  RowPlaces places;
  // Off this thread: a folder on a drive that does not answer (a dead server) holds the check,
  // and that thread ends with the process.
  std::packaged_task<std::vector<FolderCheck>()> task([rows] {
    std::vector<FolderCheck> checks;
    for (const RowRequest& row : rows) checks.push_back(CheckFolder(row.folder));
    return checks;
  });
  std::future<std::vector<FolderCheck>> answer = task.get_future();
  std::thread(std::move(task)).detach();
  // In slices, so that a stop asked meanwhile is not kept waiting for a drive.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (answer.wait_for(kSlice) != std::future_status::ready) {
    if (stopAsked()) {
      places.outcome = RowPlaces::Outcome::Stopped;
      return places;
    }
    if (std::chrono::steady_clock::now() < until) continue;
    places.outcome = RowPlaces::Outcome::NotAnswering;
    places.message = "a row's drive does not answer (no answer in " +
                     std::to_string(deadline.count() / 1000) + " s); nothing was started";
    return places;
  }
  const std::vector<FolderCheck> checks = answer.get();
  drives::DriveTable table = host;
  std::map<char, std::string> folderOf;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string row =
        "row " + std::to_string(i + 1) + ": '" + wording::DisplayPath(rows[i].folder) + "' ";
    places.outcome = RowPlaces::Outcome::Refused;
    if (!checks[i].problem.empty()) {
      places.message = row + checks[i].problem;
      return places;
    }
    const std::optional<char> letter = host.DriveOfPath(checks[i].folder);
    if (!letter) {
      places.message = row + "is on no drive that can be measured (see korvalo-cli drives)";
      return places;
    }
    const auto [known, added] = folderOf.emplace(*letter, checks[i].folder);
    if (!added && known->second != checks[i].folder) {
      places.message = row + "is on the same drive as '" + wording::DisplayPath(known->second) +
                       "': rows on one drive measure in one folder";
      return places;
    }
    table = table.WithRoot(*letter, checks[i].folder);
    places.letters.push_back(*letter);
  }
  places.outcome = RowPlaces::Outcome::Ready;
  places.table = std::make_shared<const drives::DriveTable>(std::move(table));
  return places;
}

}  // namespace cli
