/*
 * Connects the pages' event commands to one shared EventBus. Arguments are decoded first, so a
 * command body receives names that passed is_valid_event_name and targets that decode_target
 * accepted. EventGroup tells the bus the page load of an arriving call, then lets the command
 * table dispatch it; listen later hands the same page load to the bus from a worker. The group
 * object and its command lambdas share ownership of the bus, so it lives as long as the group
 * does.
 */
#include "api/event/event_group.hpp"

#include "api/event/event_name.hpp"
#include "assets/page_scripts.inc"
#include "bridge/group_registry.hpp"
#include "bridge/json_text.hpp"
#include "bridge/page_scripts.hpp"

namespace orvik::bridge {

// An error of the string decoder is passed on with its own text. A string that decodes but breaks
// the name rule, such as "a b" with its space, gives kInvalidEventName instead.
std::expected<api::event::EventName, std::string> ArgDecoder<api::event::EventName>::decode(
    const boost::json::value& v) {
    auto text = ArgDecoder<std::string>::decode(v);
    if (!text) {
        return std::unexpected(text.error());
    }
    if (!api::event::is_valid_event_name(*text)) {
        return std::unexpected(std::string(api::event::kInvalidEventName));
    }
    return api::event::EventName{std::move(*text)};
}

std::expected<api::event::DeliveryTarget, std::string> ArgDecoder<api::event::DeliveryTarget>::decode(
    const boost::json::value& v) {
    return api::event::decode_target(v);
}

}  // namespace orvik::bridge

namespace orvik::api::event {
namespace {

using bridge::arg;
using bridge::args;
using bridge::CommandCall;
using bridge::RunOn;
using Payload = std::optional<boost::json::value>;
using Done = std::expected<void, std::string>;

// An absent payload (or null) is the text "null".
std::string payload_text(const Payload& payload) {
    return payload ? bridge::page_json_text(*payload) : std::string("null");
}

}  // namespace

std::string event_plugin_script() {
    // The unregister_listener script is handed over as the value of the template's placeholder, so
    // both scripts leave here as one text.
    return bridge::render_template(
        orvik_scripts::event_plugin,
        {bridge::Placeholder::raw("unregister_listener_function", std::string(orvik_scripts::unregister_listener))});
}

namespace {

// The event commands, with every call's page load noted where the call arrives (before
// it waits for a worker), so that a listen still queued when its document is replaced
// is known to come from a page that has gone.
class EventGroup final : public bridge::CommandTable {
public:
    EventGroup(std::shared_ptr<EventBus> bus, std::vector<bridge::Command> commands, std::string page_script)
        : CommandTable("event", std::move(commands), std::move(page_script)), bus_(std::move(bus)) {}
    bool handle(bridge::CommandCall& call) override {
        // Runs for whichever command arrives, not just listen, so an emit from a new document also
        // tells the bus about its page load.
        bus_->page_load_arrived(call.webview_label, call.page_load);
        return CommandTable::handle(call);
    }

private:
    std::shared_ptr<EventBus> bus_;
};

}  // namespace

std::unique_ptr<bridge::CommandGroup> make_event_group(std::shared_ptr<EventBus> bus) {
    using bridge::command;
    // The pointer is copied here, not moved: the lambdas in the same call capture it too, and the
    // order in which arguments are evaluated is unspecified, so a move could leave them with null.
    return std::make_unique<EventGroup>(
        bus,
        std::vector<bridge::Command>{
            command("listen", RunOn::Worker,
                    args(arg<EventName>("event"), arg<DeliveryTarget>("target"), arg<std::uint32_t>("handler")),
                    [bus](const CommandCall& call, const EventName& event, const DeliveryTarget& target,
                          std::uint32_t handler) {
                        // Label and page load come from the call, not from the page's arguments,
                        // so the page cannot name another web view as the listener's owner.
                        return bus->listen(call.webview_label, event.text, target, handler, call.page_load);
                    }),
            command(
                "unlisten", RunOn::Worker, args(arg<EventName>("event"), arg<ListenerId>("eventId")),
                [bus](const CommandCall&, const EventName& event, ListenerId id) { bus->unlisten(event.text, id); }),
            command("emit", RunOn::Worker, args(arg<EventName>("event"), arg<Payload>("payload")),
                    [bus](const CommandCall&, const EventName& event, const Payload& payload) -> Done {
                        // The payload becomes text before the call, so the bus deals in JSON text
                        // and not in value trees.
                        return bus->emit(event.text, payload_text(payload));
                    }),
            command("emit_to", RunOn::Worker,
                    args(arg<DeliveryTarget>("target"), arg<EventName>("event"), arg<Payload>("payload")),
                    [bus](const CommandCall&, const DeliveryTarget& target, const EventName& event,
                          const Payload& payload) -> Done {
                        return bus->emit_to(target, event.text, payload_text(payload));
                    }),
        },
        event_plugin_script());
}

}  // namespace orvik::api::event
