// The processors of the affinity mask.
#include "textio/cores.h"

#include <sched.h>

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <thread>

namespace textio {

// Counts the processors in the affinity mask, falling back to the hardware's count where the mask
// cannot be read (that count may be 0, hence the floor), and caps malloc's arenas.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

void limit_heap_arenas() {
#if defined(__GLIBC__)
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

}  // namespace textio
