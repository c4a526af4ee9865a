/*
 * Lets a page drop a native object that it holds by id. The page sends only `rid`; the labels that
 * steer the search come from the call itself, and the error text of an unknown id goes back as the
 * command's failure.
 */
#include "api/resources/resources_group.hpp"

#include "app/app_core.hpp"
#include "bridge/command_table.hpp"

namespace orvik::api::resources {

std::unique_ptr<bridge::CommandGroup> make_resources_group(app::AppCore& core) {
    using bridge::arg;
    using bridge::args;
    using bridge::RunOn;
    // The handler keeps a reference to `core`, so the core must outlive the group.
    return std::make_unique<bridge::CommandTable>(
        "resources", std::vector<bridge::Command>{
                         // close {rid}: the calling web view's table, then its window's, then the application's.
                         bridge::command("close", RunOn::Main, args(arg<ResourceId>("rid")),
                                         [&core](const bridge::CommandCall& call, ResourceId rid) {
                                             return core.resources.close(rid, call.webview_label, call.window_label);
                                         }),
                     });
}

}  // namespace orvik::api::resources
