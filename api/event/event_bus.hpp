#pragma once
// Named events between the pages of the application's web views and the native side.
//
// Pages subscribe through `listen` (on behalf of their web view) and keep their own
// registry of callbacks; the bus keeps, per web view label and event name, which
// listener ids exist with which target. A delivery evaluates one short script in each
// web view that has listeners for the name, naming the ids that should run; the page
// looks them up and runs their callbacks.
//
// A listener lives as long as the page load (document) that made it: when the web
// view's document is replaced or the web view goes, its entries leave the table, and
// every delivery script is guarded by the page load it is for, so a later document of
// the same web view never runs it, whatever globals it defines. A page that no longer
// exists can neither be called nor unlisten; keeping its entries would let it hold the
// user's close request and hand its events to whatever page comes next.
//
// Threads: every operation may be called from any thread. Locks, each held briefly:
// the web view registry first, then the listener table; neither is held while native
// subscribers run. Scripts are handed to the host, which evaluates them on the main
// thread, so a delivery is asynchronous to the emitting call and a page handler that
// emits again cannot deadlock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/event/delivery_target.hpp"
#include "app/webview_registry.hpp"

namespace orvik::api::event {

using ListenerId = std::uint32_t;

// The page globals holding the listener registry and the dispatch function.
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";

// Evaluated in a page at listen: records {target, handlerId} under [event][id] in the
// page's registry, creating the registry and the entry as needed.
std::string listen_script(std::string_view event, const DeliveryTarget& target, std::uint32_t handler, ListenerId id);
// Evaluated in a page at delivery: calls the dispatch function with {event, payload}
// and the ids that should run.
std::string emit_script(std::string_view event, std::string_view payload_json, const std::vector<ListenerId>& ids);

// One page subscription as the bus records it.
struct PageListener {
    std::string webview_label;
    std::string event;
    DeliveryTarget target;
    ListenerId id = 0;
    std::string page_load;  // empty: the listen named none
    friend bool operator==(const PageListener&, const PageListener&) = default;
};

// Hands a script to the main frame of a web view; the error is the host's detail when
// the script cannot be handed over.
using ScriptEvaluator =
    std::function<std::expected<void, std::string>(const std::string& webview_label, std::string script)>;
// An in-process subscriber: the event name and the payload as compact JSON text.
using NativeHandler = std::function<void(std::string_view event, std::string_view payload_json)>;

class EventBus {
public:
    EventBus(const app::WebviewRegistry& webviews, ScriptEvaluator evaluate);
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // Subscribes page load `page_load` of web view `webview` (its callback `handler`) to
    // `event` with `target`. Takes an id whether or not the subscription succeeds; fails
    // with "runtime error: …" when the listen script cannot reach the web view or the page
    // load has already ended, and then records nothing. The event name is the caller's
    // to check.
    std::expected<ListenerId, std::string> listen(std::string_view webview, std::string_view event,
                                                  const DeliveryTarget& target, std::uint32_t handler,
                                                  std::string_view page_load = {});
    // A call of page load `page_load` reached the shell from `webview`. Called where calls
    // arrive, in the order the host reports them, so that a call still on its way to a
    // worker when the document is replaced is known to belong to the old document.
    void page_load_arrived(std::string_view webview, std::string_view page_load);
    // The document of `webview` was replaced, or (`gone`) the web view went: every page
    // load it had so far has ended and its listeners leave the table.
    void end_page_loads(std::string_view webview, bool gone);
    // Forgets listener `id` of `event` in every web view; unknown names and ids are fine.
    void unlisten(std::string_view event, ListenerId id);

    // Deliveries. `payload_json` is compact JSON text ("null" for none). They stop at the
    // first web view the host cannot reach, with "runtime error: …".
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload_json);
    std::expected<void, std::string> emit_to(const DeliveryTarget& target, std::string_view event,
                                             std::string_view payload_json);
    std::expected<void, std::string> emit_to_window(std::string_view window_label, std::string_view event,
                                                    std::string_view payload_json);
    std::expected<void, std::string> emit_to_webview(std::string_view webview_label, std::string_view event,
                                                     std::string_view payload_json);

    // Whether some web view listens to `event` for window `window_label` itself
    // (target Window or WebviewWindow with that label; Any and AnyLabel do not count).
    [[nodiscard]] bool has_window_listener(std::string_view event, std::string_view window_label) const;

    // In-process subscribers, reached after the pages by every delivery whose filter
    // their target passes. Nothing in the program registers one; the ids are their own.
    std::uint64_t listen_native(std::string event, DeliveryTarget target, NativeHandler handler);
    void unlisten_native(std::uint64_t id);

    // Every recorded page listener, by web view label, page load, event name and
    // registration order.
    [[nodiscard]] std::vector<PageListener> listeners() const;

    // How many ended page loads a web view remembers, to refuse their late listens.
    static constexpr std::size_t kRememberedEndedLoads = 64;

private:
    struct Entry {
        DeliveryTarget target;
        ListenerId id = 0;
    };
    using ByEvent = std::map<std::string, std::vector<Entry>, std::less<>>;
    // One web view: its listeners by page load, the page loads whose calls arrived since
    // its document was last replaced, and the most recent page loads that ended.
    struct View {
        std::map<std::string, ByEvent, std::less<>> loads;
        std::set<std::string, std::less<>> arrived;
        std::deque<std::string> ended;
        [[nodiscard]] bool has_ended(std::string_view page_load) const;
    };
    struct Native {
        std::uint64_t id = 0;
        std::string event;
        DeliveryTarget target;
        std::shared_ptr<NativeHandler> handler;
    };

    template <typename Filter>
    std::expected<void, std::string> deliver(std::string_view event, std::string_view payload_json,
                                             const Filter& passes);

    const app::WebviewRegistry& webviews_;
    ScriptEvaluator evaluate_;
    std::atomic<ListenerId> next_id_{0};

    mutable std::mutex table_mutex_;
    std::map<std::string, View, std::less<>> table_;  // web view label -> page load -> event -> entries

    std::mutex native_mutex_;
    std::vector<Native> natives_;
    std::uint64_t next_native_ = 1;
};

}  // namespace orvik::api::event
