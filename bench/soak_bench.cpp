// The soak benchmark: one page makes ORVIK_SOAK_CALLS (default 1 000 000) calls of every
// kind, in ten blocks, each block a new page load: sync and async commands over both
// transports, page channels, listen/emit/unlisten, images and menus made and closed, and a
// 1 MiB payload every 1 000 calls. After every block, while the page waits, it reads the
// resident memory of the shell and of its web processes. The shell's must stay flat once
// warm: the table's last line compares its growth after the first block with a bound of
// 16 bytes per call.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/procfs.hpp"
#include "tests/e2e/harness.hpp"

namespace {

using namespace orvik::e2e;

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

double mib(long kib) {
    return static_cast<double>(kib) / 1024.0;
}

}  // namespace

int main() {
    orvik::bench::adopt_orphans();
    const char* wanted = std::getenv("ORVIK_SOAK_CALLS");
    const long total = wanted != nullptr ? std::atol(wanted) : 1000000;
    constexpr long kBlocks = 10;  // page loads
    const long per_block = total / kBlocks > 0 ? total / kBlocks : 1;
    const long blocks = kBlocks;
    constexpr long kBytesPerCallBound = 16;

    Session s;
    std::string page = read_text(ORVIK_BENCH_DIR "/soak_page.html");
    replace_all(page, "CALLS_PER_BLOCK", std::to_string(per_block));
    replace_all(page, "BLOCKS", std::to_string(blocks));
    Server::Response first;
    first.body = page;
    s.origin().serve("/", std::move(first));
    s.origin().serve_page("/bridge_kit.js", "bridge_kit.js");
    s.origin().serve_page("/event_api.js", "event_api.js");

    const auto cpu_before = orvik::bench::sample_cpu();
    auto app = s.start_app();
    std::printf("Soak benchmark: %ld calls in %ld page loads of %ld\n\n", blocks * per_block, blocks, per_block);
    std::printf("%10s %14s %14s %12s\n", "calls", "shell RSS", "web procs RSS", "block time");
    std::vector<long> shell;
    bool complete = true;
    for (long block = 1; block <= blocks; ++block) {
        bool reached = false;
        for (int i = 0; i < 120000 && app->running(); ++i) {  // waits for the page, not for time
            auto mark = s.results().value("mark");
            if (mark && mark->is_number() && mark->to_number<double>() == static_cast<double>(block)) {
                reached = true;
                break;
            }
            usleep(10000);
        }
        if (!reached) {
            std::fprintf(stderr, "block %ld never finished: %s\nstderr: %s\n", block,
                         s.results().verdict().summary().c_str(), app->stderr_text().c_str());
            complete = false;
            break;
        }
        long web = 0;
        for (pid_t p : orvik::bench::process_tree(app->pid())) {
            if (p != app->pid()) web += orvik::bench::rss_kib(p);
        }
        const long own = orvik::bench::rss_kib(app->pid());
        shell.push_back(own);
        auto ms = s.results().value("block_ms_" + std::to_string(block));
        std::printf("%10ld %10.1f MiB %10.1f MiB %9.1f s\n", block * per_block, mib(own), mib(web),
                    ms ? ms->to_number<double>() / 1000.0 : 0.0);
        std::fflush(stdout);
        Server::Response ack;
        ack.body = "ok";
        s.origin().serve("/ack-" + std::to_string(block), std::move(ack));
    }
    auto verdict = s.wait_verdict(120s, app.get());
    app->stop();
    const auto cpu_after = orvik::bench::sample_cpu();
    int status = verdict.ok() && complete ? 0 : 1;
    if (shell.size() >= 2) {
        const long grown = shell.back() - shell.front();
        const double per_call =
            static_cast<double>(grown) * 1024.0 / static_cast<double>(per_block * static_cast<long>(shell.size() - 1));
        std::printf("\nshell growth after the first block: %+.1f MiB, %+.1f bytes per call (bound %ld): %s\n",
                    mib(grown), per_call, kBytesPerCallBound, per_call <= kBytesPerCallBound ? "met" : "missed");
    }
    std::printf("machine load during the run: %s (other processes used %.1f CPUs)\n",
                orvik::bench::load_text(cpu_before, cpu_after).c_str(),
                orvik::bench::foreign_load(cpu_before, cpu_after));
    std::printf("page checks: %s\n", verdict.summary().c_str());
    return status;
}
