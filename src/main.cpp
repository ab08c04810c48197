// The process entry of mbfit: one run of the model in the current directory.
// Arguments are ignored, but for "--help" (or "-h") or "--version" given
// alone, which print the usage or the version and touch nothing (no empty
// input1.txt is made for a user asking for help). Standard output is
// otherwise never written.
#include <optional>
#include <iostream>

#include "model/run.h"
#include "textio/atomic_file.h"
#include "textio/usage.h"

namespace {

const char* const kUsage =
    "usage: mbfit\n"
    "Fits the additive mass-balance model to \"input1.txt\" and \"massbaln\" in the\n"
    "current directory and writes the report \"resul\". It takes no options; see mbfit(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2)
    if (std::optional<int> status = textio::help_or_version(argv[1], "mbfit", MBFIT_VERSION, kUsage, std::cout))
      return *status;
  textio::remove_temporaries_on_signals();
  return model::run(".", std::cerr);
}
