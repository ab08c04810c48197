// Reading a whole input file into memory, for the programs that take a
// file named on their command line (a report, a stake table).
#pragma once

#include <string>

namespace textio {

// The file's bytes. Throws Error naming the file when it cannot be opened
// (a directory counts as such) or read.
std::string read_text_file(const std::string& path);

}  // namespace textio
