/*
 * Turns one posted JSON text into an invoke request, and turns the response into scripts evaluated
 * in the page. MessageHandler watches the parser's events and stops at a repeated field while the
 * value is built in an arena; parse_fallback_message then checks the finished value field by field
 * and moves the payload, with its arena, into the request. The first problem found ends the work
 * and comes back as text. In the other direction, answer_fallback picks a directly evaluated
 * callback script or the channel, and reports its own failures through the error callback.
 */
#include "bridge/message_transport.hpp"

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <boost/json/basic_parser_impl.hpp>

#include "bridge/args.hpp"
#include "bridge/callback_script.hpp"
#include "bridge/caller_url.hpp"
#include "bridge/json_text.hpp"
#include "bridge/json_value_handler.hpp"

namespace orvik::bridge {
namespace {

using boost::json::error_code;

// Builds the value as any page JSON is built (ValueHandler), and notices a field given
// twice in the message object or in its options object, which an ordinary parse would
// silently merge.
class MessageHandler : public ValueHandler {
public:
    using ValueHandler::ValueHandler;

    [[nodiscard]] const std::optional<std::string>& duplicate() const { return duplicate_; }

    bool on_object_begin(ec_t& ec) {
        ++depth_;
        // The flag is set only at depth 1, so the object it announces opens at depth 2. In
        // {"options":{"headers":{}}} the options object is tracked, while headers, at depth 3, is
        // not.
        if (depth_ == 2 && value_of_options_) {
            options_depth_ = depth_;
            options_keys_.clear();
        }
        value_of_options_ = false;
        return ValueHandler::on_object_begin(ec);
    }
    bool on_object_end(std::size_t n, ec_t& ec) {
        // Compared before the decrement, while depth_ is still that of the closing object. Left
        // set, options_depth_ would make a later depth 2 object, such as the payload, count as
        // options.
        if (depth_ == options_depth_) {
            options_depth_ = 0;
        }
        --depth_;
        return ValueHandler::on_object_end(n, ec);
    }
    bool on_array_begin(ec_t& ec) {
        // Arrays count towards the depth too; otherwise an object inside a top-level array would
        // look like the message itself.
        ++depth_;
        value_of_options_ = false;
        return ValueHandler::on_array_begin(ec);
    }
    bool on_array_end(std::size_t n, ec_t& ec) {
        --depth_;
        return ValueHandler::on_array_end(n, ec);
    }
    bool on_key_part(sv_t s, std::size_t n, ec_t& ec) {
        // The parser may deliver a key in pieces, so they are gathered here until on_key brings
        // the last one.
        if (tracked()) key_.append(s.data(), s.size());
        return ValueHandler::on_key_part(s, n, ec);
    }
    bool on_key(sv_t s, std::size_t n, ec_t& ec) {
        if (tracked()) {
            key_.append(s.data(), s.size());
            auto& seen = depth_ == 1 ? top_keys_ : options_keys_;
            for (const auto& k : seen) {
                if (k == key_) {
                    duplicate_ = key_;
                    ec = boost::json::error::syntax;
                    return false;
                }
            }
            seen.push_back(key_);
            value_of_options_ = depth_ == 1 && key_ == "options";
            key_.clear();
        }
        return ValueHandler::on_key(s, n, ec);
    }
    // Any other value ends what a key named "options" may begin.
    bool on_string(sv_t s, std::size_t n, ec_t& ec) {
        value_of_options_ = false;
        return ValueHandler::on_string(s, n, ec);
    }
    bool on_int64(std::int64_t i, sv_t s, ec_t& ec) {
        value_of_options_ = false;
        return ValueHandler::on_int64(i, s, ec);
    }
    bool on_uint64(std::uint64_t u, sv_t s, ec_t& ec) {
        value_of_options_ = false;
        return ValueHandler::on_uint64(u, s, ec);
    }
    bool on_double(double d, sv_t s, ec_t& ec) {
        value_of_options_ = false;
        return ValueHandler::on_double(d, s, ec);
    }
    bool on_bool(bool b, ec_t& ec) {
        value_of_options_ = false;
        return ValueHandler::on_bool(b, ec);
    }
    bool on_null(ec_t& ec) {
        value_of_options_ = false;
        return ValueHandler::on_null(ec);
    }

private:
    // True directly inside the message object or its options object. Keys further down, such as
    // those of headers or the payload, are not compared.
    [[nodiscard]] bool tracked() const { return depth_ == 1 || (options_depth_ != 0 && depth_ == options_depth_); }

