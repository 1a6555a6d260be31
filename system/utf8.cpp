/*
 * Checks and decodes UTF-8 one sequence at a time. Utf8SequenceLength classifies the lead byte and
 * checks the bytes that follow it. The other functions walk a string by the lengths it returns:
 * IsUtf8 gives up at the first sequence that fails, while ValidUtf8 writes U+FFFD for each byte
 * that cannot start a sequence and carries on from the next byte.
 */
#include "system/utf8.h"

namespace sys {

std::size_t Utf8SequenceLength(std::string_view text, char32_t* codePoint) {
  if (text.empty()) return 0;
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;  // the allowed range of the second byte
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    length = 1;
    value = lead;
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
  // A sequence cut short by the end of the text counts as invalid, not as partial, so its lead
  // byte is later replaced.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(i);
    // Only the second byte has the narrowed range that rules out overlong forms, surrogates and
    // values past U+10FFFF. For example, E0 9F 80 fails here.
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (codePoint != nullptr) *codePoint = value;
  return length;
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::size_t AppendValidUtf8Character(std::string& out, std::string_view text) {
  const std::size_t length = Utf8SequenceLength(text);
  if (length == 0) {
    out += kUtf8Replacement;
    // Only one byte is consumed, so a bad sequence keeps the text after it. For example, E2 82 41
    // gives two U+FFFD followed by 'A'.
    return 1;
  }
  out.append(text.substr(0, length));
  return length;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) text.remove_prefix(AppendValidUtf8Character(out, text));
  return out;
}

}  // namespace sys
