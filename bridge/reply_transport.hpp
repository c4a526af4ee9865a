#pragma once
// Calls answered by a script message with reply: the bridge's world posts each call whose
// payload is JSON as one text to the handler "velka_invoke" (registered in that world
// only), and the promise that postMessage gave it settles with one tagged text. The call
// carries the same fields as an ipc scheme request and is decoded into one, so every
// check, refusal and error text is the scheme's.
//
// The posted text, fields separated by line breaks, the body last and taken as it is:
//
//   <page load>\n<origin>\n<key>\n<callback>\n<error>\n<command, URI-component encoded>\n
//   <the page's headers as a JSON array of [name, value] pairs, or nothing>\n<JSON body>
//
// The origin is the document's, read in the bridge's world ("null" for an opaque one).
//
// The reply: one letter, then its text.
//   j  ok, the answer's JSON          e  error, its JSON value
//   t  refused before dispatch, the plain text a scheme request gets with its 4xx/5xx
//   p  ok, a bytes answer parked under this channel data id: fetch it over the scheme
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "bridge/channel.hpp"
#include "bridge/webview_setup.hpp"

namespace orvik::bridge {

inline constexpr std::string_view kReplyChannel = "velka_invoke";
// What a call whose reply was let go unanswered is rejected with.
inline constexpr std::string_view kReplyNotAnswered = "the call was not answered";

// A posted call: the scheme request it stands for, and who made it (for answers that are
// parked until the page fetches them).
struct ReplyCall {
    SchemeRequest request;
    std::string origin;
    std::string page_load;  // as posted; checked where the scheme checks it
};

// The scheme request a posted call stands for: method POST, the command's ipc URL, the
// page's headers with the bridge's own (content type, callbacks, key, page load, Origin)
// set over any of the same names, and the body. The error names the malformed part; only
// a text not made by the bridge's world can have one.
std::expected<ReplyCall, std::string> decode_reply_call(std::string text, std::string webview_label);

// The reply text for a scheme answer. A bytes answer is parked in `queue` for `owner`.
std::string encode_reply(SchemeResponse response, ChannelDataQueue& queue, const BodyOwner& owner);

}  // namespace orvik::bridge
