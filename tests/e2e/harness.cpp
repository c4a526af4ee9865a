/*
 * Builds a private desktop for one end-to-end test, starts programs in it and waits for what they
 * report. A Session brings up its directory, X server, session bus, accessibility bus and window
 * manager or compositor in that order, as later steps use the display and bus address found by
 * earlier ones, and then two HTTPS servers. Pages post JSON to a server, whose thread hands it to
 * the ResultSink; the test thread waits there under the same mutex. Child programs are Process
 * objects writing to files in the session's directory, which are read again at each call for their
 * text. The Session's destructor checks the logs before it takes the desktop down.
 */
#include "tests/e2e/harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

namespace orvik::e2e {
namespace fs = std::filesystem;

std::filesystem::path app_binary() {
    return ORVIK_TEST_APP;
}
std::filesystem::path pages_dir() {
    return ORVIK_E2E_PAGES_DIR;
}
std::filesystem::path artifacts_dir() {
    return ORVIK_E2E_ARTIFACTS_DIR;
}

// A file that cannot be opened gives an empty string and no error, so a test can poll a log that
// its program has not created yet.
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

::testing::AssertionResult eventually(const std::function<bool(std::string& seen)>& condition,
                                      std::chrono::milliseconds deadline, std::chrono::milliseconds poll) {
    // The condition is tried at least once, even with a zero deadline, and the clock is read only
    // after a failed try. A try that begins at 29.9 s of a 30 s deadline and succeeds at 33 s
    // therefore still counts as success.
    const auto start = std::chrono::steady_clock::now();
    std::string seen;
    for (;;) {
        // Cleared before each try, so the failure message shows what the last try saw and not a
        // leftover of an earlier one.
        seen.clear();
        if (condition(seen)) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() - start >= deadline) break;
        std::this_thread::sleep_for(poll);
    }
    return ::testing::AssertionFailure() << "not so within " << deadline.count()
                                         << " ms; last seen: " << (seen.empty() ? std::string("(nothing)") : seen);
}

std::uint16_t free_port() {
    // Finds a port by binding to port 0 and asking what the system chose. The socket is closed
    // before the return, so the number is not reserved: the caller has to bind it itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    // The address holds the port in network byte order; callers get it in host order.
    return ntohs(address.sin_port);
}

namespace {

// Reads one line that a child writes to a pipe (Xvfb's display, dbus-daemon's address).
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    // Reads byte by byte, so nothing after the newline is taken from the pipe. On timeout, end of
    // file or a read error it returns what has come so far, which is empty when the child wrote
    // nothing; the Session takes an empty line as a failed start.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            // End of file: every copy of the write end is closed, as when the child died before it
            // wrote its line.
            return line;
        } else if (errno == EAGAIN || errno == EINTR) {
            // With a non-blocking descriptor EAGAIN means that nothing is there yet; the pause
            // keeps the loop from spinning until the deadline.
            std::this_thread::sleep_for(10ms);
        } else {
            return line;
        }
    }
    return line;
}

}  // namespace

// ---------------------------------------------------------------- Process

