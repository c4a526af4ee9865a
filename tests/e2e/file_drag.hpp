#pragma once
// Files dragged from another desktop window, as a file manager drags them: the drag
// source program (tests/support/drag_source.cpp) placed beside the program's window, and
// drags made from it with the real pointer.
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
    // Starts the drag source carrying `files`, moves it to the right of the program's
    // window and finds where to grab it. Empty when it does not come up.
    static std::optional<DragSource> start(Session& s, const std::vector<std::filesystem::path>& files) {
        std::vector<std::string> argv{ORVIK_DRAG_SOURCE};
        for (const auto& file : files) argv.push_back(file.string());
        DragSource source(s, s.spawn(argv, "drag-source"));
        auto window = s.wait_window("drag source");
        if (!window) return std::nullopt;
        s.run({"xdotool", "windowmove", "--sync", *window, "1320", "120"});
        // Where the window manager put it: right of the program's window.
        std::optional<ScreenPoint> origin;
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
        source.grab_ = {origin->x + 120, origin->y + 120};
        return source;
    }

    // Grabs the files, moves them through `path` and releases them at its last point;
    // returns once the source has seen the drag end (false if it never did). A drag
    // that nobody takes ends at once, without the toolkit's slide back to the source,
    // so the next drag can grab the same spot straight away.
    bool drag_through(const std::vector<ScreenPoint>& path, std::chrono::milliseconds timeout = 30s,
                      const std::function<bool(std::string& seen)>& arrived = {}) {
        const std::size_t ended = count("drag-end");
        drag(*session_, grab_, path, arrived);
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
    ScreenPoint grab_;
};

}  // namespace orvik::e2e
