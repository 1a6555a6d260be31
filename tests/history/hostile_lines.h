// History lines made to cost a reader as much as they can: many keys of one length in one object
// (each compared with every other by a naive duplicate check), and many tiny values (each costing
// a naive tree far more than its few bytes). About `bytes` long, without a newline.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

// {"schema":1,"k0000000x":0,"k0000001x":0,...}: distinct keys of one length and one last letter;
// with `repeatFirst`, the first of them again at the end.
inline std::string ManyKeysLine(std::size_t bytes, bool repeatFirst) {
  std::string line = "{\"schema\":1";
  char key[32];
  for (int i = 0; line.size() < bytes; ++i) {
    std::snprintf(key, sizeof key, ",\"k%07dx\":0", i);
    line += key;
  }
  if (repeatFirst) line += ",\"k0000000x\":0";
  return line + '}';
}

// `element` repeated in an array: [e,e,...,e].
inline std::string ManyValuesLine(std::size_t bytes, const std::string& element) {
  std::string line = "[" + element;
  while (line.size() + element.size() + 2 < bytes) line += ',' + element;
  return line + ']';
}

}  // namespace testing_support
