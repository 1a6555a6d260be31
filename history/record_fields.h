// A record's fields as one table that both writes a line and reads it back, so each JSON key is
// spelled once and the writer and the reader cannot drift apart.
//
// Each field writes its value from a `Source` (what the writer has) and reads it into a `Target`
// (what the reader builds). The table's order is the order of the line's members, and the
// reader's: the first field that fails is the one a refused line names. Checks that need several
// fields come after ReadFields, in the reader's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "history/field_reader.h"
#include "history/json.h"

namespace history {

template <typename Source, typename Target>
struct RecordField {
  std::string_view key;
  // Writes the field's value; its key is written already.
  void (*write)(JsonWriter& json, const Source& source);
  // Reads the field, under `key`, into the target.
  void (*read)(FieldReader& in, std::string_view key, Target& target);
  // Whether the writer leaves the field out (an export without the host name); such a field may
  // be absent when read. nullptr: always written.
  bool (*leftOut)(const Source& source) = nullptr;
  // Whether an older line may lack the field though every line written now has it.
  bool newer = false;
  // Checks the field against the others, once all are read, and completes the target from it;
  // false when the line fails (the check has said why). nullptr: nothing to check.
  bool (*finish)(FieldReader& in, std::string_view key, Target& target) = nullptr;
};

// Fails the line for `key`: its value is one no record can have. For a field's finish.
inline bool Absurd(FieldReader& in, std::string_view key) {
  in.Fail(wording::HistoryProblem::AbsurdValue, key);
  return false;
}

// A value that may be unknown: null when it is.
template <typename Value>
void WriteOptional(JsonWriter& json, const std::optional<Value>& value, auto write) {
  if (value) {
    write(json, *value);
  } else {
    json.Null();
  }
}

template <typename Integer>
void WriteOptionalInteger(JsonWriter& json, const std::optional<Integer>& value) {
  WriteOptional(json, value, [](JsonWriter& out, Integer number) {
    out.Integer(static_cast<std::int64_t>(number));
  });
}

// Writes `fields` of `source` as one JSON object.
template <typename Source, typename Target, std::size_t N>
void WriteFields(JsonWriter& json, const RecordField<Source, Target> (&fields)[N],
                 const Source& source) {
  json.BeginObject();
  for (const RecordField<Source, Target>& field : fields) {
    if (field.leftOut != nullptr && field.leftOut(source)) continue;
    json.Key(field.key);
    field.write(json, source);
  }
  json.EndObject();
}

// Reads `fields` of the object `in` reads into `target`, then finishes each in the same order; a
// field that may be absent and is, is passed over. False, with the problem said, when the line
// fails.
template <typename Source, typename Target, std::size_t N>
bool ReadFields(FieldReader& in, const RecordField<Source, Target> (&fields)[N], Target& target) {
  const auto absent = [&in](const RecordField<Source, Target>& field) {
    return (field.leftOut != nullptr || field.newer) && !in.Has(field.key);
  };
  for (const RecordField<Source, Target>& field : fields) {
    if (!absent(field)) field.read(in, field.key, target);
  }
  if (in.Failed()) return false;
  for (const RecordField<Source, Target>& field : fields) {
    if (field.finish == nullptr || absent(field)) continue;
    if (!field.finish(in, field.key, target)) return false;
  }
  return true;
}

}  // namespace history
