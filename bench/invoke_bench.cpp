// The invoke benchmark: the page bridge against its floor, in the real window under Xvfb.
// Three phases, each a series of runs of the test variant (see README.md):
//   start-up  — exec to the page's load event and the memory once loaded, against a bare
//               GTK + WebKitGTK window loading the same page;
//   invoke    — the bridge's round trips against the bare scheme and script message;
//   calls     — many sequential small calls, with the UI process's RSS before and after.
// Every row is the median of the runs and the median of the per-run ratios. Each run also
// records how much CPU processes outside the benchmark used meanwhile; a row whose runs were
// mostly disturbed says "busy" instead of a verdict.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/procfs.hpp"
#include "tests/e2e/harness.hpp"

namespace {

using namespace orvik::e2e;
namespace bench = orvik::bench;

constexpr int kDefaultRuns = 5;
constexpr long kDefaultCallsPerRound = 100000;
// Processors' worth of CPU that others may use during a run before it counts as disturbed.
// The benchmark itself keeps one to two of them busy.
constexpr double kDefaultBusyLimit = 0.25;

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

double env_number(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atof(text) : fallback;
}

double epoch_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Run {
    std::map<std::string, double> values;
    bool busy = false;
};

struct Row {
    const char* name;
    const char* subject;
    const char* floor;
    const char* floor_kind;  // where the floor runs: "bare" program, "in-prog" (our own), or another row
    enum Kind { Latency, Throughput, Memory } kind;
    double target;       // ratio: at most (latency, memory) or at least (throughput); 0: none
    bool below = false;  // the target is "below", not "at most"
};

// How a table is printed: the rows with targets, or every row with where its floor runs.
enum class Layout { Targets, Detail };

class Bench {
public:
    Bench() : busy_limit_(env_number("ORVIK_BENCH_BUSY", kDefaultBusyLimit)) {}

    // Runs `body` between two CPU samples; `body` returns false when the run failed, and
    // calls `done` (before ending its processes, so that their CPU time still counts).
    template <typename Body>
    void measure(const char* phase, int number, Body body) {
        const auto before = bench::sample_cpu();
        bench::CpuSample after;
        bool sampled = false;
        Run run;
        const bool ok = body(run, [&] {
            after = bench::sample_cpu();
            sampled = true;
        });
        if (!sampled) after = bench::sample_cpu();
        const double others = bench::foreign_load(before, after);
        run.busy = others > busy_limit_;
        std::fprintf(stderr, "%s run %d: %s, load average %s, others used %.2f processors%s\n", phase, number,
                     ok ? "done" : "FAILED", bench::load_text(before, after).c_str(), others,
                     run.busy ? " (busy)" : "");
        if (ok) runs_.push_back(std::move(run));
    }

    static void print_header(Layout layout) {
        if (layout == Layout::Targets) {
            std::printf("%-52s %10s %10s %7s %7s  %s\n", "measurement", "ours", "floor", "ratio", "target", "verdict");
        } else {
            std::printf("%-58s %10s %10s %-8s %7s\n", "measurement", "subject", "floor", "floor in", "ratio");
        }
    }

