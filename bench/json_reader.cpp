/*
 * Reads one JSON value by recursive descent, moving a single index forward through a string_view
 * that it does not own. Value looks at the first character to choose a reader, and the object and
 * array readers call Value again for each member or item, one level deeper. Results go into
 * bench::Json: members are kept as key and value pairs in text order, and items in order. Any
 * malformed part makes the whole read return nullopt, and the partly built value is dropped.
 */
#include "bench/json_reader.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace bench {
namespace {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Reads one value from the start of the text; what follows it is left alone.
  std::optional<Json> ReadValue() {
    Json value;
    if (!Value(value, 0)) return std::nullopt;
    return value;
  }

 private:
  // Deeper nesting than any report of fio's is taken as damage, not read on until the stack ends.
  static constexpr int kMaxDepth = 64;

  // Only the four JSON whitespace characters are skipped. Take skips them before it matches, but
  // Word does not, so "t rue" fails.
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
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

  bool Value(Json& out, int depth) {
    // The top level is depth 0 and each object or array adds one, so at most 65 levels can nest
    // before the read fails.
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    switch (text_[pos_]) {
      case '{':
        return Object(out, depth);
      case '[':
        return Array(out, depth);
      case '"':
        out.kind = Json::Kind::String;
        return String(out.text);
      case 't':
        out.kind = Json::Kind::Boolean;
        out.boolean = true;
        return Word("true");
      case 'f':
        out.kind = Json::Kind::Boolean;
        return Word("false");
      case 'n':
        out.kind = Json::Kind::Null;
        return Word("null");
      default:
        // Any other first character goes to Number. A ']' left by a trailing comma, as in "[1,]",
        // finds no number characters there and fails.
        out.kind = Json::Kind::Number;
        return Number(out.number);
    }
  }

  bool Object(Json& out, int depth) {
    out.kind = Json::Kind::Object;
    ++pos_;  // '{'
    if (Take('}')) return true;
    do {
      SkipSpace();
      std::string key;
      // Keys must be strings, so "{\"a\":1,}" fails here because '}' follows the comma. Duplicate
      // keys are both kept, and Json::Member returns the first.
      if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key) || !Take(':')) return false;
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(value));
    } while (Take(','));
    return Take('}');
  }

  bool Array(Json& out, int depth) {
    out.kind = Json::Kind::Array;
    ++pos_;  // '['
    if (Take(']')) return true;
    do {
      Json value;
      if (!Value(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
    } while (Take(','));
    return Take(']');
  }

  bool Hex4(std::uint32_t& out) {
    if (pos_ + 4 > text_.size()) return false;
    // from_chars must take all four characters as hex digits, so "00g1" fails the end check. An
    // unsigned value also rejects a sign.
    const auto [end, error] =
        std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, out, 16);
    if (error != std::errc() || end != text_.data() + pos_ + 4) return false;
    pos_ += 4;
    return true;
  }

  // Writes 1 to 4 bytes depending on the range of the code point. For example, 0xE9 becomes 0xC3
  // (0xC0 | 3) and then 0xA9 (0x80 | 0x29).
  static void AppendUtf8(std::string& out, std::uint32_t code) {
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

  bool String(std::string& out) {
    ++pos_;  // '"'
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escaped = text_[pos_++];
      switch (escaped) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!Hex4(code)) return false;
          std::uint32_t low = 0;
          if (code >= 0xD800 && code < 0xDC00 && Word("\\u") && Hex4(low) && low >= 0xDC00 &&
              low < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Number(double& out) {
    const std::size_t start = pos_;
    constexpr std::string_view kNumberChars = "+-.eE0123456789";
    // Takes every character that could belong to a number, then requires from_chars to use all of
    // them. "1-2" parses only "1" and fails, and from_chars rejects a leading '+'.
    while (pos_ < text_.size() && kNumberChars.find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == start) return false;
    const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + pos_, out);
    return error == std::errc() && end == text_.data() + pos_;
  }

  // The text is only viewed, not copied; ReadJson keeps it alive by using the reader within one
  // expression.
  std::string_view text_;
  // The index of the next unread character. Each read checks it against text_.size() first, so it
  // never passes the end.
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<Json> ReadJson(std::string_view text) { return JsonReader(text).ReadValue(); }

}  // namespace bench
