// The load benchmark: one page floods the page bridge (10 000 concurrent calls over the
// ipc scheme, 2 000 over the script-message fallback, then page channels carrying many
// messages each) and checks that every call settles exactly once with its own answer.
// Around the flood it samples the resident memory of the program and of its web
// processes: before, right after, and once the page has been idle for a while. Nothing
// here is asserted on time; the page's checks decide whether a run passed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/procfs.hpp"
#include "tests/e2e/harness.hpp"

namespace {

using namespace orvik::e2e;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Sample {
    long app = 0;  // resident memory of the program itself
    long web = 0;  // of its child processes (WebKit's) together
    long pss = 0;  // proportional set size of the whole tree
};

Sample sample(pid_t app) {
    Sample s{orvik::bench::rss_kib(app), 0, orvik::bench::tree_pss_kib(app)};
    for (pid_t p : orvik::bench::process_tree(app)) {
        if (p != app) s.web += orvik::bench::rss_kib(p);
    }
    return s;
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main() {
    orvik::bench::adopt_orphans();
    Session s;
    Server::Response page;
    page.body = read_file(ORVIK_BENCH_DIR "/load_bench.html");
    s.origin().serve("/", page);

    const auto cpu_before = orvik::bench::sample_cpu();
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
    const auto cpu_after = orvik::bench::sample_cpu();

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

    std::printf("%-34s %13s %13s %13s\n", "memory", "program RSS", "web procs RSS", "tree PSS");
    auto row = [](const char* name, const Sample& m, const char* format) {
        std::printf(format, name, mib(m.app), mib(m.web), mib(m.pss));
    };
    row("before the flood", before, "%-34s %9.1f MiB %9.1f MiB %9.1f MiB\n");
    row("right after the flood", after_flood, "%-34s %9.1f MiB %9.1f MiB %9.1f MiB\n");
    row("after 8 s idle", after_idle, "%-34s %9.1f MiB %9.1f MiB %9.1f MiB\n");
    row("idle minus before",
        Sample{after_idle.app - before.app, after_idle.web - before.web, after_idle.pss - before.pss},
        "%-34s %+9.1f MiB %+9.1f MiB %+9.1f MiB\n");
    std::printf("\nmachine load during the run: %s (other processes used %.1f CPUs)\n",
                orvik::bench::load_text(cpu_before, cpu_after).c_str(),
                orvik::bench::foreign_load(cpu_before, cpu_after));
    std::printf("\npage checks: %s\n", verdict.summary().c_str());
    return verdict.ok() && settled ? 0 : 1;
}
