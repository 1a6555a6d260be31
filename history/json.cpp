/*
 * Parses JSON text into a flat array of nodes, one per value and one per object key. Each node
 * holds where its text begins and either where it ends or, for arrays and objects, the index just
 * past its last descendant. JsonValue walks that array to answer kind, text, size, elements and
 * members without building a tree. Strings are checked while parsing and decoded only when asked
 * for, and an object that repeats a key, compared after decoding, is refused. JsonWriter goes the
 * other way, keeping one flag per open container to place commas, escaping strings and writing
 * numbers in their shortest exact form.
 */
#include "history/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace history {
namespace {

using sys::Utf8SequenceLength;

// Encodes one code point as 1 to 4 UTF-8 bytes by its range: U+00E9 becomes 0xC3 (0xC0 | 0xE9 >>
// 6) then 0xA9 (0x80 | 0x29). ScanString passes at most 0x10FFFF and never a surrogate, as it
// refuses lone ones and joins pairs first.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the string whose opening quote is at `pos`, leaving `pos` past its closing quote; its
// value is appended to `out` when given. False for anything but a well-formed JSON string of
// UTF-8.
bool ScanString(std::string_view text, std::size_t& pos, std::string* out) {
  ++pos;  // '"'
  // Reads exactly four hex digits, of either case, into `code`, and moves `pos` past them only
  // when all four are digits.
  const auto hex4 = [&](std::uint32_t& code) {
    if (pos + 4 > text.size()) return false;
    code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[pos + i];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      code = code * 16 + digit;
    }
    pos += 4;
    return true;
  };
  for (;;) {
    // The plain run up to the next quote, escape or control character, in one piece.
    const std::size_t start = pos;
    while (pos < text.size()) {
      const auto c = static_cast<unsigned char>(text[pos]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c < 0x80) {
        ++pos;
        continue;
      }
      // A byte of 0x80 or more must begin a whole valid UTF-8 sequence, which is passed over in
      // one step; a length of 0 marks bad or cut-off bytes and fails the string.
      const std::size_t length = Utf8SequenceLength(text.substr(pos));
      if (length == 0) return false;
      pos += length;
    }
    if (out != nullptr) out->append(text.substr(start, pos - start));
    if (pos >= text.size()) return false;
    const char c = text[pos++];
    if (c == '"') return true;
    if (c != '\\') return false;  // a raw control character
    if (pos >= text.size()) return false;
    char escaped = 0;
    switch (text[pos++]) {
      case '"': escaped = '"'; break;
      case '\\': escaped = '\\'; break;
      case '/': escaped = '/'; break;
      case 'b': escaped = '\b'; break;
      case 'f': escaped = '\f'; break;
      case 'n': escaped = '\n'; break;
      case 'r': escaped = '\r'; break;
      case 't': escaped = '\t'; break;
      case 'u': {
        std::uint32_t code = 0;
        if (!hex4(code)) return false;
        if (code >= 0xDC00 && code < 0xE000) return false;  // a lone low surrogate
        if (code >= 0xD800 && code < 0xDC00) {
          std::uint32_t low = 0;
          if (text.substr(pos, 2) != "\\u") return false;
          pos += 2;
          if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) AppendUtf8(*out, code);
        continue;
      }
      default:
        return false;
    }
    if (out != nullptr) *out += escaped;
  }
}

}  // namespace

// Builds a document's nodes in one pass over the text. Strings are only checked here; their
// values are made when asked for.
class JsonParser {
 public:
  JsonParser(std::string_view text, JsonDocument& document) : text_(text), document_(document) {
    document_.text_ = text;
  }

  // True only when one value, with optional whitespace around it, fills the whole text; on false,
  // Position tells where reading stopped.
  bool ParseWhole() {
    if (!Value(0)) return false;
    SkipSpace();
    return pos_ == text_.size();
  }
  std::size_t Position() const { return pos_; }

