#pragma once
// The program's processes as the kernel lists them: the engine's helpers it started and
// the environment each was given.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace orvik::e2e {

// A live descendant of `root` whose name (as /proc/<pid>/stat has it, cut to 15 bytes by
// the kernel) starts with `name`, e.g. "WebKitWebProces" for the web content process.
inline std::optional<pid_t> descendant_named(pid_t root, std::string_view name) {
    namespace fs = std::filesystem;
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string id = entry.path().filename();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        const auto open = text.find('(');
        const auto close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) continue;
        const pid_t pid = std::stoi(id);
        names[pid] = text.substr(open + 1, close - open - 1);
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[pid] = ppid;
        if (state == "Z") names.erase(pid);  // dead, not yet reaped
    }
    for (const auto& [pid, comm] : names) {
        if (!comm.starts_with(name)) continue;
        for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
            if (up == root) return pid;
        }
    }
    return std::nullopt;
}

// The environment process `pid` was started with: "NAME=value" entries.
inline std::map<std::string, std::string> environment_of(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::map<std::string, std::string> env;
    for (std::string entry; std::getline(file, entry, '\0');) {
        if (const auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return env;
}

}  // namespace orvik::e2e
