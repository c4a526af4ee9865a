#include "model/navigation_rule.hpp"

#include "bridge/app_scheme.hpp"
#include "bridge/caller_url.hpp"
#include "bridge/group_registry.hpp"

namespace orvik::model {

bool navigation_allowed(std::string_view uri, const bridge::GroupRegistry& groups) {
    auto url = bridge::CallerUrl::parse(uri);
    if (!url) {
        return true;
    }
    // Pages of the application's own scheme count as the application's pages. The web
    // view never loads it by itself, so only a page could lead there: refused before
    // anything there could run with local rights.
    if (url->scheme == bridge::kAppScheme) {
        return false;
    }
    return groups.allow_navigation(uri);
}

}  // namespace orvik::model
