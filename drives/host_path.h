// How host paths relate, compared as text, component by component.
#pragma once

#include <string_view>

namespace drives {

// Is `path` the folder `directory` itself or inside it? "/mnt/a" holds "/mnt/a" and "/mnt/a/x"
// but not "/mnt/ab"; "/" holds every absolute path.
constexpr bool IsAtOrUnder(std::string_view directory, std::string_view path) {
  if (directory == "/") return path.starts_with('/');
  return path.starts_with(directory) &&
         (path.size() == directory.size() || path[directory.size()] == '/');
}

}  // namespace drives
