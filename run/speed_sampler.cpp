#include "run/speed_sampler.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "drives/disk_temperature.h"

namespace run {
namespace {

using SteadyClock = std::chrono::steady_clock;

double SecondsOf(SteadyClock::time_point time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double SteadySeconds() { return SecondsOf(SteadyClock::now()); }

// The sensors a look asks: disks whose sensor is still to be found, and sensors due a reading.
struct SensorQuestions {
  std::vector<std::string> toFind;
  std::vector<std::pair<std::string, drives::TemperatureSensor>> toRead;
  bool Empty() const { return toFind.empty() && toRead.empty(); }
};

// What the sensors answered: each disk's sensor, found or not, and the readings taken, each as
// (disk, steady seconds, °C).
struct SensorAnswers {
  std::vector<std::pair<std::string, std::optional<drives::TemperatureSensor>>> found;
  std::vector<std::tuple<std::string, double, double>> readings;
};

// Asks the sensors; one found is read at once. Touches no shared state, so it runs without the
// lock: a sensor that does not answer holds up no one else.
SensorAnswers AskSensors(const std::string& sysfsRoot, SensorQuestions questions) {
  SensorAnswers answers;
  for (const std::string& name : questions.toFind) {
    std::optional<drives::TemperatureSensor> sensor =
        drives::FindDiskTemperatureSensor(sysfsRoot, name);
    if (sensor) questions.toRead.emplace_back(name, *sensor);
    answers.found.emplace_back(name, std::move(sensor));
  }
  for (const auto& [name, sensor] : questions.toRead) {
    if (const std::optional<double> celsius = drives::ReadCelsius(sensor)) {
      answers.readings.emplace_back(name, SteadySeconds(), *celsius);
    }
  }
  return answers;
}

// When to take the look after the one due at `last`; after a look that fell behind, the pace
// starts again from now.
SteadyClock::time_point NextLook(SteadyClock::time_point last, SteadyClock::duration period) {
  const SteadyClock::time_point next = last + period;
  const SteadyClock::time_point now = SteadyClock::now();
  return next < now ? now + period : next;
}

}  // namespace

struct SpeedSampler::State {
  explicit State(Options chosen) : options(std::move(chosen)) {}

  struct Row {
    Row(std::int32_t blockSize, std::size_t maxPoints, double lookSeconds)
        : recorder(blockSize, maxPoints, lookSeconds) {}
    // Read until the row ends; null after.
    const engine::WorkerProgress* progress = nullptr;
    RowSpeedRecorder recorder;
    std::string disk;
    double startedAt = 0;  // steady seconds of the Start
    // Temperature readings of the row's disk while it ran, in steady seconds.
    std::vector<TemperatureReading> readings;
    std::optional<double> before;
    std::optional<double> highest;
    std::optional<double> after;
    // What was sampled, judged once as the row ended.
    std::optional<RowSpeed> ended;
  };
  enum class Sensor { Unknown, None, Found };
  struct Disk {
    Sensor state = Sensor::Unknown;
    drives::TemperatureSensor sensor;
    double nextRead = 0;  // steady seconds
  };

  // The row's origin: its first phase's start, else its Start.
  static double OriginOf(const Row& row) {
    return row.recorder.FirstPhaseStart().value_or(row.startedAt);
  }

  RowSpeed SpeedOf(const Row& row) const {
    RowSpeed speed;
    speed.phases = row.recorder.Phases();
    const auto disk = disks.find(row.disk);
    if (disk != disks.end() && disk->second.state == Sensor::Found && row.before) {
      DiskTemperature temperature;
      temperature.before = row.before;
      temperature.highest = row.highest;
      temperature.after = row.after;
      temperature.warningCelsius = disk->second.sensor.warningCelsius;
      temperature.criticalCelsius = disk->second.sensor.criticalCelsius;
      const double origin = OriginOf(row);
      for (const TemperatureReading& reading : row.readings) {
        temperature.readings.push_back({reading.seconds - origin, reading.celsius});
      }
      speed.temperature = std::move(temperature);
    }
    speed.verdicts = JudgeSpeed(speed);
    return speed;
  }

  void AddReading(Row& row, double seconds, double celsius) const {
    if (!row.before) row.before = celsius;
    row.highest = std::max(row.highest.value_or(celsius), celsius);
    row.after = celsius;
    row.readings.push_back({seconds, celsius});
    if (row.readings.size() >= options.maxPoints) {
      // Every other reading goes; the first, highest and last are kept beside them.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < row.readings.size(); i += 2) row.readings[kept++] = row.readings[i];
      row.readings.resize(kept);
    }
  }

  bool AnyRunning() const {
    return std::any_of(rows.begin(), rows.end(),
                       [](const auto& entry) { return entry.second.progress != nullptr; });
  }

  // The steps of the sampler's thread that run under the lock.
  // Looks at every running row; the disks they are on.
  std::set<std::string> LookAtRows(double now) {
    std::set<std::string> disksInUse;
    for (auto& [number, row] : rows) {
      if (row.progress == nullptr) continue;
      row.recorder.Observe(now, row.progress->Look());
      if (!row.disk.empty()) disksInUse.insert(row.disk);
    }
    lastLook = now;
    ++version;
    return disksInUse;
  }

  // The sensors of `disksInUse` to ask at `now`; one to be read is due again a period later.
  SensorQuestions SensorsDue(const std::set<std::string>& disksInUse, double now) {
    SensorQuestions due;
    for (const std::string& name : disksInUse) {
      Disk& disk = disks[name];
      if (disk.state == Sensor::Unknown) {
        due.toFind.push_back(name);
      } else if (disk.state == Sensor::Found && disk.nextRead <= now) {
        due.toRead.emplace_back(name, disk.sensor);
        disk.nextRead = now + TemperaturePeriod();
      }
    }
    return due;
  }

