/*
 * Routes events to page listeners, by scripts evaluated in their web views, and then to in-process
 * handlers. A listen is recorded in the table only once its script has been handed over, and every
 * emit variant runs through deliver with its own filter. Page loads move from arrived to ended
 * when a document is replaced, which lets a late listen be refused. Where both are needed, the web
 * view registry is entered before table_mutex_; keep that order to avoid a deadlock.
 */
#include "api/event/event_bus.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bridge/callback_script.hpp"
#include "bridge/json_text.hpp"

namespace orvik::api::event {
namespace {

// Event names that pass the name rule hold neither quotes nor backslashes; names from
// native callers are escaped all the same so that the literal always stays one string.
void append_quoted(std::string& out, std::string_view text) {
    out += '\'';
    for (char c : text) {
        // A bare quote or line break would end the single-quoted literal early, and a lone
        // backslash would swallow the next character: it's becomes 'it\'s'.
        switch (c) {
            case '\\':
            case '\'':
                out += '\\';
                out += c;
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    out += '\'';
}

std::string runtime_error(std::string_view detail) {
    return fmt::format("runtime error: {}", detail);
}

}  // namespace

// Builds the registry with Object.create(null), so an event named "toString" is seen as undefined
// rather than found as an inherited member. Entries are configurable so that the page can delete
// them again. The target goes in as an object literal, the JSON text being valid script.
std::string listen_script(std::string_view event, const DeliveryTarget& target, std::uint32_t handler, ListenerId id) {
    std::string registry;
    append_quoted(registry, kListenersObject);
    std::string name;
    append_quoted(name, event);
    return fmt::format(
        "(function () {{"
        " if (window[{0}] === void 0) {{ Object.defineProperty(window, {0}, {{ value: Object.create(null) }}) }}"
        " if (window[{0}][{1}] === void 0) {{"
        " Object.defineProperty(window[{0}], {1}, {{ value: Object.create(null), configurable: true }}) }}"
        " Object.defineProperty(window[{0}][{1}], {4}, {{ value: {{ target: {2}, handlerId: {3} }},"
        " configurable: true }})"
        " }})()",
        registry, name, encode_target(target), handler, id);
}

// Does nothing in a document that has no dispatch function. Ids 3 and 7 become [3,7]; no ids give
// [].
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<ListenerId>& ids) {
    std::string function;
    append_quoted(function, kListenersFunction);
    std::string name;
    append_quoted(name, event);
    std::string list = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i != 0) list += ',';
        list += std::to_string(ids[i]);
    }
    list += ']';
    // Written as an object literal, a member named "__proto__" would set the payload's
    // prototype instead of arriving as a member; such payloads go through JSON.parse.
    return fmt::format(
        "(function () {{ const dispatch = window[{}]; if (dispatch) {{ dispatch({{ event: {}, payload: {} }}, {}) }} "
        "}})()",
        function, name, bridge::json_value_expression(payload_json), list);
}

// The registry is kept by reference and must outlive the bus.
EventBus::EventBus(const app::WebviewRegistry& webviews, ScriptEvaluator evaluate)
    : webviews_(webviews), evaluate_(std::move(evaluate)) {}

bool EventBus::View::has_ended(std::string_view page_load) const {
    return std::find(ended.begin(), ended.end(), page_load) != ended.end();
}

