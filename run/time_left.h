// The time left of a run whose rows run side by side, from what their workers show while they
// run. Qt-free: fed with a steady clock's milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drives/drive_table.h"
#include "engine/phase_plan.h"
#include "run/row_plan.h"

namespace run {

// Each row goes through its phases in order (write, random write, read, random read; the random
// ones only with random access), the same number of transfers planned in each (a random phase
// makes only as many as the phase before it moved whole blocks).
//
// Rows on one device share it, and a row speeds up as the others on its device end. So what is
// measured is not a row's rate but what each of its transfers costs the device: over every look,
// the time since the last look is shared out among the device's rows (or, where it serves reads
// and writes apart, among those moving data the same way) by the bytes each moves at its pace of
// the last second (plus a cost per request, as small transfers may cost more than their bytes),
// and a phase's cost is its share of the time over its transfers, averaged over the whole phase
// so far (a pause of the device, such as the file system freeing a deleted work file, is spread
// out instead of taken for the new speed). A look is shared out once every row of the device has
// been seen in it, so that a row seen first does not take the time of rows still to be seen (the
// first row into its write took the whole device's first second, and its cost came out tens of
// times too high). The cost per request is learned from how the device's time went as the mix of
// block sizes on it changed (a drive held to a bandwidth shows none; a disk's requests cost more
// than their bytes), and until then taken as none (kOverheadBytes).
//
// A device that stands still (nothing of any row moves for a look, a quarter of a second or more,
// where two or more transfers were due) is not taken for a slower one: the time it stood still counts in no
// phase's cost, and the time left holds where it was until the device moves again.
//
// What a phase will cost is known beforehand where the same disk showed it: nearest evidence
// first, another row's whole phase of it at the same block size in this run; an earlier row's at
// the same block size, as this estimate shared it out (priors: this program's earlier rows, and
// the history's, played back). Else it is guessed, from what the disk has shown: an earlier phase
// of the row scaled by how the two compare on this disk at the row's block size, in another row
// of this run or in the priors (the random read from the read, the random write from the write,
// the read from the write only so, by a comparison of reads with writes this disk showed); for
// the read, the same phase at another block size, in other rows of this run or the priors,
// taking the disk as a bandwidth plus a cost per request, the cost learned where the disk showed
// two sizes of the phase; the comparison at another block size; the same phase at another block
// size; the earlier phase of the row in the same direction as it is; and, for the read of which
// the disk has shown nothing, the write as the kind of drive usually compares (UsualPace).
//
// The phase in progress is priced by a guess until it has been watched for a glimpse
// (kGlimpseMs, kGlimpseTransfers; a second where the glimpse is far dearer than the guess), then
// by its own pace. What is known of it from an earlier row is weighed against
// what it shows of itself, each by how long it was watched (the earlier row's watch counting for
// at most kMostPriorWeightMs, and for less as the phase goes on), so that the figure moves from
// the one to the other instead of jumping when the phase has been watched for a second.
//
// A device either serves its rows one transfer at a time whatever their direction, or, as a
// drive held to a bandwidth each way, its reads and writes side by side; which one it does shows
// when rows move both ways at once (each way keeps its own best pace, or they share one).
//
// The rows on a device take turns, one transfer each, and the device is never idle while one of
// them has work: the time left follows the rows through their phases, each moving at one
// transfer per the costs of one transfer of each row it takes turns with (all the device's rows,
// or those moving data the same way). Rows on different devices do not wait for each other: the
// run ends with its last device.
class TimeLeftEstimate {
 public:
  // A phase's cost counts as measured after this long in the phase, or once the phase is over,
  // with some transfers made: until then the time left says it rests on a guess.
  static constexpr std::int64_t kMeasuringMs = 1000;
  // A phase in progress of which nothing is known beforehand is priced by itself once it has
  // been watched this long and made this many transfers (one transfer let through as a drive
  // stopped priced a phase at 250 ms a transfer, and its time left at eleven minutes for nine
  // seconds).
  static constexpr std::int64_t kGlimpseMs = 250;
  static constexpr std::int64_t kGlimpseTransfers = 4;
  // A glimpse more than this many times dearer than the phase's guess waits until the phase
  // counts as measured (kMeasuringMs): a 64 KiB row's read under load made 4 transfers in its
  // first quarter second and 490 in its third (67 times its guess), and priced by them the time
  // left said six minutes for five seconds. (A 64 KiB read five times dearer than its guess, on a
  // drive paced by the disk under it, was its own pace.)
  static constexpr double kGlimpseTrust = 8.0;
  // What is known of a phase from an earlier row weighs against what the phase in progress shows
  // as this long a watch at most, whatever the earlier row watched, and for less as the phase is
  // watched longer: nothing once it has been watched kPriorFading times as long (the disk may
  // have changed since).
  static constexpr std::int64_t kMostPriorWeightMs = 3000;
  static constexpr double kPriorFading = 4.0;
  // A device stands still when nothing of its rows has moved for this long, where at their pace
  // before it this many transfers were due.
  static constexpr std::int64_t kStillMs = 250;
  static constexpr double kStillTransfers = 2.0;
  // What one transfer costs a device beyond its bytes, counted in bytes, until the device has
  // shown its own: for sharing a device's time out among its rows, and for pricing one block size
  // by another until the disk has shown two sizes of a phase. None, as on a drive held to a
  // bandwidth: taken as a common disk's 64 KiB, small rows beside large ones on such a drive came
  // out at twice their time and more; on the development machine's virtual disk none did as well
  // as 16 or 64 KiB.
  static constexpr double kOverheadBytes = 0;
  // Two block sizes tell a disk's cost per request apart from its bandwidth once the larger is
  // this many times the smaller.
  static constexpr double kSizesApart = 2.0;
  // A row's pace, for sharing its device's time out, is taken over this long.
  static constexpr std::int64_t kPaceMs = 1000;

