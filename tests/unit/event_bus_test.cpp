#include "api/event/event_bus.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvik::api::event {
namespace {

using T = DeliveryTarget;

// Splits a script into the page load it is guarded by ("" for none) and its body.
std::pair<std::string, std::string> unguard(const std::string& script) {
    static const std::regex guard(
        R"(^if \(window\.__VELKA_INTERNALS__\.__VELKA_PAGE_LOAD__ === '([0-9a-f]{32})'\) \{\n([\s\S]*)\n\}$)");
    std::smatch m;
    if (std::regex_match(script, m, guard)) return {m[1], m[2]};
    return {"", script};
}

// What one emit script told a page: the event, the payload text and the ids to run.
struct Delivery {
    std::string webview;
    std::string event;
    std::string payload;
    std::string ids;
    friend bool operator==(const Delivery&, const Delivery&) = default;
};

std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << d.webview << " " << d.event << " " << d.payload << " " << d.ids;
}

// Web views `main` (window main) and `side` (window other); scripts are recorded, and
// a web view named in `unreachable` refuses them.
class BusTest : public ::testing::Test {
protected:
    BusTest()
        : bus(registry, [this](const std::string& label, std::string script) -> std::expected<void, std::string> {
              std::lock_guard lock(mutex);
              if (unreachable.contains(label)) return std::unexpected("the web view is busy");
              scripts.emplace_back(label, std::move(script));
              return {};
          }) {
        registry.add("main", "main");
        registry.add("side", "other");
    }

    // Emit scripts by page load ("" for scripts without a guard), in the order evaluated.
    std::vector<std::pair<std::string, Delivery>> deliveries_by_load() {
        static const std::regex emit(
            R"(^\(function \(\) \{ const dispatch = window\['__internal_unstable_listeners_function_id__'\]; if \(dispatch\) \{ dispatch\(\{ event: '(.*)', payload: (.*) \}, (\[[0-9,]*\])\) \} \}\)\(\)$)");
        std::lock_guard lock(mutex);
        std::vector<std::pair<std::string, Delivery>> out;
        for (const auto& [label, script] : scripts) {
            auto [load, body] = unguard(script);
            std::smatch m;
            if (std::regex_match(body, m, emit)) out.push_back({load, {label, m[1], m[2], m[3]}});
        }
        scripts.clear();
        return out;
    }
    std::vector<Delivery> deliveries() {
        std::vector<Delivery> out;
        for (auto& [load, delivery] : deliveries_by_load()) out.push_back(std::move(delivery));
        return out;
    }
    ListenerId listen(const std::string& webview, const std::string& event, const T& target) {
        auto id = bus.listen(webview, event, target, 77);
        EXPECT_TRUE(id) << id.error();
        return id.value_or(0);
    }

    app::WebviewRegistry registry;
    std::mutex mutex;
    std::set<std::string> unreachable;
    std::vector<std::pair<std::string, std::string>> scripts;
    EventBus bus;
};

TEST_F(BusTest, ScriptTexts) {
    EXPECT_EQ(listen_script("velka://resize", T::window("main"), 4000000000u, 3),
              "(function () {"
              " if (window['__internal_unstable_listeners_object_id__'] === void 0) {"
              " Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: "
              "Object.create(null) }) }"
              " if (window['__internal_unstable_listeners_object_id__']['velka://resize'] === void 0) {"
              " Object.defineProperty(window['__internal_unstable_listeners_object_id__'], 'velka://resize', { value: "
              "Object.create(null), configurable: true }) }"
              " Object.defineProperty(window['__internal_unstable_listeners_object_id__']['velka://resize'], 3, {"
              " value: { target: {\"kind\":\"Window\",\"label\":\"main\"}, handlerId: 4000000000 }, configurable: "
              "true })"
              " })()");
    EXPECT_EQ(emit_script("a", R"({"x":1})", {0, 12}),
              "(function () { const dispatch = window['__internal_unstable_listeners_function_id__']; if (dispatch) "
              "{ dispatch({ event: 'a', payload: {\"x\":1} }, [0,12]) } })()");
    // A name from native code cannot break out of its quotes.
    EXPECT_NE(emit_script("a'b\\", "null", {}).find(R"(event: 'a\'b\\')"), std::string::npos);
}

