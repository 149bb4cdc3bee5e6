// The cores this process may run on: its CPU affinity (a scheduler's cgroup or cpuset, taskset),
// as the codec libraries count them, not every core the machine has.
#pragma once

#include <algorithm>
#include <sched.h>
#include <thread>

namespace tessaly {

inline int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace tessaly
