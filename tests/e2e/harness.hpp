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
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

namespace orvik::e2e {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

// Waits for a state, never for a time: polls `condition` every `poll` until it holds or
// `deadline` has passed. The condition writes what it saw into `seen`, and a failure says
// the last of it, so a test that times out tells what the program was doing instead.
//
//   EXPECT_TRUE(eventually([&](std::string& seen) { seen = title(); return seen == "x"; }, 10s));
//
// A check that something did NOT happen first waits for a positive sign that the moment
// for it has passed (a later event, a round trip through the page), never for a sleep.
::testing::AssertionResult eventually(const std::function<bool(std::string& seen)>& condition,
                                      std::chrono::milliseconds deadline, std::chrono::milliseconds poll = 50ms);

// Whether this run's desktops are Wayland sessions (ORVIK_E2E_DESKTOP=wayland; CTest's
// "Wayland." pass sets it) rather than X11 ones. A Wayland desktop is weston drawing into
// a window of its own Xvfb: the program sees only Wayland (no DISPLAY), and the test
// drives weston's window with X11 input tools as a user drives a compositor.
bool wayland_desktop();

// Skips a test that needs what only an X11 desktop offers (window ids, window-manager
// queries, placing and sizing windows from outside), saying what.
#define ORVIK_E2E_X11_ONLY(what)                                                     \
    do {                                                                             \
        if (::orvik::e2e::wayland_desktop()) GTEST_SKIP() << "X11 only: " << (what); \
    } while (false)

// A loopback port that nothing listens on at the moment of asking (bound and released),
// for helpers that take a port on their command line.
std::uint16_t free_port();

// A child process in its own process group, with output captured to files.
// The exit status a leak-checked program ends with when it found leaks (LSAN_OPTIONS
// exitcode, set by scripts/sanitize.sh).
inline constexpr int kLeakExitStatus = 23;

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
    // Standard error without the lines that libraries and the engine log through GLib's
    // default handler ("(WebKitWebProcess:12): Gtk-WARNING **: …", "** (prog:12):
    // WARNING **: Can't connect to a11y bus"): what the program itself wrote. Lines of
    // its own log domain ("orvik") stay.
    [[nodiscard]] std::string own_stderr_text() const;
    [[nodiscard]] const std::filesystem::path& stderr_path() const { return err_; }
    // Writes to the process's standard input (a pipe).
    void write_stdin(std::string_view text);
    // The process is the program built with a leak checker: ending it lets it shut down
    // (and check) at leisure, and a leak report (exit status kLeakExitStatus) fails the test.
    void check_leaks() { leak_checked_ = true; }

private:
    bool leak_checked_ = false;
    bool leak_reported_ = false;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_, err_;
    int stdin_fd_ = -1;
};