// A payload member named "__proto__" written as an object literal would become the
// payload's prototype: the page would see other keys and inherited values. Such payloads
// reach the page through JSON.parse, spelt out or escaped, at any depth.
TEST_F(BusTest, PayloadsThatNameTheProtoMemberGoThroughJsonParse) {
    struct Case {
        const char* payload;
        const char* written;
    };
    const Case cases[] = {
        {R"({"__proto__":{"admin":true},"n":1})", R"(JSON.parse('{"__proto__":{"admin":true},"n":1}'))"},
        {R"([{"__proto__":null}])", R"(JSON.parse('[{"__proto__":null}]'))"},
        {R"({"\u005f_proto__":{"a":"it's"}})", R"(JSON.parse('{"\\u005f_proto__":{"a":"it\'s"}}'))"},
        // Nothing to misread: written as it is.
        {R"({"proto":1})", R"({"proto":1})"},
        {R"("__proto__")", R"("__proto__")"},
        {"null", "null"},
    };
    for (const auto& c : cases) {
        const std::string script = emit_script("e", c.payload, {1});
        EXPECT_NE(script.find(std::string("payload: ") + c.written + " }"), std::string::npos)
            << c.payload << " became " << script;
    }
}

TEST_F(BusTest, IdsCountFromZeroAcrossPagesAndNames) {
    EXPECT_EQ(listen("main", "a", T::any()), 0u);
    EXPECT_EQ(listen("side", "b", T::any()), 1u);
    EXPECT_EQ(listen("main", "", T::app()), 2u);
    // A listen that cannot reach its web view still uses up an id and records nothing.
    auto gone = bus.listen("nowhere", "a", T::any(), 1);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "runtime error: webview `nowhere` not found");
    unreachable.insert("side");
    auto busy = bus.listen("side", "a", T::any(), 1);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), "runtime error: the web view is busy");
    EXPECT_EQ(listen("main", "a", T::any()), 5u);
    EXPECT_EQ(bus.listeners(), (std::vector<PageListener>{{"main", "", T::app(), 2},
                                                          {"main", "a", T::any(), 0},
                                                          {"main", "a", T::any(), 5},
                                                          {"side", "b", T::any(), 1}}));
}

TEST_F(BusTest, EmitReachesEveryListenerOfTheNameInEachWebview) {
    listen("main", "a", T::window("main"));   // 0
    listen("main", "a", T::app());            // 1
    listen("side", "a", T::webview("side"));  // 2
    listen("side", "b", T::any());            // 3
    deliveries();
    ASSERT_TRUE(bus.emit("a", R"({"n":1})"));
    EXPECT_EQ(deliveries(),
              (std::vector<Delivery>{{"main", "a", R"({"n":1})", "[0,1]"}, {"side", "a", R"({"n":1})", "[2]"}}));
    ASSERT_TRUE(bus.emit("nobody", "null"));
    EXPECT_EQ(deliveries(), std::vector<Delivery>{});
}

struct EmitToCase {
    T target;
    std::vector<Delivery> expected;
};

