#pragma once
// The one text the bridge's world posts to the channel "ipc" for every script message:
//
//   <size>\n<page load>\n<document URL>\n<text>
//
// size: the text's length in the page (UTF-16 units), in decimal; the text is left out
// (empty) when it is larger than the sender's limit. page load: the page load the message
// belongs to, or empty. The URL is read in the bridge's world, where the page cannot change
// it; a serialised URL holds no line break. One string rather than an object because the
// engine hands an object over by serialising it and the host reads it back member by
// member, which costs every fallback call more than the message itself.
#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/webview_setup.hpp"

namespace orvik::bridge {

// Reads `posted` into a message of `webview_label`. A text over `max_size` units is not
// kept; the web view's last committed URL stands in for a missing one. A text not in the
// form above (no sender but the bridge's world can post) gives a message with no text and
// size 0.
ScriptMessage read_script_message(std::string posted, std::string_view webview_label, std::string_view committed_url,
                                  std::size_t max_size);

}  // namespace orvik::bridge
