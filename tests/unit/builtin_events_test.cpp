/*
 * Turns host window events into page events and checks which listeners hear them and with what
 * payload. The raise functions choose the event name and JSON, the bus picks listener ids by their
 * targets, and the bus's sender records the resulting scripts instead of running them. delivered()
 * then parses those scripts back into short lines that tests can compare. Tests register listeners
 * first, call delivered() to throw away what was recorded so far, and only then raise the event.
 */
#include "api/event/builtin_events.hpp"

#include <mutex>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvik::api::event {
namespace {

using T = DeliveryTarget;
namespace ev = model::window_event;

// Window `main` with web view `main`; each test page listens to one name with one target.
class BuiltinTest : public ::testing::Test {
protected:
    // The bus is built while the registry is still empty; the web views added in the body are seen
    // because the bus looks them up later, when it emits.
    BuiltinTest()
        : bus(registry, [this](const std::string& label, std::string script) -> std::expected<void, std::string> {
              std::lock_guard lock(mutex);
              // The label and one space go in front so that the pattern in delivered() can split
              // them off again as its first group.
              scripts.emplace_back(label + " " + std::move(script));
              return {};
          }) {
        // The web view comes first, then its window. The second pair uses two different labels, so
        // a mix-up of web view and window would show in the results.
        registry.add("main", "main");
        registry.add("side", "other");
    }

    // "<web view> <event> <payload> <ids>" for each emit script since the last call.
    std::vector<std::string> delivered() {
        // The groups are label, event, payload and listener ids. Scripts of another shape are
        // skipped without an error, so if the wording of the emit script changes, this pattern
        // must change with it or the tests will see empty lists.
        static const std::regex emit(
            R"(^(\S+) \(function \(\) \{ const dispatch = window\['__internal_unstable_listeners_function_id__'\]; if \(dispatch\) \{ dispatch\(\{ event: '(.*)', payload: (.*) \}, (\[[0-9,]*\])\) \} \}\)\(\)$)");
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& s : scripts) {
            std::smatch m;
            if (std::regex_match(s, m, emit))
                out.push_back(fmt::format("{} {} {} {}", m[1].str(), m[2].str(), m[3].str(), m[4].str()));
        }
        // Clears the skipped scripts as well, so the next call reports nothing from before this
        // one.
        scripts.clear();
        return out;
    }

    app::WebviewRegistry registry;
    std::mutex mutex;
    std::vector<std::string> scripts;
    // Declared last so that it is destroyed first: its sender uses the mutex and the script list,
    // and it was given the registry.
    EventBus bus;
};

struct RaiseCase {
    const char* what;
    model::HostWindowEvent event;
    std::string_view name;
    std::string_view payload;
};

TEST_F(BuiltinTest, WindowEventsBecomePageEventsWithTheirPayloads) {
    // The numbers sit at the edges of the signed and unsigned 32-bit ranges, so a payload that
    // passed through a narrower or wrongly signed type would differ.
    const RaiseCase cases[] = {
        {"moved", ev::Moved{{-12, 2147483647}}, "velka://move", R"({"x":-12,"y":2147483647})"},
        {"resized", ev::Resized{{4294967295u, 0}}, "velka://resize", R"({"width":4294967295,"height":0})"},
        {"destroyed", ev::Destroyed{}, "velka://destroyed", "null"},
        {"focus gained", ev::Focused{true}, "velka://focus", "null"},
        {"focus lost", ev::Focused{false}, "velka://blur", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bus for each case starts its listener ids at 0 again, which is why the same
        // [0,1,2] fits them all. It still records into the fixture's list.
        EventBus fresh(registry,
                       [this](const std::string& label, std::string script) -> std::expected<void, std::string> {
                           std::lock_guard lock(mutex);
                           scripts.emplace_back(label + " " + std::move(script));
                           return {};
                       });
        const std::string name(c.name);
        ASSERT_TRUE(fresh.listen("main", name, T::window("main"), 1));     // 0: hears it
        ASSERT_TRUE(fresh.listen("main", name, T::any_label("main"), 1));  // 1: hears it
        ASSERT_TRUE(fresh.listen("main", name, T::any(), 1));              // 2: hears it
        ASSERT_TRUE(fresh.listen("main", name, T::webview("main"), 1));    // 3: not a window target
        ASSERT_TRUE(fresh.listen("side", name, T::window("other"), 1));    // 4: another window
        delivered();
        raise_window_event(fresh, "main", c.event);
        // The script for side is sent with an empty id list: that web view listens to this event
        // name, but its listener targets another window.
        EXPECT_EQ(delivered(), (std::vector<std::string>{fmt::format("main {} {} [0,1,2]", c.name, c.payload),
                                                         fmt::format("side {} {} []", c.name, c.payload)}));
    }
}

TEST_F(BuiltinTest, DragEventsGoToAnythingWithTheWindowsLabel) {
    // Whole coordinates are written without a fraction or exponent, so 1e6 becomes 1000000 while
    // 7.5 stays 7.5. Quotes inside a path are escaped as JSON requires.
    const RaiseCase cases[] = {
        {"enter", ev::DragDrop{ev::DragEnter{{"/tmp/a b.txt", "/tmp/\"q\".png"}, {12, 7.5}}}, "velka://drag-enter",
         R"({"paths":["/tmp/a b.txt","/tmp/\"q\".png"],"position":{"x":12,"y":7.5}})"},
        {"over: no paths key", ev::DragDrop{ev::DragOver{{-3, 1e6}}}, "velka://drag-over",
         R"({"position":{"x":-3,"y":1000000}})"},
        {"drop", ev::DragDrop{ev::DragDropped{{"/x"}, {0.25, 0}}}, "velka://drag-drop",
         R"({"paths":["/x"],"position":{"x":0.25,"y":0}})"},
        {"leave", ev::DragDrop{ev::DragLeave{}}, "velka://drag-leave", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name(c.name);
        // One bus serves all four cases, so ids keep growing by five per case and must be computed
        // from the first. In the third case it is 10: main hears 10, 11 and 12, the app target 13
        // is left out, and side hears 14.
        const auto first = bus.listen("main", name, T::any_label("main"), 1);  // hears it
        ASSERT_TRUE(first);
        ASSERT_TRUE(bus.listen("main", name, T::webview("main"), 1));  // hears it
        ASSERT_TRUE(bus.listen("main", name, T::window("main"), 1));   // hears it
        ASSERT_TRUE(bus.listen("main", name, T::app(), 1));            // does not
        ASSERT_TRUE(bus.listen("side", name, T::any(), 1));            // hears it
        delivered();
        raise_window_event(bus, "main", c.event);
        EXPECT_EQ(delivered(),
                  (std::vector<std::string>{
                      fmt::format("main {} {} [{},{},{}]", c.name, c.payload, *first, *first + 1, *first + 2),
                      fmt::format("side {} {} [{}]", c.name, c.payload, *first + 4)}));
    }
}

