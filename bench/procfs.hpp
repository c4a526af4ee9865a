#pragma once
// What the benchmarks read from /proc: how busy the machine was apart from the benchmark's
// own processes, and the memory of a process and of its tree.
#include <sys/types.h>

#include <string>
#include <vector>

namespace orvik::bench {

// A snapshot of the machine's CPU use: the load averages, the CPU time of the whole
// machine and of this process's tree (itself, the children it has reaped, and every live
// descendant), in seconds.
struct CpuSample {
    double load1 = 0, load5 = 0;
    double machine_busy = 0;  // all CPUs, not idle and not waiting for I/O
    double tree = 0;
    double wall = 0;  // monotonic clock
};
CpuSample sample_cpu();

// Makes this process the one that processes of its tree go to when their parent ends
// before them (a WebKit helper of a stopped program), instead of the system's init: they
// stay in the tree, so their CPU time counts as the benchmark's own and not as another
// process's load. Call once, before starting anything.
void adopt_orphans();

// Processors' worth of CPU that processes outside this tree used between two samples,
// averaged over the wall time between them.
double foreign_load(const CpuSample& before, const CpuSample& after);

// `pid` and every live descendant.
std::vector<pid_t> process_tree(pid_t pid);

// Resident set size of one process (VmRSS), in KiB; 0 when it cannot be read.
long rss_kib(pid_t pid);
// Proportional set size of `pid` and its descendants (the shared pages divided among the
// processes that map them), in KiB.
long tree_pss_kib(pid_t pid);

// The load-average line for a run ("1.02 -> 1.40").
std::string load_text(const CpuSample& before, const CpuSample& after);

}  // namespace orvik::bench
