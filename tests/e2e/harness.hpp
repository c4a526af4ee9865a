#pragma once
// End-to-end harness: every test gets its own desktop (Xvfb, openbox, a private session
// bus), https servers for the test origins, and the test variant of the program with a
// fresh home directory. Pages report their checks back to the servers; a test reads
//
//   Session s;
//   s.origin().serve_page("/", "window_basics.html");
//   auto app = s.start_app();
//   auto verdict = s.wait_verdict();
//   EXPECT_TRUE(verdict.ok()) << verdict.summary();
//
// Everything started is ended by PID when the objects go out of scope; a failing test
// leaves a screenshot under <build>/tests/e2e/artifacts/.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>

namespace orvik::e2e {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// The compiled-in origins of the test variant.
inline constexpr std::uint16_t kOriginPort = 47811;
inline constexpr std::uint16_t kSecondOriginPort = 47812;
inline constexpr const char* kOrigin = "https://127.0.0.1:47811/";
inline constexpr const char* kSecondOrigin = "https://127.0.0.1:47812/";

// A child process in its own process group, with output captured to files.
class Process {
public:
    Process(std::vector<std::string> argv, const Env& env, const std::filesystem::path& log_stem, int pass_fd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The exit status (or 128 + signal), once the process has ended within `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    [[nodiscard]] bool running();
    // SIGTERM to the group, then SIGKILL if it lingers.
    void stop();
    [[nodiscard]] std::string stdout_text() const;
    [[nodiscard]] std::string stderr_text() const;
    // Writes to the process's standard input (a pipe).
    void write_stdin(std::string_view text);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_, err_;
    int stdin_fd_ = -1;
};

// Result of running a short helper command.
struct CommandResult {
    int status = -1;
    std::string output;
};

// One check reported by a page.
struct Check {
    std::string name;
    bool ok = false;
    std::string detail;
};

struct Verdict {
    bool done = false;  // the page said it had finished
    std::vector<Check> checks;
    [[nodiscard]] bool ok() const;
    [[nodiscard]] std::string summary() const;
};

// What pages report: checks, named values and the final "done".
class ResultSink {
public:
    void add(const boost::json::value& report);
    // Waits until `ready` holds for the reports so far, or the timeout passes.
    bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout);
    Verdict verdict();
    std::optional<boost::json::value> value(const std::string& key);
    void reset();
    // Unblocks waiters (the program ended).
    void poke();

    std::mutex mutex;
    std::condition_variable changed;
    Verdict current;
    std::map<std::string, boost::json::value> values;
};

// An https server on 127.0.0.1, running on its own thread with its own main context.
class Server {
public:
    Server(std::uint16_t port, ResultSink& sink);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    struct Response {
        unsigned status = 200;
        std::string content_type = "text/html; charset=utf-8";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    void serve(const std::string& path, Response response);
    // Serves a file of tests/e2e/pages/ at `path`.
    void serve_page(const std::string& path, const std::string& page_file,
                    std::vector<std::pair<std::string, std::string>> headers = {});
    // Paths of every request so far, in arrival order ("GET /x").
    std::vector<std::string> requests();
    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_;
};

struct AppOptions {
    Env env;                         // added to (or, with an empty value and unset=true, removed from) the app's env
    std::vector<std::string> unset;  // variables removed from the app's environment
    std::optional<std::filesystem::path> home;  // default: the session's home
    std::vector<std::string> args;
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Server& origin() { return *origin_; }
    // Stops the test origin's server (its port then refuses connections) and starts a
    // fresh one, with no pages served yet. origin() is not to be used while stopped.
    void stop_origin();
    Server& restart_origin();
    Server& second_origin();

    // Starts the test variant of the program on this session's desktop.
    std::unique_ptr<Process> start_app(const AppOptions& options = {});
    // Waits for the pages to say done (or the timeout); stops early if `app` ends.
    Verdict wait_verdict(std::chrono::milliseconds timeout = 30s, Process* app = nullptr);
    // Waits for a page to report `key` (harness.report(key, value)).
    std::optional<boost::json::value> wait_value(const std::string& key, std::chrono::milliseconds timeout = 30s);
    ResultSink& results() { return sink_; }

    // Runs a helper command (xdotool, wmctrl, …) on this desktop and bus; waits for it.
    CommandResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = 20s);
    // Starts a long-running helper on this desktop and bus.
    std::unique_ptr<Process> spawn(const std::vector<std::string>& argv, const std::string& name, int pass_fd = -1,
                                   const Env& extra_env = {});
    // The environment every child gets: display, bus, home and runtime directories.
    [[nodiscard]] Env base_env() const;
    // The X id of the program's top-level window, once it is mapped.
    std::optional<std::string> wait_window(const std::string& title = "Mirevault Orvik",
                                           std::chrono::milliseconds timeout = 20s);
    void screenshot(const std::filesystem::path& file);

    [[nodiscard]] const std::filesystem::path& home() const { return home_; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }

private:
    int port_lock_ = -1;  // held for the session's life: the origins' ports are fixed
    std::filesystem::path dir_;
    std::filesystem::path home_;
    std::string display_;
    std::string bus_address_;
    std::unique_ptr<Process> xvfb_, wm_, bus_;
    ResultSink sink_;
    std::unique_ptr<Server> origin_, second_;
    int log_counter_ = 0;
};

// The whole content of a file (empty when it cannot be read).
std::string read_text(const std::filesystem::path& file);

// Paths fixed at build time.
std::filesystem::path app_binary();
std::filesystem::path pages_dir();
std::filesystem::path artifacts_dir();

}  // namespace orvik::e2e