    void print(const Row& row, Layout layout) const {
        std::vector<double> subject, floor, ratios, quiet_ratios;
        for (const auto& run : runs_) {
            auto s = run.values.find(row.subject);
            auto f = run.values.find(row.floor);
            if (s == run.values.end() || f == run.values.end()) continue;
            subject.push_back(s->second);
            floor.push_back(f->second);
            const double ratio = row.kind == Row::Throughput ? f->second / s->second : s->second / f->second;
            ratios.push_back(ratio);
            if (!run.busy) quiet_ratios.push_back(ratio);
        }
        if (ratios.empty()) {
            if (layout == Layout::Targets) {
                std::printf("%-52s %10s %10s %7s %7s  %s\n", row.name, "-", "-", "-", "-", "no run");
            } else {
                std::printf("%-58s %10s %10s %-8s %7s\n", row.name, "-", "-", row.floor_kind, "-");
            }
            return;
        }
        // The verdict comes from the undisturbed runs, if they are at least half. Memory
        // does not depend on how busy the processors were: its rows use every run.
        const bool quiet = row.kind == Row::Memory || quiet_ratios.size() * 2 >= ratios.size();
        if (row.kind == Row::Memory) quiet_ratios = ratios;
        const double ratio = median(quiet ? quiet_ratios : ratios);
        char a[32], b[32], shown[16], target[16] = "-";
        switch (row.kind) {
            case Row::Latency:
                std::snprintf(a, sizeof a, "%.3f ms", median(subject));
                std::snprintf(b, sizeof b, "%.3f ms", median(floor));
                break;
            case Row::Memory:
                std::snprintf(a, sizeof a, "%.1f MiB", median(subject) / 1024);
                std::snprintf(b, sizeof b, "%.1f MiB", median(floor) / 1024);
                break;
            case Row::Throughput: {
                const double mb = 16.0 * 1024 * 1024 / 1e6;
                std::snprintf(a, sizeof a, "%.0f MB/s", mb / (median(subject) / 1000));
                std::snprintf(b, sizeof b, "%.0f MB/s", mb / (median(floor) / 1000));
                break;
            }
        }
        if (row.kind == Row::Throughput) {
            std::snprintf(shown, sizeof shown, "%.0f%%", ratio * 100);
        } else {
            std::snprintf(shown, sizeof shown, "%.2f", ratio);
        }
        if (layout == Layout::Detail) {
            std::printf("%-58s %10s %10s %-8s %7s\n", row.name, a, b, row.floor_kind, shown);
            return;
        }
        if (row.target > 0) {
            if (row.kind == Row::Throughput) {
                std::snprintf(target, sizeof target, ">=%.0f%%", row.target * 100);
            } else {
                std::snprintf(target, sizeof target, row.below ? "<%.2f" : "<=%.2f", row.target);
            }
        }
        const bool met = row.kind == Row::Throughput ? ratio >= row.target
                         : row.below                 ? ratio < row.target
                                                     : ratio <= row.target;
        const char* verdict = row.target <= 0 ? "" : !quiet ? "busy" : met ? "met" : "missed";
        std::printf("%-52s %10s %10s %7s %7s  %s\n", row.name, a, b, shown, target, verdict);
    }

    // Median of one value over the runs that have it.
    [[nodiscard]] double value(const std::string& key) const {
        std::vector<double> v;
        for (const auto& run : runs_) {
            if (auto it = run.values.find(key); it != run.values.end()) v.push_back(it->second);
        }
        return median(v);
    }

    // Median over the runs of a / b (both from the same run); 0 without such a run.
    [[nodiscard]] double ratio(const std::string& a, const std::string& b) const {
        std::vector<double> v;
        for (const auto& run : runs_) {
            auto x = run.values.find(a);
            auto y = run.values.find(b);
            if (x != run.values.end() && y != run.values.end() && y->second > 0) v.push_back(x->second / y->second);
        }
        return median(v);
    }

    // Median over the runs of a - b (both from the same run).
    [[nodiscard]] double difference(const std::string& a, const std::string& b) const {
        std::vector<double> v;
        for (const auto& run : runs_) {
            auto x = run.values.find(a);
            auto y = run.values.find(b);
            if (x != run.values.end() && y != run.values.end()) v.push_back(x->second - y->second);
        }
        return median(v);
    }