  // Row `number` starts to be watched.
  void AddRow(int number, const RowPlan& plan);
  // Forgets every row (a new run begins); the priors stay.
  void ClearRows();
  // Row `number` has ended; what it measured stays as priors for its disk.
  void RemoveRow(int number);
  // What row `number`'s worker showed at `nowMs`.
  void Observe(int number, std::int64_t nowMs, engine::WorkerPhase phase, std::int64_t done);
  // What earlier runs showed for a kind of transfer on a disk, for pricing that phase before it
  // has been measured in this run.
  void SetPrior(const std::string& device, engine::WorkerPhase phase, double mbPerSecond,
                std::int32_t blockSize);
  // A row of an earlier run as the history kept it: when it began (milliseconds of any clock,
  // the same for the rows of one run) and, by phase (engine::IndexOf), the transfers it made and
  // the milliseconds they took.
  struct EarlierRow {
    std::string device;
    bool random = false;
    std::int32_t blockSize = 0;
    std::int64_t startMs = 0;
    struct Phase {
      std::int64_t transfers = 0;
      std::int64_t ms = 0;
      // Where kept, when the phase began (milliseconds after startMs) and how it went: the
      // transfers made by so many milliseconds into it, in order. Else it follows the phase
      // before it, at an even pace.
      std::optional<std::int64_t> beginMs;
      std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    };
    std::array<Phase, engine::kMeasuredPhases.size()> phases{};
  };
  // What earlier runs (the history) showed of their disks, for pricing the phases of this run not
  // yet measured, only where nothing is known yet of that phase at that block size on the disk.
  // The rows whose times overlap ran together: they are played back side by side and their disk's
  // time shared out among them as this estimate shares it, since what a row reported while it
  // shared its disk is only its part of what the disk did.
  void LearnFromEarlierRows(const std::vector<EarlierRow>& rows);

  struct Left {
    double seconds = 0;
    // Some of it prices a phase not yet measured in this run.
    bool guessed = false;
  };
  // Until the last watched row is done; empty while the cost of a row's transfers is still
  // unknown (or no row is watched).
  std::optional<Left> TimeLeft() const;
  std::optional<double> SecondsLeft() const {
    const std::optional<Left> left = TimeLeft();
    return left ? std::optional(left->seconds) : std::nullopt;
  }

