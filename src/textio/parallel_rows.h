// A large table's text formed on several threads and written in order.
//
// The rows 0..rows-1 are cut into chunks of kChunkRows; worker threads (as
// many as the machine has cores, at most kMaxWorkers) each form a chunk at a
// time into a buffer of their own while the calling thread writes the
// chunks done, in their order, to one file of a FileSet. At most two chunks
// a worker are held at once, so memory does not grow with the table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "textio/atomic_file.h"

namespace textio {

inline constexpr size_t kChunkRows = 4096;
inline constexpr unsigned kMaxWorkers = 8;

// form(first, last, text) appends the text of rows first..last-1 to text. It
// is called on several threads at once, for different rows: it must only
// read what it shares. An exception from form, or an Error from writing,
// stops every worker and is rethrown here once they have stopped; the file
// is then incomplete and must not be committed.
void write_rows(FileSet& out, size_t file, size_t rows,
                const std::function<void(size_t first, size_t last, std::string& text)>& form);

}  // namespace textio