std::expected<ListenerId, std::string> EventBus::listen(std::string_view webview, std::string_view event,
                                                        const DeliveryTarget& target, std::uint32_t handler,
                                                        std::string_view page_load) {
    // Relaxed order is enough: the id only has to be unique, and the table has its own mutex.
    const ListenerId id = next_id_.fetch_add(1, std::memory_order_relaxed);
    return webviews_.with_live([&](const app::WebviewRegistry::Map& live) -> std::expected<ListenerId, std::string> {
        // Looked up before the table is touched, so an unknown label creates no view there.
        auto live_view = live.find(webview);
        if (live_view == live.end()) {
            return std::unexpected(runtime_error(fmt::format("webview `{}` not found", webview)));
        }
        // Checked and recorded under one lock, so that the document cannot be replaced in
        // between and leave an entry of a page load that has already ended.
        std::lock_guard lock(table_mutex_);
        auto& view = table_[live_view->first];
        // A listen that names no page load cannot be tied to an ended one, so it skips this check.
        if (!page_load.empty() && view.has_ended(page_load)) {
            return std::unexpected(runtime_error("the page that listened is no longer shown"));
        }
        // Handed over before anything is recorded, so a failure leaves no listener behind. The
        // evaluator runs with table_mutex_ held, which is not recursive: it must not call back
        // into the bus from here.
        if (auto handed = evaluate_(live_view->first,
                                    bridge::for_page_load(page_load, listen_script(event, target, handler, id)));
            !handed) {
            return std::unexpected(runtime_error(handed.error()));
        }
        // Kept apart from the listeners: after an unlisten empties the load's entry in loads,
        // arrived still knows the load and end_page_loads can mark it ended.
        if (!page_load.empty()) {
            view.arrived.emplace(page_load);
        }
        auto& by_event = view.loads[std::string(page_load)];
        // The map compares string views directly, so a string is built only for a name new to this
        // page load.
        auto entries = by_event.find(event);
        if (entries == by_event.end()) {
            entries = by_event.emplace(std::string(event), std::vector<Entry>{}).first;
        }
        // Appending keeps registration order, which is the order in which deliver lists the ids.
        entries->second.push_back({target, id});
        return id;
    });
}

void EventBus::page_load_arrived(std::string_view webview, std::string_view page_load) {
    if (page_load.empty()) {
        return;
    }
    std::lock_guard lock(table_mutex_);
    // Creates the view even when nothing listens yet, since the call that arrived may itself be a
    // listen still waiting for a worker.
    auto& view = table_[std::string(webview)];
    // A late call of an ended load must not bring it back: the next replacement would add it to
    // ended twice and push out another load.
    if (!view.has_ended(page_load)) {
        view.arrived.emplace(page_load);
    }
}

// Turns everything known of the old document into a list of ended loads. A label without a view
// has nothing to end.
void EventBus::end_page_loads(std::string_view webview, bool gone) {
    std::lock_guard lock(table_mutex_);
    auto found = table_.find(webview);
    if (found == table_.end()) {
        return;
    }
    if (gone) {
        // Nothing can call from a web view that has gone; a later one of the same label
        // starts afresh.
        table_.erase(found);
        return;
    }
    View& view = found->second;
    // Merging into the set makes each load go to ended once, whether a call or a listener made it
    // known.
    for (const auto& [page_load, _] : view.loads) {
        view.arrived.insert(page_load);
    }
    view.loads.clear();
    for (auto& page_load : view.arrived) {
        // The empty key gathers listens that named no page load; their entries are dropped, but
        // there is no load to remember.
        if (!page_load.empty()) {
            view.ended.push_back(page_load);
        }
    }
    view.arrived.clear();
    // Drops the oldest first, bounding what a web view that navigates often can pile up: with 66
    // remembered, the front two go.
    while (view.ended.size() > kRememberedEndedLoads) {
        view.ended.pop_front();
    }
}

void EventBus::unlisten(std::string_view event, ListenerId id) {
    std::lock_guard lock(table_mutex_);
    for (auto& [_, view] : table_) {
        // Advanced by hand, because erasing a load invalidates its iterator and yields the next
        // one.
        for (auto load = view.loads.begin(); load != view.loads.end();) {
            auto& by_event = load->second;
            if (auto entries = by_event.find(event); entries != by_event.end()) {
                std::erase_if(entries->second, [id](const Entry& e) { return e.id == id; });
                // An emptied entry has to go: deliver sends a script wherever the name has an
                // entry, even with no ids to run.
                if (entries->second.empty()) {
                    by_event.erase(entries);
                }
            }
            load = by_event.empty() ? view.loads.erase(load) : std::next(load);
        }
    }
}

