// The invoke benchmark: the page bridge against its floor, in the real window under Xvfb.
// Runs the test variant of the program five times on a benchmark page and prints, per
// measurement, the median of the five runs and the median of the per-run ratios.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace {

using namespace orvik::e2e;

constexpr int kDefaultRuns = 5;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    const char* name;
    const char* subject;
    const char* floor;
    enum Kind { Latency, Throughput } kind;
    double target;  // ratio: at most (latency) or at least (throughput); 0: none
};

}  // namespace

int main() {
    Session s;
    Server::Response page;
    page.body = read_file(ORVIK_BENCH_DIR "/invoke_bench.html");
    s.origin().serve("/", page);

    std::map<std::string, std::vector<double>> values;
    int runs = 0;
    const char* runs_env = std::getenv("ORVIK_BENCH_RUNS");
    const int total_runs = runs_env != nullptr ? std::max(1, std::atoi(runs_env)) : kDefaultRuns;
    for (int run = 0; run < total_runs; ++run) {
        s.results().reset();
        AppOptions options;
        options.env["ORVIK_BENCH_FLOOR"] = "1";
        auto app = s.start_app(options);
        auto verdict = s.wait_verdict(300s, app.get());
        auto result = s.results().value("run");
        app->stop();
        if (!verdict.ok() || !result || !result->is_object()) {
            std::fprintf(stderr, "run %d failed: %s\nstderr: %s\n", run + 1, verdict.summary().c_str(),
                         app->stderr_text().c_str());
            continue;
        }
        ++runs;
        for (const auto& [k, v] : result->get_object()) {
            values[std::string(k)].push_back(v.to_number<double>());
        }
        std::fprintf(stderr, "run %d done\n", run + 1);
    }
    if (runs == 0) return 1;

    const Row rows[] = {
        {"small invoke, sync command, ipc", "ipc_sync", "floor_scheme_small", Row::Latency, 1.15},
        {"small invoke, async command, ipc", "ipc_async", "floor_scheme_small_2", Row::Latency, 1.3},
        {"small sync call, ipc, fetched without the page client", "ipc_raw_fetch", "floor_scheme_small_3",
         Row::Latency, 0},
        {"small call, sync, hand-made script message", "fallback_handmade_sync", "floor_message_small", Row::Latency, 0},
        {"small invoke, sync command, fallback", "fallback_sync", "floor_message_small_2", Row::Latency, 0},
        {"small invoke, async command, fallback", "fallback_async", "floor_message_small_3", Row::Latency, 0},
        {"1 MiB JSON answer, ipc", "ipc_json_answer", "floor_json_answer", Row::Latency, 1.2},
        {"1 MiB JSON payload, ipc", "ipc_json_payload", "floor_json_payload", Row::Latency, 1.5},
        {"1 MiB JSON answer, fallback (parked, fetched) vs ipc", "fallback_json_answer", "ipc_json_answer_2",
         Row::Latency, 1.3},
        {"16 MiB bytes answer, ipc (throughput)", "ipc_bytes16", "floor_bytes16", Row::Throughput, 0.85},
        {"page event: emit -> 1 listener, same page", "event_emit_one", "floor_message_event", Row::Latency, 1.3},
        {"page event: emit -> 100 listeners, same page", "event_emit_fan100", "floor_message_event_2", Row::Latency,
         0},
    };

    std::printf("Invoke benchmark: median of %d runs (page clock, sequential calls)\n\n", runs);
    std::printf("%-54s %10s %10s %8s %8s  %s\n", "measurement", "subject", "floor", "ratio", "target", "met");
    for (const auto& row : rows) {
        const auto& subject = values[row.subject];
        const auto& floor = values[row.floor];
        std::vector<double> ratios;
        for (std::size_t i = 0; i < std::min(subject.size(), floor.size()); ++i) {
            ratios.push_back(row.kind == Row::Latency ? subject[i] / floor[i] : floor[i] / subject[i]);
        }
        const double ratio = median(ratios);
        char a[32], b[32], target[16] = "-";
        if (row.kind == Row::Latency) {
            std::snprintf(a, sizeof a, "%.3f ms", median(subject));
            std::snprintf(b, sizeof b, "%.3f ms", median(floor));
            if (row.target > 0) std::snprintf(target, sizeof target, "<=%.2f", row.target);
        } else {
            const double mb = 16.0 * 1024 * 1024 / 1e6;
            std::snprintf(a, sizeof a, "%.0f MB/s", mb / (median(subject) / 1000));
            std::snprintf(b, sizeof b, "%.0f MB/s", mb / (median(floor) / 1000));
            std::snprintf(target, sizeof target, ">=%.0f%%", row.target * 100);
        }
        const char* met = row.target <= 0 ? "" : ((row.kind == Row::Latency ? ratio <= row.target : ratio >= row.target)
                                                        ? "yes"
                                                        : "NO");
        if (row.kind == Row::Throughput) {
            std::printf("%-54s %10s %10s %7.0f%% %8s  %s\n", row.name, a, b, ratio * 100, target, met);
        } else {
            std::printf("%-54s %10s %10s %8.2f %8s  %s\n", row.name, a, b, ratio, target, met);
        }
    }
    std::printf("\nfloor: scheme round trip %.3f ms, script message round trip %.3f ms\n",
                median(values["floor_scheme_small"]), median(values["floor_message_small"]));
    std::printf("client work per call without a request: two callbacks %.4f ms, headers %.4f ms, promise chain %.4f ms\n",
                median(values["js_callbacks"]), median(values["js_headers"]), median(values["js_promise"]));
    std::printf("1 MiB answer by script on the fallback (JSON.parse form): %.3f ms\n",
                median(values["fallback_json_answer_script"]));
    std::printf("payload of %.0f bytes: JSON.stringify %.3f ms, with a replacer %.3f ms, plain-data check %.3f ms\n",
                median(values["payload_bytes"]), median(values["stringify_plain"]),
                median(values["stringify_replacer"]), median(values["plain_check"]));
    return 0;
}