// The lines of a program's standard error that GLib's default handler wrote for a
// critical, a warning or an error, of any log domain and any process of the program (the
// engine's helpers write to the same standard error). None is exempt by its domain: whole
// runs on both desktops showed no line from the engine's own domains, and one that comes
// is to be looked at, not passed over.
std::vector<std::string> glib_faults(std::string_view stderr_text);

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
    // Port 0 listens on a free port chosen by the system; port() says which.
    Server(std::uint16_t port, ResultSink& sink);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    struct Response {
        unsigned status = 200;
        std::string content_type = "text/html; charset=utf-8";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // The request is taken and never answered (a server that stalls), until the server ends.
        bool hold = false;
        // When set, the response announces this Content-Length, sends `body` (less than
        // that) and then waits for ever: a server that stops in the middle of a file.
        std::optional<std::size_t> declared_length;
    };
    void serve(const std::string& path, Response response);
    // Serves a file of tests/e2e/pages/ at `path`.
    void serve_page(const std::string& path, const std::string& page_file,
                    std::vector<std::pair<std::string, std::string>> headers = {});
    // Paths of every request so far, in arrival order ("GET /x").
    std::vector<std::string> requests();
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // Words replaced in the text of every page served by serve_page: "@ORIGIN@" and the
    // like, for pages that name an origin whose port is only known at run time.
    void set_page_words(std::map<std::string, std::string> words);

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
    // A command the program is started through (it ends by exec'ing the rest of its
    // arguments: the program and its arguments), e.g. one that mounts a file system for it.
    std::vector<std::string> wrapper;
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The test origin (the web application's origin of the program started here) and a
    // second, foreign one ("https://localhost:<port>/" reaches it as well). Both listen on
    // ports chosen free when the session starts; the program learns its origin's port
    // from ORVIK_TEST_ORIGIN_PORT in base_env(). Pages of serve_page name them as
    // "@ORIGIN@" and "@SECOND_ORIGIN@" ("https://127.0.0.1:<port>", no slash) and
    // "@SECOND_PORT@".
    Server& origin() { return *origin_; }
    // Stops the test origin's server (its port then refuses connections) and starts a
    // fresh one on the same port, with no pages served yet. origin() is not to be used
    // while stopped.
    void stop_origin();
    Server& restart_origin();
    // Stops the test origin's server and listens on its port with a socket that accepts
    // every connection and never says a word (not even the secure handshake), until
    // restart_origin() or the session's end closes it and every connection it took.
    void stall_origin();
    Server& second_origin() { return *second_; }
    // "https://127.0.0.1:<port>/" of each.
    [[nodiscard]] std::string origin_url() const;
    [[nodiscard]] std::string second_origin_url() const;
    [[nodiscard]] std::uint16_t origin_port() const { return origin_port_; }
    [[nodiscard]] std::uint16_t second_origin_port() const { return second_port_; }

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
    // The environment every child gets: display, session bus (with an accessibility bus
    // of its own behind it), home and runtime directories, the test origin's port.
    [[nodiscard]] Env base_env() const;
    // The X id of the program's top-level window, once it is mapped. On a Wayland desktop,
    // once the accessibility bus shows a window with this title: the X id of the
    // compositor's window, which is where a user's keys and clicks go.
    std::optional<std::string> wait_window(const std::string& title = "Mirevault Orvik",
                                           std::chrono::milliseconds timeout = 20s);
    // A round trip through the page of `window`: activates the window, presses F9 and
    // waits for the page's answer (tests/e2e/pages/harness.js). Everything the program
    // and the page did with the input before has happened by then; a check that
    // something did not happen waits for this first.
    ::testing::AssertionResult round_trip(const std::string& window, std::chrono::milliseconds timeout = 20s);
    // Closes the window as a user does: the window manager's close on X11 (`wmctrl -c`),
    // the close button of the title bar the window draws itself on Wayland. True when
    // the request was made (the program may still refuse to close). An empty `window`
    // closes the window with this title.
    bool close_window(const std::string& window, const std::string& title = "Mirevault Orvik");
    // Waits until the window with this title is the active one, the one that has the
    // keyboard (Wayland desktops; on X11 the tests activate windows themselves).
    ::testing::AssertionResult wait_active(const std::string& title = "Mirevault Orvik",
                                           std::chrono::milliseconds timeout = 20s);
    // Waits until no window with this title is shown any more.
    bool window_gone(const std::string& title, std::chrono::milliseconds timeout = 20s);
    void screenshot(const std::filesystem::path& file);
    // Checks the standard error of `program` when the session ends: a GTK or GLib
    // critical or warning there (glib_faults) fails the test. start_app does it for every
    // program it starts; a helper that starts the program itself (the WebDriver, whose
    // standard error the program inherits) asks for it.
    void check_log(const Process& program);
    // A test that makes GTK warn on purpose passes over the lines holding `text`, and says
    // why where it calls this.
    void allow_log(std::string text) { allowed_log_.push_back(std::move(text)); }

    [[nodiscard]] const std::filesystem::path& home() const { return home_; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] const std::string& bus_address() const { return bus_address_; }

private:
    void make_origin();
    void start_compositor();
    // Whether the accessibility bus shows a window with this title (Wayland desktops).
    bool shown(const std::string& title, std::string& seen);
    [[nodiscard]] std::map<std::string, std::string> page_words() const;

    std::filesystem::path dir_;
    std::filesystem::path home_;
    std::string display_;
    std::string bus_address_;
    std::unique_ptr<Process> xvfb_, wm_, bus_, a11y_bus_;
    std::string compositor_window_;  // Wayland desktops: weston's window on the Xvfb
    ResultSink sink_;
    std::unique_ptr<Server> origin_, second_;
    struct Staller;
    std::unique_ptr<Staller> staller_;
    std::uint16_t origin_port_ = 0, second_port_ = 0;
    int log_counter_ = 0;
    int round_trips_ = 0;
    std::vector<std::filesystem::path> checked_logs_;
    std::vector<std::string> allowed_log_;
    void check_logs();
};

// The whole content of a file (empty when it cannot be read).
std::string read_text(const std::filesystem::path& file);

// Paths fixed at build time.
std::filesystem::path app_binary();
std::filesystem::path pages_dir();
std::filesystem::path artifacts_dir();

}  // namespace orvik::e2e