 private:
  // Where an object's key lies: in the text, or (with escapes) in `decoded_`.
  struct KeySpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool decoded = false;
  };

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return text_[pos_]; }
  std::uint32_t Here() const { return static_cast<std::uint32_t>(pos_); }
  std::uint32_t NodeCount() const { return static_cast<std::uint32_t>(document_.nodes_.size()); }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  bool Take(char c) {
    SkipSpace();
    if (!AtEnd() && Peek() == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // The node is added before its children and held by index, not by reference, because the
  // children's push_back may move the vector. Nesting deeper than kMaxJsonDepth fails before any
  // node is made, which bounds the recursion.
  bool Value(int depth) {
    if (depth > kMaxJsonDepth) return false;
    SkipSpace();
    if (AtEnd()) return false;
    const std::uint32_t index = NodeCount();
    document_.nodes_.push_back({Here(), 0});
    bool ok = false;
    bool container = false;
    switch (Peek()) {
      case '{':
        container = true;
        ok = Object(index, depth);
        break;
      case '[':
        container = true;
        ok = Array(depth);
        break;
      case '"':
        ok = ScanString(text_, pos_, nullptr);
        break;
      case 't':
        ok = Word("true");
        break;
      case 'f':
        ok = Word("false");
        break;
      case 'n':
        ok = Word("null");
        break;
      default:
        ok = Number();
        break;
    }
    // A container's end is the node index past its last descendant, so After can skip it whole; a
    // scalar's end is the text offset just past it.
    document_.nodes_[index].end = container ? NodeCount() : Here();
    return ok;
  }

  bool Object(std::uint32_t index, int depth) {
    ++pos_;  // '{'
    if (Take('}')) return true;
    do {
      SkipSpace();
      if (AtEnd() || Peek() != '"') return false;
      // Each key gets a node of its own, right before its value's, so an object's children run
      // key, value, key, value. The reference is used only before Value can grow the vector.
      document_.nodes_.push_back({Here(), 0});
      JsonDocument::Node& key = document_.nodes_.back();
      if (!ScanString(text_, pos_, nullptr)) return false;
      key.end = Here();
      if (!Take(':') || !Value(depth + 1)) return false;
    } while (Take(','));
    if (!Take('}')) return false;
    // Runs when the object closes, after every object nested in it has been checked, so reusing
    // keys_ and decoded_ between objects never mixes their keys.
    return KeysDiffer(index);
  }

  // A key given twice could be read either way: the value is not trusted. The keys are sorted
  // and neighbours compared, so an object of many keys costs time in proportion to its size
  // (times the logarithm of its keys), never its keys squared.
  bool KeysDiffer(std::uint32_t index) {
    keys_.clear();
    decoded_.clear();
    const std::uint32_t end = NodeCount();
    // Steps from key to key: key + 1 is the key's value, and After skips that value whole.
    for (std::uint32_t key = index + 1; key < end; key = document_.After(key + 1)) {
      const JsonDocument::Node& node = document_.nodes_[key];
      const std::string_view raw = text_.substr(node.begin + 1, node.end - node.begin - 2);
      if (raw.find('\\') == std::string_view::npos) {
        keys_.push_back({node.begin + 1, static_cast<std::uint32_t>(raw.size()), false});
        continue;
      }
      const auto offset = static_cast<std::uint32_t>(decoded_.size());
      std::size_t at = node.begin;
      ScanString(text_, at, &decoded_);
      keys_.push_back({offset, static_cast<std::uint32_t>(decoded_.size() - offset), true});
    }
    if (keys_.size() < 2) return true;
    const auto view = [this](const KeySpan& key) {
      return (key.decoded ? std::string_view(decoded_) : text_).substr(key.offset, key.length);
    };
    std::sort(keys_.begin(), keys_.end(),
              [&](const KeySpan& a, const KeySpan& b) { return view(a) < view(b); });
    return std::adjacent_find(keys_.begin(), keys_.end(), [&](const KeySpan& a,
                                                              const KeySpan& b) {
             return view(a) == view(b);
           }) == keys_.end();
  }

  bool Array(int depth) {
    ++pos_;  // '['
    if (Take(']')) return true;
    do {
      if (!Value(depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }

  bool Digits() {
    const std::size_t start = pos_;
    while (!AtEnd() && Peek() >= '0' && Peek() <= '9') ++pos_;
    return pos_ > start;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool Number() {
    if (!AtEnd() && Peek() == '-') ++pos_;
    if (AtEnd()) return false;
    // A leading zero stands alone: "01" reads as 0, and the 1 left over then fails the caller,
    // since it is no comma, closing bracket or end of text.
    if (Peek() == '0') {
      ++pos_;
    } else if (!Digits()) {
      return false;
    }
    if (!AtEnd() && Peek() == '.') {
      ++pos_;
      if (!Digits()) return false;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++pos_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++pos_;
      if (!Digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  JsonDocument& document_;
  std::size_t pos_ = 0;
  // The keys of the object being checked; kept between objects so their room is made once.
  std::vector<KeySpan> keys_;
  std::string decoded_;
};

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    // Bytes of 0x80 or more go to AppendValidUtf8Character, and the loop moves on by the count of
    // bytes it returns.
    if (c >= 0x80) {
      text.remove_prefix(sys::AppendValidUtf8Character(out, text));
      continue;
    }
    text.remove_prefix(1);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// One flag per open container says whether it holds a value yet, and so whether a comma goes
// first. A value right after Key takes none: BeginObject, Key("a"), Integer(1), Key("b"),
// Integer(2), EndObject gives {"a":1,"b":2}. At top level, with no container open, values are
// written with nothing between them.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasValue_.empty()) {
    if (hasValue_.back()) out_ += ',';
    hasValue_.back() = true;
  }
}

JsonWriter& JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  hasValue_.push_back(false);
  return *this;
}

// Adds no comma and pops the container's flag, so each End call must pair with an earlier Begin.
JsonWriter& JsonWriter::EndObject() {
  out_ += '}';
  hasValue_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  hasValue_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::EndArray() {
  out_ += ']';
  hasValue_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendJsonString(out_, value);
  return *this;
}

namespace {

// The shortest text that reads back as exactly `value` (to_chars' promise).
template <typename Number>
void AppendNumber(std::string& out, Number value) {
  // Forty bytes hold the longest text to_chars makes for a double or a 64-bit integer.
  char buffer[40];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

}  // namespace

std::string ExactNumber(double value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  BeforeValue();
  AppendNumber(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Float(float value) {
  // JSON has no NaN or infinity, so a value that is not finite is written as null.
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  AppendNumber(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Double(double value) {
  if (!std::isfinite(value)) return Null();
  BeforeValue();
  AppendNumber(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Boolean(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

// The text goes in unchecked, after a comma if one is due; it must be one whole JSON value for the
// output to stay JSON.
JsonWriter& JsonWriter::Raw(std::string_view json) {
  BeforeValue();
  out_.append(json);
  return *this;
}

bool JsonDocument::IsContainer(std::uint32_t index) const {
  const char first = text_[nodes_[index].begin];
  return first == '{' || first == '[';
}

// The next sibling's index: past all of a container's descendants, or simply the next node for a
// scalar or a key.
std::uint32_t JsonDocument::After(std::uint32_t index) const {
  return IsContainer(index) ? nodes_[index].end : index + 1;
}

JsonValue::Iterator& JsonValue::Iterator::operator++() {
  index_ = document_->After(index_);
  return *this;
}

// Told by the first character alone, since the parser admitted only well-formed values.
JsonValue::Kind JsonValue::kind() const {
  switch (document_->text_[document_->nodes_[index_].begin]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Boolean;
    case 'n': return Kind::Null;
    default: return Kind::Number;
  }
}

// True only for the literal true; every other kind reads as false.
bool JsonValue::Boolean() const { return document_->text_[document_->nodes_[index_].begin] == 't'; }

// A string is decoded afresh on each call, escapes included; a number gives its text exactly as
// written; other kinds give an empty string.
std::string JsonValue::Text() const {
  const JsonDocument::Node& node = document_->nodes_[index_];
  switch (kind()) {
    case Kind::String: {
      std::string text;
      std::size_t at = node.begin;
      ScanString(document_->text_, at, &text);
      return text;
    }
    case Kind::Number: return std::string(document_->text_.substr(node.begin, node.end - node.begin));
    default: return {};
  }
}

std::size_t JsonValue::Size() const {
  const Kind k = kind();
  if (k != Kind::Array && k != Kind::Object) return 0;
  std::size_t count = 0;
  const std::uint32_t end = document_->nodes_[index_].end;
  // Counts direct children by hopping siblings, with at + 1 skipping an object's key. In
  // [1,[2,3],4] nodes 1, 2 and 5 are visited, as After(2) jumps past the inner array's nodes 3 and
  // 4, so the count is 3.
  for (std::uint32_t at = index_ + 1; at < end; ++count) {
    at = document_->After(k == Kind::Object ? at + 1 : at);
  }
  return count;
}

JsonValue::Items JsonValue::Elements() const {
  // Anything but an array, objects included, gives an empty range.
  if (kind() != Kind::Array) return {{document_, 0}, {document_, 0}};
  return {{document_, index_ + 1}, {document_, document_->nodes_[index_].end}};
}

// Keys are scanned in order: those without escapes are compared as raw text, others decoded first.
// As the parser refused repeated keys, a match is the only one, and its value is the next node.
std::optional<JsonValue> JsonValue::Member(std::string_view key) const {
  if (kind() != Kind::Object) return std::nullopt;
  const std::uint32_t end = document_->nodes_[index_].end;
  for (std::uint32_t at = index_ + 1; at < end; at = document_->After(at + 1)) {
    const JsonDocument::Node& node = document_->nodes_[at];
    const std::string_view raw =
        document_->text_.substr(node.begin + 1, node.end - node.begin - 2);
    const bool same = raw.find('\\') == std::string_view::npos
                          ? raw == key
                          : JsonValue(document_, at).Text() == key;
    if (same) return JsonValue(document_, at + 1);
  }
  return std::nullopt;
}

// On failure `error`, when given, gets the offset where parsing stopped, or 0 when the text is too
// long for 32-bit offsets.
std::optional<JsonDocument> ParseJson(std::string_view text, JsonError* error) {
  // Offsets are kept in 32 bits.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    if (error != nullptr) error->offset = 0;
    return std::nullopt;
  }
  JsonDocument document;
  JsonParser parser(text, document);
  if (parser.ParseWhole()) return document;
  if (error != nullptr) error->offset = parser.Position();
  return std::nullopt;
}

}  // namespace history