 private:
  // The costs per request, in bytes, a row's share of its device's time is worked out for: what
  // a transfer costs beyond its bytes is learned as the run goes on, and the share of what was
  // watched before is then read off at it.
  static constexpr std::array<double, 8> kOverheadGrid = {0,         8 << 10, 32 << 10, 128 << 10,
                                                          512 << 10, 2 << 20, 8 << 20,  32 << 20};
  struct PhaseCost {
    // The row's share of the device's time, by kOverheadGrid; and the same where reads and
    // writes are served apart.
    std::array<double, kOverheadGrid.size()> deviceMs{};
    std::array<double, kOverheadGrid.size()> deviceMsApart{};
    std::int64_t made = 0;     // transfers in that time
    std::int64_t ms = 0;       // time watched
    // Device milliseconds per transfer, for a device whose requests cost `overheadBytes` beyond
    // their bytes; 0 while none was made.
    double Of(bool apart, double overheadBytes) const;
  };
  // A row's part of a look not yet shared out: the time since its last look, and what it made in
  // its phase, or nothing where it changed phase (what it moved then counts in neither).
  struct LookMade {
    std::int64_t ms = 0;
    std::int64_t made = 0;
    std::optional<engine::WorkerPhase> in;  // the phase it counts for; none across phases
  };
  // What one look added to a phase's cost.
  struct Charged {
    engine::WorkerPhase phase = engine::WorkerPhase::Write;
    std::array<double, kOverheadGrid.size()> deviceMs{};
    std::array<double, kOverheadGrid.size()> deviceMsApart{};
    std::int64_t made = 0;
    std::int64_t ms = 0;
  };
  struct Row {
    std::int64_t perPhase = 0;
    bool random = false;
    std::int32_t blockSize = 0;
    std::string device;
    drives::DriveType kind = drives::DriveType::Fixed;
    engine::WorkerPhase phase = engine::WorkerPhase::Starting;
    std::int64_t done = 0;
    std::int64_t phaseStart = 0;  // transfers done when the current phase began
    std::optional<std::int64_t> lastMs;  // the last look, none before the first
    double recentRate = 0;  // transfers per millisecond over its last kPaceMs in the phase
    bool writing = false;   // its last timed phase writes
    // Its looks in the phase since kPaceMs ago, and the one before them: (ms, done).
    std::deque<std::pair<std::int64_t, std::int64_t>> recent;
    std::array<PhaseCost, engine::kMeasuredPhases.size()> cost{};  // by engine::IndexOf
    std::optional<LookMade> look;  // the look being gathered, once it has been seen in it
    // Milliseconds of the phase in which its device made nothing, not yet shared out: they count
    // once the device moves again, unless it turns out to have stood still.
    std::int64_t stillMs = 0;
    // The last look it was charged, to be taken back should the device turn out to have stopped
    // in it.
    std::optional<Charged> lastCharge;
  };
  struct Cost {
    double ms = 0;  // device milliseconds per transfer; 0 when unknown
    bool guessed = false;
    // How long the evidence it rests on was watched, for weighing it against the phase's own.
    double weightMs = 0;
  };
  // The row's own measure of `phase`; 0 while it has none.
  double MeasuredCost(const Row& row, engine::WorkerPhase phase) const;
  // The row's measure of a phase it has finished; 0 for any other.
  double CompletedCost(const Row& row, engine::WorkerPhase phase) const;
  // How a transfer of `phase` compares with one of `earlier` on the device: in a row that
  // finished both, else in the priors; 0 when unknown.
  // Only at `blockSize` where one is given.
  double DeviceRatio(const std::string& device, engine::WorkerPhase phase,
                     engine::WorkerPhase earlier,
                     std::optional<std::int32_t> blockSize = std::nullopt) const;
  // What the device showed of `phase` at other block sizes or in other rows, at the row's block
  // size: its bandwidth plus its cost per request; 0 when it showed nothing of the phase.
  double SizedCost(const Row& row, engine::WorkerPhase phase) const;
  // What the earlier phase of the row in the same direction as `phase` costs, measured or
  // guessed, as it is (the random write the write, the random read the read); 0 for a
  // sequential phase or where that is unknown too.
  double AsItIs(const Row& row, engine::WorkerPhase phase) const;
  // What is known or guessed of a transfer of `phase` on the row's device beforehand, from
  // anything but the row's own watching of the phase.
  Cost PriorCostOf(const Row& row, engine::WorkerPhase phase) const;
  // What a transfer of `phase` costs the row's device: measured, known beforehand, or guessed;
  // for the phase in progress, what is known beforehand weighed against what it shows.
  Cost CostOf(const Row& row, engine::WorkerPhase phase) const;
  // How a kind of drive usually compares before it has shown its own: how many times faster
  // than its write its read goes, and its random write.
  struct UsualPace {
    double readsFaster = 1;
    double randomWritesFaster = 1;
  };
  static UsualPace UsualPaceOf(drives::DriveType kind);
  // Whether the device serves reads and writes apart, each at its own pace, rather than one
  // transfer at a time whatever its direction; as assumed while it has not shown which.
  bool ServesApart(const std::string& device) const;
  // Whether rows have moved both ways at once on the device, showing how it serves them.
  bool ShownHowItServes(const std::string& device) const;
  // How a device that has not shown how it serves its two ways is taken to serve them while the
  // time left reckons with either.
  mutable bool assumedApart_ = false;
  // What a request moving data `writes`'s way costs the device beyond its bytes, in bytes: as its
  // windows of that way showed, else of the other way, else kOverheadBytes.
  double OverheadOf(const std::string& device, bool writes) const;
  // Device milliseconds per transfer of `phase` in the row's cost so far.
  double CostSoFar(const Row& row, engine::WorkerPhase phase) const;
  // What a row has left to do: its phases' transfers, each priced.
  struct Work {
    struct Stage {
      double transfers = 0;
      double cost = 0;  // device milliseconds per transfer
      bool writes = false;
    };
    std::vector<Stage> stages;  // in order
    bool guessed = false;
  };
  // What the transfers the row has left cost its device, in milliseconds; empty when a cost is
  // unknown.
  std::optional<Work> WorkLeft(const Row& row) const;
  // How long the device takes for the rows' work left.
  static double DeviceMsLeft(std::vector<Work> rows, bool apart);

