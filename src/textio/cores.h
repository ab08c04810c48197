// How many processors this process may run on: those of its affinity mask
// (taskset, a container's cpuset), which std::thread::hardware_concurrency
// does not look at. The tools size their threads by it, so that a run
// pinned to two cores starts two threads, not one a core of the machine.
#pragma once

namespace textio {

// At least 1.
unsigned usable_cores();

}  // namespace textio
