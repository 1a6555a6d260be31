// A small JSON writer and a strict JSON parser, enough for the history's records: no Qt, no
// locale. The parser takes untrusted text: it refuses anything RFC 8259 does not allow (and a
// string that is not UTF-8, a lone surrogate, a key given twice, nesting deeper than kMaxDepth),
// and keeps each number as the text it was written with, so that integers and single-precision
// floats are read exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace history {

// Appends `text` as a JSON string, quotes included. Bytes that are not well-formed UTF-8 are
// written as U+FFFD, so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

// Builds one JSON value (an object of objects, say) into a string. Keys and values come in the
// order they are given; commas are placed for the caller.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The key of the next member of the open object.
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Integer(std::int64_t value);
  // The shortest text that reads back as exactly this float; non-finite values as null.
  JsonWriter& Float(float value);
  // The shortest text that reads back as exactly this double; non-finite values as null.
  JsonWriter& Double(double value);
  JsonWriter& Boolean(bool value);
  JsonWriter& Null();
  // Text that is already one JSON value, written as it is.
  JsonWriter& Raw(std::string_view json);

  const std::string& Text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();

  std::string out_;
  // For each open object or array: whether a value has been written in it yet.
  std::vector<bool> hasValue_;
  bool afterKey_ = false;
};

struct JsonMember;

struct JsonValue {
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // A string's value (UTF-8), or a number as it was written.
  std::string text;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;
  // Where the value lies in the parsed text: [begin, end).
  std::size_t begin = 0;
  std::size_t end = 0;

  // The member with this key; nullptr when there is none or this is no object.
  const JsonValue* Member(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

struct JsonError {
  std::size_t offset = 0;  // where in the text the parser gave up
};

inline constexpr int kMaxJsonDepth = 32;

// The one JSON value that makes up `text` (white space around it allowed). nullopt, with *error
// set when given, when the text is not exactly one well-formed value.
std::optional<JsonValue> ParseJson(std::string_view text, JsonError* error = nullptr);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace history
