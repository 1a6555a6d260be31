// A record's drive as its line holds it ("drive": {...}), a row's or a deep-queue test's: the
// drive, what identifies its disk, and its size and free space before the run. One table of fields
// (history/record_fields.h) writes and reads both kinds, so their drives cannot drift apart.
#pragma once

#include <optional>

#include "drives/drive_identity.h"
#include "drives/drive_space.h"
#include "drives/drive_table.h"
#include "history/field_reader.h"
#include "history/json.h"

namespace history {

struct DriveSource {
  const drives::Drive& drive;
  const drives::DriveIdentity& identity;
  const std::optional<drives::DriveSpace>& space;
  bool withSerial = true;  // exports leave the serial number out unless asked
};

// Writes the drive's object.
void WriteDriveFields(JsonWriter& json, const DriveSource& source);

// What the drive's object is read into.
struct DriveTarget {
  drives::Drive& drive;
  drives::DriveIdentity& identity;
  std::optional<drives::DriveSpace>& space;
  // The letter the record names elsewhere, which the drive's must be; 0: any of a-z.
  char letter = 0;
};

// Reads the drive's object that `in` reads; false, with the problem said, when it fails.
bool ReadDriveFields(FieldReader& in, const DriveTarget& target);

}  // namespace history
