#pragma once
// The parse handler that builds a page's JSON into a value: Boost.JSON's own way, with
// doubles read as the page's JSON.parse reads them. Parsers that check more than JSON
// (the script-message transport notices fields given twice) extend it.
#include <cstdint>

#include <boost/json.hpp>

#include "bridge/json_text.hpp"

namespace orvik::bridge {

// Builds the value as Boost.JSON's own parser does, with doubles read exactly. Its
// callbacks are called by name on the parser's handler type, so a handler derived from it
// replaces one by declaring its own and calling this one's.
class ValueHandler {
public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();
    using ec_t = boost::json::error_code;
    using sv_t = boost::json::string_view;

    explicit ValueHandler(boost::json::storage_ptr sp) : stack_(std::move(sp)) {}

    boost::json::value_stack& stack() { return stack_; }
    // Forgets the parts of a number that an earlier text cut off: a parser kept between
    // texts would otherwise prepend them to the next text's first number.
    void forget_number() { number_.clear(); }

    bool on_document_begin(ec_t&) { return true; }
    bool on_document_end(ec_t&) { return true; }
    bool on_object_begin(ec_t&) { return true; }
    bool on_object_end(std::size_t n, ec_t&) {
        stack_.push_object(n);
        return true;
    }
    bool on_array_begin(ec_t&) { return true; }
    bool on_array_end(std::size_t n, ec_t&) {
        stack_.push_array(n);
        return true;
    }
    bool on_key_part(sv_t s, std::size_t, ec_t&) {
        stack_.push_chars(s);
        return true;
    }
    bool on_key(sv_t s, std::size_t, ec_t&) {
        stack_.push_key(s);
        return true;
    }
    bool on_string_part(sv_t s, std::size_t, ec_t&) {
        stack_.push_chars(s);
        return true;
    }
    bool on_string(sv_t s, std::size_t, ec_t&) {
        stack_.push_string(s);
        return true;
    }
    bool on_number_part(sv_t s, ec_t&) {
        number_.part(s);
        return true;
    }
    bool on_int64(std::int64_t i, sv_t, ec_t&) {
        number_.clear();
        stack_.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, sv_t, ec_t&) {
        number_.clear();
        stack_.push_uint64(u);
        return true;
    }
    bool on_double(double d, sv_t s, ec_t&) {
        stack_.push_double(number_.exact(s, d));
        return true;
    }
    bool on_bool(bool b, ec_t&) {
        stack_.push_bool(b);
        return true;
    }
    bool on_null(ec_t&) {
        stack_.push_null();
        return true;
    }
    bool on_comment_part(sv_t, ec_t&) { return true; }
    bool on_comment(sv_t, ec_t&) { return true; }

private:
    boost::json::value_stack stack_;
    NumberText number_;
};

}  // namespace orvik::bridge
