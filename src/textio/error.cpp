// Formatting of diagnostics.
#include "textio/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace textio {

// Forms the text of messages to the user and checks at the end that standard output got through.
// diagnostic() joins program, file, line and message, leaving the line out when it is not
// positive. quoted() makes a piece of input fit to show, using utf8_at and invisible to choose
// between copying a character and escaping its bytes.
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

namespace {

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when
// the bytes there are no valid sequence.
size_t utf8_at(std::string_view text, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  size_t n = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  // Checked before the loop below, which reads up to n bytes from i.
  if (n == 0 || i + n > text.size()) return 0;
  cp = c & (n == 2 ? 0x1f : n == 3 ? 0x0f : 0x07);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Refuses overlong forms and surrogates: E0 80 AF decodes to 0x2f, below 0x800. Two-byte forms
  // need no such test, since leads below C2 were turned away above.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// Characters that look like nothing or like a blank: shown escaped, so that
// "2000" with a byte-order mark or a no-break space does not read as 2000.
bool invisible(char32_t cp) {
  return cp == 0xa0 || cp == 0xad || (cp >= 0x2000 && cp <= 0x200f) || (cp >= 0x2028 && cp <= 0x202f) ||
         (cp >= 0x205f && cp <= 0x2064) || cp == 0x3000 || cp == 0xfeff;
}

}  // namespace

std::string quoted(std::string_view text) {
  constexpr size_t kMax = 40;
  static const char hex[] = "0123456789abcdef";
  auto escape = [&](std::string& s, unsigned char u) {
    s += "\\x";
    s += hex[u >> 4];
    s += hex[u & 15];
  };
  std::string s = "\"";
  size_t n = 0;
  for (size_t i = 0; i < text.size();) {
    // Counts characters, not bytes, an escaped sequence being one. The test comes before the next
    // character is taken, so a text of exactly 40 gets no dots.
    if (n == kMax) {
      s += "...";
      break;
    }
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    ++n;
    if (u >= 0x80) {
      char32_t cp = 0;
      const size_t len = utf8_at(text, i, cp);
      if (len == 0 || invisible(cp)) {  // shown byte by byte
        for (size_t k = 0; k < (len ? len : 1); ++k) escape(s, static_cast<unsigned char>(text[i + k]));
        i += len ? len : 1;
      } else {
        s.append(text.substr(i, len));
        i += len;
      }
      continue;
    }
    // The backslash is escaped too, so that a literal \x41 in the input differs from an escaped
    // byte.
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (u < 0x20 || u == 0x7f) {
      escape(s, u);
    } else {
      s += c;
    }
    ++i;
  }
  s += "\"";
  return s;
}

std::string errno_text(int err) { return std::strerror(err); }

void say(std::ostream& err, std::string_view program, std::string_view text) {
  err << program << ": " << text << '\n';
}

std::string count_of(size_t n, const char* one, const char* many, const char* space) {
  return std::to_string(n) + space + (n == 1 ? one : many);
}

bool standard_output_written(const std::string& program, std::ostream& err) {
  // Cleared so that a value found after the flushes is not left from an earlier call. Where
  // std::cout had already gone bad, its flush does nothing and the general message is used.
  errno = 0;
  std::cout.flush();
  const bool last_failed = std::fflush(stdout) != 0 || (std::cout.bad() && errno != 0);
  const int why = errno;
  const bool failed = std::cout.bad() || last_failed || std::ferror(stdout);
  if (failed)
    say(err, program,
        "standard output: cannot write it (" +
            (last_failed && why ? errno_text(why) : std::string("a write to it failed")) + ")");
  return !failed;
}

}  // namespace textio
