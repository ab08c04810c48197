// parallel_for: each index once, on any number of threads, and the failure
// of the lowest index handed back to the caller whatever the timing.
#include "textio/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(ParallelFor, EachIndexOnce) {
  for (size_t threads : {1u, 2u, 7u, 64u})
    for (size_t n : {0u, 1u, 5u, 1000u}) {
      std::vector<std::atomic<int>> seen(n);
      textio::parallel_for(n, threads, [&](size_t i) { ++seen[i]; });
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(seen[i].load(), 1) << n << " on " << threads << ": " << i;
    }
}

TEST(ParallelFor, TheLowestIndexThatFailsIsRethrown) {
  for (size_t threads : {1u, 3u, 16u}) {
    try {
      textio::parallel_for(200, threads, [&](size_t i) {
        if (i % 37 == 36) throw std::runtime_error("index " + std::to_string(i));
      });
      ADD_FAILURE() << "nothing thrown on " << threads;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "index 36") << threads;
    }
    // Out of memory on a thread of its own comes back, not std::terminate.
    EXPECT_THROW(textio::parallel_for(8, threads, [](size_t i) {
                   if (i == 5) throw std::bad_alloc();
                 }),
                 std::bad_alloc);
  }
}

}  // namespace
