#include "history/sustained_record_line.h"

#include "history/json.h"
#include "history/queue_record.h"
#include "wording/display_path.h"

namespace history {
namespace {

const char* EndKey(const engine::SustainedOutcome& outcome) {
  switch (outcome.error) {
    case engine::QueueRunError::None:
      break;
    case engine::QueueRunError::Stopped:
      return "stopped";
    case engine::QueueRunError::DriveNotAnswering:
      return "driveNotAnswering";
    case engine::QueueRunError::TransferFailed:
      return "transferFailed";
    default:
      return "notStarted";
  }
  switch (outcome.end) {
    case engine::SustainedEnd::SizeLimit:
      return "size";
    case engine::SustainedEnd::TimeLimit:
      return "time";
    case engine::SustainedEnd::Enough:
      return "enough";
    case engine::SustainedEnd::DiskFull:
      return "diskFull";
    case engine::SustainedEnd::None:
      break;
  }
  return "notStarted";
}

}  // namespace

std::string SustainedRecordLine(const SustainedRecord& record) {
  const engine::SustainedSettings& settings = record.settings;
  const engine::SustainedOutcome& outcome = record.outcome;
  JsonWriter json;
  json.BeginObject();
  json.Key("schema").Integer(kKindsSchemaVersion);
  json.Key("kind").String(kSustainedKind);
  json.Key("id").String(record.id);
  json.Key("korvalo").String(wording::DisplayPath(record.provenance.korvalo));
  json.Key("started").String(IsoTime(record.startedUnixMs));
  json.Key("ended").String(IsoTime(record.endedUnixMs));
  json.Key("kernel").String(wording::DisplayPath(record.provenance.kernel));
  json.Key("folder").String(wording::DisplayPath(record.folder));
  json.Key("blockSize").Integer(settings.blockSize);
  json.Key("depth").Integer(settings.depth);
  json.Key("limit").BeginObject();
  if (settings.limit.bytes) json.Key("bytes").Integer(*settings.limit.bytes);
  if (settings.limit.shareOfFree) json.Key("shareOfFree").Double(*settings.limit.shareOfFree);
  if (settings.limit.nanoseconds) json.Key("nanoseconds").Integer(*settings.limit.nanoseconds);
  json.Key("capBytes").Integer(outcome.capBytes);
  json.EndObject();
  json.Key("freeBytesBefore").Integer(outcome.freeBytesBefore);
  json.Key("totalBytes").Integer(outcome.totalBytes);
  json.Key("end").String(EndKey(outcome));
  if (outcome.errnoValue > 0) json.Key("errno").Integer(outcome.errnoValue);
  json.Key("bytes").Integer(outcome.Bytes());
  json.Key("nanoseconds").Integer(outcome.Nanoseconds());
  json.Key("average").Double(record.levels.averageBytesPerSecond);
  json.Key("levels").BeginArray();
  for (const run::SustainedLevel& level : record.levels.levels) {
    json.BeginObject();
    json.Key("fromBytes").Integer(level.fromBytes);
    json.Key("toBytes").Integer(level.toBytes);
    json.Key("fromSeconds").Double(level.fromSeconds);
    json.Key("toSeconds").Double(level.toSeconds);
    json.Key("bytesPerSecond").Double(level.bytesPerSecond);
    json.EndObject();
  }
  json.EndArray();
  if (record.levels.worstWindow) {
    const run::SustainedWindow& worst = *record.levels.worstWindow;
    json.Key("worstWindow").BeginObject();
    json.Key("fromBytes").Integer(worst.fromBytes);
    json.Key("toBytes").Integer(worst.toBytes);
    json.Key("bytesPerSecond").Double(worst.bytesPerSecond);
    json.EndObject();
  }
  // Each point as [bytes, nanoseconds]: a long write has thousands.
  json.Key("points").BeginArray();
  for (const engine::SustainedPoint& point : outcome.points) {
    json.BeginArray().Integer(point.bytes).Integer(point.nanoseconds).EndArray();
  }
  json.EndArray();
  json.EndObject();
  return json.Take();
}

}  // namespace history
