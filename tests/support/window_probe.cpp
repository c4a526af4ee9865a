/*
 * Writes what happens to windows, web views and the dark-theme preference as lines of text in a
 * log file that tests read. setup() subscribes to the events of "main", to the exit hooks and to
 * GTK's setting; the other two entry points are called as a web context or web view comes into
 * being and record its state at that moment. All of them end in log_line, which looks up the path
 * anew for each line and drops the line when there is none.
 */
#include "tests/support/window_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "app/app_core.hpp"
#include "host/desktop.hpp"
#include "model/window_event.hpp"

namespace orvik::testsupport::window_probe {
namespace {

// Null means that logging is off.
const char* log_path() {
    return std::getenv("ORVIK_TEST_EVENT_LOG");
}

// One write per line with O_APPEND, so a reader never sees half a line.
void log_line(const std::string& line) {
    const char* path = log_path();
    if (path == nullptr) {
        return;
    }
    // Opened and closed for each line, so no descriptor or buffered text is held between events,
    // and O_CLOEXEC keeps it out of programs started meanwhile.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // The newline is joined on first so that the line and its end go out in the same write.
    const std::string text = line + "\n";
    [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

// Reads as false when GTK has no default settings object, as when there is no display.
bool prefer_dark_now() {
    // g_object_get stores a gboolean, which is int-sized, through this pointer, so a C++ bool
    // would be too small.
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    }
    return dark != FALSE;
}

// Turns an event into its log line. Kinds with data worth checking are formatted here; the rest
// fall through to their bare event name.
std::string describe(const model::HostWindowEvent& event) {
    namespace ev = model::window_event;
    if (const auto* m = std::get_if<ev::Moved>(&event)) {
        return fmt::format("Moved {} {}", m->position.x, m->position.y);
    }
    if (const auto* r = std::get_if<ev::Resized>(&event)) {
        return fmt::format("Resized {} {}", r->size.width, r->size.height);
    }
    if (const auto* f = std::get_if<ev::Focused>(&event)) {
        return fmt::format("Focused {}", f->gained ? 1 : 0);
    }
    if (const auto* d = std::get_if<ev::DragDrop>(&event)) {
        auto paths = [](const std::vector<std::string>& list) {
            std::string out;
            // Joins with "|" between entries: "/a" and "/b" give "/a|/b", and an empty list gives
            // an empty string.
            for (const auto& path : list) out += (out.empty() ? "" : "|") + path;
            return out;
        };
        if (const auto* e = std::get_if<ev::DragEnter>(&d->action)) {
            return fmt::format("DragEnter {} {} {}", e->position.x, e->position.y, paths(e->paths));
        }
        if (const auto* o = std::get_if<ev::DragOver>(&d->action)) {
            return fmt::format("DragOver {} {}", o->position.x, o->position.y);
        }
        if (const auto* dropped = std::get_if<ev::DragDropped>(&d->action)) {
            return fmt::format("DragDrop {} {} {}", dropped->position.x, dropped->position.y, paths(dropped->paths));
        }
        return "DragLeave";
    }
    return std::string(model::event_name(event));
}

}  // namespace

void setup(app::AppCore& core) {
    // Without a log nothing is observed, so the close veto is off as well.
    if (log_path() == nullptr) {
        return;
    }
    const char* veto = std::getenv("ORVIK_TEST_VETO_CLOSE");
    const bool veto_close = veto != nullptr && std::string(veto) == "1";
    core.window_events.observe("main", [veto_close](std::string_view, const model::HostWindowEvent& event) {
        log_line(describe(event));
        // The event's own line is written before the veto's outcome, so a reader finds "vetoed" or
        // "veto refused" after the request it answers.
        if (const auto* close = std::get_if<model::window_event::CloseRequested>(&event); close && veto_close) {
            log_line(close->veto.veto() ? "vetoed" : "veto refused");
        }
    });
    core.on_exit.push_back([] { log_line("exit"); });
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK needs for its cast. The new value is read back from the settings, not taken
        // from the signal.
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) {
                             log_line(fmt::format("prefer-dark {}", prefer_dark_now() ? 1 : 0));
                         }),
                         nullptr);
    }
}

void on_web_context(void* web_context) {
    log_line(fmt::format("web-context prefer-dark {}", prefer_dark_now() ? 1 : 0));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const bool system_scrollbars = webkit_web_context_get_use_system_appearance_for_scrollbars(
                                       static_cast<WebKitWebContext*>(web_context)) != FALSE;
    G_GNUC_END_IGNORE_DEPRECATIONS
    log_line(fmt::format("web-context system-scrollbars {}", system_scrollbars ? 1 : 0));
}

namespace {

// "webview-closed <label>", written on the loop's next idle turn after the web view's
// widget went: by then the handler that destroyed it has finished whatever it does next
// (a test waits for this line before checking what that was).
void log_when_destroyed(WebKitWebView* view, const std::string& label) {
    // The signal connection owns data and frees it when the handler goes, which can be before the
    // idle turn. The idle source therefore gets its own copy, freed by drop once the source is
    // removed after its single run.
    auto on_destroy = +[](GtkWidget*, gpointer data) {
        auto later = +[](gpointer text) -> gboolean {
            log_line(*static_cast<std::string*>(text));
            return G_SOURCE_REMOVE;
        };
        auto drop = +[](gpointer text) { delete static_cast<std::string*>(text); };
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, later, new std::string(*static_cast<std::string*>(data)), drop);
    };
    g_signal_connect_data(
        view, "destroy", G_CALLBACK(on_destroy), new std::string("webview-closed " + label),
        +[](gpointer text, GClosure*) { delete static_cast<std::string*>(text); }, GConnectFlags{});
}

}  // namespace

void on_webview_created(const std::string& webview_label) {
    host::Desktop* desktop = host::Desktop::instance();
    host::HostWebView* webview = desktop != nullptr ? desktop->find_webview(webview_label) : nullptr;
    if (webview != nullptr && webview->view != nullptr && log_path() != nullptr) {
        log_when_destroyed(webview->view, webview_label);
    }
    // A web view that was found implies a desktop, so desktop needs no null check of its own here.
    host::HostWindow* window = webview != nullptr ? desktop->find_window(webview->window_label) : nullptr;
    if (window == nullptr) {
        log_line("window-theme missing-window");
        return;
    }
    // An empty theme means none was recorded; a recorded theme other than Dark is logged as light.
    const char* theme = !window->theme ? "unknown" : *window->theme == app::Theme::Dark ? "dark" : "light";
    log_line(fmt::format("window-theme {}", theme));
}

}  // namespace orvik::testsupport::window_probe
