/*
 * Turns the text files under /proc into CPU and memory figures. A process tree is rebuilt on each
 * request from the parent ids of the listed processes, and both the tree's CPU time and its
 * proportional memory are summed over that list. CPU times are running totals, so they tell
 * something only as the difference of two samples, which foreign_load takes. A process can end
 * between being listed and being read; its files then read as empty text and the helpers yield
 * empty or zero results instead of failing.
 */
#include "bench/procfs.hpp"

#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace orvik::bench {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    // Copies until end of file, since /proc files give no usable size beforehand.
    s << in.rdbuf();
    return s.str();
}

// The fields of /proc/PID/stat after the command name (which may hold spaces and
// parentheses, so the split starts after its last ")"): field 4 (ppid) is [1].
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = text.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos) return fields;
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    while (rest >> field) fields.push_back(field);
    return fields;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return pids;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // The whole name has to be a number: "123" is kept, "self" stops the conversion at its
        // first character and "12a" before the "a".
        if (end != entry->d_name && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return pids;
}

long status_kib(const std::string& file, const char* key) {
    std::istringstream lines(read_file(file));
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(lines, line)) {
        // atol skips the blanks after the key and stops at the unit: "VmRSS:   1234 kB" gives
        // 1234.
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n);
    }
    return 0;
}

}  // namespace

std::vector<pid_t> process_tree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (pid_t pid : all_pids()) {
        const auto f = stat_fields(pid);
        if (f.size() > 1) children.emplace(static_cast<pid_t>(std::atol(f[1].c_str())), pid);
    }
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, which gives the descendants level by level: 10 with
    // children 11 and 12, and 13 under 11, ends as 10, 11, 12, 13. An index is used because
    // push_back may move the elements.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    return tree;
}

void adopt_orphans() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

CpuSample sample_cpu() {
    CpuSample s;
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::sscanf(read_file("/proc/loadavg").c_str(), "%lf %lf", &s.load1, &s.load5);
    {
        std::istringstream stat(read_file("/proc/stat"));
        std::string cpu;
        double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        // The columns are positional, so idle and iowait must be read to reach the later ones,
        // though the sum leaves them out.
        stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
        s.machine_busy = (user + nice + system + irq + softirq + steal) / hz;
    }
    const pid_t self = ::getpid();
    double ticks = 0;
    for (pid_t pid : process_tree(self)) {
        const auto f = stat_fields(pid);
        // utime and stime are fields 14 and 15, cutime and cstime 16 and 17 ([11] … [14]).
        if (f.size() < 15) continue;
        ticks += std::atof(f[11].c_str()) + std::atof(f[12].c_str());
        // A child that has been waited for is gone from /proc; its time survives in its parent's
        // counters, added here for this process alone.
        if (pid == self) ticks += std::atof(f[13].c_str()) + std::atof(f[14].c_str());
    }
    s.tree = ticks / hz;
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return s;
}

double foreign_load(const CpuSample& before, const CpuSample& after) {
    const double wall = after.wall - before.wall;
    if (wall <= 0) return 0;
    const double foreign = (after.machine_busy - before.machine_busy) - (after.tree - before.tree);
    // With 12 s more machine time, 8 s of it the tree's, over 2 s of wall time, the result is 2
    // CPUs. The two totals are read at slightly different moments, so a small negative difference
    // can occur and counts as 0.
    return foreign > 0 ? foreign / wall : 0;
}

long rss_kib(pid_t pid) {
    return status_kib("/proc/" + std::to_string(pid) + "/status", "VmRSS:");
}

long tree_pss_kib(pid_t pid) {
    long total = 0;
    for (pid_t p : process_tree(pid)) total += status_kib("/proc/" + std::to_string(p) + "/smaps_rollup", "Pss:");
    return total;
}

std::string load_text(const CpuSample& before, const CpuSample& after) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f -> %.2f", before.load1, after.load1);
    return text;
}

}  // namespace orvik::bench
