#include "wording/display_path.h"

#include <cstddef>

namespace wording {
namespace {

void AppendOctal(std::string& out, unsigned char byte) {
  out += '\\';
  out += static_cast<char>('0' + ((byte >> 6) & 7));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point, or 0
// when the first byte does not start one (RFC 3629: no overlong forms, no surrogates, nothing
// past U+10FFFF).
std::size_t DecodeOne(std::string_view text, char32_t* codePoint) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;  // the allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  *codePoint = value;
  return length;
}

// Characters that draw nothing, that reorder or break the text around them, or that look like
// the escape character: Japanese fonts draw the backslash as a yen sign.
bool NeedsEscape(char32_t c) {
  return c == '\\' || c == 0xA5 || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xAD ||
         c == 0x034F || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

std::string DisplayPath(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = DecodeOne(bytes, &codePoint);
    if (length == 0) {
      AppendOctal(out, static_cast<unsigned char>(bytes.front()));
      bytes.remove_prefix(1);
      continue;
    }
    const std::string_view character = bytes.substr(0, length);
    if (NeedsEscape(codePoint)) {
      for (const char byte : character) AppendOctal(out, static_cast<unsigned char>(byte));
    } else {
      out += character;
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace wording

namespace wording {

std::string PathFromDisplay(std::string_view shown) {
  std::string bytes;
  bytes.reserve(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '\\' && shown.size() - i >= 4) {
      const auto octal = [&](std::size_t k) { return shown[i + k] >= '0' && shown[i + k] <= '7'; };
      if (octal(1) && octal(2) && octal(3) && shown[i + 1] <= '3') {
        bytes += static_cast<char>((shown[i + 1] - '0') * 64 + (shown[i + 2] - '0') * 8 +
                                   (shown[i + 3] - '0'));
        i += 3;
        continue;
      }
    }
    bytes += shown[i];
  }
  return bytes;
}

}  // namespace wording
