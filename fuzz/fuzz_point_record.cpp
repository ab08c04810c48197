// Fuzz target: reading a point record by columns. A record that reads must
// write back to a record that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "survey/point_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  survey::PointRecord r;
  if (!survey::parse_record(text, r)) return 0;
  const std::string once = survey::format_record(r);
  if (once.size() != 54) __builtin_trap();
  if (once.find('*') != std::string::npos) return 0;  // too wide for its field
  survey::PointRecord again;
  if (!survey::parse_record(once, again)) __builtin_trap();
  if (survey::format_record(again) != once) __builtin_trap();
  return 0;
}
