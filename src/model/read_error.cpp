// Diagnostics for failed reads.
#include "model/read_error.h"

#include <charconv>
#include <cmath>

namespace model {

// Turns a failed read into a thrown error with its place, problem and offending text, and formats
// numbers for such messages.
void throw_read_error(const textio::ListReader& reader, const textio::ReadResult& r, const std::string& context) {
  std::string message = context.empty() ? r.problem : context + ": " + r.problem;
  message += ", found " + textio::quoted(r.found);
  throw textio::Error(reader.name(), r.line, message);
}

std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a format argument to_chars writes the shortest text that reads back as v, which 64
  // characters always hold.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace model
