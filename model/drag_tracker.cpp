/*
 * Steps one drag through its phases: motion records the pointer, data_received opens the drag,
 * leave parks it, and then drop or idle_after_leave, whichever runs first, ends it so that the
 * other answers nothing. Each call checks phase_, so a signal out of turn yields no report. The
 * path list outlives the drag's end and is cleared by the next motion.
 */
#include "model/drag_tracker.hpp"

#include <glib.h>

#include <utility>

#include "app/glib_ptr.hpp"

namespace orvik::model {

namespace ev = window_event;

std::optional<ev::DragDrop> DragTracker::motion(DragPosition position) {
    if (phase_ == DragPhase::Done) {
        // A new drag: what the last one carried is gone.
        phase_ = DragPhase::Idle;
        paths_.clear();
    }
    // Stored even while Idle, because data_received is given no position and reports its Enter at
    // this one.
    position_ = position;
    switch (phase_) {
        case DragPhase::Idle:
            return std::nullopt;
        case DragPhase::LeavePending:
            // Back over the view before the leave was settled: still the same drag.
            phase_ = DragPhase::Inside;
            [[fallthrough]];
        case DragPhase::Inside:
            return ev::DragDrop{ev::DragOver{position}};
        case DragPhase::Done:
            break;
    }
    return std::nullopt;
}

std::optional<ev::DragDrop> DragTracker::data_received(std::vector<std::string> paths) {
    // Data arriving again within a drag finds the phase past Idle and is ignored.
    if (phase_ != DragPhase::Idle || paths.empty()) {
        return std::nullopt;
    }
    paths_ = std::move(paths);
    phase_ = DragPhase::Inside;
    return ev::DragDrop{ev::DragEnter{paths_, position_}};
}

bool DragTracker::leave() {
    if (phase_ != DragPhase::Inside) {
        return false;
    }
    phase_ = DragPhase::LeavePending;
    return true;
}

std::optional<ev::DragDrop> DragTracker::drop(DragPosition position) {
    if (phase_ != DragPhase::LeavePending && phase_ != DragPhase::Inside) {
        return std::nullopt;
    }
    phase_ = DragPhase::Done;
    position_ = position;
    return ev::DragDrop{ev::DragDropped{paths_, position}};
}

std::optional<ev::DragDrop> DragTracker::idle_after_leave() {
    if (phase_ != DragPhase::LeavePending) {
        return std::nullopt;
    }
    phase_ = DragPhase::Done;
    return ev::DragDrop{ev::DragLeave{}};
}

std::vector<std::string> file_paths_from_uris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        glib::Chars host;
        auto path = glib::adopt(g_filename_from_uri(uri.c_str(), glib::out(host), nullptr));
        // A file on another machine is no path here.
        if (path && (!host || g_ascii_strcasecmp(host.get(), "localhost") == 0)) {
            paths.emplace_back(path.get());
        }
    }
    return paths;
}

}  // namespace orvik::model
