// The machine that packs, on POSIX systems: its processors and its terminal.
#include "pack.h"

#include <sched.h>
#include <unistd.h>

unsigned MachineCores() {
    // The processors this process may run on, which a container or taskset may narrow.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

bool ErrorOutputIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}
