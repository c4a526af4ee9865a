/*
 * Exercises the hub that passes window events to observers, and the veto that can hold a window
 * open. An event goes to the observers registered for its window label, in the order they were
 * added, and then to the app handler, which hears about every window. A close request carries a
 * veto object whose copies share one state; the hub reads it after delivery to decide whether the
 * window may close. Observers may register and unregister while an event is being delivered.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "model/window_event.hpp"

namespace orvik::model {
namespace {

namespace ev = window_event;

// Records "who:label:Event" for every call it sees.
struct Recorder {
    std::vector<std::string> seen;
    // The returned observer points back to this Recorder, so the Recorder must stay alive and in
    // place while the hub can still call it. `who` is copied into the observer.
    WindowEventObserver as(std::string who) {
        return [this, who](std::string_view label, const HostWindowEvent& event) {
            seen.push_back(who + ":" + std::string(label) + ":" + std::string(event_name(event)));
        };
    }
};

TEST(WindowEventHub, WindowObserversInOrderThenAppHandler) {
    WindowEventHub hub;
    Recorder r;
    // Set before the observers on purpose: the app handler still comes last, whatever the order of
    // registration.
    hub.set_app_handler(r.as("app"));
    hub.observe("main", r.as("first"));
    hub.observe("other", r.as("elsewhere"));
    hub.observe("main", r.as("second"));

    hub.report("main", ev::Moved{{1, 2}});
    hub.report("main", ev::Focused{true});
    EXPECT_EQ(r.seen, (std::vector<std::string>{"first:main:Moved", "second:main:Moved", "app:main:Moved",
                                                "first:main:Focused", "second:main:Focused", "app:main:Focused"}));
}

TEST(WindowEventHub, EventDataReachesObserversUnchanged) {
    WindowEventHub hub;
    PhysicalPosition moved_to;
    PhysicalSize resized_to;
    // Optional so that a reported `false` can be told from an event that never arrived.
    std::optional<bool> focus;
    hub.observe("main", [&](std::string_view, const HostWindowEvent& e) {
        if (const auto* m = std::get_if<ev::Moved>(&e)) moved_to = m->position;
        if (const auto* s = std::get_if<ev::Resized>(&e)) resized_to = s->size;
        if (const auto* f = std::get_if<ev::Focused>(&e)) focus = f->gained;
    });
    // The values sit at the ends of their ranges, 2147483647 for signed and 4294967295 for
    // unsigned 32 bits, so a narrowing or sign change on the way would show.
    hub.report("main", ev::Moved{{-5, 2147483647}});
    hub.report("main", ev::Resized{{4294967295u, 0}});
    hub.report("main", ev::Focused{false});
    EXPECT_EQ(moved_to, (PhysicalPosition{-5, 2147483647}));
    EXPECT_EQ(resized_to, (PhysicalSize{4294967295u, 0}));
    EXPECT_EQ(focus, false);
}

TEST(WindowEventHub, UnobserveStopsDelivery) {
    WindowEventHub hub;
    Recorder r;
    const auto id = hub.observe("main", r.as("gone"));
    hub.observe("main", r.as("kept"));
    hub.unobserve(id);
    hub.report("main", ev::Destroyed{});
    EXPECT_EQ(r.seen, std::vector<std::string>{"kept:main:Destroyed"});
}

TEST(WindowEventHub, CloseGoesAheadWithoutVeto) {
    WindowEventHub hub;
    Recorder r;
    hub.observe("main", r.as("w"));
    hub.set_app_handler(r.as("app"));
    // True means the window may close; both kinds of listener were told and neither objected.
    EXPECT_TRUE(hub.request_close("main"));
    EXPECT_EQ(r.seen, (std::vector<std::string>{"w:main:CloseRequested", "app:main:CloseRequested"}));
    WindowEventHub empty;
    EXPECT_TRUE(empty.request_close("main")) << "nobody listening must not keep a window open";
}

TEST(WindowEventHub, VetoFromObserverOrAppHandlerKeepsWindowOpen) {
    struct Case {
        const char* what;
        bool observer_vetoes;
        bool app_vetoes;
    };
    const Case cases[] = {{"observer", true, false}, {"app handler", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        WindowEventHub hub;
        int later_calls = 0;
        hub.observe("main", [&](std::string_view, const HostWindowEvent& e) {
            // The pointer is tested first, since get_if gives null for other events. veto()
            // returning true means the veto came in time.
            if (const auto* close = std::get_if<ev::CloseRequested>(&e); close && c.observer_vetoes) {
                EXPECT_TRUE(close->veto.veto());
            }
        });
        // Registered after the vetoing observer, so its count shows whether delivery went on past
        // the veto.
        hub.observe("main", [&](std::string_view, const HostWindowEvent&) { ++later_calls; });
        hub.set_app_handler([&](std::string_view, const HostWindowEvent& e) {
            if (const auto* close = std::get_if<ev::CloseRequested>(&e); close && c.app_vetoes) {
                EXPECT_TRUE(close->veto.veto());
            }
        });
        EXPECT_FALSE(hub.request_close("main")) << c.what;
        EXPECT_EQ(later_calls, 1) << c.what << ": a veto does not stop the event reaching the others";
    }
}

// The observer would veto any close it saw, but it is registered for `other` and so is not asked
// about `main`.
TEST(WindowEventHub, VetoForAnotherWindowDoesNotCount) {
    WindowEventHub hub;
    hub.observe("other", [](std::string_view, const HostWindowEvent& e) {
        if (const auto* close = std::get_if<ev::CloseRequested>(&e)) close->veto.veto();
    });
    EXPECT_TRUE(hub.request_close("main"));
}

TEST(WindowEventHub, EachCloseRequestHasItsOwnChannel) {
    WindowEventHub hub;
    int requests = 0;
    hub.observe("main", [&](std::string_view, const HostWindowEvent& e) {
        // The increment is reached only for close requests, so the count goes 0, 1 and just the
        // first request is vetoed.
        if (const auto* close = std::get_if<ev::CloseRequested>(&e); close && requests++ == 0) {
            close->veto.veto();
        }
    });
    EXPECT_FALSE(hub.request_close("main"));
    EXPECT_TRUE(hub.request_close("main")) << "an earlier veto must not hold back a later close";
}

TEST(CloseVeto, OneShotAgainstTheHostsDecision) {
    CloseVeto open;
    // A copy shares the state of its source, which is how an observer's veto on the event's copy
    // reaches the hub.
    CloseVeto copy = open;
    EXPECT_TRUE(copy.veto());
    EXPECT_TRUE(open.veto()) << "a second veto on the same request is harmless";
    EXPECT_TRUE(open.vetoed());
    EXPECT_TRUE(open.decide_vetoed());

    CloseVeto late;
    // The decision settles the request. With no veto before it the answer is false, and a veto
    // that comes later is refused and leaves no trace in vetoed().
    EXPECT_FALSE(late.decide_vetoed());
    EXPECT_FALSE(late.veto()) << "once the window is released a veto cannot take effect";
    EXPECT_FALSE(late.vetoed());
}

// Either thread may win a round. If the veto comes first both results are true, if the decision
// comes first both are false; a mixed pair would mean a page believes it kept open a window that
// closed.
TEST(CloseVeto, ConcurrentVetoAndDecisionAgree) {
    for (int round = 0; round < 200; ++round) {
        CloseVeto veto;
        bool took_effect = false;
        std::thread page([&] { took_effect = veto.veto(); });
        const bool vetoed = veto.decide_vetoed();
        // The join must come before the comparison, because the other thread writes took_effect
        // without a lock.
        page.join();
        EXPECT_EQ(took_effect, vetoed) << "the window stays open exactly when the veto says it worked";
    }
}

TEST(WindowEventHub, DestroyedIsReportedThenObserversAreDropped) {
    WindowEventHub hub;
    Recorder r;
    hub.observe("main", r.as("w"));
    hub.observe("other", r.as("o"));
    hub.set_app_handler(r.as("app"));
    hub.report_destroyed("main");
    // The observer of `main` is gone by now, so this event reaches the app handler alone. The
    // observer of `other` is untouched.
    hub.report("main", ev::Focused{true});
    hub.report("other", ev::Focused{true});
    EXPECT_EQ(r.seen, (std::vector<std::string>{"w:main:Destroyed", "app:main:Destroyed", "app:main:Focused",
                                                "o:other:Focused", "app:other:Focused"}));
}

TEST(WindowEventHub, ObserverMayChangeRegistrationsWhileReporting) {
    WindowEventHub hub;
    Recorder r;
    // The observer needs its own id, which is known only once observe() has returned, so it is
    // captured by reference and filled in afterwards.
    ObserverId self = 0;
    self = hub.observe("main", [&](std::string_view, const HostWindowEvent&) {
        // The observer goes on using its captures after removing itself, so the hub has to keep a
        // running callback alive until it returns.
        hub.unobserve(self);
        hub.observe("main", r.as("added"));
    });
    hub.report("main", ev::Focused{true});  // must not deadlock or touch a removed entry
    hub.report("main", ev::Focused{false});
    // The observer added during the first event does not get that event; it sees the second one
    // only.
    EXPECT_EQ(r.seen, std::vector<std::string>{"added:main:Focused"});
}

}  // namespace
}  // namespace orvik::model
