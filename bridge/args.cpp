/*
 * Supplies the wording for JSON values that do not fit an argument: the name of a value's kind,
 * and a full sentence with what was found and what was expected. Scalars are quoted with their
 * value, while arrays and objects are named by kind only, which keeps the message short however
 * large they are.
 */
#include "bridge/args.hpp"

namespace orvik::bridge {

std::string_view json_kind_name(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null:
            return "null";
        case boost::json::kind::bool_:
            return "boolean";
        // Signed and unsigned storage is a detail of the parser, so both bear one name.
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
            return "integer";
        case boost::json::kind::double_:
            return "floating point";
        case boost::json::kind::string:
            return "string";
        case boost::json::kind::array:
            return "sequence";
        case boost::json::kind::object:
            return "map";
    }
    return "value";
}

std::string wrong_type(const boost::json::value& found, std::string_view expected) {
    switch (found.kind()) {
        case boost::json::kind::bool_:
            return fmt::format("invalid type: boolean `{}`, expected {}", found.get_bool(), expected);
        case boost::json::kind::int64:
            return fmt::format("invalid type: integer `{}`, expected {}", found.get_int64(), expected);
        case boost::json::kind::uint64:
            return fmt::format("invalid type: integer `{}`, expected {}", found.get_uint64(), expected);
        case boost::json::kind::double_:
            return fmt::format("invalid type: floating point `{}`, expected {}", found.get_double(), expected);
        case boost::json::kind::string:
            // Serializing adds the quotes and escapes those inside the text: the string 7 where a
            // number is due gives: invalid type: string "7", expected f64.
            return fmt::format("invalid type: string {}, expected {}", boost::json::serialize(found), expected);
        case boost::json::kind::null:
            return fmt::format("invalid type: null, expected {}", expected);
        case boost::json::kind::array:
            return fmt::format("invalid type: sequence, expected {}", expected);
        case boost::json::kind::object:
            return fmt::format("invalid type: map, expected {}", expected);
    }
    // Reached only if the kind is none of the enumerators above.
    return fmt::format("invalid type, expected {}", expected);
}

}  // namespace orvik::bridge
