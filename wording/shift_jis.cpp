#include "wording/shift_jis.h"

#include <iconv.h>

#include <cerrno>

namespace wording {
namespace {

// One conversion descriptor per call: a descriptor carries conversion state, so sharing one
// between threads would need a lock, and opening one is cheap next to writing a file.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~Iconv() {
    if (valid()) iconv_close(descriptor_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool valid() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return descriptor_; }

 private:
  iconv_t descriptor_;
};

}  // namespace

std::optional<std::string> ToShiftJis(std::string_view utf8) {
  // "CP932" rather than "SJIS": the code page adds the vendor rows (circled digits, roman
  // numerals) and the full-width tilde that plain Shift-JIS lacks.
  const Iconv converter("CP932", "UTF-8");
  if (!converter.valid()) return std::nullopt;

  // A character never takes more bytes in Shift-JIS than in UTF-8 (1 or 2 against 1 to 4), so
  // the input's size is enough; the loop still grows the output should that ever not hold.
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());  // iconv's signature; the input is only read
  std::size_t inLeft = utf8.size();
  std::size_t written = 0;
  // Code page 932 has no shift states, so there is nothing to flush after the last character.
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    written = static_cast<std::size_t>(outPtr - out.data());
    if (rc == static_cast<std::size_t>(-1)) {
      // EILSEQ: a character without a mapping or malformed UTF-8; EINVAL: a cut-off sequence.
      if (errno != E2BIG) return std::nullopt;
      out.resize(out.size() * 2 + 4);
    }
  }
  out.resize(written);
  return out;
}

}  // namespace wording