    [[nodiscard]] std::size_t runs_with(const std::string& key) const {
        return std::count_if(runs_.begin(), runs_.end(), [&](const Run& r) { return r.values.contains(key); });
    }
    [[nodiscard]] std::size_t busy_runs_with(const std::string& key) const {
        return std::count_if(runs_.begin(), runs_.end(),
                             [&](const Run& r) { return r.busy && r.values.contains(key); });
    }
    [[nodiscard]] double busy_limit() const { return busy_limit_; }

private:
    double busy_limit_;
    std::vector<Run> runs_;
};

// The picture of the small calls: for each transport, the sync and the async invoke as one
// bar split where its time goes: its floor (the bare program's call form on the transport's
// carrier: second world, callbacks, events, and the worker hop for async), split into the
// bare carrier (the engine's round trip in the page's world) and what the engine charges
// for the form on top of it, by the two's ratio timed interleaved; and what is left over the
// floor, ours. A dashed line marks the peer's form. Medians over the runs, in ms; the ratio
// is the median of the per-run ratios, as in the table.
struct Bar {
    const char* label;         // plain text, nothing to escape in SVG
    const char* floor;         // the bare call form on the carrier (the table's floor)
    const char* carrier;       // the bare carrier, timed interleaved with ...
    const char* carrier_form;  // ... the same call form
    const char* ours;          // the invoke
};

bool write_small_calls_svg(const Bench& bench, const std::string& path, int runs) {
    const Bar bars[] = {
        {"1. by reply, sync", "bare_form_reply", "bare_reply_page_cf", "bare_form_reply_2", "ipc_sync"},
        {"1. by reply, async", "bare_form_reply_worker", "bare_reply_page_cfwk", "bare_form_reply_worker_2",
         "ipc_async"},
        {"2. scheme, sync", "bare_form_small", "bare_scheme_small_cf", "bare_form_small", "scheme_sync"},
        {"2. scheme, async", "bare_form_worker", "bare_scheme_small_cfwk", "bare_form_worker", "scheme_async"},
        {"3. message, sync", "bare_form_message", "bare_message_small_cf", "bare_form_message", "fallback_sync"},
        {"3. message, async", "bare_form_message_worker", "bare_message_small_cfwk", "bare_form_message_worker",
         "fallback_async"},
    };
    const double peer = bench.value("bare_peer_rf");
    double most = peer;
    for (const auto& bar : bars) {
        most = std::max({most, bench.value(bar.floor), bench.value(bar.ours)});
    }
    if (most <= 0) return false;
    constexpr int kWidth = 860, kLeft = 130, kRight = 230, kTop = 58, kRow = 34, kBar = 20;
    const double scale = (kWidth - kLeft - kRight) / most;
    const int height = kTop + kRow * static_cast<int>(std::size(bars)) + 90;
    const auto x = [&](double ms) { return kLeft + ms * scale; };
    std::string out = fmt::format(
        "<svg xmlns='http://www.w3.org/2000/svg' width='{0}' height='{1}' viewBox='0 0 {0} {1}' "
        "font-family='sans-serif' font-size='12'>\n<rect width='{0}' height='{1}' fill='white'/>\n"
        "<text x='10' y='20' font-size='14' font-weight='bold'>A small call on each transport, and where its time "
        "goes</text>\n<text x='10' y='38' fill='#555'>ms per call, median of {2} run{3}; the floors are a bare "
        "GTK + WebKitGTK program's, timed in the same runs</text>\n",
        kWidth, height, runs, runs == 1 ? "" : "s");
    for (std::size_t i = 0; i < std::size(bars); ++i) {
        const auto& bar = bars[i];
        const double floor = bench.value(bar.floor);
        const double ours = bench.value(bar.ours);
        // A carrier timed slower than its form (the machine drifted) counts as the whole floor.
        const double carrier = floor * std::min(1.0, bench.ratio(bar.carrier, bar.carrier_form));
        const int y = kTop + static_cast<int>(i) * kRow;
        out += fmt::format("<text x='10' y='{}'>{}</text>\n", y + 15, bar.label);
        if (ours <= 0 || floor <= 0) {
            out += fmt::format("<text x='{}' y='{}' fill='#555'>not measured</text>\n", kLeft, y + 15);
            continue;
        }
        out += fmt::format("<rect x='{}' y='{}' width='{:.1f}' height='{}' fill='#9e9e9e'/>\n", kLeft, y,
                           carrier * scale, kBar);
        out += fmt::format("<rect x='{:.1f}' y='{}' width='{:.1f}' height='{}' fill='#7fb3e0'/>\n", x(carrier), y,
                           (floor - carrier) * scale, kBar);
        if (ours > floor) {
            out += fmt::format("<rect x='{:.1f}' y='{}' width='{:.1f}' height='{}' fill='#f0a04b'/>\n", x(floor), y,
                               (ours - floor) * scale, kBar);
        } else {
            // Faster than its floor: the invoke's end marked inside the floor's bar.
            out +=
                fmt::format("<line x1='{0:.1f}' x2='{0:.1f}' y1='{1}' y2='{2}' stroke='#c05800' stroke-width='3'/>\n",
                            x(ours), y - 2, y + kBar + 2);
        }
        out += fmt::format("<text x='{:.1f}' y='{}'>{:.3f} ms (floor {:.3f}, {:.2f}x)</text>\n",
                           x(std::max(ours, floor)) + 6, y + 15, ours, floor, bench.ratio(bar.ours, bar.floor));
    }
    const int bottom = kTop + kRow * static_cast<int>(std::size(bars));
    if (peer > 0) {
        out += fmt::format(
            "<line x1='{0:.1f}' x2='{0:.1f}' y1='{1}' y2='{2}' stroke='#333' stroke-dasharray='4 3'/>\n"
            "<text x='{0:.1f}' y='{3}' text-anchor='middle' fill='#333'>the peer's form {4:.3f} ms</text>\n",
            x(peer), kTop - 6, bottom - 6, bottom + 8, peer);
    }
    const int legend = bottom + 30;
    out += fmt::format(
        "<rect x='10' y='{0}' width='14' height='14' fill='#9e9e9e'/><text x='30' y='{1}'>the bare carrier "
        "(engine)</text>\n<rect x='200' y='{0}' width='14' height='14' fill='#7fb3e0'/><text x='220' y='{1}'>the "
        "call's form on it, bare (engine)</text>\n<rect x='440' y='{0}' width='14' height='14' fill='#f0a04b'/>"
        "<text x='460' y='{1}'>ours: the invoke over its floor</text>\n"
        "<text x='10' y='{2}' fill='#555'>1, 2, 3: the transports in the order a page tries them.</text>\n"
        "<text x='10' y='{3}' fill='#555'>The peer's form: a message in the page's world answered by an evaluated "
        "script (no key, no second world).</text>\n</svg>\n",
        legend, legend + 12, legend + 34, legend + 52);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    return static_cast<bool>(file);
}

// One start of the program or of the bare window on the start-up page: milliseconds from
// the start of the process to the page's load event, then, after a second of rest, the RSS
// of the process and the PSS of its tree.
bool start_once(Session& s, bool bare, Run& run, const std::function<void()>& done) {
    const std::string prefix = bare ? "bare" : "app";
    s.results().reset();
    const double t0 = epoch_ms();
    std::unique_ptr<Process> process;
    if (bare) {
        const auto data = s.home() / ".local/share/orvik-bare-window";
        process = s.spawn({ORVIK_BARE_WINDOW, s.origin_url(), ORVIK_TEST_CERT_FILE, data.string()}, "bare");
    } else {
        process = s.start_app();
    }
    auto loaded = s.wait_value("loaded", 120s);
    if (!loaded || !loaded->is_number()) {
        std::fprintf(stderr, "%s: no load event\nstderr: %s\n", bare ? "bare window" : "program",
                     process->stderr_text().c_str());
        return false;
    }
    run.values["startup_" + prefix] = loaded->to_number<double>() - t0;
    std::this_thread::sleep_for(1s);
    run.values["rss_" + prefix] = static_cast<double>(bench::rss_kib(process->pid()));
    run.values["pss_" + prefix] = static_cast<double>(bench::tree_pss_kib(process->pid()));
    if (done) done();
    process->stop();
    return true;
}

// A page text with its parameters written in (see invoke_bench.html and floor_page.html).
std::string page_with(const std::string& file, const std::string& params) {
    std::string body = read_file(ORVIK_BENCH_DIR "/" + file);
    body.replace(body.find("BENCH_PARAMS"), 12, params);
    return body;
}

// What a profile of the programs needs from the benchmark's own environment: the engine's
// JSC_* options (JSC_useJITDump=1 for perf) and the variables named in ORVIK_BENCH_PASS_ENV.
Env passed_env() {
    Env env;
    std::string names = ",";
    if (const char* list = std::getenv("ORVIK_BENCH_PASS_ENV")) names += std::string(list) + ",";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string name(entry.substr(0, eq));
        if (name.starts_with("JSC_") || names.find("," + name + ",") != std::string::npos) {
            env[name] = std::string(entry.substr(eq + 1));
        }
    }
    return env;
}

