#pragma once
// The `event` command group: pages listen to, stop listening to and emit named events
// through the application's event bus. Its commands run on the worker pool; listen and
// unlisten act for the calling web view.
//
//   plugin:event|listen    event, target, handler  -> the new listener id
//   plugin:event|unlisten  event, eventId          -> null
//   plugin:event|emit      event, payload?         -> null
//   plugin:event|emit_to   target, event, payload? -> null
#include <expected>
#include <memory>
#include <string>

#include <boost/json/value.hpp>

#include "api/event/delivery_target.hpp"
#include "api/event/event_bus.hpp"
#include "bridge/args.hpp"
#include "bridge/command_group.hpp"

namespace orvik::api::event {

// An argument that must be a valid event name.
struct EventName {
    std::string text;
};

}  // namespace orvik::api::event

namespace orvik::bridge {

template <>
struct ArgDecoder<api::event::EventName> {
    static std::expected<api::event::EventName, std::string> decode(const boost::json::value& v);
};

template <>
struct ArgDecoder<api::event::DeliveryTarget> {
    static std::expected<api::event::DeliveryTarget, std::string> decode(const boost::json::value& v);
};

}  // namespace orvik::bridge

namespace orvik::api::event {

// The group's page script (its body): defines __VELKA_EVENT_PLUGIN_INTERNALS__.
std::string event_plugin_script();

std::unique_ptr<bridge::CommandGroup> make_event_group(std::shared_ptr<EventBus> bus);

}  // namespace orvik::api::event
