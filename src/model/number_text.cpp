// Numbers for diagnostics.
#include "model/number_text.h"

#include <charconv>
#include <cmath>

namespace model {

// Turns a double into text: fixed spellings for non-finite values, otherwise to_chars' shortest
// form, which 64 characters always hold.
std::string number_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace model
