// A small JSON writer and a strict JSON parser, enough for the history's records: no Qt, no
// locale. The parser takes untrusted text: it refuses anything RFC 8259 does not allow (and a
// string that is not UTF-8, a lone surrogate, a key given twice, nesting deeper than kMaxDepth),
// and keeps each number as the text it was written with, so that integers and single-precision
// floats are read exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/utf8.h"

namespace history {

// Appends `text` as a JSON string, quotes included. Bytes that are not well-formed UTF-8 are
// written as U+FFFD, so the output is always valid JSON.
void AppendJsonString(std::string& out, std::string_view text);

// The shortest text that reads back as exactly this number, whatever the locale: "0.1", "60".
std::string ExactNumber(double value);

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

class JsonDocument;

// One value of a parsed document: a small handle, valid as long as its document is.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  // Iterates an array's items in order.
  class Iterator {
   public:
    JsonValue operator*() const { return {document_, index_}; }
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    friend class JsonValue;
    Iterator(const JsonDocument* document, std::uint32_t index)
        : document_(document), index_(index) {}
    const JsonDocument* document_;
    std::uint32_t index_;
  };
  struct Items {
    Iterator first;
    Iterator last;
    Iterator begin() const { return first; }
    Iterator end() const { return last; }
  };

  Kind kind() const;
  bool Boolean() const;  // whether this is `true`
  // A string's value (UTF-8), or a number as it was written.
  std::string Text() const;
  // The value as it stands in the parsed text.
  std::string_view Raw() const;
  // How many items an array has, or members an object; 0 for anything else.
  std::size_t Size() const;
  // An array's items; none for anything else.
  Items Elements() const;
  // The member with this key; nullopt when there is none or this is no object.
  std::optional<JsonValue> Member(std::string_view key) const;

 private:
  friend class JsonDocument;
  JsonValue(const JsonDocument* document, std::uint32_t index)
      : document_(document), index_(index) {}
  const JsonDocument* document_;
  std::uint32_t index_;
};

// A parsed JSON text. It refers to the text it was parsed from, which must outlive it, and keeps
// eight bytes for each value in it, numbers and strings as they stand in the text: at most four
// times the text's size, whatever the text holds.
class JsonDocument {
 public:
  JsonValue Root() const { return {this, 0}; }

 private:
  friend class JsonValue;
  friend class JsonParser;
  // For an array or object: the index of the node after its last descendant (its members' keys
  // and values follow it in the text's order). For any other value: where its text ends.
  struct Node {
    std::uint32_t begin = 0;  // where the value's text begins (its quote, bracket or first sign)
    std::uint32_t end = 0;
  };
  bool IsContainer(std::uint32_t index) const;
  // The index of the node after `index` and its descendants.
  std::uint32_t After(std::uint32_t index) const;

  std::string_view text_;
  // Chunked, so the nodes take no more than they need however many there are.
  std::deque<Node> nodes_;
};

struct JsonError {
  std::size_t offset = 0;  // where in the text the parser gave up
};

inline constexpr int kMaxJsonDepth = 32;

// The one JSON value that makes up `text` (white space around it allowed). nullopt, with *error
// set when given, when the text is not exactly one well-formed value. Takes time in proportion to
// the text (a key given twice is found by sorting each object's keys, not by comparing each with
// every other). The document refers to `text`, which must outlive it.
std::optional<JsonDocument> ParseJson(std::string_view text, JsonError* error = nullptr);

// A JSON text is UTF-8: its checks are the system layer's.
using sys::IsUtf8;
using sys::ValidUtf8;

}  // namespace history
