// Reading a whole input file into memory, for the programs that take a
// file named on their command line (a report, a stake table).
#pragma once

#include <string>

namespace textio {

// The file's bytes. Throws Error naming the file when it cannot be opened
// (a directory counts as such) or read.
std::string read_text_file(const std::string& path);

// The same, or "" where the file is not there or cannot be read: for files
// whose absence means nothing was recorded.
std::string read_text_file_or_empty(const std::string& path);

}  // namespace textio
