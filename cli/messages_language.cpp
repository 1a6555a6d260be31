/*
 * Picks Japanese or English from the locale variables. It checks them in setlocale's order of
 * precedence, then parses the locale name's language and codeset.
 */
#include "cli/messages_language.h"

#include <cstdlib>
#include <string>

namespace cli {

wording::Language LanguageOfLocale(std::string_view name) {
  // language[_territory][.codeset][@modifier]
  const std::size_t dot = name.find('.');
  const std::string_view language = name.substr(0, name.find_first_of("_.@"));
  std::string codeset;
  if (dot != std::string_view::npos) {
    // The codeset is lowercased and its dashes dropped, stopping at '@'. So "UTF-8", "Utf-8" and
    // "utf8" all become "utf8".
    for (const char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
      if (c != '-') codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  // "ja_JP" alone is EUC-JP: its terminal would show UTF-8 as noise.
  return language == "ja" && codeset == "utf8" ? wording::Language::Japanese
                                               : wording::Language::English;
}

wording::Language MessagesLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first set, non-empty variable decides alone, even when it names no Japanese locale. When
    // none is set, the result is English.
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return wording::Language::English;
}

}  // namespace cli
