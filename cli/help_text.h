// What `korvalo-cli --help` and `korvalo-cli help COMMAND` print, in the messages' language; each
// line fits 80 columns.
#pragma once

#include <string>
#include <string_view>

#include "wording/language.h"

namespace cli {

// The whole program's help for an empty topic, a command's otherwise; empty for a topic that is
// no command.
std::string HelpText(std::string_view topic,
                     wording::Language language = wording::Language::English);

}  // namespace cli
