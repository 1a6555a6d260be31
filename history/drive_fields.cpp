/*
 * Builds one table of drive fields, each with a key, a writer from DriveSource and a reader into
 * DriveReading, some with a finish step that checks the values once all are read or a test for
 * leaving the field out. WriteDriveFields and ReadDriveFields hand the same table to WriteFields
 * and ReadFields, so both directions use the same keys. Reading fills a DriveReading that refers
 * to the target. Identity fields land in the target at once, and space only after its check. The
 * drive is moved into the target only once every field has passed.
 */
#include "history/drive_fields.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "history/record_fields.h"
#include "wording/display_path.h"
#include "wording/history_texts.h"

namespace history {
namespace {

using drives::DriveTypeKey;
using drives::kDriveTypeKeys;
using wording::DisplayPath;

// Bounds handed to the reader as signed 64-bit numbers: the largest int64 for values that must fit
// an int64, and the largest uint32 for the device numbers read as unsigned.
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMaxUint32 = std::numeric_limits<std::uint32_t>::max();

// What the reader makes of the drive's object, with the fields it checks once all are read.
struct DriveReading {
  // The target being filled: identity and space are written through it, but the drive is not.
  const DriveTarget& out;
  // The drive is built here and moved to the target only after ReadFields succeeds, so a failed
  // read leaves the target's drive as it was.
  drives::Drive drive{};
  // Raw text of letter and type, kept until their finish steps turn it into the drive's char and
  // enum.
  std::string letter{};
  std::string type{};
  // Nullable numbers as read: null stays nullopt and leaves the drive's mountId or the target's
  // space unset.
  std::optional<std::int64_t> mountId{};
  std::optional<std::int64_t> size{};
  std::optional<std::int64_t> free{};
};

using Field = RecordField<DriveSource, DriveReading>;



// A byte string of the drive, in its visible form.
template <std::string drives::Drive::*Member>
constexpr Field DriveBytes(std::string_view key) {
  // Writes the member in its visible form and reads it back with Bytes, which passes the text
  // through PathFromDisplay.
  return {
      .key = key,
      .write = [](JsonWriter& json,
                  const DriveSource& s) { json.String(DisplayPath(s.drive.*Member)); },
      .read = [](FieldReader& in, std::string_view field,
                 DriveReading& t) { t.drive.*Member = in.Bytes(field); }};
}

// A byte string of the drive's identity, in its visible form.
template <std::string drives::DriveIdentity::*Member>
constexpr Field IdentityBytes(std::string_view key) {
  // Like DriveBytes, but for the identity, which is read straight into the target rather than into
  // the reading.
  return {.key = key,
          .write = [](JsonWriter& json,
                      const DriveSource& s) { json.String(DisplayPath(s.identity.*Member)); },
          .read = [](FieldReader& in, std::string_view field,
                     DriveReading& t) { t.out.identity.*Member = in.Bytes(field); }};
}

// The drive, with what identifies its disk, its size and free space before.
constexpr Field kDriveFields[] = {
    {.key = "letter",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { json.String(std::string(1, s.drive.letter)); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.letter = in.Text(key, 1); },
     .finish =
         [](FieldReader& in, std::string_view key, DriveReading& t) {
           // With a letter expected, the one read must be that exact byte: expecting 'c', "c"
           // passes and "d" or "C" fails. With none expected, any of a to z passes. An empty text,
           // as Text returns after a failed read, fails the size test.
           const bool named = t.letter.size() == 1 && (t.out.letter != 0
                                                            ? t.letter[0] == t.out.letter
                                                            : t.letter[0] >= 'a' && t.letter[0] <= 'z');
           if (!named) return Absurd(in, key);
           // Only reached with a checked single character, so indexing [0] is in range.
           t.drive.letter = t.letter[0];
           return true;
         }},
    {.key = "type",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { json.String(DriveTypeKey(s.drive.type)); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.type = in.Text(key, 16); },
     .finish =
         [](FieldReader& in, std::string_view key, DriveReading& t) {
           // The key's position in kDriveTypeKeys is taken as its DriveType value, so that array's
           // order must match the enum's.
           const auto* known =
               std::find(std::begin(kDriveTypeKeys), std::end(kDriveTypeKeys), t.type);
           // A type text not in the table, or empty after a failed read, is rejected.
           if (known == std::end(kDriveTypeKeys)) return Absurd(in, key);
           t.drive.type = static_cast<drives::DriveType>(known - std::begin(kDriveTypeKeys));
           return true;
         }},
    DriveBytes<&drives::Drive::mountPoint>("mountPoint"),
    DriveBytes<&drives::Drive::root>("root"),
    DriveBytes<&drives::Drive::source>("source"),
    DriveBytes<&drives::Drive::fsType>("fsType"),
    DriveBytes<&drives::Drive::mountOptions>("mountOptions"),
    {.key = "devMajor",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { json.Integer(s.drive.devMajor); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.drive.devMajor = in.Int<unsigned>(key, 0, kMaxUint32); }},
    {.key = "devMinor",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { json.Integer(s.drive.devMinor); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.drive.devMinor = in.Int<unsigned>(key, 0, kMaxUint32); }},
    {.key = "bytesPerSector",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { json.Integer(s.drive.bytesPerSector); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.drive.bytesPerSector = in.Int<unsigned>(key, 1, 1 << 20); }},
    {.key = "mountId",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { WriteOptionalInteger(json, s.drive.mountId); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.mountId = in.NullableInt(key, 0, kMaxInt64); },
     .finish =
         [](FieldReader&, std::string_view, DriveReading& t) {
           // The range 0 to the largest int64 keeps the cast to uint64 exact. A null mountId
           // leaves the drive's value-initialized default.
           if (t.mountId) t.drive.mountId = static_cast<std::uint64_t>(*t.mountId);
           return true;
         }},
    DriveBytes<&drives::Drive::disk>("disk"),
    IdentityBytes<&drives::DriveIdentity::model>("model"),
    IdentityBytes<&drives::DriveIdentity::firmware>("firmware"),
    {.key = "serial",
     .write = [](JsonWriter& json,
                 const DriveSource& s) { json.String(DisplayPath(s.identity.serial)); },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.out.identity.serial = in.Bytes(key); },
     .leftOut = [](const DriveSource& s) { return !s.withSerial; }},
    IdentityBytes<&drives::DriveIdentity::fsUuid>("fsUuid"),
    {.key = "rotational",
     .write =
         [](JsonWriter& json, const DriveSource& s) {
           // An unknown rotational flag is written as absent and read back as nullopt by
           // NullableBool.
           WriteOptional(json, s.identity.rotational,
                         [](JsonWriter& out, bool value) { out.Boolean(value); });
         },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.out.identity.rotational = in.NullableBool(key); }},
    {.key = "sizeBytes",
     .write =
         [](JsonWriter& json, const DriveSource& s) {
           // Without space, both size and free are written as absent, which is the pairing the
           // check below requires on reading.
           WriteOptionalInteger(
               json, s.space ? std::optional(s.space->totalBytes) : std::nullopt);
         },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.size = in.NullableInt(key, 0, kMaxInt64); }},
    {.key = "freeBytesBefore",
     .write =
         [](JsonWriter& json, const DriveSource& s) {
           WriteOptionalInteger(
               json, s.space ? std::optional(s.space->freeBytes) : std::nullopt);
         },
     .read = [](FieldReader& in, std::string_view key,
                DriveReading& t) { t.free = in.NullableInt(key, 0, kMaxInt64); },
     .finish =
         [](FieldReader& in, std::string_view key, DriveReading& t) {
           // Size and free must be both present or both null, and free may not exceed size. For
           // example, size 500 with free 600 is rejected, and so is size 500 with free null.
           if (t.size.has_value() != t.free.has_value() || (t.size && *t.free > *t.size)) {
             return Absurd(in, key);
           }
           if (t.size) {
             // Space is set only when both numbers are present; with both null, the target's space
             // is left untouched.
             t.out.space = drives::DriveSpace{static_cast<std::uint64_t>(*t.size),
                                              static_cast<std::uint64_t>(*t.free)};
           }
           return true;
         }},
};

}  // namespace

void WriteDriveFields(JsonWriter& json, const DriveSource& source) {
  WriteFields(json, kDriveFields, source);
}

bool ReadDriveFields(FieldReader& in, const DriveTarget& target) {
  // The reading refers to the target, so fields can write into it while the drive waits in the
  // reading.
  DriveReading reading{.out = target};
  if (!ReadFields(in, kDriveFields, reading)) return false;
  // Only reached when every field and finish step passed.
  target.drive = std::move(reading.drive);
  return true;
}

}  // namespace history
