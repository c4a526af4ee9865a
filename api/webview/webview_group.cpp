/*
 * Answers a page's questions about web views: the list of them, and the size or position of one.
 * Each handler runs on a worker, asks the desktop through model::ask_main and turns the copied
 * reply into the command's result. The size and position commands share one lookup, which settles
 * the target web view and words the failures.
 */
#include "api/webview/webview_group.hpp"

#include "api/window/window_group.hpp"
#include "model/main_thread.hpp"

namespace orvik::api::webview {
namespace {

using bridge::arg;
using bridge::args;
using bridge::CommandCall;
using bridge::RunOn;
using window::DesktopQueries;
using window::runtime_error;
using window::WebviewBounds;
using Label = std::optional<std::string>;
using Desktop = std::shared_ptr<DesktopQueries>;
template <typename T>
using Answer = std::expected<T, std::string>;

// The bounds of the web view a call names: `label` when given and not empty, else the
// calling web view.
std::expected<WebviewBounds, std::string> bounds_of(DesktopQueries& desktop, const CommandCall& call,
                                                    const Label& label) {
    // A missing label and an empty one are treated alike, so `label: ""` also means the calling
    // web view.
    const bool named = label && !label->empty();
    const std::string target = named ? *label : call.webview_label;
    auto reply = model::ask_main([&] { return desktop.webview_bounds(target); });
    // Two layers to unwrap: this one is a failed trip to the main thread, the next an answer of
    // none, meaning that no live web view has the label.
    if (!reply) return std::unexpected(runtime_error(reply.error()));
    if (!*reply) {
        // A label the page chose gets the plain not-found text. If the calling web view itself is
        // gone, the page named nothing wrong, so the failure takes the runtime form.
        return std::unexpected(named ? std::string(kWebviewNotFound) : runtime_error(model::kMainDroppedQuery));
    }
    return **reply;
}

boost::json::value webview_refs(const std::vector<window::WebviewRef>& refs) {
    boost::json::array out;
    for (const auto& ref : refs) {
        // `window_label` keeps its underscore: it is the key pages know.
        out.push_back(boost::json::object{{"window_label", ref.window_label}, {"label", ref.label}});
    }
    return out;
}

std::vector<bridge::Command> webview_commands(const Desktop& d) {
    return {
        bridge::command("get_all_webviews", RunOn::Worker,
                        [d](const CommandCall&) -> std::expected<boost::json::value, std::string> {
                            auto refs = model::ask_main([&] { return d->webviews(); });
                            if (!refs) return std::unexpected(runtime_error(refs.error()));
                            return webview_refs(*refs);
                        }),
        bridge::command("webview_size", RunOn::Worker, args(arg<Label>("label")),
                        [d](const CommandCall& call, const Label& label) -> Answer<model::PhysicalSize> {
                            auto b = bounds_of(*d, call, label);
                            if (!b) return std::unexpected(b.error());
                            // Size and scale factor come from one main-thread reading, so they
                            // belong together even if the window changes scale right after.
                            return model::to_physical_size(b->bounds.width, b->bounds.height, b->scale_factor);
                        }),
        bridge::command("webview_position", RunOn::Worker, args(arg<Label>("label")),
                        [d](const CommandCall& call, const Label& label) -> Answer<model::PhysicalPosition> {
                            auto b = bounds_of(*d, call, label);
                            if (!b) return std::unexpected(b.error());
                            return model::to_physical_position(b->bounds.x, b->bounds.y, b->scale_factor);
                        }),
    };
}

}  // namespace

// Each handler copies the shared pointer, which keeps the desktop alive as long as the commands
// exist.
WebviewGroup::WebviewGroup(const std::shared_ptr<DesktopQueries>& desktop)
    : CommandTable("webview", webview_commands(desktop)) {}

}  // namespace orvik::api::webview