Process::Process(std::vector<std::string> argv, const Env& env, const fs::path& log_stem, int pass_fd)
    : out_(log_stem.string() + ".out"), err_(log_stem.string() + ".err") {
    int in_pipe[2];
    // Close-on-exec keeps both ends out of programs started later, where a stray write end would
    // hold this child's stdin open. The copy that dup2 puts on descriptor 0 does not have the
    // flag, so the child keeps that one.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    // Parent and child both call setpgid after the fork, because either may run first. Whichever
    // comes first makes the group, and stop() can then signal the child with its helpers by the
    // negative pid.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(in_pipe[0], 0);
        // Truncated at each start: two processes with the same log stem would overwrite each
        // other's output, which is why Session puts a counter in the names.
        int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The flag is cleared in the child alone, so the descriptor stays close-on-exec for other
        // programs. Its number does not change, which lets argv name it, as in "-displayfd 5".
        if (pass_fd >= 0) {
            int flags = ::fcntl(pass_fd, F_GETFD);
            ::fcntl(pass_fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
        // The pointers reach into argv and env_strings, which have to stay unchanged until the
        // exec. Both arrays end with a null pointer, as execvpe requires.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env_strings) envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execvpe(args[0], args.data(), envp.data());
        // Reached when the exec failed. Descriptor 2 is the .err file by now, so the reason shows
        // up in stderr_text(), and the exit status is 127 as in a shell.
        std::fprintf(stderr, "exec %s failed: %s\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(in_pipe[0]);
    // Kept open for write_stdin; the child sees no end of file on its stdin while this end is
    // open.
    stdin_fd_ = in_pipe[1];
}

Process::~Process() {
    // The child is stopped before its stdin is closed, so it ends by the signal and not by an end
    // of file it may react to in another way.
    stop();
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

// Polls every 20 ms and returns nothing on timeout. A child can be reaped once, so its status is
// kept in status_ and later calls return it at once.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Death by a signal is given as 128 plus its number, as shells do: SIGKILL (9) gives
            // 137 and SIGTERM (15) gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        // A negative result means there is no such child to wait for, and more polling would not
        // change that.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(20ms);
    }
    return status_;
}

bool Process::running() {
    // A zero timeout still makes one waitpid call, so asking also reaps a child that has just
    // ended and records its status.
    return !wait(0ms).has_value();
}

void Process::stop() {
    if (pid_ <= 0) return;
    // A child already reaped gets no SIGTERM, but its group is still cleared below.
    if (!status_) {
        // The program alone: it ends as its window's close does and takes its engine
        // processes down itself. (Its helpers killed under it in the middle of a launch
        // would make the engine abort the program instead.)
        ::kill(pid_, SIGTERM);
        // A sanitized program's shutdown and leak scan take longer than a plain one's.
        if (!wait(leak_checked_ ? 60s : 3s)) {
            ::kill(-pid_, SIGKILL);
            // The kill is asynchronous; this wait reaps the child and records its status.
            wait(5s);
        }
    }
    // Placed after the wait, so it also covers a program that ended by itself before stop(). The
    // flag keeps the destructor's own stop() from reporting the same leaks again after an explicit
    // one.
    if (leak_checked_ && status_ == kLeakExitStatus && !leak_reported_) {
        leak_reported_ = true;
        ADD_FAILURE() << "the program's leak checker reported leaks:\n" << stderr_text();
    }
    // Whatever the process left in its group (WebKit's helper processes) goes too.
    ::kill(-pid_, SIGKILL);
}

// Can be asked while the child runs, giving what it has written so far, and after it has ended,
// since the text lies in a file and not in a pipe.
std::string Process::stdout_text() const {
    return read_text(out_);
}
std::string Process::stderr_text() const {
    return read_text(err_);
}

// Drops the lines that GLib's handler wrote for other domains than "orvik" and keeps the rest.
// Group 3 holds the domain: "(app:12): Gtk-WARNING **: x" gives "Gtk" and is dropped, "(app:12):
// orvik-WARNING **: x" stays. Without a domain the group is unmatched, compares as empty and the
// line is dropped too.
std::string Process::own_stderr_text() const {
    // GLib's default handler: "(prog:pid): Domain-LEVEL **: …" or, without a domain,
    // "** (prog:pid): LEVEL **: …", the latter after a blank line of its own; blank
    // lines are dropped.
    static const std::regex glib_line(R"(^(\*\* )?\([^():]+:\d+\): (([A-Za-z0-9_.+-]+)-)?[A-Z]+ \*\*)");
    std::istringstream in(stderr_text());
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (line.empty()) continue;
        if (std::regex_search(line, m, glib_line) && m[3] != "orvik") continue;
        out += line + "\n";
    }
    return out;
}

// Returns the matching lines whole and in order. The pattern is anchored at the line's start, so
// "(app:12): Gtk-WARNING **: x" counts while the same text quoted in the middle of a line does
// not. Of a message over several lines only the first is returned.
std::vector<std::string> glib_faults(std::string_view stderr_text) {
    // GLib's default handler: "(prog:pid): Domain-LEVEL **: …", or without a domain
    // "** (prog:pid): LEVEL **: …". Messages and lower levels are not faults.
    static const std::regex alert(R"(^(\*\* )?\([^():]+:\d+\): ([A-Za-z0-9_.+-]+-)?(ERROR|CRITICAL|WARNING) \*\*)");
    std::vector<std::string> faults;
    std::istringstream in{std::string(stderr_text)};
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, alert)) faults.push_back(line);
    }
    return faults;
}

void Process::write_stdin(std::string_view text) {
    if (stdin_fd_ >= 0) {
        auto n = ::write(stdin_fd_, text.data(), text.size());
        (void)n;
    }
}

// ---------------------------------------------------------------- results

bool Verdict::ok() const {
    // A page that finished without a single check is not ok: otherwise a script that skipped its
    // checks would pass.
    if (!done || checks.empty()) return false;
    for (const auto& c : checks) {
        if (!c.ok) return false;
    }
    return true;
}

// Written for failure messages: it lists every check, with the detail of the failed ones, and says
// first whether the page came to its end, since a short list may just mean that it stopped
// halfway.
std::string Verdict::summary() const {
    std::ostringstream s;
    s << (done ? "page finished" : "page did NOT finish") << ", " << checks.size() << " checks";
    for (const auto& c : checks) {
        s << "\n  [" << (c.ok ? "ok" : "FAILED") << "] " << c.name;
        if (!c.ok && !c.detail.empty()) s << ": " << c.detail;
    }
    return s.str();
}