// One run of a benchmark page: the test variant on "/" or the bare program with its floors
// on "/floor". Its figures are added to `run`.
bool run_page(Session& s, bool bare, Run& run) {
    s.results().reset();
    std::unique_ptr<Process> process;
    if (bare) {
        const auto data = s.home() / ".local/share/orvik-bare-floors";
        process = s.spawn({ORVIK_BARE_WINDOW, s.origin_url() + "floor", ORVIK_TEST_CERT_FILE, data.string(), "floors"},
                          "bare", -1, passed_env());
    } else {
        AppOptions options;
        options.env = passed_env();
        options.env["ORVIK_BENCH_FLOOR"] = "1";
        process = s.start_app(options);
    }
    auto verdict = s.wait_verdict(300s, process.get());
    auto result = s.results().value("run");
    process->stop();
    if (!verdict.ok() || !result || !result->is_object()) {
        std::fprintf(stderr, "%s failed: %s\nstderr: %s\n", bare ? "bare program" : "program",
                     verdict.summary().c_str(), process->stderr_text().c_str());
        return false;
    }
    for (const auto& [k, v] : result->get_object()) run.values[std::string(k)] = v.to_number<double>();
    return true;
}

bool wanted(const std::string& phase) {
    const char* only = std::getenv("ORVIK_BENCH_ONLY");
    if (only == nullptr || *only == '\0') return true;
    std::string list = std::string(",") + only + ",";
    return list.find("," + phase + ",") != std::string::npos;
}

}  // namespace

