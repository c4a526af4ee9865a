#pragma once
// The fallback transport: a page that cannot use the ipc scheme posts its call as one
// JSON text through window.ipc.postMessage, and is answered by scripts evaluated in it.
#include <expected>
#include <string>
#include <string_view>

#include "bridge/channel.hpp"
#include "bridge/invoke.hpp"

namespace orvik::bridge {

struct FallbackMessage {
    InvokeRequest request;  // payload always JSON; url is the page's
    // The page said its ipc scheme requests fail, so answers must not be fetched back.
    bool custom_protocol_ipc_blocked = false;
};

// Parses a posted message. The error is the parser's own message: a syntax error with its
// position, a missing or duplicate field, a field of the wrong type, or an invalid header
// ("invalid header `<name>` `<value>`"). No error ever quotes the invoke key's value.
std::expected<FallbackMessage, std::string> parse_fallback_message(std::string_view text, std::string page_url);

// Where and how the answer to one fallback call goes.
struct FallbackReturn {
    BodyOwner page;
    CallbackId callback = 0;
    CallbackId error = 0;
    // Large answers may be parked and fetched over the ipc scheme.
    bool direct = true;
};

// Delivers the answer by scripts. Building an answer's script can only fail for JSON
// that is not JSON; then the error callback gets that failure's message instead.
void answer_fallback(PageLink& link, const FallbackReturn& to, InvokeResponse response);

// "console.error(<message as a JSON string>)": how an unreadable message is reported.
std::string console_error_script(std::string_view message);

}  // namespace orvik::bridge
