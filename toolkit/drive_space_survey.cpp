/*
 * Keeps one survey per application and asks drive sizes off the GUI thread. Survey records a table
 * once and calls Ask; AskAgain does the same for a table already recorded. Ask starts one detached
 * thread per drive that may be asked and is not already being asked. Each thread hands its answer
 * through guard_'s sender as a queued call to Deliver on the GUI thread. Deliver stores the
 * answer, and Known reads it after SpaceKnown is emitted.
 */
#include "toolkit/drive_space_survey.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "toolkit/post_queued.h"

namespace toolkit {
namespace {

std::mutex g_askerMutex;
DriveSpaceSurvey::Asker* g_testAsker = nullptr;  // guarded by g_askerMutex; leaked on purpose

// Returns a copy made under the lock, so a later SetAskerForTesting cannot change an asker already
// handed to a thread. An empty test asker falls back to AskDriveSpace.
DriveSpaceSurvey::Asker CurrentAsker() {
  std::lock_guard lock(g_askerMutex);
  if (g_testAsker != nullptr && *g_testAsker) return *g_testAsker;
  return [](const drives::Drive& drive) { return drives::AskDriveSpace(drive); };
}

}  // namespace

DriveSpaceSurvey::DriveSpaceSurvey(QObject* parent)
    : QObject(parent), guard_(*this, PostQueued<DriveSpaceSurvey>) {}

DriveSpaceSurvey::~DriveSpaceSurvey() = default;

DriveSpaceSurvey* DriveSpaceSurvey::Instance() {
  // QPointer turns null when the survey dies with its application object, so a later application
  // gets a fresh survey.
  static QPointer<DriveSpaceSurvey> instance;
  if (instance.isNull() && QCoreApplication::instance() != nullptr) {
    instance = new DriveSpaceSurvey(QCoreApplication::instance());
  }
  return instance.data();
}

void DriveSpaceSurvey::SetAskerForTesting(Asker asker) {
  std::lock_guard lock(g_askerMutex);
  if (g_testAsker == nullptr) g_testAsker = new Asker();
  *g_testAsker = std::move(asker);
}

void DriveSpaceSurvey::Survey(const std::shared_ptr<const drives::DriveTable>& table) {
  if (!table || std::find(surveyed_.begin(), surveyed_.end(), table) != surveyed_.end()) return;
  surveyed_.push_back(table);
  Ask(table);
}

void DriveSpaceSurvey::AskAgain(const std::shared_ptr<const drives::DriveTable>& table) {
  if (!table) return;
  if (std::find(surveyed_.begin(), surveyed_.end(), table) == surveyed_.end()) {
    Survey(table);
    return;
  }
  Ask(table);
}

void DriveSpaceSurvey::Ask(const std::shared_ptr<const drives::DriveTable>& table) {
  const Asker asker = CurrentAsker();
  for (const drives::Drive& drive : table->drives()) {
    if (!drives::MayAskDriveSpace(drive)) continue;
    const drives::DriveTable* key = table.get();
    // A false second means this drive's earlier ask has not answered yet, so it is skipped.
    if (!asking_.insert({key, drive.letter}).second) continue;
    try {
      // The thread holds only the table's address as a key, never reading through it; surveyed_
      // keeps that address from being reused.
      std::thread([here = guard_.MakeSender(), asker, drive, key] {
        // Memory running out (an address-space limit) drops the answer, as for a drive that
        // never answers, rather than ending the program.
        try {
          const std::optional<drives::DriveSpace> space = asker(drive);
          here([key, letter = drive.letter, space](DriveSpaceSurvey& survey) {
            survey.Deliver(key, letter, space);
          });
        } catch (const std::bad_alloc&) {
        }
      }).detach();
    } catch (const std::exception&) {
      // No thread to be had (process or memory limits): this drive's tooltip goes without sizes.
      asking_.erase({key, drive.letter});
    }
  }
}

std::optional<drives::DriveSpace> DriveSpaceSurvey::Known(const drives::DriveTable* table, char letter) const {
  const auto it = known_.find({table, letter});
  if (it == known_.end()) return std::nullopt;
  return it->second;
}

void DriveSpaceSurvey::Deliver(const drives::DriveTable* table, char letter,
                               std::optional<drives::DriveSpace> space) {
  // Cleared even without an answer, so the next AskAgain may ask again; an earlier known answer
  // stays.
  asking_.erase({table, letter});
  if (!space) return;
  known_[{table, letter}] = *space;
  emit SpaceKnown(table, letter);
}

}  // namespace toolkit
