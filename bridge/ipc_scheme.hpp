#pragma once
// The ipc scheme: a page POSTs a call to "ipc://localhost/<encoded command>" and reads the
// answer from the HTTP response.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "host/scheme.hpp"

namespace orvik::bridge {

inline constexpr std::string_view kIpcScheme = "ipc";

// A parsed media type; only what the decoder compares is kept.
struct MediaType {
    std::string type;     // lower case
    std::string subtype;  // lower case
    bool has_parameters = false;

    static std::optional<MediaType> parse(std::string_view text);
    [[nodiscard]] bool is(std::string_view t, std::string_view sub) const {
        return !has_parameters && type == t && subtype == sub;
    }
};

// The command of an ipc URL: its path without the leading "/", percent-decoded (a "%" not
// followed by two hex digits stays as it is; invalid UTF-8 becomes U+FFFD). The query is
// ignored.
std::string command_from_ipc_url(std::string_view url);

// Decodes a POST into an InvokeRequest. The error is the plain-text body of the 500
// answer; the first failure wins, in the order the checks are written.
std::expected<InvokeRequest, std::string> decode_ipc_request(host::SchemeRequest& request);

host::SchemeResponse ipc_answer(InvokeResponse response);
host::SchemeResponse ipc_preflight();
host::SchemeResponse ipc_plain(unsigned status, std::string text);

}  // namespace orvik::bridge
