/*
 * Splits a posted text at its first three line breaks and fills a message from the fields. The
 * label and the committed URL are set first, so each early return still hands back a usable
 * message.
 */
#include "bridge/script_message.hpp"

#include <charconv>

namespace orvik::bridge {

ScriptMessage read_script_message(std::string posted, std::string_view webview_label, std::string_view committed_url,
                                  std::size_t max_size) {
    ScriptMessage message;
    message.webview_label = std::string(webview_label);
    message.page_url = std::string(committed_url);

    const auto first = posted.find('\n');
    // A missing break carries npos forward, so testing the third one covers all three.
    const auto second = first == std::string::npos ? first : posted.find('\n', first + 1);
    const auto third = second == std::string::npos ? second : posted.find('\n', second + 1);
    if (third == std::string::npos || first == 0) {
        return message;
    }
    std::size_t size = 0;
    const char* begin = posted.data();
    const auto [end, error] = std::from_chars(begin, begin + first, size);
    // The whole field must be digits that fit: "12a" stops early and is refused.
    if (error != std::errc() || end != begin + first) {
        return message;
    }
    message.size = size;
    message.page_load = posted.substr(first + 1, second - first - 1);
    if (third > second + 1) {
        message.page_url = posted.substr(second + 1, third - second - 1);
    }
    // Comes after the other fields are copied out, since the erase shifts the buffer they are read
    // from. Over the limit, text stays nullopt while size keeps the posted number.
    if (size <= max_size) {
        // The text is most of the message: moved, not copied.
        posted.erase(0, third + 1);
        message.text = std::move(posted);
    }
    return message;
}

}  // namespace orvik::bridge
