// The harness's own reading of a program's standard error, on the lines GLib writes.
#include <gtest/gtest.h>

#include "tests/e2e/harness.hpp"

namespace orvik::e2e {
namespace {

TEST(Harness, GLibCriticalsAndWarningsAreFoundWhateverTheDomainAndProcess) {
    // The cases turn on severity and position: a warning of the orvik domain counts like one of
    // Gtk's, Message and DEBUG do not, and the last case has a CRITICAL marker in mid-line, so
    // searching for the marker anywhere would fail.
    const struct {
        const char* line;
        bool fault;
    } cases[] = {
        {"(orvik-mirevault-app-test:12): Gtk-CRITICAL **: 13:16:52.899: gtk_widget_show: assertion failed", true},
        {"(WebKitWebProcess:40): GLib-GObject-WARNING **: 13:16:52.899: invalid cast", true},
        {"(process:7): Gdk-WARNING **: 13:16:52.899: Couldn't map as window", true},
        {"** (orvik-mirevault-app-test:12): WARNING **: 13:16:52.899: no domain", true},
        {"** (orvik-mirevault-app-test:12): CRITICAL **: 13:16:52.899: no domain", true},
        {"(orvik-mirevault-app-test:12): orvik-WARNING **: 13:16:52.899: our own", true},
        {"(orvik-mirevault-app-test:12): Gtk-Message: 13:16:52.899: Failed to load module", false},
        {"** (orvik-mirevault-app-test:12): DEBUG: 13:16:52.899: noise", false},
        {"libEGL warning: DRI2: failed to authenticate", false},
        {"the page said: (x:1): Gtk-CRITICAL **", false},
    };
    for (const auto& c : cases) {
        // Plain lines on both sides make the fault have to be cut out at both newlines.
        const auto faults = glib_faults(std::string("first line\n") + c.line + "\nlast line\n");
        // Comparing whole lists also catches a line that is trimmed or reported twice; the
        // streamed line tells which case failed.
        EXPECT_EQ(faults, c.fault ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.line;
    }
}

}  // namespace
}  // namespace orvik::e2e
