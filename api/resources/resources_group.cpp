#include "api/resources/resources_group.hpp"

#include "app/app_core.hpp"
#include "bridge/args.hpp"
#include "bridge/group_registry.hpp"

namespace orvik::api::resources {
namespace {

using bridge::InvokeResponse;

// Answers the call; a void expression, so handlers can `return reply(...)`.
void reply(bridge::CommandCall& call, bridge::InvokeResponse response) {
    call.respond(std::move(response));
}

// close {rid}: the calling web view's table, then its window's, then the application's.
void close(app::AppCore& core, bridge::CommandCall& call) {
    auto rid = bridge::Args(call).get<ResourceId>("rid");
    if (!rid) return reply(call, InvokeResponse::error(rid.error()));
    auto closed = core.resources.close(*rid, call.webview_label, call.window_label);
    call.respond(closed ? InvokeResponse::ok(nullptr) : InvokeResponse::error(closed.error()));
}

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_resources_group(app::AppCore& core) {
    using bridge::RunOn;
    return std::make_unique<bridge::CommandTable>(
        "resources", std::vector<bridge::Command>{
                         {"close", RunOn::Main, [&core](bridge::CommandCall& call) { close(core, call); }},
                     });
}

}  // namespace orvik::api::resources
