// Turning an unsuccessful read of the free-format reader into a diagnostic.
#pragma once

#include <string>

#include "textio/error.h"
#include "textio/list_reader.h"

namespace model {

// Throws for a read that ended in error: "file:line: context: problem, found "x"".
[[noreturn]] void throw_read_error(const textio::ListReader& reader, const textio::ReadResult& r,
                                   const std::string& context);

// A number for a diagnostic, in its shortest exact form ("-2930", "NaN").
std::string number_text(double v);

}  // namespace model
