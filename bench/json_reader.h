// A small JSON reader, enough for fio's report: values, objects, arrays, strings with escapes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

struct Json {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* Member(std::string_view key) const {
    if (kind != Kind::Object) return nullptr;
    for (const auto& [name, value] : members) {
      if (name == key) return &value;
    }
    return nullptr;
  }
  std::optional<double> NumberAt(std::string_view key) const {
    const Json* value = Member(key);
    if (value == nullptr || value->kind != Kind::Number) return std::nullopt;
    return value->number;
  }
};

// Reads one value from the start of the text; what follows it is left alone. nullopt when the
// text does not start with a well-formed value.
std::optional<Json> ReadJson(std::string_view text);

}  // namespace bench