// Called on a server's thread. One report may carry a check, a keyed value and the done mark; all
// are stored under one lock, so a waiter that sees done also sees the check sent with it. Parts
// that are missing or of the wrong type are skipped.
void ResultSink::add(const boost::json::value& report) {
    {
        std::lock_guard lock(mutex);
        const auto* obj = report.if_object();
        if (obj == nullptr) return;
        if (const auto* c = obj->if_contains("check"); c != nullptr && c->is_object()) {
            Check check;
            const auto& co = c->get_object();
            // A missing or mistyped field leaves the default that Check gives it.
            if (const auto* n = co.if_contains("name"); n && n->is_string()) check.name = n->get_string();
            if (const auto* o = co.if_contains("ok"); o && o->is_bool()) check.ok = o->get_bool();
            if (const auto* d = co.if_contains("detail"); d && d->is_string()) check.detail = d->get_string();
            current.checks.push_back(std::move(check));
        }
        if (const auto* r = obj->if_contains("report"); r != nullptr && r->is_object()) {
            const auto& ro = r->get_object();
            if (const auto* k = ro.if_contains("key"); k && k->is_string()) {
                // A later report with the same key replaces the earlier one; round_trip() relies
                // on this to see its number grow. A report without a value is stored as JSON null,
                // so the key still counts as reported.
                values[std::string(k->get_string())] = ro.contains("value") ? ro.at("value") : nullptr;
            }
        }
        // Only a literal true sets the mark, and a later false does not take it back; reset()
        // does.
        if (const auto* d = obj->if_contains("done"); d != nullptr && d->is_bool() && d->get_bool()) {
            current.done = true;
        }
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    changed.notify_all();
}

// The predicate runs with the mutex held: it reads current and values directly and must not call
// verdict() or value(), which lock the same mutex. Returns the predicate's last answer, so false
// means the time ran out.
bool ResultSink::wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, ready);
}

// Returns a copy made under the lock, which reports arriving later do not change.
Verdict ResultSink::verdict() {
    std::lock_guard lock(mutex);
    return current;
}

std::optional<boost::json::value> ResultSink::value(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    // Nothing means the key was not reported; a key reported without a value gives JSON null
    // instead.
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// Needed before a program is started a second time in one session: the first run's done mark would
// otherwise end wait_verdict() at once with the old checks.
void ResultSink::reset() {
    std::lock_guard lock(mutex);
    current = Verdict{};
    values.clear();
}

// Makes waiters test their predicate again without a new report; one whose predicate is still
// false goes back to waiting.
void ResultSink::poke() {
    changed.notify_all();
}

// ---------------------------------------------------------------- Server

struct Server::Impl {
    // Not owned: it has to outlive the server thread, which adds reports to it.
    ResultSink* sink = nullptr;
    // A context of its own, so requests are handled on this server's thread and do not depend on a
    // main loop in the test.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::thread thread;
    // Guards routes, requests and page_words, which the test thread and the server thread both
    // use.
    std::mutex mutex;
    std::map<std::string, Response> routes;
    std::vector<std::string> requests;
    std::map<std::string, std::string> page_words;
    // Needs no lock: the server thread writes it before it sets the ready promise, and the
    // constructor reads it after waiting for that promise.
    std::string error;

    static void handle(SoupServer* /*server*/, SoupServerMessage* msg, const char* path, GHashTable* /*query*/,
                       gpointer data) {
        // Runs on the server thread for each request. The order decides who answers: the result
        // address first, then the test's routes, then the built-in harness.js, then 404.
        auto* self = static_cast<Impl*>(data);
        const std::string method = soup_server_message_get_method(msg);
        SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
        {
            std::lock_guard lock(self->mutex);
            // Recorded before anything is answered, so the list also holds 404s, held requests and
            // result posts. An entry reads like "GET /".
            self->requests.push_back(method + " " + path);
        }
        if (std::strcmp(path, "/__result") == 0) {
            // Lets a page of one origin report to a server of another; without it the browser
            // treats the cross-origin answer as an error.
            soup_message_headers_append(out, "Access-Control-Allow-Origin", "*");
            if (method == "POST") {
                SoupMessageBody* body = soup_server_message_get_request_body(msg);
                // Joins the body's chunks into one buffer; the reference is ours and is released
                // after parsing.
                GBytes* bytes = soup_message_body_flatten(body);
                gsize size = 0;
                const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                boost::system::error_code ec;
                // This overload reports malformed JSON through ec and does not throw, so no
                // exception passes through libsoup's C frames. An empty body has a null data
                // pointer, hence the "" in its place.
                auto value = boost::json::parse(std::string_view(data_ptr != nullptr ? data_ptr : "", size), ec);
                g_bytes_unref(bytes);
                if (!ec) self->sink->add(value);
            }
            // Other methods than POST, such as a preflight request, get the same empty 204, and so
            // does a body that did not parse.
            soup_server_message_set_status(msg, 204, nullptr);
            return;
        }
        Response response;
        bool found = false;
        {
            // The route is copied under the lock and answered without it, so serve() can replace
            // it while this request is still being answered.
            std::lock_guard lock(self->mutex);
            auto it = self->routes.find(path);
            if (it != self->routes.end()) {
                response = it->second;
                found = true;
            }
        }
        // Asked after the routes, so a test can put its own script at this path.
        if (!found && std::strcmp(path, "/harness.js") == 0) {
            response.content_type = "text/javascript";
            response.body = read_text(pages_dir() / "harness.js");
            found = true;
        }
        if (!found) {
            soup_server_message_set_status(msg, 404, nullptr);
            soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "not found", 9);
            return;
        }
        // The request is left paused with no status or body set: the client waits for as long as
        // this server lives or until it gives up.
        if (response.hold) {
            soup_server_message_pause(msg);
            return;
        }
        for (const auto& [k, v] : response.headers) soup_message_headers_append(out, k.c_str(), v.c_str());
        // Replaces what the route's headers may have set, so a page loaded again comes from the
        // server, with a request on the list, and not from the engine's cache.
        soup_message_headers_replace(out, "Cache-Control", "no-store");
        soup_server_message_set_status(msg, response.status, nullptr);
        // With a body of 5 bytes and a declared length of 100, the client is left waiting for the
        // other 95.
        if (response.declared_length) {
            // The body is never completed: the message stays open, with what was sent.
            soup_message_headers_set_content_type(out, response.content_type.c_str(), nullptr);
            soup_message_headers_set_content_length(out, static_cast<goffset>(*response.declared_length));
            soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY, response.body.data(),
                                     response.body.size());
            return;
        }
        // The body belongs to a local variable, so libsoup has to copy it: it is sent after this
        // function has returned.
        soup_server_message_set_response(msg, response.content_type.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                         response.body.size());
    }
};

