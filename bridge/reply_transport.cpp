#include "bridge/reply_transport.hpp"

#include <array>
#include <memory>

#include <fmt/format.h>
#include <boost/json/parse.hpp>

#include "bridge/invoke.hpp"
#include "bridge/ipc_scheme.hpp"

namespace orvik::bridge {
namespace {

// The page's own headers: [[name, value], ...] as the bridge's world wrote them from a
// Headers object (so names are tokens and values hold no line break; the scheme's own
// checks see them again).
std::expected<HeaderPairs, std::string> read_header_pairs(std::string_view text) {
    HeaderPairs pairs;
    if (text.empty()) {
        return pairs;
    }
    boost::system::error_code ec;
    auto value = boost::json::parse(text, ec);
    if (ec || !value.is_array()) {
        return std::unexpected("malformed header list");
    }
    for (const auto& pair : value.get_array()) {
        const auto* items = pair.if_array();
        if (items == nullptr || items->size() != 2 || !(*items)[0].is_string() || !(*items)[1].is_string()) {
            return std::unexpected("malformed header list");
        }
        pairs.emplace_back(std::string((*items)[0].get_string()), std::string((*items)[1].get_string()));
    }
    return pairs;
}

// A reader that hands the body over once, without a copy; a second read (none is made)
// gets nothing.
BodyReader body_taken_once(std::string body) {
    auto held = std::make_shared<std::string>(std::move(body));
    return [held](std::size_t limit) -> std::expected<std::string, BodyError> {
        if (held->size() > limit) {
            return std::unexpected(BodyError::TooLarge);
        }
        return std::move(*held);
    };
}

bool header_is(const SchemeResponse& response, std::string_view name, std::string_view value) {
    for (const auto& [n, v] : response.headers) {
        if (iequals(n, name)) {
            return v == value;
        }
    }
    return false;
}

}  // namespace

std::expected<ReplyCall, std::string> decode_reply_call(std::string text, std::string webview_label) {
    // Seven fields end with a line break; the body is the rest.
    constexpr std::size_t kFields = 7;
    std::array<std::string_view, kFields> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < kFields; ++i) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            return std::unexpected("malformed call");
        }
        fields[i] = std::string_view(text).substr(start, end - start);
        start = end + 1;
    }
    const auto& [page_load, origin, key, callback, error, command, header_list] = fields;

    auto pairs = read_header_pairs(header_list);
    if (!pairs) {
        return std::unexpected(pairs.error());
    }
    ReplyCall call;
    call.origin = std::string(origin);
    call.page_load = std::string(page_load);
    SchemeRequest& request = call.request;
    request.webview_label = std::move(webview_label);
    request.method = "POST";
    request.uri = fmt::format("{}://localhost/{}", kIpcScheme, command);
    // The bridge's own headers win over the page's of the same names, as on the scheme.
    const std::array<std::pair<std::string_view, std::string_view>, 6> own = {{
        {"Content-Type", "application/json"},
        {"Velka-Callback", callback},
        {"Velka-Error", error},
        {kInvokeKeyHeader, key},
        {kPageLoadHeader, page_load},
        {"Origin", origin},
    }};
    request.headers.reserve(pairs->size() + own.size());
    for (auto& [name, value] : *pairs) {
        bool ours = false;
        for (const auto& [own_name, _] : own) {
            ours = ours || iequals(name, own_name);
        }
        if (!ours) {
            request.headers.emplace_back(std::move(name), std::move(value));
        }
    }
    for (const auto& [name, value] : own) {
        request.headers.emplace_back(std::string(name), std::string(value));
    }
    text.erase(0, start);
    request.read_body = body_taken_once(std::move(text));
    return call;
}

std::string encode_reply(SchemeResponse response, ChannelDataQueue& queue, const BodyOwner& owner) {
    if (response.status != 200) {
        response.body.insert(0, 1, 't');
        return std::move(response.body);
    }
    if (header_is(response, "Velka-Response", "error")) {
        response.body.insert(0, 1, 'e');
        return std::move(response.body);
    }
    if (header_is(response, "Content-Type", "application/octet-stream")) {
        // A script string carries no bytes: the page's half fetches them over the scheme,
        // which hands them over as they are.
        const auto id = queue.store(ChannelBody{ChannelBody::Kind::Raw, std::move(response.body)}, owner);
        return fmt::format("p{}", id);
    }
    response.body.insert(0, 1, 'j');
    return std::move(response.body);
}

}  // namespace orvik::bridge