TEST_F(BusTest, EmitToFiltersByTarget) {
    listen("main", "e", T::any());                   // 0
    listen("main", "e", T::app());                   // 1
    listen("main", "e", T::any_label("main"));       // 2
    listen("main", "e", T::window("main"));          // 3
    listen("main", "e", T::webview("main"));         // 4
    listen("main", "e", T::webview_window("main"));  // 5
    listen("side", "e", T::window("other"));         // 6
    deliveries();
    const EmitToCase cases[] = {
        {T::any(), {{"main", "e", "1", "[0,1,2,3,4,5]"}, {"side", "e", "1", "[6]"}}},
        {T::app(), {{"main", "e", "1", "[0,1]"}, {"side", "e", "1", "[]"}}},
        {T::any_label("main"), {{"main", "e", "1", "[0,2,3,4,5]"}, {"side", "e", "1", "[]"}}},
        {T::window("main"), {{"main", "e", "1", "[0,2,3]"}, {"side", "e", "1", "[]"}}},
        {T::webview("main"), {{"main", "e", "1", "[0,2,4]"}, {"side", "e", "1", "[]"}}},
        {T::webview_window("main"), {{"main", "e", "1", "[0,2,5]"}, {"side", "e", "1", "[]"}}},
        {T::window("other"), {{"main", "e", "1", "[0]"}, {"side", "e", "1", "[6]"}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(bus.emit_to(c.target, "e", "1"));
        EXPECT_EQ(deliveries(), c.expected) << encode_target(c.target);
    }
    ASSERT_TRUE(bus.emit_to_window("main", "e", "1"));
    EXPECT_EQ(deliveries(), (std::vector<Delivery>{{"main", "e", "1", "[0,2,3,5]"}, {"side", "e", "1", "[]"}}));
    ASSERT_TRUE(bus.emit_to_webview("main", "e", "1"));
    EXPECT_EQ(deliveries(), (std::vector<Delivery>{{"main", "e", "1", "[0,2,4,5]"}, {"side", "e", "1", "[]"}}));
}

TEST_F(BusTest, UnlistenForgetsTheIdEverywhereAndToleratesUnknowns) {
    const auto a = listen("main", "x", T::any());
    const auto b = listen("main", "x", T::any());
    listen("side", "y", T::any());
    bus.unlisten("x", a);
    bus.unlisten("x", 999);
    bus.unlisten("never", b);
    bus.unlisten("y", b);  // the id belongs to another name
    deliveries();
    ASSERT_TRUE(bus.emit("x", "null"));
    EXPECT_EQ(deliveries(), (std::vector<Delivery>{{"main", "x", "null", "[1]"}}));
    bus.unlisten("x", b);
    ASSERT_TRUE(bus.emit("x", "null"));
    EXPECT_EQ(deliveries(), std::vector<Delivery>{}) << "the last unlisten removes the name for the web view";
    EXPECT_EQ(bus.listeners().size(), 1u);
}

TEST_F(BusTest, AWebviewThatWentAwayTakesItsListenersWithIt) {
    listen("main", "x", T::any());
    listen("side", "x", T::any());
    registry.remove("side");
    deliveries();
    // Between the registry and the host's report the web view is only skipped.
    ASSERT_TRUE(bus.emit("x", "2"));
    EXPECT_EQ(deliveries(), (std::vector<Delivery>{{"main", "x", "2", "[0]"}}));
    bus.end_page_loads("side", true);
    EXPECT_EQ(bus.listeners(), (std::vector<PageListener>{{"main", "x", T::any(), 0}}));
    registry.add("side", "other");  // a web view of the same label comes back, without listeners
    ASSERT_TRUE(bus.emit("x", "3"));
    EXPECT_EQ(deliveries(), (std::vector<Delivery>{{"main", "x", "3", "[0]"}}));
}

TEST_F(BusTest, AWebviewTheHostCannotReachStopsTheEmit) {
    listen("main", "x", T::any());
    listen("side", "x", T::any());
    unreachable.insert("main");  // visited first: labels are visited in order
    deliveries();
    auto sent = bus.emit("x", "null");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "runtime error: the web view is busy");
    EXPECT_EQ(deliveries(), std::vector<Delivery>{}) << "the remaining web views are not visited";
}

struct HoldCase {
    T target;
    std::string_view event;
    bool holds;
};

TEST_F(BusTest, HasWindowListener) {
    const HoldCase cases[] = {
        {T::window("main"), "velka://close-requested", true},
        {T::webview_window("main"), "velka://close-requested", true},
        {T::any(), "velka://close-requested", false},
        {T::any_label("main"), "velka://close-requested", false},
        {T::webview("main"), "velka://close-requested", false},
        {T::window("other"), "velka://close-requested", false},
        {T::window("main"), "velka://resize", false},
    };
    for (const auto& c : cases) {
        EventBus fresh(registry,
                       [](const std::string&, std::string) -> std::expected<void, std::string> { return {}; });
        // From another web view than the window's own: any page may hold the window.
        ASSERT_TRUE(fresh.listen("side", std::string(c.event), c.target, 1));
        EXPECT_EQ(fresh.has_window_listener("velka://close-requested", "main"), c.holds) << encode_target(c.target);
    }
}

TEST_F(BusTest, NativeSubscribersHearAfterThePagesWithTheSameFilter) {
    listen("main", "n", T::any());
    std::vector<std::string> heard;
    auto app_only = bus.listen_native("n", T::app(), [&](std::string_view e, std::string_view p) {
        heard.push_back("app " + std::string(e) + " " + std::string(p));
    });
    bus.listen_native("n", T::any(), [&](std::string_view, std::string_view p) {
        std::lock_guard lock(mutex);
        heard.push_back("any " + std::string(p) + " after " + std::to_string(scripts.size()) + " scripts");
    });
    deliveries();
    ASSERT_TRUE(bus.emit_to(T::app(), "n", "1"));
    ASSERT_TRUE(bus.emit_to(T::window("main"), "n", "2"));
    bus.unlisten_native(app_only);
    ASSERT_TRUE(bus.emit("n", "3"));
    EXPECT_EQ(heard, (std::vector<std::string>{"app n 1", "any 1 after 1 scripts", "any 2 after 2 scripts",
                                               "any 3 after 3 scripts"}));
}

// A native subscriber that emits again runs with no lock held.
TEST_F(BusTest, ASubscriberMayEmitFromItsCallback) {
    int depth = 0;
    bus.listen_native("ping", T::any(), [&](std::string_view, std::string_view) {
        if (++depth < 3) {
            ASSERT_TRUE(bus.emit("ping", "null"));
        }
        ASSERT_TRUE(bus.listen("main", "ping", T::any(), 1));
    });
    ASSERT_TRUE(bus.emit("ping", "null"));
    EXPECT_EQ(depth, 3);
}

// Emits, listens and unlistens from several threads, while the registry changes under
// them: every listen is recorded once, and nothing deadlocks.
TEST_F(BusTest, ConcurrentUse) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto id = bus.listen("main", "c" + std::to_string(t), T::any(), 1);
                if (!id) ++failures;
                if (!bus.emit("c" + std::to_string((t + 1) % kThreads), "null")) ++failures;
                if (i % 2 == 0 && id) bus.unlisten("c" + std::to_string(t), *id);
                (void)bus.has_window_listener("c0", "main");
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            registry.add("extra", "extra");
            registry.remove("extra");
        }
    });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(bus.listeners().size(), static_cast<std::size_t>(kThreads * kRounds / 2));
    std::set<ListenerId> ids;
    for (const auto& l : bus.listeners()) ids.insert(l.id);
    EXPECT_EQ(ids.size(), bus.listeners().size());
}

