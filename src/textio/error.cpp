// Formatting of diagnostics.
#include "textio/error.h"

#include <cstring>

namespace textio {

std::string diagnostic(const std::string& program, const Error& e) {
  std::string s = program;
  s += ": ";
  s += e.file();
  if (e.line() > 0) {
    s += ':';
    s += std::to_string(e.line());
  }
  s += ": ";
  s += e.what();
  return s;
}

std::string quoted(std::string_view text) {
  constexpr size_t kMax = 40;
  std::string s = "\"";
  size_t n = 0;
  for (char c : text) {
    if (n == kMax) {
      s += "...";
      break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (u < 0x20 || u == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      s += "\\x";
      s += hex[u >> 4];
      s += hex[u & 15];
    } else {
      s += c;
    }
    ++n;
  }
  s += "\"";
  return s;
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace textio
