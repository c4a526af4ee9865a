#pragma once
// Which listeners an event is meant for, its JSON form, and the matching rules between
// the target an event is sent to and the target a listener gave. Pure functions.
//
// JSON: {"kind":"Any"}, {"kind":"App"}, or {"kind":K,"label":L} with K one of AnyLabel,
// Window, Webview, WebviewWindow. Decoding takes the members in any order and ignores
// members it does not know; encoding is compact with `kind` first.
#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace orvik::api::event {

struct DeliveryTarget {
    enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
    Kind kind = Kind::Any;
    std::string label;  // empty for Any and App

    static DeliveryTarget any() { return {Kind::Any, {}}; }
    static DeliveryTarget app() { return {Kind::App, {}}; }
    static DeliveryTarget any_label(std::string l) { return {Kind::AnyLabel, std::move(l)}; }
    static DeliveryTarget window(std::string l) { return {Kind::Window, std::move(l)}; }
    static DeliveryTarget webview(std::string l) { return {Kind::Webview, std::move(l)}; }
    static DeliveryTarget webview_window(std::string l) { return {Kind::WebviewWindow, std::move(l)}; }

    friend bool operator==(const DeliveryTarget&, const DeliveryTarget&) = default;
};

inline constexpr std::array<std::string_view, 6> kTargetKinds = {"Any",    "AnyLabel", "App",
                                                                 "Window", "Webview",  "WebviewWindow"};

std::string_view kind_name(DeliveryTarget::Kind kind);
bool carries_label(DeliveryTarget::Kind kind);

// The decoder's own detail text on failure (for example "missing field `label`", or
// "unknown variant `Foo`, expected one of `Any`, …").
std::expected<DeliveryTarget, std::string> decode_target(const boost::json::value& json);
std::string encode_target(const DeliveryTarget& target);

// Whether a listener registered with `listener` hears an event sent to `sent`.
// An `Any` listener hears everything; `Any` as the sent target reaches everyone.
bool target_matches(const DeliveryTarget& sent, const DeliveryTarget& listener);
// Emit to a window: `Window`, `WebviewWindow` or `AnyLabel` listeners with that label,
// and `Any`. (`AnyLabel` means anything with the label, so it hears its window too.)
bool window_filter_passes(std::string_view window_label, const DeliveryTarget& listener);
// Emit to a web view: `Webview`, `WebviewWindow` or `AnyLabel` listeners with that
// label, and `Any`.
bool webview_filter_passes(std::string_view webview_label, const DeliveryTarget& listener);
// Whether the listener holds a window's close request: `Window` or `WebviewWindow` with
// its label (a listener that asked for `Any` or `AnyLabel` only hears about it).
bool holds_window(std::string_view window_label, const DeliveryTarget& listener);

}  // namespace orvik::api::event
