/*
 * Allows an address that does not parse as a caller URL, and asks the command groups about others.
 */
#include "host/navigation_rule.hpp"

#include "bridge/caller_url.hpp"
#include "bridge/group_registry.hpp"

namespace orvik::host {

bool navigation_allowed(std::string_view uri, const bridge::GroupRegistry& groups) {
    if (!bridge::CallerUrl::parse(uri)) {
        return true;
    }
    return groups.allow_navigation(uri);
}

}  // namespace orvik::host