// Page loads as the page's bootstrap makes them: 32 lower-case hex digits.
std::string page_load(int n) {
    return fmt::format("{:032x}", n);
}

// A page that listened and then was replaced (reload, navigation, error page) leaves
// nothing behind: it cannot hold the window, hears nothing, and the next page starts
// with an empty table while ids keep counting.
TEST_F(BusTest, ListenersEndWithTheirPageLoad) {
    const auto old_page = page_load(1);
    const auto new_page = page_load(2);
    ASSERT_TRUE(bus.listen("main", "velka://close-requested", T::window("main"), 7, old_page));
    ASSERT_TRUE(bus.listen("main", "velka://resize", T::any(), 8, old_page));
    ASSERT_TRUE(bus.listen("side", "velka://resize", T::any(), 9, page_load(3)));
    ASSERT_TRUE(bus.has_window_listener("velka://close-requested", "main"));

    bus.end_page_loads("main", false);
    EXPECT_FALSE(bus.has_window_listener("velka://close-requested", "main"));
    EXPECT_EQ(bus.listeners(), (std::vector<PageListener>{{"side", "velka://resize", T::any(), 2, page_load(3)}}))
        << "another web view's page is untouched";
    deliveries();
    ASSERT_TRUE(bus.emit("velka://close-requested", "null"));
    ASSERT_TRUE(bus.emit("velka://resize", "1"));
    EXPECT_EQ(deliveries_by_load(),
              (std::vector<std::pair<std::string, Delivery>>{{page_load(3), {"side", "velka://resize", "1", "[2]"}}}));

    auto fresh = bus.listen("main", "velka://close-requested", T::window("main"), 10, new_page);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, 3u);
    EXPECT_TRUE(bus.has_window_listener("velka://close-requested", "main"));
}

