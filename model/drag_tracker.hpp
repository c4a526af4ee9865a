#pragma once
// Files dragged from the desktop onto a web view, turned into DragDrop reports. The
// toolkit tells a drop from a drag that left only after the fact (the leave signal comes
// first, the drop after it), so a leave is held back until the loop is idle and becomes
// a Leave only if no drop claimed it. Portable: host/file_drop.cpp feeds it the web
// view's drag signals.
#include <optional>
#include <string>
#include <vector>

#include "model/window_event.hpp"

namespace orvik::model {

enum class DragPhase {
    Idle,          // no drag data yet: only the pointer position is remembered
    Inside,        // the dragged files are known and the pointer is over the view
    LeavePending,  // the pointer left, or a drop is on its way
    Done,          // dropped or left; the next motion starts a new drag
};

class DragTracker {
public:
    // The pointer moved over the view: Over once the files are known.
    std::optional<window_event::DragDrop> motion(DragPosition position);
    // The drag's data arrived as file paths: Enter with them and the last position, the
    // first time a drag's data arrives. An empty list is no drag of files.
    std::optional<window_event::DragDrop> data_received(std::vector<std::string> paths);
    // The pointer left (or is about to drop). True when an idle check must follow
    // (idle_after_leave) to tell a leave from a drop.
    bool leave();
    // A drop: Drop with the remembered paths when this tracker followed the drag (the
    // host then consumes it); none when no file data arrived, leaving it to the view.
    std::optional<window_event::DragDrop> drop(DragPosition position);
    // The idle check after a leave: Leave unless a drop came in between.
    std::optional<window_event::DragDrop> idle_after_leave();

    [[nodiscard]] DragPhase phase() const { return phase_; }
    [[nodiscard]] const std::vector<std::string>& paths() const { return paths_; }
    [[nodiscard]] DragPosition last_position() const { return position_; }

private:
    DragPhase phase_ = DragPhase::Idle;
    std::vector<std::string> paths_;
    DragPosition position_;
};

// The local paths of a drag's "text/uri-list" entries: file: URIs decoded, everything
// else (other schemes, remote hosts, malformed entries) left out.
[[nodiscard]] std::vector<std::string> file_paths_from_uris(const std::vector<std::string>& uris);

}  // namespace orvik::model
