#pragma once
// The ipc scheme: a page POSTs a call to "ipc://localhost/<encoded command>" and reads the
// answer from the HTTP response.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/invoke.hpp"
#include "bridge/webview_setup.hpp"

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

// What the headers of a POST say, decoded before its body is read, so that a caller
// without the key costs no more than its headers.
struct IpcHead {
    InvokeRequest request;   // everything but the payload
    bool json_body = false;  // the body is JSON text; otherwise it is the bytes payload
};

// Decodes the headers (command, content type, key, Origin, callbacks, page load). The
// error is the plain-text body of the 500 answer; the first failure wins, in the order the
// checks are written. The headers move into the request.
std::expected<IpcHead, std::string> decode_ipc_head(SchemeRequest& request);

// Adds the payload read from the body; the error (a JSON syntax error with its position)
// is the 500 text.
std::expected<InvokeRequest, std::string> decode_ipc_body(IpcHead head, std::string body);

// Both steps, for a body already in memory.
std::expected<InvokeRequest, std::string> decode_ipc_request(SchemeRequest request, std::string body);

SchemeResponse ipc_answer(InvokeResponse response);
SchemeResponse ipc_preflight();
SchemeResponse ipc_plain(unsigned status, std::string text);

}  // namespace orvik::bridge
