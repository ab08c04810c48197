// Fuzz target: a stake table through mbprep's reading and preparation. Any
// text must either give input files or fail with a diagnostic.
#include <cstddef>
#include <cstdint>
#include <string>

#include "prep/network.h"
#include "prep/readings.h"
#include "textio/csv.h"
#include "textio/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const prep::Table t = prep::read_table(textio::read_csv(text, "t.csv"), "t.csv");
    const prep::Prepared p = prep::prepare(t, {}, "t.csv");
    if (p.massbaln.empty() || p.input1.empty()) __builtin_trap();
  } catch (const textio::Error& e) {
    if (std::string(e.what()).empty()) __builtin_trap();
  }
  return 0;
}