// Returns once the server thread listens, so a program started next can connect at once and port_
// holds the real number. Port 0 lets the system choose. A certificate that does not load or a port
// that is taken throws, with GLib's message.
Server::Server(std::uint16_t port, ResultSink& sink) : impl_(std::make_unique<Impl>()), port_(port) {
    impl_->sink = &sink;
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    std::promise<void> ready;
    auto ready_future = ready.get_future();
    impl_->thread = std::thread([this, &ready] {
        // Made the thread's default before the server is created: its sockets attach to the
        // default context of the thread that calls listen.
        g_main_context_push_thread_default(impl_->context);
        GError* error = nullptr;
        GTlsCertificate* cert = g_tls_certificate_new_from_files(ORVIK_TEST_CERT_FILE, ORVIK_TEST_KEY_FILE, &error);
        if (cert == nullptr) {
            impl_->error = error->message;
            g_error_free(error);
            ready.set_value();
            g_main_context_pop_thread_default(impl_->context);
            return;
        }
        impl_->server = soup_server_new("tls-certificate", cert, nullptr);
        g_object_unref(cert);
        soup_server_add_handler(impl_->server, nullptr, Impl::handle, impl_.get(), nullptr);
        GInetAddress* loopback = g_inet_address_new_from_string("127.0.0.1");
        GSocketAddress* address = g_inet_socket_address_new(loopback, port_);
        g_object_unref(loopback);
        if (!soup_server_listen(impl_->server, address, SOUP_SERVER_LISTEN_HTTPS, &error)) {
            impl_->error = error->message;
            g_error_free(error);
        } else if (port_ == 0) {
            // The port the system chose (the list and its sockets are the server's).
            GSList* listeners = soup_server_get_listeners(impl_->server);
            if (listeners != nullptr) {
                GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
                if (local != nullptr) {
                    // Written before the promise is set, so the constructing thread sees the
                    // chosen port once its wait is over.
                    port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
                    g_object_unref(local);
                }
            }
            g_slist_free(listeners);
            if (port_ == 0) impl_->error = "no port to report";
        }
        g_object_unref(address);
        ready.set_value();
        // After an error the loop is not run and the thread goes straight on to its clean-up,
        // where the constructor joins it.
        if (impl_->error.empty()) g_main_loop_run(impl_->loop);
        // Closes the listening socket and ends open requests, held ones included. As this happens
        // before the thread ends, the port is given up once the destructor's join returns, and
        // stall_origin() can bind it next.
        soup_server_disconnect(impl_->server);
        g_object_unref(impl_->server);
        impl_->server = nullptr;
        g_main_context_pop_thread_default(impl_->context);
    });
    ready_future.wait();
    if (!impl_->error.empty()) {
        // The thread has to be joined before the exception leaves: destroying a joinable
        // std::thread ends the whole test program.
        impl_->thread.join();
        throw std::runtime_error("test server on port " + std::to_string(port) + ": " + impl_->error);
    }
}