// Common path of every emit variant; `passes` judges each listener's target. Pages come first,
// under both locks, then native handlers with no lock held. A page that cannot be reached ends the
// delivery before the native handlers, though pages already handed their script keep it.
template <typename Filter>
std::expected<void, std::string> EventBus::deliver(std::string_view event, std::string_view payload_json,
                                                   const Filter& passes) {
    auto pages = webviews_.with_live([&](const app::WebviewRegistry::Map& live) -> std::expected<void, std::string> {
        std::lock_guard lock(table_mutex_);
        std::vector<ListenerId> ids;
        for (const auto& [label, view] : table_) {
            // Passes over a web view that has left the registry but still has entries, instead of
            // failing the delivery.
            if (!live.contains(label)) {
                continue;
            }
            // One script per page load that listens to the name, and only that page load
            // runs it: a later document of the web view never sees its events.
            for (const auto& [page_load, by_event] : view.loads) {
                auto entries = by_event.find(event);
                if (entries == by_event.end()) {
                    continue;
                }
                ids.clear();
                for (const auto& entry : entries->second) {
                    if (passes(entry.target)) {
                        ids.push_back(entry.id);
                    }
                }
                // A page with listeners for the name hears of the event even when none of
                // them matches: it then runs nothing.
                if (auto handed =
                        evaluate_(label, bridge::for_page_load(page_load, emit_script(event, payload_json, ids)));
                    !handed) {
                    return std::unexpected(runtime_error(handed.error()));
                }
            }
        }
        return {};
    });
    if (!pages) {
        return pages;
    }
    // Copies the shared pointers under the lock and calls them after it is released, so a handler
    // may subscribe, unsubscribe or emit. One unsubscribed in between stays alive and still runs
    // this once.
    std::vector<std::shared_ptr<NativeHandler>> natives;
    {
        std::lock_guard lock(native_mutex_);
        for (const auto& native : natives_) {
            if (native.event == event && passes(native.target)) {
                natives.push_back(native.handler);
            }
        }
    }
    for (const auto& handler : natives) {
        (*handler)(event, payload_json);
    }
    return {};
}

std::expected<void, std::string> EventBus::emit(std::string_view event, std::string_view payload_json) {
    return deliver(event, payload_json, [](const DeliveryTarget&) { return true; });
}

std::expected<void, std::string> EventBus::emit_to(const DeliveryTarget& target, std::string_view event,
                                                   std::string_view payload_json) {
    if (target.kind == DeliveryTarget::Kind::Any) {
        return emit(event, payload_json);
    }
    // Capturing the target by reference is enough, since deliver is done with the filter when it
    // returns.
    return deliver(event, payload_json,
                   [&target](const DeliveryTarget& listener) { return target_matches(target, listener); });
}

std::expected<void, std::string> EventBus::emit_to_window(std::string_view window_label, std::string_view event,
                                                          std::string_view payload_json) {
    return deliver(event, payload_json, [window_label](const DeliveryTarget& listener) {
        return window_filter_passes(window_label, listener);
    });
}

std::expected<void, std::string> EventBus::emit_to_webview(std::string_view webview_label, std::string_view event,
                                                           std::string_view payload_json) {
    return deliver(event, payload_json, [webview_label](const DeliveryTarget& listener) {
        return webview_filter_passes(webview_label, listener);
    });
}

// Stops at the first entry that holds the window. It reads the table alone, so an entry counts
// until unlisten or end_page_loads removes it.
bool EventBus::has_window_listener(std::string_view event, std::string_view window_label) const {
    // Only page loads still shown have entries: a page that has gone cannot hold the window.
    std::lock_guard lock(table_mutex_);
    for (const auto& [_, view] : table_) {
        for (const auto& [page_load, by_event] : view.loads) {
            auto entries = by_event.find(event);
            if (entries == by_event.end()) {
                continue;
            }
            for (const auto& entry : entries->second) {
                if (holds_window(window_label, entry.target)) {
                    return true;
                }
            }
        }
    }
    return false;
}

// The handler is shared so that a delivery under way can keep it after it is unsubscribed. Ids
// start at 1 and are handed out under native_mutex_.
std::uint64_t EventBus::listen_native(std::string event, DeliveryTarget target, NativeHandler handler) {
    std::lock_guard lock(native_mutex_);
    const auto id = next_native_++;
    natives_.push_back({id, std::move(event), std::move(target), std::make_shared<NativeHandler>(std::move(handler))});
    return id;
}

void EventBus::unlisten_native(std::uint64_t id) {
    std::lock_guard lock(native_mutex_);
    std::erase_if(natives_, [id](const Native& n) { return n.id == id; });
}

// Returns copies, so the result stays usable after the lock is released but does not follow later
// changes.
std::vector<PageListener> EventBus::listeners() const {
    std::lock_guard lock(table_mutex_);
    std::vector<PageListener> out;
    for (const auto& [label, view] : table_) {
        for (const auto& [page_load, by_event] : view.loads) {
            for (const auto& [name, entries] : by_event) {
                for (const auto& entry : entries) {
                    out.push_back({label, name, entry.target, entry.id, page_load});
                }
            }
        }
    }
    return out;
}

}  // namespace orvik::api::event
