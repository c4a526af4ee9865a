/*
 * Converts delivery targets to and from JSON and decides which listeners a delivery reaches. Both
 * directions rely on kTargetKinds listing the names in the order of the Kind enumerators, and on
 * carries_label to tell whether a label belongs in the JSON. The matching functions compare kinds
 * and labels and keep no state.
 */
#include "api/event/delivery_target.hpp"

#include <fmt/format.h>
#include <boost/json.hpp>

#include "bridge/args.hpp"

namespace orvik::api::event {

using Kind = DeliveryTarget::Kind;

std::string_view kind_name(Kind kind) {
    return kTargetKinds.at(static_cast<std::size_t>(kind));
}

bool carries_label(Kind kind) {
    return kind != Kind::Any && kind != Kind::App;
}

// Checks the object, then `kind`, then `label`, and reports the first failure. A label given with
// Any or App is ignored, so the decoded label stays empty and equality with any() or app() holds.
std::expected<DeliveryTarget, std::string> decode_target(const boost::json::value& json) {
    if (!json.is_object()) {
        return std::unexpected(bridge::wrong_type(json, "internally tagged enum DeliveryTarget"));
    }
    const auto& object = json.get_object();
    const auto* kind_value = object.if_contains("kind");
    if (kind_value == nullptr) {
        return std::unexpected("missing field `kind`");
    }
    if (!kind_value->is_string()) {
        return std::unexpected(bridge::wrong_type(*kind_value, "variant identifier"));
    }
    const std::string_view kind_text = kind_value->get_string();
    std::size_t index = 0;
    // An exact, case-sensitive search whose index doubles as the enumerator: "Window" stops at 3,
    // which is Kind::Window.
    while (index < kTargetKinds.size() && kTargetKinds.at(index) != kind_text) {
        ++index;
    }
    if (index == kTargetKinds.size()) {
        std::string accepted;
        for (const auto name : kTargetKinds) {
            accepted += fmt::format("{}`{}`", accepted.empty() ? "" : ", ", name);
        }
        return std::unexpected(fmt::format("unknown variant `{}`, expected one of {}", kind_text, accepted));
    }
    DeliveryTarget target{static_cast<Kind>(index), {}};
    if (carries_label(target.kind)) {
        const auto* label = object.if_contains("label");
        if (label == nullptr) {
            return std::unexpected("missing field `label`");
        }
        if (!label->is_string()) {
            return std::unexpected(bridge::wrong_type(*label, "a string"));
        }
        target.label = std::string(label->get_string());
    }
    return target;
}

// listen_script also pastes this text into a script as an object literal, so it has to stay valid
// there too.
std::string encode_target(const DeliveryTarget& target) {
    std::string out = fmt::format(R"({{"kind":"{}")", kind_name(target.kind));
    if (carries_label(target.kind)) {
        out += R"(,"label":)";
        out += boost::json::serialize(boost::json::string(target.label));
    }
    out += '}';
    return out;
}

bool target_matches(const DeliveryTarget& sent, const DeliveryTarget& listener) {
    // Settles Any on either side first; the Any case in the switch is there so that it names every
    // enumerator.
    if (sent.kind == Kind::Any || listener.kind == Kind::Any) {
        return true;
    }
    switch (sent.kind) {
        case Kind::AnyLabel:
            // Sent to AnyLabel "main", an event reaches listeners of the three window and web view
            // kinds and of AnyLabel with "main", but not App.
            return carries_label(listener.kind) && listener.label == sent.label;
        case Kind::Window:
        case Kind::Webview:
        case Kind::WebviewWindow:
            // Stricter than window_filter_passes: sent to Window "main", the event does not reach
            // a WebviewWindow "main" listener.
            return (listener.kind == Kind::AnyLabel || listener.kind == sent.kind) && listener.label == sent.label;
        case Kind::App:
            return listener.kind == Kind::App;
        case Kind::Any:
            break;
    }
    return true;
}

bool window_filter_passes(std::string_view window_label, const DeliveryTarget& listener) {
    return listener.kind == Kind::Any || holds_window(window_label, listener) ||
           (listener.kind == Kind::AnyLabel && listener.label == window_label);
}

bool webview_filter_passes(std::string_view webview_label, const DeliveryTarget& listener) {
    return listener.kind == Kind::Any || ((listener.kind == Kind::Webview || listener.kind == Kind::WebviewWindow ||
                                           listener.kind == Kind::AnyLabel) &&
                                          listener.label == webview_label);
}

// Shared by window_filter_passes and the bus's close-request check, so a change here alters both.
bool holds_window(std::string_view window_label, const DeliveryTarget& listener) {
    return (listener.kind == Kind::Window || listener.kind == Kind::WebviewWindow) && listener.label == window_label;
}

}  // namespace orvik::api::event
