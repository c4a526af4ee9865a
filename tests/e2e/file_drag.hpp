#pragma once
// Files dragged from another desktop window, as a file manager drags them: the drag
// source program (tests/support/drag_source.cpp) beside or over the program's window, and
// drags made from it with the real pointer, on either desktop.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.hpp"
#include "tests/e2e/pointer.hpp"

namespace orvik::e2e {

class DragSource {
public:
    // The drag source's area, where a drag starts, in pixels (drag_source.cpp).
    static constexpr int kSize = 240;

    // Starts the drag source carrying `files` and finds where to grab it: on X11 moved to
    // the right of the program's window; on Wayland where the compositor put it, found
    // by its colour. Empty when it does not come up. On Wayland the new window is the
    // compositor's active one: a test that types into the program afterwards clicks its
    // window first.
    static std::optional<DragSource> start(Session& s, const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> argv{ORVIK_DRAG_SOURCE};
        for (const auto& file : files) argv.push_back(file.string());
        DragSource source(s, s.spawn(argv, "drag-source"));
        auto window = s.wait_window("drag source");
        if (!window) return std::nullopt;
        std::optional<ScreenPoint> origin;
        if (wayland_desktop()) {
            origin = find_mark(s, kDragSourceMark, 30s);
            if (!origin) return std::nullopt;
        } else {
            s.run({"xdotool", "windowmove", "--sync", *window, "1320", "120"});
            // Where the window manager put it: right of the program's window.
            const auto moved = eventually(
                [&](std::string& seen) {
                    origin = client_origin(s, *window);
                    seen = origin ? std::to_string(origin->x) + "," + std::to_string(origin->y) : "no place";
                    return origin && origin->x >= 1320;
                },
                30s);
            if (!moved) {
                ADD_FAILURE() << "the drag source did not move: " << moved.message();
                return std::nullopt;
            }
        }
        source.origin_ = *origin;
        source.grab_ = {origin->x + kSize / 2, origin->y + kSize / 2};
        return source;
    }

    // Where in a page at `page` (its viewport's top-left corner on the screen, 1200 pixels
    // wide) a drag can move freely: the left end, in page pixels, of a 300-pixel-wide
    // band on the side of the page away from the source window, which lies over the page
    // on Wayland (its frame and shadow reach some 30 pixels beyond its area).
    [[nodiscard]] int free_band(ScreenPoint page) const { return origin_.x + kSize / 2 > page.x + 600 ? 100 : 800; }

    // Grabs the files, moves them through `path` (on from its first step once the source
    // has begun the drag) and releases them at its last point; returns once the source has
    // seen the drag end (false if it never did). A drag
    // that nobody takes ends at once, without the toolkit's slide back to the source,
    // so the next drag can grab the same spot straight away.
    bool drag_through(const std::vector<ScreenPoint>& path, std::chrono::milliseconds timeout = 30s,
                      const std::function<bool(std::string& seen)>& arrived = {}) {
        const std::size_t begun = count("drag-begin");
        const std::size_t ended = count("drag-end");
        drag(*session_, grab_, path, arrived, [&](std::string& seen) {
            seen = output();
            return count("drag-begin") > begun;
        });
        return eventually(
            [&](std::string& seen) {
                seen = output();
                return count("drag-end") > ended;
            },
            timeout);
    }

    [[nodiscard]] ScreenPoint grab() const { return grab_; }
    // What the source printed: "drag-begin", "drag-failed <why>", "drag-end" lines.
    [[nodiscard]] std::string output() const { return process_->stdout_text(); }

private:
    DragSource(Session& s, std::unique_ptr<Process> process) : session_(&s), process_(std::move(process)) {}

    [[nodiscard]] std::size_t count(const std::string& line) const {
        const std::string text = output();
        std::size_t n = 0;
        for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) {
            if (at == 0 || text[at - 1] == '\n') ++n;
        }
        return n;
    }

    Session* session_;
    std::unique_ptr<Process> process_;
    ScreenPoint origin_;
    ScreenPoint grab_;
};

}  // namespace orvik::e2e
