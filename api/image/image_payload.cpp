/*
 * Reads the payload with Boost.JSON's event parser, so no tree is built for the pixels. The parser
 * calls the handlers of PayloadReader in text order; they track the depth and the current member,
 * push the bytes of a top-level rgba array into a vector and pass other values to value(), which
 * drops those that decoding does not look at. take() moves the result out, so it is called once,
 * after the whole text has parsed.
 */
#include "api/image/image_payload.hpp"

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>

#include "bridge/json_text.hpp"

namespace orvik::api::image {
namespace {

namespace json = boost::json;

// Parse events in, the members that decoding reads out. Depth counts the open containers.
class PayloadReader {
public:
    // basic_parser requires its handler to define these four limits.
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();
    using ec_t = json::error_code;
    using sv_t = json::string_view;

    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_object_begin(ec_t&) {
        // At depth 0 the object is the payload itself, which reduced_ stands for. A deeper one is
        // recorded as an empty object, and before the depth goes up, since value() judges by the
        // container around it.
        if (depth_ != 0) value(json::object());
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t, ec_t&) {
        --depth_;
        return true;
    }
    bool on_array_begin(ec_t&) {
        // Depth 1 can also mean a payload that is an array, but member_ is then still Other,
        // because keys count only at depth 1 and an array has none there.
        if (depth_ == 1 && member_ == Member::Rgba) {
            reduced_["rgba"] = json::array();
            bytes_.emplace();
            in_rgba_ = true;
            rgba_bad_ = false;
        } else {
            value(json::array());
        }
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t, ec_t&) {
        // The rgba array ends at depth 2. An array nested in it ends at depth 3 and must leave the
        // flag set.
        if (depth_ == 2 && in_rgba_) in_rgba_ = false;
        --depth_;
        return true;
    }
    bool on_key_part(sv_t s, std::size_t, ec_t&) {
        if (depth_ == 1) key_.append(s);
        return true;
    }
    bool on_key(sv_t s, std::size_t, ec_t&) {
        if (depth_ != 1) return true;
        // A long key arrives in pieces, and this is the last one. A moved-from string has no
        // certain content, hence the clear() below.
        key_.append(s);
        member_key_ = std::move(key_);
        key_.clear();
        member_ = member_key_ == "rgba"                               ? Member::Rgba
                  : member_key_ == "width" || member_key_ == "height" ? Member::Size
                                                                      : Member::Other;
        if (member_ == Member::Rgba) {
            // A later "rgba" replaces an earlier one, as in a parsed payload.
            bytes_.reset();
            in_rgba_ = false;
            rgba_bad_ = false;
        }
        return true;
    }
    bool on_string_part(sv_t s, std::size_t, ec_t&) {
        if (wanted()) chars_.append(s);
        return true;
    }
    bool on_string(sv_t s, std::size_t, ec_t&) {
        if (wanted()) {
            chars_.append(s);
            value(json::string(chars_));
        }
        chars_.clear();
        return true;
    }
    bool on_number_part(sv_t s, ec_t&) {
        number_.part(s);
        return true;
    }
    bool on_int64(std::int64_t i, sv_t, ec_t&) {
        number_.clear();
        // The rgba_bad_ test also guards the vector: after a bad element bytes_ is unset and must
        // not be dereferenced.
        if (in_element() && !rgba_bad_ && i >= 0 && i <= 255) {
            bytes_->push_back(static_cast<std::uint8_t>(i));
            return true;
        }
        value(i);
        return true;
    }
    // The parser reports integers that fit a signed 64-bit number through on_int64, so one that
    // arrives here is far above 255 and cannot be a byte.
    bool on_uint64(std::uint64_t u, sv_t, ec_t&) {
        number_.clear();
        value(u);
        return true;
    }
    bool on_double(double d, sv_t s, ec_t&) {
        value(number_.exact(s, d));
        return true;
    }
    bool on_bool(bool b, ec_t&) {
        value(b);
        return true;
    }
    bool on_null(ec_t&) {
        value(nullptr);
        return true;
    }
    bool on_comment_part(sv_t, ec_t&) { return true; }
    bool on_comment(sv_t, ec_t&) { return true; }

    ImagePayloadText take() {
        ImagePayloadText out;
        // top_ is set only when the payload is not an object; it is then the whole result, and
        // decoding refuses it by its kind.
        out.reduced = top_ ? std::move(*top_) : json::value(std::move(reduced_));
        if (!top_ && bytes_) out.rgba = std::move(bytes_);
        return out;
    }

private:
    enum class Member { Other, Rgba, Size };

    // An element of the rgba array, directly.
    [[nodiscard]] bool in_element() const { return depth_ == 2 && in_rgba_; }
    // Whether the value starting here is one that decoding looks at.
    [[nodiscard]] bool wanted() const {
        // In order: the payload itself, the value of rgba, width or height, and the elements of
        // rgba up to the first bad one.
        return depth_ == 0 || (depth_ == 1 && member_ != Member::Other) || (in_element() && !rgba_bad_);
    }

    // A value (or a container, as an empty one) starts here.
    void value(json::value v) {
        if (!wanted()) return;
        if (depth_ == 0) {
            top_ = std::move(v);
        } else if (depth_ == 1) {
            if (member_ == Member::Rgba) bytes_.reset();
            reduced_[member_key_] = std::move(v);
        } else {
            // The first element that is no byte: decoding stops there.
            rgba_bad_ = true;
            bytes_.reset();
            // For [1, 300, 2] the 1 went into bytes_; 300 then drops those bytes and becomes the
            // only element kept, and 2 is ignored.
            reduced_["rgba"] = json::array{std::move(v)};
        }
    }

    int depth_ = 0;
    Member member_ = Member::Other;
    std::string key_;         // being read
    std::string member_key_;  // of the member whose value comes next
    std::string chars_;
    bridge::NumberText number_;
    std::optional<json::value> top_;
    json::object reduced_;
    // Set only while the latest rgba is an array with nothing but bytes so far.
    std::optional<std::vector<std::uint8_t>> bytes_;
    bool in_rgba_ = false;
    bool rgba_bad_ = false;
};

}  // namespace

std::expected<ImagePayloadText, std::string> read_image_payload(std::string_view page_text) {
    // The text parsed below is a view obtained from this object, which must live until the error
    // text is made.
    const bridge::SurrogateSafeText safe(page_text);
    const std::string_view text = safe.view();
    json::basic_parser<PayloadReader> parser(bridge::page_parse_options());
    json::error_code ec;
    // The false says that no more input follows, so a text that is cut short is an error.
    const std::size_t consumed = parser.write_some(false, text.data(), text.size(), ec);
    // write_some stops after one complete value without complaint, so leftover text, as in {} x,
    // has to be made an error here.
    if (!ec && consumed < text.size()) ec = json::error::extra_data;
    if (ec) return std::unexpected(bridge::json_error_at(ec.message(), text, consumed));
    return parser.handler().take();
}

}  // namespace orvik::api::image
