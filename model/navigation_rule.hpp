#pragma once
// Whether a web view may go where a navigation action leads. Portable: the WebKit policy
// handler in host/navigation.cpp asks it with the action's request URI.
#include <string_view>

namespace orvik::bridge {
class GroupRegistry;
}

namespace orvik::model {

// Something that is not an absolute URL is left to the engine (allowed); a URL of the
// application's own scheme is refused (pages there would count as local, and the view
// never goes there but by a page's doing); any other URL is allowed unless a command
// group's navigation hook refuses it. Links, forms, scripts and redirects may lead to any
// other origin: what a page there may call is access control's business, not this one's.
[[nodiscard]] bool navigation_allowed(std::string_view uri, const bridge::GroupRegistry& groups);

}  // namespace orvik::model
