// Fuzz target: command lines of mbstat, mbplot, mbprep and mbrun. The input is cut
// into arguments at NUL bytes (its first byte picks the tool); any command
// line must parse or give a usage error with a message, never crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "plot/command_line.h"
#include "plot/png.h"
#include "stat/command_line.h"
#include "textio/usage.h"
#ifdef MBFIT_FUZZ_PREP
#include "prep/command_line.h"
#include "run/command_line.h"
#endif

namespace {

template <class CommandLine, class Parse>
void try_parse(std::vector<char*>& argv, Parse parse) {
  CommandLine c;
  std::ostringstream out;
  try {
    if (!parse(static_cast<int>(argv.size()), argv.data(), c, out) && out.tellp() != 0) __builtin_trap();
  } catch (const textio::UsageError& e) {
    if (std::string(e.what()).empty()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> words = {"tool"};
  for (size_t from = 0; from <= text.size();) {
    const size_t nul = text.find('\0', from);
    words.push_back(text.substr(from, nul == std::string::npos ? std::string::npos : nul - from));
    if (nul == std::string::npos) break;
    from = nul + 1;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  switch (data[0] % 4) {
    case 0:
      try_parse<stats::CommandLine>(argv, stats::parse_command_line);
      break;
    case 1:
      try_parse<plot::CommandLine>(argv, [](int argc, char** args, plot::CommandLine& c, std::ostream& out) {
        const std::optional<int> status = plot::parse_command_line(argc, args, c, out);
        (void)plot::png_size_problem(c.size.width, c.size.height, c.dpi);
        return status;
      });
      break;
    case 2:
#ifdef MBFIT_FUZZ_PREP
      try_parse<prep::CommandLine>(argv, prep::parse_command_line);
#endif
      break;
    default:
#ifdef MBFIT_FUZZ_PREP
      try_parse<run::CommandLine>(argv, run::parse_command_line);
#endif
      break;
  }
  return 0;
}
