// Clicks for the end-to-end tests whose result depends on the time between clicks (a
// double click): moves the X pointer to (X, Y) and presses and releases BUTTON there COUNT
// times, all of it in one batch of requests that the X server handles in one go.
//
//   orvik-x-clicks X Y BUTTON COUNT
//
// Clicked by separate requests with sleeps between them (xdotool's `click --repeat`), the
// clicks are as far apart as a loaded machine makes those sleeps, and on the Wayland
// desktop weston stamps each button event with the moment it reads it from the X server.
// Once that passes the toolkit's double-click time (400 ms), the second click arrives as a
// new single click. Sent together, the events reach the desktop together.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

std::optional<int> number(std::string_view text) {
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: orvik-x-clicks X Y BUTTON COUNT\n", stderr);
        return 2;
    }
    const auto x = number(argv[1]);
    const auto y = number(argv[2]);
    const auto button = number(argv[3]);
    const auto count = number(argv[4]);
    if (!x || !y || !button || *button < 1 || !count || *count < 1) {
        std::fputs("orvik-x-clicks: X, Y, BUTTON and COUNT are whole numbers, BUTTON and COUNT at least 1\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("orvik-x-clicks: cannot open the display\n", stderr);
        return 1;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor) == False) {
        std::fputs("orvik-x-clicks: the X server has no XTEST extension\n", stderr);
        XCloseDisplay(display);
        return 1;
    }
    // Xlib keeps these requests in its buffer until XSync sends them, in one write.
    XTestFakeMotionEvent(display, -1, *x, *y, CurrentTime);
    for (int i = 0; i < *count; ++i) {
        XTestFakeButtonEvent(display, static_cast<unsigned>(*button), True, CurrentTime);
        XTestFakeButtonEvent(display, static_cast<unsigned>(*button), False, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
