// The language korvalo-cli speaks, as the locale's messages category asks: Japanese under a
// Japanese locale whose characters are UTF-8 (the program writes UTF-8 only), English otherwise.
// The results' JSON and the window are the same in every locale.
#pragma once

#include <string_view>

#include "wording/language.h"

namespace cli {

// From the environment, as setlocale(3) reads the messages category: LC_ALL, else LC_MESSAGES,
// else LANG, the first that is set and not empty.
wording::Language MessagesLanguage();
// From a locale's name ("ja_JP.UTF-8", "C", "en_GB.utf8").
wording::Language LanguageOfLocale(std::string_view name);

}  // namespace cli
