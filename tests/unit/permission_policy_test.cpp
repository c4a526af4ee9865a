/*
 * Runs decide_permission over a table of requests, then checks the text form of the user's
 * remembered notification answer. In the table, one combination is allowed and one asks:
 * notifications from the application, with a remembered yes or with nothing remembered. A missing
 * answer leads to a question there, so parsing a damaged text as unset makes the user be asked
 * again.
 */
#include <gtest/gtest.h>

#include "model/permission_policy.hpp"

namespace orvik::model {
namespace {

using enum PermissionKind;
using enum NotificationChoice;
using enum PermissionVerdict;

struct Case {
    const char* what;
    PermissionKind kind;
    bool from_application;
    NotificationChoice remembered;
    PermissionVerdict want;
};

TEST(PermissionPolicy, OnlyTheApplicationsNotificationsAndOnlyWithTheUsersYes) {
    // Geolocation, camera and the unknown kind carry a remembered yes, which shows that this
    // answer does not spill over to them.
    const Case cases[] = {
        {"the first request asks", notifications, true, unset, ask_user},
        {"a remembered yes is given at once", notifications, true, allowed, allow},
        {"a remembered no is given at once", notifications, true, denied, deny},
        {"another site is refused without asking", notifications, false, unset, deny},
        {"another site does not get the application's yes", notifications, false, allowed, deny},
        {"geolocation", geolocation, true, allowed, deny},
        {"camera", camera_or_microphone, true, allowed, deny},
        {"pointer lock", pointer_lock, true, unset, deny},
        {"device info", device_info, true, unset, deny},
        {"clipboard", clipboard, true, unset, deny},
        {"media keys", media_keys, true, unset, deny},
        {"website data access", website_data_access, true, unset, deny},
        {"a kind the shell does not know", other, true, allowed, deny},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decide_permission(c.kind, c.from_application, c.remembered), c.want);
    }
}

TEST(PermissionPolicy, TheRememberedAnswerReadsBackAndAnythingElseAsksAgain) {
    for (NotificationChoice choice : {allowed, denied}) {
        EXPECT_EQ(parse_notification_choice(notification_choice_text(choice)), choice);
    }
    // Near misses must not count as a yes: a missing newline, capitals, a second line, a stray
    // space. Trimming or reading just the first line would accept some of them.
    for (const char* damaged : {"", "allowed", "ALLOWED\n", "allowed\nallowed\n", "yes\n", "denied \n"}) {
        EXPECT_EQ(parse_notification_choice(damaged), unset) << damaged;
    }
}

}  // namespace
}  // namespace orvik::model
