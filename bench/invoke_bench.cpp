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
    double target;  // ratio: at most (latency, memory) or at least (throughput); 0: none
};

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

    void print(const Row& row) const {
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
            std::printf("%-54s %10s %10s %-8s %8s %8s  %s\n", row.name, "-", "-", row.floor_kind, "-", "-", "no run");
            return;
        }
        // The verdict comes from the undisturbed runs, if they are at least half. Memory
        // does not depend on how busy the processors were: its rows use every run.
        const bool quiet = row.kind == Row::Memory || quiet_ratios.size() * 2 >= ratios.size();
        if (row.kind == Row::Memory) quiet_ratios = ratios;
        const double ratio = median(quiet ? quiet_ratios : ratios);
        char a[32], b[32], target[16] = "-";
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
        if (row.target > 0) {
            std::snprintf(target, sizeof target, row.kind == Row::Throughput ? ">=%.0f%%" : "<=%.2f",
                          row.kind == Row::Throughput ? row.target * 100 : row.target);
        }
        const bool met = row.kind == Row::Throughput ? ratio >= row.target : ratio <= row.target;
        const char* verdict = row.target <= 0 ? "" : !quiet ? "busy" : met ? "met" : "missed";
        if (row.kind == Row::Throughput) {
            std::printf("%-54s %10s %10s %-8s %7.0f%% %8s  %s\n", row.name, a, b, row.floor_kind, ratio * 100, target,
                        verdict);
        } else {
            std::printf("%-54s %10s %10s %-8s %8.2f %8s  %s\n", row.name, a, b, row.floor_kind, ratio, target, verdict);
        }
    }

    // Median of one value over the runs that have it.
    [[nodiscard]] double value(const std::string& key) const {
        std::vector<double> v;
        for (const auto& run : runs_) {
            if (auto it = run.values.find(key); it != run.values.end()) v.push_back(it->second);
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

    // Every round-trip row's floor is the bare program's (nothing of ours linked), except
    // where a row asks how much our own process adds over a bare scheme in that process.
    const Row rows[] = {
        {"start-up: exec to the page's load event", "startup_app", "startup_bare", "bare", Row::Latency, 1.1},
        {"memory after load: UI process RSS", "rss_app", "rss_bare", "bare", Row::Memory, 1.1},
        {"memory after load: process tree PSS", "pss_app", "pss_bare", "bare", Row::Memory, 1.1},
        {"small invoke, sync command, ipc", "ipc_sync", "bare_scheme_small", "bare", Row::Latency, 1.15},
        {"small invoke, async command, ipc", "ipc_async", "bare_scheme_small", "bare", Row::Latency, 1.3},
        {"small sync call, ipc, fetched without the page client", "ipc_raw_fetch", "floor_scheme_small_3", "in-prog",
         Row::Latency, 0},
        {"in-program scheme floor against the bare one", "floor_scheme_small", "bare_scheme_small", "bare",
         Row::Latency, 0},
        {"small call, sync, hand-made script message", "fallback_handmade_sync", "bare_message_small", "bare",
         Row::Latency, 0},
        {"small invoke, sync command, fallback", "fallback_sync", "bare_message_small", "bare", Row::Latency, 1.3},
        {"small invoke, async command, fallback", "fallback_async", "bare_message_small", "bare", Row::Latency, 1.3},
        // The engine's share: the bare program's call handed from the page's script world to a
        // second one by a DOM event and made there, as a transport that keeps its key out of
        // the page's reach must, against the same call made by the page; and the rows above
        // against that floor.
        {"engine: the bare call made from a second script world", "bare_hop_scheme_small", "bare_scheme_small_2w",
         "bare", Row::Latency, 0},
        {"small invoke, sync, ipc, over the two-world floor", "ipc_sync", "bare_hop_scheme_small", "bare-2w",
         Row::Latency, 0},
        // The same handed-over call in the form a page's client must follow (a promise
        // settled through two registered one-shot callbacks, the callbacks named in the
        // request's headers, the answer's callback picked by the response's): what the
        // engine charges for that form, with nothing of ours.
        {"engine: the call's form, bare, from a second world", "bare_form_small", "bare_scheme_small_cf", "bare",
         Row::Latency, 0},
        {"small invoke, sync, ipc, over the call-form floor", "ipc_sync", "bare_form_small", "bare-cf", Row::Latency,
         0},
        {"engine: the bare message posted from a second world", "bare_hop_message_small", "bare_message_small_2w",
         "bare", Row::Latency, 0},
        // The message's call form: posted from the second world, answered by a guarded
        // script of its own that runs the callback through the page's registry.
        {"engine: the message's call form, bare, second world", "bare_form_message", "bare_message_small_cf", "bare",
         Row::Latency, 0},
        {"small invoke, sync, fallback, over the call-form floor", "fallback_sync", "bare_form_message", "bare-cf",
         Row::Latency, 0},
        {"small invoke, sync, fallback, over the two-world floor", "fallback_sync", "bare_hop_message_small", "bare-2w",
         Row::Latency, 0},
        // The hop an asynchronous command takes (to a worker thread and back to the main
        // loop), in the bare program: what the asynchronous rows pay for the worker pool.
        {"engine: the bare call answered after a worker hop", "bare_scheme_worker", "bare_scheme_small_wk", "bare",
         Row::Latency, 0},
        {"small invoke, async, ipc, over the worker-hop floor", "ipc_async", "bare_scheme_worker", "bare-wk",
         Row::Latency, 0},
        {"engine: the bare message answered after a worker hop", "bare_message_worker", "bare_message_small_wk", "bare",
         Row::Latency, 0},
        {"small invoke, async, fallback, over the worker-hop floor", "fallback_async", "bare_message_worker", "bare-wk",
         Row::Latency, 0},
        // Both: the call's form answered after the worker hop, what an asynchronous
        // command's invoke costs the bare program before anything of ours.
        {"engine: the call's form with the worker hop, bare", "bare_form_worker", "bare_scheme_small_cfwk", "bare",
         Row::Latency, 0},
        {"small invoke, async, ipc, over the form+hop floor", "ipc_async", "bare_form_worker", "bare-cw", Row::Latency,
         0},
        {"engine: the message's form with the worker hop, bare", "bare_form_message_worker", "bare_message_small_cfwk",
         "bare", Row::Latency, 0},
        {"small invoke, async, fallback, over the form+hop floor", "fallback_async", "bare_form_message_worker",
         "bare-cw", Row::Latency, 0},
        {"1 MiB JSON answer, ipc", "ipc_json_answer", "bare_json_answer", "bare", Row::Latency, 1.2},
        {"1 MiB JSON payload, ipc", "ipc_json_payload", "bare_json_payload", "bare", Row::Latency, 1.5},
        {"1 MiB JSON answer, fallback (parked, fetched) vs ipc", "fallback_json_answer", "ipc_json_answer_2", "ipc row",
         Row::Latency, 1.3},
        {"16 MiB bytes answer, ipc (throughput)", "ipc_bytes16", "bare_bytes16", "bare", Row::Throughput, 0.85},
        // An emit timed to its last handler's run, against a request whose handler
        // evaluates one line in the page and answers, timed to that line's run; then both
        // timed until their answers are in too (the emit's answer takes the call's form).
        {"page event: emit -> 1 listener, same page", "event_emit_one_run", "bare_eval_run", "bare", Row::Latency, 1.3},
        {"page event: emit -> 100 listeners, same page", "event_emit_fan100_run", "bare_eval_run", "bare", Row::Latency,
         1.5},
        // The emit in the form a conformant, safe bus must take (the call's form, the worker
        // hop, the event's dispatch guarded by its page load and run through the page's
        // registries), in the bare program: what the engine charges for that form, and what
        // of the one-listener row is left ours.
        {"engine: the emit's form, bare, to the handler's run", "bare_form_emit_run", "bare_eval_run_fe", "bare",
         Row::Latency, 0},
        {"emit -> 1 listener, over the emit-form floor", "event_emit_one_run", "bare_form_emit_run", "bare-ef",
         Row::Latency, 0},
        {"engine: the emit's form to 100 listeners, bare", "bare_form_emit_fan_run", "bare_eval_run_ff", "bare",
         Row::Latency, 0},
        {"emit -> 100 listeners, over the emit-form floor", "event_emit_fan100_run", "bare_form_emit_fan_run",
         "bare-ef", Row::Latency, 0},
        {"emit -> 1 listener, with its answer", "event_emit_one", "bare_eval", "bare", Row::Latency, 0},
        {"emit -> 100 listeners, with its answer", "event_emit_fan100", "bare_eval", "bare", Row::Latency, 0},
        {"engine: the emit's form, bare, with its answer", "bare_form_emit", "bare_eval_fe", "bare", Row::Latency, 0},
        {"emit -> 1 listener, answer in, over the emit form", "event_emit_one", "bare_form_emit", "bare-ef",
         Row::Latency, 0},
        {"engine: the bare eval request from a second world", "bare_hop_eval", "bare_eval_2w", "bare", Row::Latency, 0},
        {"emit -> 1 listener, over the two-world floor", "event_emit_one", "bare_hop_eval", "bare-2w", Row::Latency, 0},
        {"emit -> 100 listeners, over the two-world floor", "event_emit_fan100", "bare_hop_eval", "bare-2w",
         Row::Latency, 0},
        {"click: one small sync call after 3 s idle (median)", "ipc_click", "bare_click", "bare", Row::Latency, 0},
    };

    std::printf(
        "Invoke benchmark: median of up to %d runs per row (busy: others used more than %.2f processors "
        "in most of its runs; memory rows count every run)\n\n",
        total_runs, bench.busy_limit());
    std::printf("%-54s %10s %10s %-8s %8s %8s  %s\n", "measurement", "subject", "floor", "floor in", "ratio", "target",
                "verdict");
    for (const auto& row : rows) bench.print(row);

    if (bench.runs_with("ipc_sync") > 0) {
        std::printf(
            "\nbare floors: scheme round trip %.3f ms, script message round trip %.3f ms (in our program: %.3f ms, "
            "%.3f ms)\n",
            bench.value("bare_scheme_small"), bench.value("bare_message_small"), bench.value("floor_scheme_small"),
            bench.value("floor_message_small"));
        std::printf("\nWhere a small sync call over ipc spends its time (medians of the per-run differences):\n");
        std::printf("  page client (invoke - the same request fetched by hand)   %8.3f ms\n",
                    bench.difference("ipc_sync", "ipc_raw_fetch"));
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
                    bench.difference("ipc_sync_4", "ipc_handed_2"));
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
            "scheme (the bridge's decoding and parse); the invoke %+.3f ms over by hand (the client)\n",
            bench.difference("ipc_json_payload_by_hand", "floor_json_payload_2"),
            bench.difference("ipc_json_payload_2", "ipc_json_payload_by_hand_2"));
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
