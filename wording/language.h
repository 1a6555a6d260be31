// The languages a text is given in: Japanese, the window's only one, and English, which the
// terminal program speaks under a locale that is not Japanese. Every text that takes a language
// gives Japanese when none is named, so the window's texts never change.
#pragma once

#include <string>
#include <string_view>

namespace wording {

enum class Language { Japanese, English };

// `japanese` or `english`, as `language` asks.
inline std::string Pick(Language language, std::string_view japanese, std::string_view english) {
  return std::string(language == Language::Japanese ? japanese : english);
}

}  // namespace wording