  std::map<int, Row> rows_;
  // The device's look at `nowMs` is being gathered: the look before it, seen of every row by now,
  // is shared out among them first.
  struct DeviceWays;
  DeviceWays& LookAt(const std::string& device, std::int64_t nowMs);
  // Shares the look gathered on `device` out among its rows, or, where nothing of them moved,
  // holds it until the device moves again or turns out to stand still.
  void ShareOutLook(const std::string& device);
  // What Observe saw of a row: when, its transfers done by then, the time since its last look and
  // the transfers made in it.
  struct LookSeen {
    std::int64_t nowMs = 0;
    std::int64_t done = 0;
    std::int64_t elapsed = 0;
    std::int64_t made = 0;
  };
  // The row began `phase` between its last look and this one: what it moved in that look counts
  // in no phase's cost, only in the others' shares of the device's time, at its pace.
  static void BeginPhase(Row& row, DeviceWays& ways, engine::WorkerPhase phase,
                         const LookSeen& seen);
  // The row went on in its measured phase: its pace over the last kPaceMs, and what it moved, into
  // the device's look.
  static void GoOnInPhase(Row& row, DeviceWays& ways, engine::WorkerPhase phase,
                          const LookSeen& seen);
  // Every row of the device has been seen at `nowMs`.
  bool AllSeenAt(const std::string& device, std::int64_t nowMs) const;
  // Adds `ms` of the device's time to the row's cost of `phase`, shared out among the device's
  // rows by their paces.
  void Charge(Row& row, engine::WorkerPhase phase, std::int64_t ms, std::int64_t made);
  // Plays earlier rows back to their ends, as looks a quarter of a second apart (and at each
  // phase's ends) while each runs, into this estimate, which has no rows of its own.
  void PlayBack(const std::vector<EarlierRow>& run);
  // An earlier row laid out in time: when each of its phases made how many transfers, and when
  // it ended.
  struct Playback;
  // Watches `row` as row `number` and lays it out in time, adding the moments to look at it to
  // `looks`.
  Playback LayOut(int number, const EarlierRow& row, std::set<std::int64_t>& looks);
  // Shows row `number` what it had done by `ms`, or that it has ended.
  void PlayLook(int number, std::int64_t ms, const Playback& played);

