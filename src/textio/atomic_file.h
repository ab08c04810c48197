// A result file that appears under its name only when it is complete: the
// text goes to a temporary file in the same directory, which is renamed over
// the target once every byte is written and the file is closed without
// error. (No fsync: a run must cost little next to reading its input, and a
// rename over an existing file is what file systems order after its data.) A failure at any step removes the
// temporary file and leaves an earlier file of that name as it was. The new
// file gets the permissions of a newly created file (0666 less the umask).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace textio {

// Throws Error (naming display_name) when the file cannot be written.
void write_file_atomically(const std::filesystem::path& path, const std::string& display_name,
                           std::string_view contents);

}  // namespace textio