// An empty delivered means that no script reaches main, because main has no listener for the name.
// The text [] means that a script does reach it but none of its listeners match.
struct CloseCase {
    const char* what;
    std::vector<std::pair<std::string, T>> listeners;  // (web view, target)
    bool stays_open;
    std::string_view delivered;  // the delivery to `main`, if any
};

// Being told and holding the close are separate. Targets that name the window as Window or
// WebviewWindow keep it open, even when the listener lives in another web view.
TEST_F(BuiltinTest, CloseRequestHeldOnlyByListenersOfTheWindowItself) {
    const CloseCase cases[] = {
        {"no listener", {}, false, ""},
        {"Window main", {{"main", T::window("main")}}, true, "[0]"},
        {"WebviewWindow main", {{"main", T::webview_window("main")}}, true, "[0]"},
        {"Any: told, does not hold", {{"main", T::any()}}, false, "[0]"},
        {"AnyLabel main: told, does not hold", {{"main", T::any_label("main")}}, false, "[0]"},
        {"Window of another window", {{"main", T::window("other")}}, false, "[]"},
        {"held from another web view", {{"side", T::window("main")}}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventBus fresh(registry,
                       [this](const std::string& label, std::string script) -> std::expected<void, std::string> {
                           std::lock_guard lock(mutex);
                           scripts.emplace_back(label + " " + std::move(script));
                           return {};
                       });
        for (const auto& [webview, target] : c.listeners) {
            ASSERT_TRUE(fresh.listen(webview, "velka://close-requested", target, 1));
        }
        delivered();
        model::WindowEventHub hub;
        hub.set_app_handler(
            [&](std::string_view label, const model::HostWindowEvent& e) { raise_window_event(fresh, label, e); });
        // request_close answers true when the window may close, hence the negation. The handler
        // above returns nothing, so the hold does not travel back as its result.
        EXPECT_EQ(!hub.request_close("main"), c.stays_open);
        std::vector<std::string> expected;
        if (!c.delivered.empty()) expected.push_back(fmt::format("main velka://close-requested null {}", c.delivered));
        auto got = delivered();
        // The table describes main alone, so deliveries to side are dropped before comparing.
        // rfind with position 0 tests for a prefix.
        std::erase_if(got, [](const std::string& s) { return s.rfind("side ", 0) == 0; });
        EXPECT_EQ(got, expected);
    }
}

// Targets are ignored for creation events: neither listener names the new window or web view, yet
// both hear it. Each script goes just to the web view that listens to that name, and the quote in
// the second label checks the escaping.
TEST_F(BuiltinTest, CreationEventsReachEveryListener) {
    ASSERT_TRUE(bus.listen("main", "velka://window-created", T::window("other"), 1));
    ASSERT_TRUE(bus.listen("side", "velka://webview-created", T::app(), 1));
    delivered();
    raise_window_created(bus, "main");
    raise_webview_created(bus, "ma\"in");
    EXPECT_EQ(delivered(), (std::vector<std::string>{R"(main velka://window-created {"label":"main"} [0])",
                                                     R"(side velka://webview-created {"label":"ma\"in"} [1])"}));
}

}  // namespace
}  // namespace orvik::api::event
