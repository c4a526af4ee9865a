/*
 * Answers a page's permission request from its kind, its origin and the user's remembered choice,
 * without keeping any state. The remembered choice has a text form, and its parser and writer must
 * change together so that a written choice reads back the same.
 */
#include "model/permission_policy.hpp"

namespace orvik::model {

PermissionVerdict decide_permission(PermissionKind kind, bool from_application, NotificationChoice remembered) {
    // Tested before the remembered choice, so a stored "allowed" helps neither another origin nor
    // another kind of permission.
    if (kind != PermissionKind::notifications || !from_application) return PermissionVerdict::deny;
    switch (remembered) {
        case NotificationChoice::allowed:
            return PermissionVerdict::allow;
        case NotificationChoice::denied:
            return PermissionVerdict::deny;
        case NotificationChoice::unset:
            break;
    }
    return PermissionVerdict::ask_user;
}

std::string_view permission_name(PermissionKind kind) {
    switch (kind) {
        case PermissionKind::notifications:
            return "notifications";
        case PermissionKind::geolocation:
            return "geolocation";
        case PermissionKind::camera_or_microphone:
            return "camera or microphone";
        case PermissionKind::pointer_lock:
            return "pointer lock";
        case PermissionKind::device_info:
            return "device information";
        case PermissionKind::clipboard:
            return "clipboard";
        case PermissionKind::media_keys:
            return "media keys";
        case PermissionKind::website_data_access:
            return "website data access";
        case PermissionKind::other:
            break;
    }
    return "another permission";
}

// The match is exact, newline included: "allowed" without it, a cut-off text or an empty one reads
// as unset, and the application's next request asks the user again.
NotificationChoice parse_notification_choice(std::string_view text) {
    if (text == "allowed\n") return NotificationChoice::allowed;
    if (text == "denied\n") return NotificationChoice::denied;
    return NotificationChoice::unset;
}

std::string notification_choice_text(NotificationChoice choice) {
    switch (choice) {
        case NotificationChoice::allowed:
            return "allowed\n";
        case NotificationChoice::denied:
            return "denied\n";
        case NotificationChoice::unset:
            break;
    }
    // Unset is written as empty text, which the parser reads back as unset.
    return "";
}

}  // namespace orvik::model