  // Keeps the sensors found and each reading for the running rows on its disk.
  void KeepAnswers(SensorAnswers answers) {
    const double readAt = SteadySeconds();
    for (auto& [name, sensor] : answers.found) {
      Disk& disk = disks[name];
      disk.state = sensor ? Sensor::Found : Sensor::None;
      if (sensor) disk.sensor = std::move(*sensor);
      disk.nextRead = readAt + TemperaturePeriod();
    }
    for (const auto& [name, seconds, celsius] : answers.readings) {
      for (auto& [number, row] : rows) {
        if (row.progress != nullptr && row.disk == name) AddReading(row, seconds, celsius);
      }
    }
    ++version;
  }

  double TemperaturePeriod() const {
    return std::chrono::duration<double>(options.temperaturePeriod).count();
  }

  const Options options;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  bool stopping = false;
  bool threadEnded = false;
  std::map<int, Row> rows;
  std::map<std::string, Disk> disks;
  double origin = 0;    // steady seconds of the run's start
  double lastLook = 0;  // steady seconds
  std::uint64_t version = 0;
};

SpeedSampler::SpeedSampler() : SpeedSampler(Options{}) {}

SpeedSampler::SpeedSampler(Options options)
    : state_(std::make_shared<State>(std::move(options))) {}

SpeedSampler::~SpeedSampler() { Stop(); }

void SpeedSampler::Start(int number, const engine::WorkerProgress& progress,
                         std::int32_t blockSize, std::string disk) {
  State& state = *state_;
  std::unique_lock lock(state.mutex);
  const double now = SteadySeconds();
  if (!state.AnyRunning()) {
    // A new run: the last one's rows and sensors go.
    state.rows.clear();
    state.disks.clear();
    state.origin = now;
  }
  state.rows.erase(number);
  State::Row& row =
      state.rows
          .try_emplace(number, blockSize, state.options.maxPoints,
                       std::chrono::duration<double>(state.options.period).count())
          .first->second;
  row.progress = &progress;
  row.disk = std::move(disk);
  row.startedAt = now;
  row.recorder.Observe(now, progress.Look());
  // A row on a disk already known is read at the next look, for its own first reading.
  if (auto known = state.disks.find(row.disk); known != state.disks.end()) known->second.nextRead = 0;
  state.lastLook = now;
  ++state.version;
  if (!thread_.joinable() && !state.stopping) {
    try {
      thread_ = std::thread(&SpeedSampler::Run, state_);
    } catch (const std::system_error&) {
      // No thread to be had: rows are looked at only at their start and their end.
    }
  }
  lock.unlock();
  state.wake.notify_all();
}

RowSpeed SpeedSampler::RowEnded(int number) {
  State& state = *state_;
  const std::lock_guard lock(state.mutex);
  const auto found = state.rows.find(number);
  if (found == state.rows.end()) return {};
  State::Row& row = found->second;
  if (row.progress != nullptr) {
    const double now = SteadySeconds();
    row.recorder.Observe(now, row.progress->Look());
    row.progress = nullptr;
    state.lastLook = std::max(state.lastLook, now);
    ++state.version;
  }
  if (!row.ended) row.ended = state.SpeedOf(row);
  return *row.ended;
}

SpeedSnapshot SpeedSampler::Snapshot() const {
  const State& state = *state_;
  const std::lock_guard lock(state.mutex);
  SpeedSnapshot snapshot;
  snapshot.version = state.version;
  snapshot.nowSeconds = state.rows.empty() ? 0 : state.lastLook - state.origin;
  for (const auto& [number, row] : state.rows) {
    snapshot.rows.push_back({number, row.progress != nullptr, State::OriginOf(row) - state.origin,
                             row.ended ? *row.ended : state.SpeedOf(row)});
  }
  return snapshot;
}

void SpeedSampler::Stop() {
  State& state = *state_;
  {
    const std::lock_guard lock(state.mutex);
    state.stopping = true;
  }
  state.wake.notify_all();
  if (!thread_.joinable()) return;
  bool threadEnded = false;
  {
    std::unique_lock lock(state.mutex);
    threadEnded = state.ended.wait_for(lock, std::chrono::milliseconds(500),
                                       [&] { return state.threadEnded; });
  }
  if (threadEnded) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void SpeedSampler::Run(const std::shared_ptr<State>& shared) {
  // The thread keeps its own share, so the state outlives a sampler that stopped waiting for it.
  const std::shared_ptr<State> keep = shared;
  State& state = *keep;
  const auto period = std::max(state.options.period, std::chrono::milliseconds(1));
  // Held throughout, but while the thread waits and while it asks the sensors.
  std::unique_lock lock(state.mutex);
  auto next = SteadyClock::now();
  while (!state.stopping) {
    if (!state.AnyRunning()) {
      state.wake.wait(lock, [&] { return state.stopping || state.AnyRunning(); });
      next = SteadyClock::now();
      continue;
    }
    // Memory may run out while a look is taken: that look is lost, the next is taken as usual.
    try {
      const double now = SteadySeconds();
      SensorQuestions due = state.SensorsDue(state.LookAtRows(now), now);
      if (!due.Empty()) {
        lock.unlock();
        SensorAnswers answers = AskSensors(state.options.sysfsRoot, std::move(due));
        lock.lock();
        state.KeepAnswers(std::move(answers));
      }
    } catch (const std::bad_alloc&) {
      if (!lock.owns_lock()) lock.lock();
    }
    next = NextLook(next, period);
    state.wake.wait_until(lock, next, [&] { return state.stopping; });
  }
  state.threadEnded = true;
  lock.unlock();
  state.ended.notify_all();
}

}  // namespace run
