#pragma once
// What the shell answers when a page asks for a permission. Only one is ever given:
// desktop notifications, to the web application's own pages, once the user said yes in
// the window; the answer is remembered in the data directory and given at once after
// that. Every other request, and any from a page of another site, is refused without
// asking: the shell has no use for a page's camera, location or clipboard, and a page of
// another site has no business on the user's desktop.
#include <optional>
#include <string>
#include <string_view>

namespace orvik::model {

enum class PermissionKind {
    notifications,
    geolocation,
    camera_or_microphone,
    pointer_lock,
    device_info,
    clipboard,
    media_keys,
    website_data_access,
    other,
};

// The user's remembered answer about notifications.
enum class NotificationChoice { unset, allowed, denied };

enum class PermissionVerdict { allow, deny, ask_user };

[[nodiscard]] PermissionVerdict decide_permission(PermissionKind kind, bool from_application,
                                                  NotificationChoice remembered);

// For the diagnostics: "notifications", "geolocation", ...
[[nodiscard]] std::string_view permission_name(PermissionKind kind);

// The remembered answer as its file holds it: "allowed" or "denied" and a line break.
// Anything else (a missing file, a damaged one) is no answer, so the user is asked again.
[[nodiscard]] NotificationChoice parse_notification_choice(std::string_view text);
[[nodiscard]] std::string notification_choice_text(NotificationChoice choice);

// The file under the data directory that holds the answer.
inline constexpr std::string_view kNotificationChoiceFile = "notifications-permission";

}  // namespace orvik::model
