// Work on several threads that hands its failures back: f(0), ..., f(n - 1)
// on up to `threads` threads, the calling one among them.
//
// Each index is run once, in no set order, each call from one thread;
// what the calls share they must share safely. Where calls throw, the
// exception of the lowest index that threw is rethrown in the calling
// thread once every thread has ended (so the same input fails alike on any
// number of threads), and no index above it is begun after it is known; the
// others' exceptions are dropped. Nothing escapes a thread of its own (an
// exception there would end the process: "out of memory" would not be said).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace textio {

template <class F>
void parallel_for(size_t n, size_t threads, F&& f) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failed{n};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&] {
    for (size_t i; (i = next++) < n;) {
      if (i > first_failed.load()) continue;
      try {
        f(i);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (i < first_failed.load()) {
          first_failed = i;
          failure = std::current_exception();
        }
      }
    }
  };
  const size_t helpers = std::min(threads, n) > 1 ? std::min(threads, n) - 1 : 0;
  {
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    work();
  }  // joins
  if (failure) std::rethrow_exception(failure);
}

}  // namespace textio
