// A large table's text formed on several threads and written in order.
//
// The rows 0..rows-1 are cut into chunks of kChunkRows; worker threads (as
// many as the machine has cores, at most kMaxWorkers or the caller's own
// bound) each form a chunk at a
// time into a buffer of their own while the calling thread writes the
// chunks done, in their order, to one file of a FileSet. At most two chunks
// a worker are held at once, so memory does not grow with the table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "textio/atomic_file.h"

namespace textio {

inline constexpr size_t kChunkRows = 4096;
inline constexpr unsigned kMaxWorkers = 8;

using FormRows = std::function<void(size_t first, size_t last, std::string& text)>;

// form(first, last, text) appends the text of rows first..last-1 to text. It
// is called on several threads at once, for different rows: it must only
// read what it shares. An exception from form, or an Error from writing,
// stops every worker and is rethrown here once they have stopped; the file
// is then incomplete and must not be committed.
void write_rows(FileSet& out, size_t file, size_t rows, const FormRows& form, unsigned max_workers = kMaxWorkers);

// The same, in chunks of chunk_rows rows, each chunk's text handed to
// write() on the calling thread, in the rows' order. With a single chunk,
// or a single core, no thread is started. The text is the same whatever the
// number of threads: a chunk is formed by one call of form.
void write_rows(const std::function<void(std::string_view text)>& write, size_t rows, size_t chunk_rows,
                const FormRows& form, unsigned max_workers = kMaxWorkers);

}  // namespace textio