// A listen of the old page that was still on its way when the document was replaced
// is refused, and no listen script is evaluated for it.
TEST_F(BusTest, AListenOfAPageLoadThatEndedIsRefused) {
    const auto first = page_load(1);
    const auto queued = page_load(2);  // its only call arrived, but had not run, at the replacement
    ASSERT_TRUE(bus.listen("main", "a", T::any(), 1, first));
    bus.page_load_arrived("main", queued);
    bus.end_page_loads("main", false);
    {
        std::lock_guard lock(mutex);
        scripts.clear();
    }
    for (const auto& gone : {first, queued}) {
        auto late = bus.listen("main", "velka://close-requested", T::window("main"), 1, gone);
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), "runtime error: the page that listened is no longer shown");
    }
    EXPECT_TRUE(bus.listeners().empty());
    EXPECT_FALSE(bus.has_window_listener("velka://close-requested", "main"));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(scripts.empty());
}

// Every script for a page load runs only in that document: the listen script and each
// delivery. Two page loads of one web view (the old one's calls still arriving) get one
// script each, with only their own ids; a page that does not listen to the name gets none.
TEST_F(BusTest, ScriptsAreGuardedByTheirPageLoad) {
    ASSERT_TRUE(bus.listen("main", "e", T::window("main"), 5, page_load(1)));  // 0
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(scripts.size(), 1u);
        auto [load, body] = unguard(scripts[0].second);
        EXPECT_EQ(load, page_load(1));
        EXPECT_EQ(body, listen_script("e", T::window("main"), 5, 0));
    }
    ASSERT_TRUE(bus.listen("main", "e", T::app(), 5, page_load(2)));      // 1
    ASSERT_TRUE(bus.listen("main", "other", T::any(), 5, page_load(3)));  // 2
    deliveries();
    ASSERT_TRUE(bus.emit_to_window("main", "e", R"({"paths":["/home/u/secret"]})"));
    EXPECT_EQ(deliveries_by_load(), (std::vector<std::pair<std::string, Delivery>>{
                                        {page_load(1), {"main", "e", R"({"paths":["/home/u/secret"]})", "[0]"}},
                                        {page_load(2), {"main", "e", R"({"paths":["/home/u/secret"]})", "[]"}}}));
}

// 100 000 listen/emit/unlisten cycles over 1 000 page loads, half of which end with
// listeners still recorded: the table ends empty and what the bus remembers of ended
// page loads stays bounded.
TEST_F(BusTest, SoakOfPageLoadsEndsWithAnEmptyTable) {
    constexpr int kLoads = 1000;
    constexpr int kCycles = 100;
    std::size_t evaluated = 0;
    for (int load = 0; load < kLoads; ++load) {
        const auto page = page_load(load);
        bus.page_load_arrived("main", page);
        for (int cycle = 0; cycle < kCycles; ++cycle) {
            auto id = bus.listen("main", "tick", T::window("main"), 1, page);
            ASSERT_TRUE(id) << id.error();
            ASSERT_TRUE(bus.emit("tick", "null"));
            if (load % 2 == 0 || cycle + 1 < kCycles) {
                bus.unlisten("tick", *id);  // odd page loads end holding their last listener
            }
        }
        {
            std::lock_guard lock(mutex);
            evaluated += scripts.size();
            // Only this page load listens: one listen and one delivery per cycle.
            ASSERT_EQ(scripts.size(), 2u * kCycles) << "page load " << load;
            ASSERT_EQ(unguard(scripts.back().second).first, page);
            scripts.clear();
        }
        bus.end_page_loads("main", false);
        ASSERT_TRUE(bus.listeners().empty()) << "page load " << load;
    }
    EXPECT_EQ(evaluated, 2u * kLoads * kCycles);
    EXPECT_FALSE(bus.has_window_listener("tick", "main"));
    // The oldest ended page loads are forgotten; the most recent ones are still refused.
    EXPECT_FALSE(bus.listen("main", "tick", T::any(), 1, page_load(kLoads - 1)));
    EXPECT_TRUE(bus.listen("main", "tick", T::any(), 1,
                           page_load(kLoads - 1 - static_cast<int>(EventBus::kRememberedEndedLoads))));
}

}  // namespace
}  // namespace orvik::api::event
