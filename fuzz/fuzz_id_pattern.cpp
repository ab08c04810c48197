// Fuzz target: mbprep's --id-pattern on stake ids. The first line is the
// pattern, the rest the id (the input may make it long). A pattern either
// compiles or is refused with a reason; matching any id ends, in time
// linear in it, with a family that is a part of the id.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "prep/id_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t end = text.find('\n');
  if (end == std::string::npos) return 0;
  const std::string pattern = text.substr(0, end), id = text.substr(end + 1);
  try {
    const prep::IdPattern p(pattern);
    if (const std::optional<std::string> family = p.family(id))
      if (id.find(*family) == std::string::npos) __builtin_trap();
  } catch (const std::invalid_argument& e) {
    if (std::string(e.what()).empty()) __builtin_trap();
  }
  return 0;
}
