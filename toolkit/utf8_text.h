// Our own texts are UTF-8 in std::string (wording/, history/, drives/); Qt's are QString.
#pragma once

#include <QString>
#include <string_view>

namespace toolkit {

// `text`, UTF-8, as a QString; malformed bytes become U+FFFD, as QString::fromUtf8 makes them.
inline QString Utf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace toolkit
