// Workers take chunks in order from a counter; the caller writes them in
// order. A chunk's buffer is reused once the chunk is written.
#include "textio/parallel_rows.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "textio/cores.h"

namespace textio {

// Cuts rows into chunks that workers form in a ring of buffers, while the calling thread writes
// them in order. One mutex guards the counters, holds, stop and error, and one condition variable
// wakes both sides. The first failure, in forming or writing, stops everyone and is rethrown after
// the join.
void write_rows(FileSet& out, size_t file, size_t rows, const FormRows& form, unsigned max_workers) {
  write_rows([&](std::string_view text) { out.write(file, text); }, rows, kChunkRows, form, max_workers);
}

void write_rows(const std::function<void(std::string_view text)>& write, size_t rows, size_t chunk_rows,
                const FormRows& form, unsigned max_workers) {
  chunk_rows = std::max<size_t>(chunk_rows, 1);
  // Rounds up: 10 rows in chunks of 4 make 3, the last holding rows 8 and 9; no rows make no chunk
  // and no write.
  const size_t chunks = (rows + chunk_rows - 1) / chunk_rows;
  auto bounds = [&](size_t c, std::string& text) { form(c * chunk_rows, std::min(rows, (c + 1) * chunk_rows), text); };
  const size_t workers = std::min<size_t>(std::clamp(textio::usable_cores(), 1u, std::max(max_workers, 1u)), chunks);
  if (workers <= 1) {
    std::string text;
    for (size_t c = 0; c < chunks; ++c) {
      text.clear();
      bounds(c, text);
      write(text);
    }
    return;
  }

  const size_t slots = 2 * workers;
  std::vector<std::string> text(slots);
  std::vector<size_t> holds(slots, SIZE_MAX);  // the chunk a slot holds, once formed
  std::mutex mu;
  std::condition_variable changed;
  size_t next = 0, written = 0;
  bool stop = false;
  std::exception_ptr error;
  auto fail = [&](std::exception_ptr e) {
    std::lock_guard<std::mutex> lock(mu);
    if (!error) error = e;
    stop = true;
    changed.notify_all();
  };

  auto work = [&] {
    for (;;) {
      size_t c;
      {
        std::unique_lock<std::mutex> lock(mu);
        // Chunk c waits until chunk c - slots is written, as both use the same buffer: with 4
        // workers and 8 slots, chunk 8 waits for chunk 0. The buffer can then be filled without
        // the lock.
        changed.wait(lock, [&] { return stop || next >= chunks || next < written + slots; });
        if (stop || next >= chunks) return;
        c = next++;
      }
      std::string& t = text[c % slots];
      t.clear();
      try {
        bounds(c, t);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      std::lock_guard<std::mutex> lock(mu);
      holds[c % slots] = c;
      changed.notify_all();
    }
  };
  {
    // Declared in an inner scope so that the workers are joined before error is read without the
    // lock.
    std::vector<std::jthread> pool;
    for (size_t w = 0; w < workers; ++w) pool.emplace_back(work);
    for (size_t c = 0; c < chunks; ++c) {
      {
        std::unique_lock<std::mutex> lock(mu);
        changed.wait(lock, [&] { return stop || holds[c % slots] == c; });
        if (stop) break;
      }
      try {
        write(text[c % slots]);
      } catch (...) {
        fail(std::current_exception());
        break;
      }
      std::lock_guard<std::mutex> lock(mu);
      written = c + 1;
      changed.notify_all();
    }
  }  // joins
  if (error) std::rethrow_exception(error);
}

}  // namespace textio
