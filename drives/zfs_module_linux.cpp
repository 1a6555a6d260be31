#include "drives/zfs_module.h"

#include <fstream>

namespace drives {

std::optional<std::string> ZfsModuleVersion(const std::string& sysfsRoot) {
  std::ifstream in(sysfsRoot + "/module/zfs/version", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  // A sysfs attribute is one short line; read no more than a page of whatever is there.
  text.resize(4096);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return std::nullopt;
  text.resize(end + 1);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  return text.substr(start);
}

}  // namespace drives