int main() {
    bench::adopt_orphans();
    Session s;
    Bench bench;
    const int total_runs = std::max(1, static_cast<int>(env_number("ORVIK_BENCH_RUNS", kDefaultRuns)));
    std::fprintf(stderr, "%ld processors; a run counts as busy when others use more than %.2f of them\n",
                 ::sysconf(_SC_NPROCESSORS_ONLN), bench.busy_limit());

    if (wanted("startup")) {
        Server::Response page;
        page.body = read_file(ORVIK_BENCH_DIR "/startup_page.html");
        s.origin().serve("/", page);
        // One untimed start of each first: data directories made, files in the page cache.
        Run ignored;
        start_once(s, true, ignored, {});
        start_once(s, false, ignored, {});
        for (int run = 0; run < total_runs; ++run) {
            bench.measure("start-up", run + 1, [&](Run& r, const std::function<void()>& done) {
                // Alternate which one goes first; `done` samples after both.
                const bool bare_first = run % 2 == 0;
                return start_once(s, bare_first, r, {}) && start_once(s, !bare_first, r, done);
            });
        }
    }

    // The page both programs load; the bare program's floors come from floor_page.html.
    Server::Response floors_js;
    floors_js.content_type = "text/javascript";
    floors_js.body = read_file(ORVIK_BENCH_DIR "/floors.js");
    s.origin().serve("/floors.js", floors_js);
    auto serve_pages = [&](const std::string& params, bool isolated) {
        Server::Response page;
        // A cross-origin isolated page's clock ticks in 20 us instead of whole milliseconds:
        // what a single call is timed with.
        if (isolated) {
            page.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                            {"Cross-Origin-Embedder-Policy", "require-corp"}};
        }
        // Another page may stand in for the benchmark's own while one explores a stage.
        const char* other = std::getenv("ORVIK_BENCH_INVOKE_PAGE");
        page.body = other != nullptr && *other != '\0' ? read_file(other) : page_with("invoke_bench.html", params);
        s.origin().serve("/", page);
        Server::Response floor;
        floor.headers = page.headers;
        floor.body = page_with("floor_page.html", params);
        s.origin().serve("/floor", floor);
    };
    // Each run times the bare program and the program one after the other, in alternating
    // order, so that a row's ratio comes from one run.
    auto both = [&](const char* phase, int runs) {
        for (int run = 0; run < runs; ++run) {
            bench.measure(phase, run + 1, [&](Run& r, const std::function<void()>& done) {
                const bool bare_first = run % 2 == 0;
                const bool ok = run_page(s, bare_first, r) && run_page(s, !bare_first, r);
                done();
                if (std::getenv("ORVIK_BENCH_VERBOSE") != nullptr) {
                    for (const auto& [k, v] : r.values) std::fprintf(stderr, "  %-28s %10.4f\n", k.c_str(), v);
                }
                return ok;
            });
        }
    };
    if (wanted("invoke")) {
        serve_pages("", false);
        both("invoke", total_runs);
    }
    // The click row: one call after the page was idle for a few seconds, the median of
    // ORVIK_BENCH_CLICKS spaced calls, in each program (one run; the calls are the run).
    if (wanted("click")) {
        const int count = std::max(1, static_cast<int>(env_number("ORVIK_BENCH_CLICKS", 20)));
        const int gap = static_cast<int>(env_number("ORVIK_BENCH_CLICK_GAP_MS", 3000));
        serve_pages("clicks=" + std::to_string(count) + "&gap=" + std::to_string(gap), true);
        both("click", static_cast<int>(env_number("ORVIK_BENCH_CLICK_RUNS", 1)));
    }

    // The bridge's native stages, timed in-process by their own program.
    std::map<std::string, double> native;
    if (wanted("invoke")) {
        auto out = s.run({ORVIK_BRIDGE_STAGES, "--lines"}, 300s);
        std::istringstream lines(out.output);
        std::string key;
        double us = 0;
        while (lines >> key >> us) native[key] = us;
        if (out.status != 0) std::fprintf(stderr, "bridge stages failed:\n%s\n", out.output.c_str());
    }

    // Sequential calls: one run, RSS after a warm-up and after each round. The default
    // rounds are the bridge twice (growth in the second is what a leak looks like) and then
    // the bare scheme, whose growth is WebKit's own.
    std::vector<long> rss;
    std::vector<double> round_ms;
    std::vector<std::string> kinds;
    {
        const char* env = std::getenv("ORVIK_BENCH_CALL_KINDS");
        std::istringstream list(env != nullptr && *env != '\0' ? env : "bridge,bridge,floor");
        std::string kind;
        while (std::getline(list, kind, ',')) kinds.push_back(kind);
    }
    const long per_round = static_cast<long>(env_number("ORVIK_BENCH_CALLS", kDefaultCallsPerRound));
    if (wanted("calls")) {
        Server::Response page;
        page.body = read_file(ORVIK_BENCH_DIR "/calls_page.html");
        std::string kinds_js = "[";
        for (const auto& k : kinds) kinds_js += (kinds_js.size() > 1 ? ",'" : "'") + k + "'";
        kinds_js += "]";
        page.body.replace(page.body.find("CALLS_PER_ROUND"), 15, std::to_string(per_round));
        page.body.replace(page.body.find("CALL_KINDS"), 10, kinds_js);
        s.origin().serve("/", page);
        bench.measure("calls", 1, [&](Run& r, const std::function<void()>& done) {
            s.results().reset();
            AppOptions options;
            options.env["ORVIK_BENCH_FLOOR"] = "1";
            auto app = s.start_app(options);
            for (std::size_t mark = 0; mark <= kinds.size(); ++mark) {
                const bool reached = s.results().wait_until(
                    [&] {
                        auto it = s.results().values.find("mark");
                        return it != s.results().values.end() && it->second.is_number() &&
                               it->second.to_number<double>() == static_cast<double>(mark);
                    },
                    1800s);
                if (!reached) break;
                rss.push_back(bench::rss_kib(app->pid()));
                Server::Response ack;
                ack.content_type = "text/plain";
                ack.body = "ok";
                s.origin().serve("/ack-" + std::to_string(mark), ack);
            }
            auto verdict = s.wait_verdict(60s, app.get());
            done();
            app->stop();
            for (std::size_t round = 1; round <= kinds.size(); ++round) {
                auto ms = s.results().value("round_ms_" + std::to_string(round));
                round_ms.push_back(ms && ms->is_number() ? ms->to_number<double>() : 0);
            }
            if (!verdict.ok() || rss.size() != kinds.size() + 1) {
                std::fprintf(stderr, "calls run failed: %s\nstderr: %s\n", verdict.summary().c_str(),
                             app->stderr_text().c_str());
                return false;
            }
            r.values["calls_done"] = 1;
            return true;
        });
    }

    // The rows with targets. Every round-trip row's floor is the bare program's (nothing of
    // ours linked), measured in the same run: for the small calls the form a page's client
    // must take to keep its key out of the page's world (a second script world, two one-shot
    // callbacks, the call and its answer handed over by events), carried as our first
    // transport carries it, by a script message with reply; and the form of the simplest
    // peer, which keeps no key: a message in the page's world answered by an evaluated script.
    const Row targets[] = {
        {"start-up: exec to the page's load event", "startup_app", "startup_bare", "bare", Row::Latency, 1.1},
        {"memory after load: UI process RSS", "rss_app", "rss_bare", "bare", Row::Memory, 1.1},
        {"memory after load: process tree PSS", "pss_app", "pss_bare", "bare", Row::Memory, 1.1},
        {"small sync invoke / our call form by reply, bare", "ipc_sync", "bare_form_reply", "bare", Row::Latency, 1.15},
        {"small sync invoke / the peer's form, bare", "ipc_sync", "bare_peer_rf", "bare", Row::Latency, 1.0, true},
        {"small async invoke / call form by reply + worker hop", "ipc_async", "bare_form_reply_worker", "bare",
         Row::Latency, 1.2},
        // An emit timed to its last handler's run, against a request whose handler
        // evaluates one line in the page and answers, timed to that line's run.
        {"emit -> 1 listener / bare eval request", "event_emit_one_run", "bare_eval_run", "bare", Row::Latency, 1.3},
        {"emit -> 100 listeners / bare eval request", "event_emit_fan100_run", "bare_eval_run", "bare", Row::Latency,
         1.5},
        {"1 MiB JSON answer / the same from the bare scheme", "ipc_json_answer", "bare_json_answer", "bare",
         Row::Latency, 1.0},
        {"1 MiB JSON payload / the same to the bare scheme", "ipc_json_payload", "bare_json_payload", "bare",
         Row::Latency, 1.0},
        {"16 MiB bytes answer / the bare scheme (throughput)", "ipc_bytes16", "bare_bytes16", "bare", Row::Throughput,
         0.85},
        {"small call, 10 000 menus held / 10 held", "menus_held_many", "menus_held_few", "in-prog", Row::Latency, 1.2},
    };
    // What the rows above are made of: the engine's share (the bare program's forms against
    // their bare carriers, interleaved), the other two transports over their own forms, and
    // the rest of each phase. Printed with ORVIK_BENCH_DETAIL=1.
    const Row details[] = {
        {"engine: page-world message with reply / peer's form", "bare_reply_page", "bare_peer_rp", "bare", Row::Latency,
         0},
        {"engine: call form by reply / peer's form", "bare_form_reply", "bare_peer_rf", "bare", Row::Latency, 0},
        {"engine: call form by reply + worker hop / peer's form", "bare_form_reply_worker", "bare_peer_rw", "bare",
         Row::Latency, 0},
        {"engine: call form by reply / page-world reply", "bare_form_reply_2", "bare_reply_page_cf", "bare",
         Row::Latency, 0},
        {"engine: the same + worker hop / page-world reply", "bare_form_reply_worker_2", "bare_reply_page_cfwk", "bare",
         Row::Latency, 0},
        {"engine: the bare scheme / the peer's form", "bare_scheme_small", "bare_message_small", "bare", Row::Latency,
         0},
        {"engine: call form over the scheme / the bare scheme", "bare_form_small", "bare_scheme_small_cf", "bare",
         Row::Latency, 0},
        {"engine: the same + worker hop / the bare scheme", "bare_form_worker", "bare_scheme_small_cfwk", "bare",
         Row::Latency, 0},
        {"engine: call form by message / the bare message", "bare_form_message", "bare_message_small_cf", "bare",
         Row::Latency, 0},
        {"engine: the same + worker hop / the bare message", "bare_form_message_worker", "bare_message_small_cfwk",
         "bare", Row::Latency, 0},
        {"small sync invoke / peer's form in our program", "ipc_sync", "floor_peer_sync", "in-prog", Row::Latency, 0},
        {"small async invoke / peer's form in our program", "ipc_async", "floor_peer_async", "in-prog", Row::Latency,
         0},
        {"scheme: small sync invoke / call form over the scheme", "scheme_sync", "bare_form_small", "bare",
         Row::Latency, 0},
        {"scheme: small async invoke / the same + worker hop", "scheme_async", "bare_form_worker", "bare", Row::Latency,
         0},
        {"scheme: small sync invoke / the bare scheme in our program", "scheme_sync", "floor_scheme_small", "in-prog",
         Row::Latency, 0},
        {"scheme: the same request fetched without the page client", "ipc_raw_fetch", "floor_scheme_small_3", "in-prog",
         Row::Latency, 0},
        {"in-program scheme floor against the bare one", "floor_scheme_small", "bare_scheme_small", "bare",
         Row::Latency, 0},
        {"message: small sync invoke / call form by message", "fallback_sync", "bare_form_message", "bare",
         Row::Latency, 0},
        {"message: small async invoke / the same + worker hop", "fallback_async", "bare_form_message_worker", "bare",
         Row::Latency, 0},
        {"message: small sync invoke / the bare message", "fallback_sync", "bare_message_small", "bare", Row::Latency,
         0},
        {"message: small async invoke / the bare message", "fallback_async", "bare_message_small", "bare", Row::Latency,
         0},
        {"message: a hand-made sync call / the bare message", "fallback_handmade_sync", "bare_message_small", "bare",
         Row::Latency, 0},
        {"1 MiB JSON answer, hand-made message (parked, fetched)", "fallback_json_answer", "ipc_json_answer_2",
         "invoke", Row::Latency, 0},
        {"emit -> 1 listener, with its answer / bare eval request", "event_emit_one", "bare_eval", "bare", Row::Latency,
         0},
        {"emit -> 100 listeners, with its answer / the same", "event_emit_fan100", "bare_eval", "bare", Row::Latency,
         0},
        {"click: one small sync call after 3 s idle (median)", "ipc_click", "bare_click", "bare", Row::Latency, 0},
    };
    const bool detail = std::getenv("ORVIK_BENCH_DETAIL") != nullptr && *std::getenv("ORVIK_BENCH_DETAIL") != '\0';

    std::printf(
        "Invoke benchmark: median of up to %d runs per row, the ratio the median of the per-run ratios (busy: "
        "others used more than %.2f processors in most of its runs; memory rows count every run)\n\n",
        total_runs, bench.busy_limit());
    Bench::print_header(Layout::Targets);
    for (const auto& row : targets) bench.print(row, Layout::Targets);
    if (bench.runs_with("ipc_sync") > 0) {
        const std::string picture = ORVIK_BENCH_OUT "/bench-small-calls.svg";
        if (write_small_calls_svg(bench, picture, total_runs)) {
            std::printf("\nthe small calls, each transport beside its floor: %s\n", picture.c_str());
        }
    }
    if (!detail && bench.runs_with("ipc_sync") > 0) {
        std::printf("\n(ORVIK_BENCH_DETAIL=1 adds what the rows are made of.)\n");
    }
    if (detail) {
        std::printf("\nWhat the rows are made of (the ratio: subject over floor):\n\n");
        Bench::print_header(Layout::Detail);
        for (const auto& row : details) bench.print(row, Layout::Detail);
    }

    if (detail && bench.runs_with("ipc_sync") > 0) {
        std::printf(
            "\nbare floors: scheme round trip %.3f ms, script message round trip %.3f ms (in our program: %.3f ms, "
            "%.3f ms)\n",
            bench.value("bare_scheme_small"), bench.value("bare_message_small"), bench.value("floor_scheme_small"),
            bench.value("floor_message_small"));
        std::printf(
            "\nWhere a small sync call over the ipc scheme (the second transport) spends its time (medians of the "
            "per-run differences):\n");
        std::printf("  page client (invoke - the same request fetched by hand)   %8.3f ms\n",
                    bench.difference("scheme_sync", "ipc_raw_fetch"));
        std::printf("    without any request: two callbacks %.4f ms, headers %.4f ms, promise chain %.4f ms\n",
                    bench.value("js_callbacks"), bench.value("js_headers"), bench.value("js_promise"));
        std::printf("    without any request: one crossing into the bridge's world and back %.4f ms\n",
                    bench.value("js_world_crossing"));
        std::printf(
            "    without any request: the whole client, each request answered at once in the bridge's world "
            "%.4f ms (that answer read by hand in the page's: %.4f ms)\n",
            bench.value("js_client_alone"), bench.value("js_stand_in_by_hand"));
        std::printf(
            "    the same request made in the bridge's world, by hand %.3f ms (by hand in the page's: %.3f ms)\n",
            bench.value("ipc_bridge_world_fetch"), bench.value("ipc_raw_fetch"));
        std::printf(
            "    handed to the bridge's world by event, fetched there, answered back by event (no page client) "
            "%+.3f ms over by hand\n",
            bench.difference("ipc_handed", "ipc_raw_fetch_2"));
        std::printf("    the client's own work in a real call (invoke - the handed path above, interleaved) %+.3f ms\n",
                    bench.difference("scheme_sync_4", "ipc_handed_2"));
        std::printf("  scheme crossing and body read (the bare scheme)           %8.3f ms\n",
                    bench.value("floor_scheme_small_3"));
        std::printf("  host and bridge over the bare scheme (by hand - bare)     %8.3f ms\n",
                    bench.difference("ipc_raw_fetch", "floor_scheme_small_3"));
        if (!native.empty()) {
            std::printf(
                "    in-process, thread CPU time: decoding %.1f us, dispatch and answer %.1f us, HTTP answer "
                "%.1f us, whole handler %.1f us (request copy %.1f us)\n",
                native["decode_small"] - native["copy_request"], native["dispatch_small"], native["answer_small"],
                native["handler_small"] - native["copy_request"], native["copy_request"]);
            std::printf("    the script-message handler for the same call in-process: %.1f us\n",
                        native["message_small"]);
            std::printf(
                "    the reply handler for the same call posted by the first transport, in-process: %.1f us (its "
                "decoding %.1f us)\n",
                native["reply_small"], native["reply_decode_small"]);
            std::printf(
                "1 MiB payload in-process: JSON parse %.2f ms (payload arena), %.2f ms (default storage); "
                "whole handler %.2f ms\n",
                native["parse_1mib"] / 1000, native["parse_1mib_plain"] / 1000, native["handler_1mib"] / 1000);
            if (native.contains("parse_1mib_simdjson")) {
                std::printf(
                    "  simdjson instead: its parse alone %.2f ms; with the Boost.JSON value the command tables "
                    "read %.2f ms\n",
                    native["parse_1mib_simdjson"] / 1000, native["parse_1mib_simdjson_value"] / 1000);
            }
        }
        std::printf(
            "1 MiB payload, split: the page's own text POSTed by hand %+.3f ms over the same on the in-program "
            "scheme (the bridge's decoding and parse); the invoke over the scheme %+.3f ms over by hand (the "
            "client)\n",
            bench.difference("ipc_json_payload_by_hand", "floor_json_payload_2"),
            bench.difference("scheme_json_payload", "ipc_json_payload_by_hand_2"));
        std::printf("1 MiB answer by script on the fallback (JSON.parse form): %.3f ms\n",
                    bench.value("fallback_json_answer_script"));
        std::printf(
            "payload of %.0f bytes: JSON.stringify %.3f ms, with a replacer %.3f ms, plain-data check %.3f ms\n",
            bench.value("payload_bytes"), bench.value("stringify_plain"), bench.value("stringify_replacer"),
            bench.value("plain_check"));
    }
    if (rss.size() == kinds.size() + 1) {
        std::printf(
            "\n%ld sequential small calls per round (bridge: sync and async alternating; floor: the bare "
            "scheme)%s:\n  UI process RSS after the warm-up %.1f MiB\n",
            per_round, bench.busy_runs_with("calls_done") > 0 ? ", busy" : "", rss[0] / 1024.0);
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            std::printf("  after round %zu (%s): %.1f MiB (%+.1f MiB, %.0f bytes per call), %.3f ms per call\n", i + 1,
                        kinds[i].c_str(), rss[i + 1] / 1024.0, (rss[i + 1] - rss[i]) / 1024.0,
                        (rss[i + 1] - rss[i]) * 1024.0 / per_round, round_ms[i] / per_round);
        }
    }
    return 0;
}
