// The load benchmark: one page floods the page bridge (10 000 concurrent calls over the
// ipc scheme, 2 000 over the script-message fallback, then page channels carrying many
// messages each) and checks that every call settles exactly once with its own answer.
// Around the flood it samples the resident memory of the program and of its web
// processes: before, right after, and once the page has been idle for a while. Nothing
// here is asserted on time; the page's checks decide whether a run passed.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace {

using namespace orvik::e2e;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// VmRSS of one process in KiB; 0 when it is gone.
long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

pid_t parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// Every process below `root` (WebKit's web and network processes).
std::vector<pid_t> descendants(pid_t root) {
    std::vector<pid_t> all;
    if (DIR* d = opendir("/proc")) {
        while (auto* e = readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid > 0) all.push_back(pid);
        }
        closedir(d);
    }
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (pid_t p : all) {
            if (parent_of(p) == out[i]) out.push_back(p);
        }
    }
    out.erase(out.begin());
    return out;
}

struct Sample {
    long app = 0;
    long web = 0;  // the program's child processes together
};

Sample sample(pid_t app) {
    Sample s{rss_kib(app), 0};
    for (pid_t p : descendants(app)) s.web += rss_kib(p);
    return s;
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main() {
    Session s;
    Server::Response page;
    page.body = read_file(ORVIK_BENCH_DIR "/load_bench.html");
    s.origin().serve("/", page);

    auto app = s.start_app();
    if (!s.wait_value("warm", 60s)) {
        std::fprintf(stderr, "the page never warmed up\nstderr: %s\n", app->stderr_text().c_str());
        return 1;
    }
    sleep(1);
    const Sample before = sample(app->pid());
    auto flooded = s.wait_value("flooded", 600s);
    const Sample after_flood = sample(app->pid());
    auto settled = s.wait_value("settled", 60s);
    const Sample after_idle = sample(app->pid());
    auto verdict = s.wait_verdict(60s, app.get());
    app->stop();

    if (!flooded || !flooded->is_object()) {
        std::fprintf(stderr, "no flood report: %s\nstderr: %s\n", verdict.summary().c_str(),
                     app->stderr_text().c_str());
        return 1;
    }
    const auto& r = flooded->get_object();
    auto field = [&](const char* part, const char* name) {
        return r.at(part).get_object().at(name).to_number<double>();
    };
    std::printf("Load benchmark: one page, calls fired at once (page clock)\n\n");
    std::printf("%-34s %8s %14s %8s %8s %10s\n", "flood", "calls", "settled once", "wrong", "rejected", "time");
    for (const char* part : {"ipc", "fallback"}) {
        std::printf("%-34s %8.0f %14.0f %8.0f %8.0f %7.0f ms\n",
                    part == std::string("ipc") ? "ipc scheme, async command" : "script messages, async command",
                    field(part, "n"), field(part, "once"), field(part, "wrong"), field(part, "rejected"),
                    field(part, "ms"));
    }
    std::printf("%-34s %8.0f channels, %.0f ms\n", "page channels (400 small / 20 parked)",
                field("channels", "channels"), field("channels", "ms"));
    std::printf("answers to unknown or settled callbacks: %.0f\n\n", r.at("stray_answers").to_number<double>());

    std::printf("%-34s %12s %12s\n", "resident memory", "program", "web processes");
    std::printf("%-34s %9.1f MiB %9.1f MiB\n", "before the flood", mib(before.app), mib(before.web));
    std::printf("%-34s %9.1f MiB %9.1f MiB\n", "right after the flood", mib(after_flood.app), mib(after_flood.web));
    std::printf("%-34s %9.1f MiB %9.1f MiB\n", "after 8 s idle", mib(after_idle.app), mib(after_idle.web));
    std::printf("%-34s %+9.1f MiB %+9.1f MiB\n", "idle minus before", mib(after_idle.app - before.app),
                mib(after_idle.web - before.web));
    std::printf("\npage checks: %s\n", verdict.summary().c_str());
    return verdict.ok() && settled ? 0 : 1;
}