Server::~Server() {
    // The quit is queued in the loop's own context and not called from here. Called directly, it
    // could come after the ready promise but before g_main_loop_run, which would then start a loop
    // that nobody ends.
    g_main_context_invoke(
        impl_->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    // The loop and its context are in use until the thread has ended, so they are released after
    // the join.
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

// Can be called while the server runs: the next request for the path gets the new response, and a
// path served twice keeps the later one.
void Server::serve(const std::string& path, Response response) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes[path] = std::move(response);
}

// The file is read and its words are replaced now, not at the request, so words set afterwards do
// not reach pages already served.
void Server::serve_page(const std::string& path, const std::string& page_file,
                        std::vector<std::pair<std::string, std::string>> headers) {
    auto file = pages_dir() / page_file;
    // A misspelt name fails here, in the test's set-up, and not later as a 404 in the page.
    if (!fs::exists(file)) throw std::runtime_error("no such test page: " + file.string());
    Response r;
    r.body = read_text(file);
    {
        std::lock_guard lock(impl_->mutex);
        for (const auto& [word, value] : impl_->page_words) {
            // The search goes on behind the inserted value, so a value that contains its own word
            // is not replaced without end.
            for (auto at = r.body.find(word); at != std::string::npos; at = r.body.find(word, at + value.size())) {
                r.body.replace(at, word.size(), value);
            }
        }
    }
    r.headers = std::move(headers);
    if (page_file.ends_with(".js")) r.content_type = "text/javascript";
    // The block above has released the mutex by now; serve() takes it itself, and locking it twice
    // on one thread would hang.
    serve(path, std::move(r));
}

void Server::set_page_words(std::map<std::string, std::string> words) {
    std::lock_guard lock(impl_->mutex);
    impl_->page_words = std::move(words);
}

std::vector<std::string> Server::requests() {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

// ---------------------------------------------------------------- Session

// A listener that takes connections and keeps them open without a word.
struct Session::Staller {
    int listener = -1;
    // Only the thread adds to it, and the destructor reads it after the join, so it has no lock.
    std::vector<int> taken;
    std::atomic<bool> stop{false};
    std::thread thread;

    explicit Staller(std::uint16_t port) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The origin server has just used this port; without SO_REUSEADDR its old connections,
        // still waiting out their time in the kernel, could make the bind fail.
        const int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0) {
            // Taken before the close, which may overwrite errno.
            const std::string why = std::strerror(errno);
            ::close(listener);
            throw std::runtime_error("stalling server on port " + std::to_string(port) + ": " + why);
        }
        thread = std::thread([this] {
            while (!stop) {
                pollfd wait{listener, POLLIN, 0};
                // Wakes at least every 50 ms to look at stop, so the destructor waits no longer
                // than about that for the thread.
                if (::poll(&wait, 1, 50) == 1) {
                    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                    // Holding the descriptor is what stalls the client: it is connected, but its
                    // TLS greeting gets no answer and the connection does not close.
                    if (connection >= 0) taken.push_back(connection);
                }
            }
        });
    }
    ~Staller() {
        // The thread ends before the sockets are closed, as it still polls the listener and adds
        // to taken. After that the port is free for restart_origin().
        stop = true;
        thread.join();
        for (int connection : taken) ::close(connection);
        ::close(listener);
    }
};

