// Fuzz target: the free-format reader on arbitrary text. The first bytes
// choose the item kinds of each read; the rest is the text. Reads go on
// until the end of the text or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "textio/line_source.h"
#include "textio/list_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t nkinds = 1 + data[0] % 8;
  if (size < 1 + nkinds) return 0;
  std::vector<uint8_t> kinds(data + 1, data + 1 + nkinds);
  textio::StringSource source("fuzz", std::string(reinterpret_cast<const char*>(data + 1 + nkinds), size - 1 - nkinds));
  textio::ListReader reader(source);

  int32_t ints[8] = {};
  double reals[8] = {};
  float floats[8] = {};
  std::string texts[8];
  for (int round = 0; round < 10000; ++round) {
    std::vector<textio::Item> items;
    for (size_t k = 0; k < nkinds; ++k) {
      switch (kinds[k] % 4) {
        case 0:
          items.push_back(textio::Item::integer(ints[k]));
          break;
        case 1:
          items.push_back(textio::Item::real(reals[k]));
          break;
        case 2:
          items.push_back(textio::Item::real32(floats[k]));
          break;
        default:
          items.push_back(textio::Item::text(texts[k], 1 + kinds[k] % 20));
          break;
      }
    }
    textio::ReadResult r = reader.read(items);
    if (r.status == textio::ReadStatus::error) {
      if (r.item < 1 || r.item > static_cast<int>(nkinds) || r.problem.empty() || r.line < 1) __builtin_trap();
      break;
    }
    if (r.status == textio::ReadStatus::end) break;
    for (size_t k = 0; k < nkinds; ++k)
      if (kinds[k] % 4 == 3 && !texts[k].empty() && texts[k].size() != 1 + kinds[k] % 20u) __builtin_trap();
  }
  return 0;
}
