// The processors this process may run on, and the heaps its threads get.
//
// usable_cores: those of the affinity mask (taskset, a container's cpuset),
// which std::thread::hardware_concurrency does not look at. The tools size
// their threads by it, so that a run pinned to two cores starts two
// threads, not one a core of the machine.
#pragma once

namespace textio {

// At least 1.
unsigned usable_cores();

// Heaps the C library's malloc keeps for the threads of this process, at
// most (where it is glibc's; elsewhere nothing is done).
inline constexpr int kHeapArenas = 2;

// Called in main before any thread starts, by a tool whose threads
// allocate large buffers and free them: glibc gives threads heaps of their
// own, up to eight a core, and keeps what they free for them (mbstat's
// exact fit at full capacity held 10 MiB more for it on 15 cores, at no
// gain in time). Not for threads that allocate small pieces all the time:
// librsvg's rendering in mbplot and the altitude model's fit each took 12 %
// longer with two heaps. Leaves a limit the user set (MALLOC_ARENA_MAX) as
// it is. Never fails.
void limit_heap_arenas();

}  // namespace textio
