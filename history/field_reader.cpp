/*
 * Reads typed, range-checked fields from one JSON object and stops at the first problem. The
 * getters shown here go through Get. Fail records only the first problem, together with its dotted
 * field path. Once failed_ is set, Get returns nothing, so later reads give empty, false or zero
 * results without changing the recorded problem.
 */
#include "history/field_reader.h"

#include "wording/display_path.h"

namespace history {

using wording::HistoryProblem;

std::optional<JsonValue> FieldReader::Get(std::string_view key, JsonValue::Kind kind,
                                          bool nullable) {
  // After the first failure, every read returns nothing and reports nothing new.
  if (failed_) return std::nullopt;
  const std::optional<JsonValue> value = object_.Member(key);
  if (!value) return Fail(HistoryProblem::MissingField, key), std::nullopt;
  // Null passes only for nullable reads, which return nullopt for it without failing.
  if (nullable && value->kind() == JsonValue::Kind::Null) return std::nullopt;
  if (value->kind() != kind) return Fail(HistoryProblem::WrongType, key), std::nullopt;
  return value;
}

std::optional<std::int64_t> FieldReader::NullableInt(std::string_view key, std::int64_t low,
                                                     std::int64_t high) {
  // Null is tested here before Int is called. Checking failed_ after Int turns any failure into
  // nullopt.
  if (const std::optional<JsonValue> value = object_.Member(key);
      value && value->kind() == JsonValue::Kind::Null) {
    return std::nullopt;
  }
  const auto number = Int<std::int64_t>(key, low, high);
  if (failed_) return std::nullopt;
  return number;
}

float FieldReader::Float(std::string_view key, float high) {
  const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Number);
  // A failed read gives 0; the accepted range runs from 0 to high.
  if (!value) return 0;
  return Checked(*value, key, 0.0f, high).value_or(0.0f);
}

bool FieldReader::Bool(std::string_view key) {
  const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Boolean);
  return value && value->Boolean();
}

std::optional<bool> FieldReader::NullableBool(std::string_view key) {
  const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Boolean, true);
  if (!value) return std::nullopt;
  return value->Boolean();
}

std::optional<double> FieldReader::Number(std::string_view key, double low, double high) {
  const std::optional<JsonValue> value = Get(key, JsonValue::Kind::Number);
  if (!value) return std::nullopt;
  return Checked(*value, key, low, high);
}

std::optional<double> FieldReader::NullableNumber(std::string_view key, double low, double high) {
  if (const std::optional<JsonValue> value = object_.Member(key);
      value && value->kind() == JsonValue::Kind::Null) {
    return std::nullopt;
  }
  return Number(key, low, high);
}

std::optional<std::vector<std::pair<double, double>>> FieldReader::Pairs(
    std::string_view key, double firstLow, double firstHigh, double secondLow, double secondHigh) {
  const std::optional<JsonValue> array = Get(key, JsonValue::Kind::Array);
  if (!array) return std::nullopt;
  // An array longer than kMaxPoints is rejected before any element is read.
  if (array->Size() > kMaxPoints) return Fail(HistoryProblem::AbsurdValue, key), std::nullopt;
  std::vector<std::pair<double, double>> pairs;
  for (const JsonValue item : array->Elements()) {
    // Each element must itself be a two-element array.
    if (item.kind() != JsonValue::Kind::Array || item.Size() != 2) {
      Fail(HistoryProblem::WrongType, key);
      return std::nullopt;
    }
    auto both = item.Elements().begin();
    const std::optional<double> a = Checked(*both, key, firstLow, firstHigh);
    const std::optional<double> b = Checked(*++both, key, secondLow, secondHigh);
    if (!a || !b) return std::nullopt;
    // First values must not decrease: [[1,5],[0.5,6]] fails, but [[1,5],[1,6]] passes.
    if (!pairs.empty() && *a < pairs.back().first) {
      Fail(HistoryProblem::AbsurdValue, key);
      return std::nullopt;
    }
    pairs.emplace_back(*a, *b);
  }
  return pairs;
}

std::string FieldReader::Text(std::string_view key, std::size_t maxBytes) {
  const std::optional<JsonValue> value = Get(key, JsonValue::Kind::String);
  if (!value) return {};
  std::string text = value->Text();
  // maxBytes counts bytes, not characters; text over the limit fails as absurd and returns empty.
  if (text.size() > maxBytes) {
    Fail(HistoryProblem::AbsurdValue, key);
    return {};
  }
  return text;
}

// Passes the text through PathFromDisplay, the reading side of the DisplayPath form that the
// writers use.
std::string FieldReader::Bytes(std::string_view key) { return wording::PathFromDisplay(Text(key)); }

std::nullptr_t FieldReader::Fail(HistoryProblem problem, std::string_view key) {
  // Only the first problem is kept; later calls change nothing.
  if (!failed_) {
    failed_ = true;
    problem_->problem = problem;
    // The field is named by its path: path_ "drive" with key "letter" gives "drive.letter", and an
    // empty path_ gives just the key.
    problem_->field = path_.empty() ? std::string(key) : path_ + "." + std::string(key);
  }
  return nullptr;
}

}  // namespace history