  // How a device serves reads and writes, from its rows' paces over windows of kWindowMs in
  // which the same ways were moving (a look in which a row changed phase ends a window).
  struct Pace {
    std::int64_t ms = 0;
    std::array<double, 2> bytes{};   // by way: reads, writes
    std::array<double, 2> requests{};
    std::array<bool, 2> moving{};
    void Take(const Pace& look);
    // The bytes moved one way, with what its requests cost beyond their bytes: what took the
    // device's time.
    double Moved(std::size_t way, double overheadBytes) const {
      return bytes[way] + requests[way] * overheadBytes;
    }
  };
  // What a device's time for one way goes on, fitted over its windows as its bytes at a
  // bandwidth plus a cost per request (least squares): the mix of sizes changes as rows change
  // phase or end, which tells the two apart.
  struct RequestFit {
    // The windows' sums of products of milliseconds (e), bytes (b) and requests (n).
    double bb = 0, bn = 0, nn = 0, eb = 0, en = 0;
    int windows = 0;
    void Add(double ms, double bytes, double requests);
    // A request's cost in bytes at the bandwidth; none until the windows tell it (a request that
    // costs nothing beyond its bytes is never told, and taken as kOverheadBytes, none).
    std::optional<double> OverheadBytes() const;
  };
  struct DeviceWays {
    static constexpr std::int64_t kWindowMs = 1000;
    // Both ways at once, their shares of their paces alone add up to at least this when served
    // apart, at most this when served in turn.
    static constexpr double kApartShares = 1.5;
    static constexpr double kTogetherShares = 1.2;
    // The same for one way's share, where only its best pace is known.
    static constexpr double kApartShare = 0.85;
    static constexpr double kTogetherShare = 0.75;

    std::int64_t lookMs = -1;  // the look being gathered
    Pace look;
    bool lookCrossesPhases = false;
    bool unseenInNextLook = false;
    // The looks in which nothing moved since the device last moved: how long, and whether that
    // has turned out to be standing still; and its rows' transfers a millisecond before them.
    std::int64_t stillMs = 0;
    bool standingStill = false;
    double paceBefore = 0;
    // Rows gone since the last look shared out, at their paces of before: they moved until they
    // ended, in the look that is shared out next.
    struct Gone {
      double rate = 0;
      std::int32_t blockSize = 0;
      bool writes = false;
    };
    std::vector<Gone> gone;
    Pace window;
    // A window of one way moving at under this share of the best pace it showed is slowed by
    // something else.
    static constexpr double kSlowedPace = 0.25;

    std::array<Pace, 2> alone{};  // by way: the windows in which only that way moved
    std::array<double, 2> bestPace{};  // by way: the best pace of a window of that way alone
    double apartMs = 0;           // windows of both ways that showed them served apart
    double togetherMs = 0;        // or in turn
    std::array<RequestFit, 2> fit{};  // by way

    // What the rows show at `nowMs` is gathered as one look; a look at another time completes
    // the one gathered so far.
    DeviceWays& LookAt(std::int64_t nowMs);
    // A row last seen at `lastSeenMs` has left: the look after that leaves out what it moved.
    void RowLeft(std::int64_t lastSeenMs);
    // Its rows are gone (a new run begins): nothing of theirs is held or shared out any more.
    void ForgetRows();
    // The look gathered is complete: into the window, or it ends it.
    void FoldLook();
    void CloseWindow();
    // What a request of the way (0 reads, 1 writes) costs beyond its bytes, in bytes: as the
    // windows of that way showed, else of the other way, else kOverheadBytes.
    double OverheadOf(std::size_t way) const;
  };
  // By device; kept across runs, as the priors are.
  std::map<std::string, DeviceWays> devices_;
  struct Prior {
    double msPerTransfer = 0;  // device milliseconds per transfer of its block size
    // Shared out among the disk's rows by this estimate, rather than a rate one row reported,
    // which is the disk's whole cost only where the row had the disk to itself.
    bool sharedOut = false;
    std::int64_t watchedMs = 0;  // how long the phase was watched, where shared out
  };
  struct PriorKey {
    std::string device;
    engine::WorkerPhase phase;
    std::int32_t blockSize;
    auto operator<=>(const PriorKey&) const = default;
  };
  // A prior from a rate a row reported; none for a rate or a size that says nothing.
  static std::optional<Prior> ReportedPrior(double mbPerSecond, std::int32_t blockSize);
  // By device, phase and block size: the latest measure.
  std::map<PriorKey, Prior> priors_;
};

}  // namespace run
