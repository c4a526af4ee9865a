#include "api/event/event_group.hpp"

#include "api/event/event_name.hpp"
#include "assets/page_scripts.inc"
#include "bridge/group_registry.hpp"
#include "bridge/page_scripts.hpp"

namespace orvik::bridge {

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

using bridge::Args;
using bridge::CommandCall;
using bridge::InvokeResponse;
using bridge::RunOn;

// The first argument error among `decoded`, in argument order.
template <typename... T>
std::optional<std::string> first_error(const std::expected<T, std::string>&... decoded) {
    std::optional<std::string> failure;
    ((failure || decoded ? void() : void(failure = decoded.error())), ...);
    return failure;
}

// An absent payload (or null) is the text "null".
std::string payload_text(const std::optional<boost::json::value>& payload) {
    return payload ? boost::json::serialize(*payload) : std::string("null");
}

InvokeResponse answer(const std::expected<void, std::string>& done) {
    return done ? InvokeResponse::ok_json("null") : InvokeResponse::error(done.error());
}

InvokeResponse listen(EventBus& bus, const CommandCall& call) {
    const Args args(call);
    auto event = args.get<EventName>("event");
    auto target = args.get<DeliveryTarget>("target");
    auto handler = args.get<std::uint32_t>("handler");
    if (auto failure = first_error(event, target, handler)) {
        return InvokeResponse::error(*failure);
    }
    auto id = bus.listen(call.webview_label, event->text, *target, *handler);
    return id ? InvokeResponse::ok_json(std::to_string(*id)) : InvokeResponse::error(id.error());
}

InvokeResponse unlisten(EventBus& bus, const CommandCall& call) {
    const Args args(call);
    auto event = args.get<EventName>("event");
    auto id = args.get<ListenerId>("eventId");
    if (auto failure = first_error(event, id)) {
        return InvokeResponse::error(*failure);
    }
    bus.unlisten(event->text, *id);
    return InvokeResponse::ok_json("null");
}

InvokeResponse emit(EventBus& bus, const CommandCall& call) {
    const Args args(call);
    auto event = args.get<EventName>("event");
    auto payload = args.get<std::optional<boost::json::value>>("payload");
    if (auto failure = first_error(event, payload)) {
        return InvokeResponse::error(*failure);
    }
    return answer(bus.emit(event->text, payload_text(*payload)));
}

InvokeResponse emit_to(EventBus& bus, const CommandCall& call) {
    const Args args(call);
    auto target = args.get<DeliveryTarget>("target");
    auto event = args.get<EventName>("event");
    auto payload = args.get<std::optional<boost::json::value>>("payload");
    if (auto failure = first_error(target, event, payload)) {
        return InvokeResponse::error(*failure);
    }
    return answer(bus.emit_to(*target, event->text, payload_text(*payload)));
}

// Binds a command to the bus; the call is answered on every path.
std::function<void(CommandCall&)> on_bus(std::shared_ptr<EventBus> bus,
                                         InvokeResponse (*command)(EventBus&, const CommandCall&)) {
    return [bus = std::move(bus), command](CommandCall& call) { call.respond(command(*bus, call)); };
}

}  // namespace

std::string event_plugin_script() {
    return bridge::render_template(
        orvik_scripts::event_plugin,
        {bridge::Placeholder::raw("unregister_listener_function", std::string(orvik_scripts::unregister_listener))});
}

std::unique_ptr<bridge::CommandGroup> make_event_group(std::shared_ptr<EventBus> bus) {
    return std::make_unique<bridge::CommandTable>("event",
                                                  std::vector<bridge::Command>{
                                                      {"listen", RunOn::Worker, on_bus(bus, listen)},
                                                      {"unlisten", RunOn::Worker, on_bus(bus, unlisten)},
                                                      {"emit", RunOn::Worker, on_bus(bus, emit)},
                                                      {"emit_to", RunOn::Worker, on_bus(bus, emit_to)},
                                                  },
                                                  event_plugin_script());
}

}  // namespace orvik::api::event