    int depth_ = 0;
    int options_depth_ = 0;          // depth of the options object while inside it
    bool value_of_options_ = false;  // the next value is the top-level "options" member
    std::string key_;
    std::vector<std::string> top_keys_;
    std::vector<std::string> options_keys_;
    std::optional<std::string> duplicate_;
};

// A message's parsed value and the arena it lives in (the payload is taken out of it and
// keeps the arena; see JsonPayload).
struct ParsedMessage {
    // Declared before the value so that it is destroyed after it: the value refers to the arena by
    // a raw pointer and does not keep it alive.
    std::shared_ptr<boost::json::monotonic_resource> arena;
    boost::json::value value;
};

std::expected<ParsedMessage, std::string> parse_message_value(std::string_view page_text) {
    const SurrogateSafeText safe(page_text);
    const std::string_view text = safe.view();
    auto arena = payload_arena(text.size());
    boost::json::basic_parser<MessageHandler> parser(page_parse_options(), boost::json::storage_ptr());
    // The parser's constructor gave the stack default storage for its working memory; reset
    // directs the finished value into the arena, so it must come before write_some.
    parser.handler().stack().reset(boost::json::storage_ptr(arena.get()));
    error_code ec;
    // The false says that no more text follows, so a cut-off text such as {"cmd": is an error
    // rather than a parse waiting for more.
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
    // Asked before ec, because on_key leaves a plain syntax error there, whose message would not
    // name the field.
    if (const auto& duplicate = parser.handler().duplicate(); duplicate.has_value()) {
        return std::unexpected(json_error_at(fmt::format("duplicate field `{}`", *duplicate), text, consumed));
    }
    // The parser stops without an error after one complete value, so leftovers, as in {} x, are
    // made an error here. Trailing whitespace is consumed and passes.
    if (!ec && consumed < text.size()) {
        ec = boost::json::error::extra_data;
    }
    if (ec) {
        return std::unexpected(json_error_at(ec.message(), text, consumed));
    }
    auto value = parser.handler().stack().release();
    return ParsedMessage{std::move(arena), std::move(value)};
}

// Accepts the characters of an HTTP token and refuses an empty name: "X-Id" passes, "X Id" does
// not.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// Any byte but control characters (tab excepted) and DEL.
bool is_header_value(std::string_view value) {
    // The bytes must be read as unsigned: as a signed char, a UTF-8 byte such as 0xc3 would be
    // negative and pass for a control character.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

std::expected<CallbackId, std::string> callback_field(const boost::json::value& v) {
    auto id = ArgDecoder<std::uint32_t>::decode(v);
    if (!id) return std::unexpected(id.error());
    return *id;
}

}  // namespace

// A message with several faults gets the error of the first check it fails: shape, then missing
// fields, then the types in the order below. The url comes from the argument, so nothing in the
// message can set it.
std::expected<FallbackMessage, std::string> parse_fallback_message(std::string_view text, std::string page_url) {
    auto parsed = parse_message_value(text);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    if (!parsed->value.is_object()) {
        return std::unexpected(wrong_type(parsed->value, "struct InvokeMessage"));
    }
    auto& object = parsed->value.get_object();
    auto field = [&](std::string_view name) -> boost::json::value* { return object.if_contains(name); };

    static constexpr std::array<std::string_view, 5> kRequired = {"cmd", "callback", "error", "payload",
                                                                  "__VELKA_INVOKE_KEY__"};
    // Presence is settled first, so the dereferences of field(...) below never meet a null
    // pointer. A member whose value is null counts as present, which lets "payload": null through.
    for (auto name : kRequired) {
        if (field(name) == nullptr) {
            return std::unexpected(fmt::format("missing field `{}`", name));
        }
    }

    FallbackMessage message;
    InvokeRequest& call = message.request;
    if (!field("cmd")->is_string()) return std::unexpected(wrong_type(*field("cmd"), "a string"));
    call.cmd = std::string(field("cmd")->get_string());
    auto callback = callback_field(*field("callback"));
    if (!callback) return std::unexpected(callback.error());
    call.callback = *callback;
    auto error = callback_field(*field("error"));
    if (!error) return std::unexpected(error.error());
    call.error = *error;
    const auto* key = field("__VELKA_INVOKE_KEY__");
    if (!key->is_string()) return std::unexpected(wrong_type(*key, "a string"));
    call.invoke_key = std::string(key->get_string());

    // A null options counts as absent, whereas null headers inside it are refused as the wrong
    // type.
    if (auto* options = field("options"); options != nullptr && !options->is_null()) {
        if (!options->is_object()) return std::unexpected(wrong_type(*options, "struct InvokeOptions"));
        auto& opts = options->get_object();
        if (auto* headers = opts.if_contains("headers")) {
            if (!headers->is_object()) return std::unexpected(wrong_type(*headers, "a map"));
            for (const auto& [name, value] : headers->get_object()) {
                if (!value.is_string()) return std::unexpected(wrong_type(value, "a string"));
                const std::string_view text_value = value.get_string();
                if (!is_header_name(name) || !is_header_value(text_value)) {
                    return std::unexpected(fmt::format("invalid header `{}` `{}`", std::string_view(name), text_value));
                }
                call.headers.add(std::string(name), std::string(text_value));
            }
        }
        if (auto* blocked = opts.if_contains("customProtocolIpcBlocked")) {
            if (!blocked->is_bool()) return std::unexpected(wrong_type(*blocked, "a boolean"));
            message.custom_protocol_ipc_blocked = blocked->get_bool();
        }
    }

    // A document with an opaque origin (a sandboxed one) is posted as "null", like the
    // Origin header of its scheme requests. That is no URL, so the call counts as a
    // remote page's and is answered with the grant refusal rather than dropped unseen.
    call.url = std::move(page_url);
    // Done last, as it moves the payload out of the parsed object. The arena must go along: the
    // payload's memory lies in it, and its former owner ends with this function.
    call.payload.data = JsonPayload(std::move(parsed->arena), std::move(*field("payload")));
    return message;
}

// Serialising adds the double quotes and escapes the content, so a "b" becomes console.error("a
// \"b\"").
std::string console_error_script(std::string_view message) {
    return fmt::format("console.error({})", boost::json::serialize(boost::json::string(message)));
}

void answer_fallback(PageLink& link, const FallbackReturn& to, InvokeResponse response) {
    // If even this script cannot be built, nothing is evaluated; the failure is not reported a
    // second time.
    auto fail_over = [&](const std::string& why) {
        auto script = callback_script(to.error, boost::json::serialize(boost::json::string(why)), to.page.page_load);
        if (script) link.evaluate(to.page.webview_label, std::move(*script));
    };
    auto evaluate_value = [&](CallbackId id, std::string_view json_text) {
        auto script = callback_script(id, json_text, to.page.page_load);
        if (!script) {
            fail_over(script.error());
            return;
        }
        link.evaluate(to.page.webview_label, std::move(*script));
    };

    switch (response.kind) {
        case InvokeResponse::Kind::Error:
            evaluate_value(to.error, response.body);
            return;
        case InvokeResponse::Kind::OkBytes:
            if (to.direct) {
                // Bytes need no check, so sending them cannot fail.
                auto sent =
                    send_on_channel(link, to.page, to.callback,
                                    ChannelBody{ChannelBody::Kind::Raw, std::move(response.body)}, std::nullopt);
                if (!sent) fail_over(sent.error());
            } else {
                // Without the channel, bytes travel as a JSON array of numbers: the bytes 1 and
                // 255 become [1,255].
                evaluate_value(to.callback, byte_array(response.body));
            }
            return;
        case InvokeResponse::Kind::OkJson: {
            const auto& text = response.body;
            // Looks at the first character only: [1,2] can take the channel, while 42, "ok" or
            // text with leading whitespace is evaluated directly. It is worked out before the body
            // is moved, since text refers to response.body.
            const bool container = !text.empty() && (text.front() == '{' || text.front() == '[');
            if (to.direct && container) {
                auto sent =
                    send_on_channel(link, to.page, to.callback,
                                    ChannelBody{ChannelBody::Kind::Json, std::move(response.body)}, std::nullopt);
                if (!sent) fail_over(sent.error());
            } else {
                evaluate_value(to.callback, text);
            }
            return;
        }
    }
}

}  // namespace orvik::bridge
