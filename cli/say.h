// A message for the person at the terminal: on stderr, named by the program, never mixed into the
// results on stdout.
#pragma once

#include <cstdio>
#include <string>

namespace cli {

inline void Say(const std::string& text) {
  std::fputs(("korvalo-cli: " + text + "\n").c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace cli
