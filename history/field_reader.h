// Reads the fields of one JSON object of a history line, which is untrusted text: each field is
// checked for its type and for values no run can have, and the first problem met is kept with
// the field's path ("phases.write.ticks"). Once one field has failed, the others read as empty.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "history/json.h"
#include "history/record_line.h"
#include "run/speed_series.h"

namespace history {

// The longest string field read, unless a field says less.
inline constexpr std::size_t kMaxTextBytes = 4096;
// A series keeps at most kMaxSpeedPoints points; some room beyond for other writers' thinning.
inline constexpr std::size_t kMaxPoints = 2 * run::kMaxSpeedPoints;

class FieldReader {
 public:
  // `path` names `object` in the line ("" for the line's own object); `problem` outlives this.
  FieldReader(JsonValue object, std::string path, LineProblem* problem)
      : object_(object), path_(std::move(path)), problem_(problem) {}

  bool Failed() const { return failed_; }

  // A reader of the object `object` found under `key`, whose problems are this line's.
  FieldReader Child(JsonValue object, std::string_view key) const {
    return {object, path_.empty() ? std::string(key) : path_ + "." + std::string(key), problem_};
  }

  // The field, of `kind`; nullopt for null when `nullable`, and (the line failed) when missing or
  // of another kind.
  std::optional<JsonValue> Get(std::string_view key, JsonValue::Kind kind, bool nullable = false);

  bool Has(std::string_view key) const { return object_.Member(key).has_value(); }

  // A whole number from `low` to `high`.
  template <typename Integer>
  Integer Int(std::string_view key, std::int64_t low, std::int64_t high);

  // The same, or nullopt for null.
  std::optional<std::int64_t> NullableInt(std::string_view key, std::int64_t low,
                                          std::int64_t high);

  // A float as its exact text says; finite, from 0 to `high`.
  float Float(std::string_view key, float high);

  bool Bool(std::string_view key);
  std::optional<bool> NullableBool(std::string_view key);

  // A finite number from `low` to `high`; nullopt (and the line failed) for anything else.
  std::optional<double> Number(std::string_view key, double low, double high);
  // The same, or nullopt for null.
  std::optional<double> NullableNumber(std::string_view key, double low, double high);

  // [[a, b], ...]: at most kMaxPoints pairs of finite numbers, the first of each from `firstLow`
  // to `firstHigh` and never falling, the second from `secondLow` to `secondHigh`.
  std::optional<std::vector<std::pair<double, double>>> Pairs(std::string_view key, double firstLow,
                                                              double firstHigh, double secondLow,
                                                              double secondHigh);

  // A string field as it stands in the line.
  std::string Text(std::string_view key, std::size_t maxBytes = kMaxTextBytes);

  // A byte string written in its visible form: the bytes it stands for.
  std::string Bytes(std::string_view key);

  // Fails the line for `key`, unless it has failed already.
  std::nullptr_t Fail(wording::HistoryProblem problem, std::string_view key);

 private:
  // A number as its exact text says (a float read as a float, not rounded through a double);
  // finite, from `low` to `high`.
  template <typename Value>
  std::optional<Value> Checked(JsonValue value, std::string_view key, Value low, Value high);

  JsonValue object_;
  std::string path_;
  LineProblem* problem_;
  bool failed_ = false;
};

template <typename Integer>
Integer FieldReader::Int(std::string_view key, std::int64_t low, std::int64_t high) {
  const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Number);
  if (!value) return 0;
  std::int64_t number = 0;
  const std::string text = value->Text();
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range ||
      (error == std::errc() && (number < low || number > high))) {
    Fail(wording::HistoryProblem::AbsurdValue, key);
    return 0;
  }
  if (error != std::errc() || end != text.data() + text.size()) {
    // a fraction or an exponent where a count belongs
    Fail(wording::HistoryProblem::WrongType, key);
    return 0;
  }
  return static_cast<Integer>(number);
}

template <typename Value>
std::optional<Value> FieldReader::Checked(JsonValue value, std::string_view key, Value low,
                                          Value high) {
  if (value.kind() != JsonValue::Kind::Number) {
    Fail(wording::HistoryProblem::WrongType, key);
    return std::nullopt;
  }
  Value number = 0;
  const std::string text = value.Text();
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number) ||
      number < low || number > high) {
    Fail(wording::HistoryProblem::AbsurdValue, key);
    return std::nullopt;
  }
  return number;
}

}  // namespace history