Session::Session() {
    std::string tmpl = (fs::temp_directory_path() / "orvik-e2e-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so the path is taken from tmpl after
    // the call.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    home_ = dir_ / "home";
    fs::create_directories(home_);
    fs::create_directories(dir_ / "run");
    // XDG_RUNTIME_DIR has to be private to its user; mode 0700 is what programs expect of it.
    fs::permissions(dir_ / "run", fs::perms::owner_all);

    // The X server comes before the display and the bus are known, so base_env() cannot be used
    // for it yet.
    Env env{{"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"}};

    int display_pipe[2];
    // O_NONBLOCK is what lets read_line keep its deadline: on a blocking pipe it would sit in
    // read() for as long as a silent child lives.
    if (::pipe2(display_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    // Keys do not repeat on this X server either (-r): a key press and its release are
    // separate requests of xdotool, and a loaded machine that held xdotool between them
    // past the server's repeat delay (660 ms) turned one press into several (an
    // accelerator activated four times).
    xvfb_ = std::make_unique<Process>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(display_pipe[1]), "-screen", "0", "1600x1000x24",
                                 "-nolisten", "tcp", "-noreset", "-r"},
        env, dir_ / "xvfb", display_pipe[1]);
    ::close(display_pipe[1]);
    // Our own write end is closed before this read. Left open, it would hide the end of file when
    // the child dies, and the read would last its full 30 s.
    auto number = read_line(display_pipe[0], 30s);
    ::close(display_pipe[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    // The server picks a free display and reports the bare number: "7" becomes ":7". Sessions
    // running side by side get different ones.
    display_ = ":" + number;

    int bus_pipe[2];
    if (::pipe2(bus_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    // A bus of our own, ended by PID with the session; nothing is autolaunched. It has
    // this session's home, runtime directory and display: a service it starts on demand
    // inherits them (with only PATH, an accessibility bus it started put its socket in
    // the user's real ~/.cache/at-spi/bus, where every session on the machine met).
    Env bus_env = base_env();
    // base_env() sets both names, but neither the bus address nor the origin's port is known at
    // this point.
    bus_env.erase("DBUS_SESSION_BUS_ADDRESS");
    bus_env.erase("ORVIK_TEST_ORIGIN_PORT");
    bus_ = std::make_unique<Process>(std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                                              "--print-address=" + std::to_string(bus_pipe[1])},
                                     bus_env, dir_ / "dbus", bus_pipe[1]);
    ::close(bus_pipe[1]);
    bus_address_ = read_line(bus_pipe[0], 30s);
    ::close(bus_pipe[0]);
    if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not report an address");

    // The accessibility bus of this desktop, up before any program asks for it: left to
    // be started on demand, it came up late on a loaded machine, and the engine then
    // warned that it could not connect. Its socket lies in this session's runtime
    // directory and its address on this session's bus, so sessions never share one.
    // Until it owns its name, nothing asks it for the address: asking would make the bus
    // start a second one on demand.
    a11y_bus_ = spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, "a11y-bus");
    // The address has to name a socket in this session's directory, which shows that the answer
    // comes from this session's bus.
    const std::string a11y_socket = (dir_ / "run" / "at-spi").string();
    const auto a11y_up = eventually(
        [&](std::string& seen) {
            auto owned = run({"dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
                             5s);
            seen = owned.output;
            if (owned.output.find("true") == std::string::npos) return false;
            auto address = run({"dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                               5s);
            seen = address.output;
            return address.status == 0 && address.output.find("unix:path=" + a11y_socket) != std::string::npos;
        },
        30s);
    if (!a11y_up) throw std::runtime_error("the accessibility bus did not start: " + std::string(a11y_up.message()));

    if (wayland_desktop()) {
        start_compositor();
    } else {
        wm_ = spawn({"openbox", "--sm-disable"}, "openbox");
        // wmctrl -m succeeds once a window manager has announced itself on the display; a program
        // started earlier could open its window unmanaged.
        if (!eventually(
                [&](std::string& seen) {
                    auto r = run({"wmctrl", "-m"}, 5s);
                    seen = r.output;
                    return r.status == 0;
                },
                30s)) {
            throw std::runtime_error("openbox did not start");
        }
    }
    // The two servers' pages name each other's ports, so the order matters: the second server's
    // port is known before make_origin() builds the origin's words, and the second server gets its
    // words once the origin has its port.
    second_ = std::make_unique<Server>(0, sink_);
    second_port_ = second_->port();
    make_origin();
    second_->set_page_words(page_words());
}

namespace {
constexpr const char* kWaylandSocket = "wayland-orvik";
}  // namespace

// Anything but the exact value "wayland", an unset variable included, means the X11 desktop.
bool wayland_desktop() {
    const char* desktop = std::getenv("ORVIK_E2E_DESKTOP");
    return desktop != nullptr && std::string_view(desktop) == "wayland";
}

// weston on its X11 backend, drawing into one window of this session's Xvfb: unlike its
// headless backend it has a seat (a keyboard and a pointer), so GTK finds one, and keys
// and clicks sent to its window reach the Wayland client that has the focus there.
void Session::start_compositor() {
    // Keys do not repeat on this desktop: a key the harness holds down (F10 until the menu
    // shows) is pressed once, however long the program takes to answer it.
    const auto config = dir_ / "weston.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // weston reads it.
    std::ofstream(config) << "[keyboard]\nrepeat-rate=0\n";
    wm_ = spawn({"weston", "--backend=x11-backend.so", "--use-pixman", "--width=1400", "--height=900",
                 "--socket=" + std::string(kWaylandSocket), "--idle-time=0", "--config=" + config.string()},
                "weston");
    const auto socket = dir_ / "run" / kWaylandSocket;
    const auto up = eventually(
        [&](std::string& seen) {
            auto r = run({"xdotool", "search", "--classname", "^weston"}, 5s);
            seen = r.output;
            std::istringstream lines(r.output);
            // Both are needed: the socket for programs to connect to, and the window for xdotool
            // to send keys to. If several windows match, the first line is taken.
            return fs::exists(socket) && r.status == 0 && std::getline(lines, compositor_window_) &&
                   !compositor_window_.empty();
        },
        30s);
    if (!up) throw std::runtime_error("weston did not start: " + std::string(up.message()));
    // weston gives its seat's keyboard to the window it activates only while its own X
    // window has the X server's focus: a window mapped before then was left without it.
    // So the focus is set before any program starts, once the window can take it.
    const auto focused = eventually(
        [&](std::string& seen) {
            auto r = run({"xdotool", "windowfocus", "--sync", compositor_window_}, 5s);
            seen = r.output;
            return r.status == 0;
        },
        30s);
    if (!focused) throw std::runtime_error("weston's window took no focus: " + std::string(focused.message()));
}

void Session::make_origin() {
    // The port goes in and comes back out: once the system has chosen one, each later call asks
    // for the same. The new Server starts without routes, so a test has to serve its pages again
    // after restart_origin().
    origin_ = std::make_unique<Server>(origin_port_, sink_);
    origin_port_ = origin_->port();
    origin_->set_page_words(page_words());
}

std::map<std::string, std::string> Session::page_words() const {
    // The order of replacement does not matter: "@ORIGIN@" does not occur inside
    // "@SECOND_ORIGIN@", where an underscore stands before ORIGIN.
    return {{"@ORIGIN@", "https://127.0.0.1:" + std::to_string(origin_port_)},
            {"@SECOND_ORIGIN@", "https://127.0.0.1:" + std::to_string(second_port_)},
            {"@SECOND_PORT@", std::to_string(second_port_)}};
}

Session::~Session() {
    // Comes first because it can add a failure, which then decides below whether the screenshot is
    // taken and the logs are kept.
    check_logs();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const bool failed = ::testing::Test::HasFailure();
    if (failed && info != nullptr) {
        fs::create_directories(artifacts_dir());
        auto shot = artifacts_dir() / (std::string(info->test_suite_name()) + "." + info->name() + ".png");
        // Has to come before the X server is stopped, as it captures that server's screen.
        screenshot(shot);
        std::fprintf(stderr, "e2e: screenshot %s; logs kept in %s\n", shot.c_str(), dir_.c_str());
    }
    second_.reset();
    origin_.reset();
    staller_.reset();
    wm_.reset();
    bus_.reset();
    xvfb_.reset();
    a11y_bus_.reset();
    if (!failed) {
        // With an error code remove_all reports a file it cannot delete without throwing, which in
        // a destructor would end the test program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void Session::check_log(const Process& program) {
    // Only the path is kept: the log is read when the session ends, by which time the Process may
    // be gone.
    checked_logs_.push_back(program.stderr_path());
}

// Adds at most one failure for each log, listing all its warnings at once. A warning is let
// through when it contains one of the allowed texts anywhere in its line.
void Session::check_logs() {
    for (const auto& log : checked_logs_) {
        std::string lines;
        for (const auto& line : glib_faults(read_text(log))) {
            const bool allowed = std::ranges::any_of(
                allowed_log_, [&](const std::string& text) { return line.find(text) != std::string::npos; });
            if (!allowed) lines += "  " + line + "\n";
        }
        if (lines.empty()) continue;
        ADD_FAILURE() << "GTK or GLib warned in " << log.filename().string() << ":\n" << lines;
    }
}

void Session::stop_origin() {
    // origin_port_ keeps its value, so restart_origin() can come back on the same port.
    origin_.reset();
}

void Session::stall_origin() {
    // The server has to give up the port before the Staller can bind it.
    origin_.reset();
    staller_ = std::make_unique<Staller>(origin_port_);
}

Server& Session::restart_origin() {
    // The Staller, if there is one, holds the same port and has to let go of it first.
    staller_.reset();
    // The same port again: the program knows its origin by it.
    make_origin();
    return *origin_;
}

std::string Session::origin_url() const {
    return "https://127.0.0.1:" + std::to_string(origin_port_) + "/";
}

std::string Session::second_origin_url() const {
    return "https://127.0.0.1:" + std::to_string(second_port_) + "/";
}

Env Session::base_env() const {
    // Built from nothing, so of the user's own environment only PATH reaches the programs. The
    // values are those of the moment of the call.
    Env env;
    env["PATH"] = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    env["DISPLAY"] = display_;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
    env["HOME"] = home_.string();
    env["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
    env["LANG"] = "C.UTF-8";
    if (wayland_desktop()) {
        // The program finds its windows' peers through the accessibility bus there.
        env["WAYLAND_DISPLAY"] = kWaylandSocket;
        env["GDK_BACKEND"] = "wayland";
    } else {
        env["GDK_BACKEND"] = "x11";
        // Keeps GTK from loading its accessibility bridge; windows are found through X here.
        env["NO_AT_BRIDGE"] = "1";
    }
    env["ORVIK_TEST_ORIGIN_PORT"] = std::to_string(origin_port_);
    return env;
}

std::unique_ptr<Process> Session::start_app(const AppOptions& options) {
    // Later steps win: the session's values, then the test's home, then its variables, and last
    // the names it wants unset, which go even if its variables set them.
    Env env = base_env();
    if (options.home) env["HOME"] = options.home->string();
    for (const auto& [k, v] : options.env) env[k] = v;
    for (const auto& k : options.unset) env.erase(k);
    // A Wayland session's program sees no X display at all, as on a desktop without
    // Xwayland: the Xvfb is only the compositor's canvas and the tests' input device.
    if (wayland_desktop()) env.erase("DISPLAY");
    // ORVIK_E2E_LEAK_CHECK=1 (scripts/sanitize.sh, with the program built under
    // AddressSanitizer): the program gets the sanitizer settings; it ends on SIGTERM as
    // closing its window does, so that every test ends with a whole shutdown and a leak scan.
    const char* leak_flag = std::getenv("ORVIK_E2E_LEAK_CHECK");
    const bool leak_check = leak_flag != nullptr && std::string_view(leak_flag) == "1";
    if (leak_check) {
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"}) {
            // emplace does not overwrite, so a sanitizer setting given by the test is kept.
            if (const char* value = std::getenv(name)) env.emplace(name, value);
        }
    }
    // A wrapper comes first and gets the program and its arguments as its own: wrapper, program,
    // arguments.
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(app_binary().string());
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // The counter gives each start its own files: a second start in one test does not truncate the
    // first one's log, which check_logs() still reads at the end.
    auto app = std::make_unique<Process>(argv, env, dir_ / ("app-" + std::to_string(++log_counter_)));
    check_log(*app);
    if (leak_check) app->check_leaks();
    return app;
}

Verdict Session::wait_verdict(std::chrono::milliseconds timeout, Process* app) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of 100 ms so that a program that dies ends the wait early and not after
        // the whole timeout. The verdict returned may then be unfinished, so callers look at done
        // or ok().
        if (sink_.wait_until([this] { return sink_.current.done; }, 100ms)) break;
        if (app != nullptr && !app->running()) break;
    }
    return sink_.verdict();
}

std::optional<boost::json::value> Session::wait_value(const std::string& key, std::chrono::milliseconds timeout) {
    // The outcome of the wait is not needed: after a timeout value() finds no key and returns
    // nothing.
    sink_.wait_until([this, &key] { return sink_.values.contains(key); }, timeout);
    return sink_.value(key);
}

CommandResult Session::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    // Blocks until the command ends. After a timeout the status is -1 and the destructor stops the
    // command; one that could not be executed gives 127. The output is stdout followed by stderr,
    // so error text is part of what callers search.
    Process p(argv, base_env(), dir_ / ("cmd-" + std::to_string(++log_counter_)));
    CommandResult result;
    auto status = p.wait(timeout);
    result.status = status.value_or(-1);
    result.output = p.stdout_text() + p.stderr_text();
    return result;
}

std::unique_ptr<Process> Session::spawn(const std::vector<std::string>& argv, const std::string& name, int pass_fd,
                                        const Env& extra_env) {
    // extra_env wins over the session's values. Destroying the returned Process stops the program,
    // and unlike the program under test its log is not checked for warnings.
    Env env = base_env();
    for (const auto& [k, v] : extra_env) env[k] = v;
    return std::make_unique<Process>(argv, env, dir_ / (name + "-" + std::to_string(++log_counter_)), pass_fd);
}

bool Session::shown(const std::string& title, std::string& seen) {
    auto r = run({ORVIK_A11Y_PROBE, "shown", title}, 10s);
    // A probe that prints nothing is reported by its exit status, so a failure message has
    // something to show.
    seen = r.output.empty() ? "exit status " + std::to_string(r.status) : r.output;
    return r.status == 0;
}

std::optional<std::string> Session::wait_window(const std::string& title, std::chrono::milliseconds timeout) {
    if (wayland_desktop()) {
        if (!eventually([&](std::string& seen) { return shown(title, seen); }, timeout, 100ms)) return std::nullopt;
        // Keys the test presses go to the compositor, which hands them to its focused
        // window (the newest one, once the compositor has made it active: tests that
        // type wait for that with wait_active).
        run({"xdotool", "windowfocus", "--sync", compositor_window_});
        // This is the compositor's own X window, the same for every title: good for sending keys,
        // not for telling two windows of a program apart.
        return compositor_window_;
    }
    std::string id;
    const bool shown = eventually(
        [&](std::string& seen) {
            // The title is used as a regular expression, anchored at both ends so that a longer
            // title containing it does not match.
            auto r = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 5s);
            seen = r.output;
            std::istringstream lines(r.output);
            return r.status == 0 && std::getline(lines, id) && !id.empty();
        },
        timeout, 100ms);
    if (!shown) return std::nullopt;
    return id;
}

::testing::AssertionResult Session::round_trip(const std::string& window, std::chrono::milliseconds timeout) {
    // Each call takes the next number, and a reply counts when its n is at least that. A late
    // reply to press 1 therefore does not satisfy the wait for press 2.
    const int n = ++round_trips_;
    if (wayland_desktop()) {
        // No window manager on the compositor's Xvfb: focus its window directly; inside
        // the compositor the keys go to the window that has the focus there.
        run({"xdotool", "windowfocus", "--sync", window});
        // A key pressed before the compositor has made the window active would go elsewhere, and
        // the wait below would run out.
        if (auto active = wait_active(); !active) return active;
    } else {
        run({"xdotool", "windowactivate", "--sync", window});
    }
    run({"xdotool", "key", "--clearmodifiers", "F9"});
    const bool back = sink_.wait_until(
        [&] {
            // Reads values directly, since wait_until holds the mutex while it calls this.
            auto it = sink_.values.find("round_trip");
            return it != sink_.values.end() && it->second.is_object() &&
                   it->second.as_object().at("n").to_number<int>() >= n;
        },
        timeout);
    if (back) return ::testing::AssertionSuccess();
    auto last = sink_.value("round_trip");
    return ::testing::AssertionFailure() << "round trip " << n << " through the page not back within "
                                         << timeout.count()
                                         << " ms; last: " << (last ? boost::json::serialize(*last) : "none");
}

::testing::AssertionResult Session::wait_active(const std::string& title, std::chrono::milliseconds timeout) {
    return eventually(
        [&](std::string& seen) {
            // The probe is asked again until the window is active: a window can be shown some time
            // before it gets the keyboard.
            auto r = run({ORVIK_A11Y_PROBE, "active", title}, 10s);
            seen = "exit status " + std::to_string(r.status) + " " + r.output;
            return r.status == 0;
        },
        timeout, 100ms);
}

bool Session::close_window(const std::string& window, const std::string& title) {
    // The window id is ignored here, since wait_window() gives the compositor's own window on
    // Wayland. True means that the request was made, not that the window has gone: for that there
    // are window_gone() and Process::wait().
    if (wayland_desktop()) return run({ORVIK_A11Y_PROBE, "press", title, "Close"}).status == 0;
    // An empty id stands for "find it by title".
    if (window.empty()) return run({"wmctrl", "-c", title}).status == 0;
    return run({"wmctrl", "-i", "-c", window}).status == 0;
}

bool Session::window_gone(const std::string& title, std::chrono::milliseconds timeout) {
    if (wayland_desktop()) {
        return eventually([&](std::string& seen) { return !shown(title, seen); }, timeout, 100ms);
    }
    return eventually(
        [&](std::string& seen) {
            auto r = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, 5s);
            seen = r.output;
            // A search without a match fails and prints nothing. Output together with a failing
            // status is an error message, and that does not count as the window being gone.
            return r.status != 0 && r.output.empty();
        },
        timeout, 100ms);
}

void Session::screenshot(const fs::path& file) {
    // The root window shows the whole X screen, and with it the compositor's window on Wayland.
    // The outcome is not looked at: a screenshot that fails does not add a failure of its own.
    run({"import", "-window", "root", file.string()}, 20s);
}

}  // namespace orvik::e2e
