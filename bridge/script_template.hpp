#pragma once
// Fills the placeholders of a page script template. `__TEMPLATE_<name>__` takes a JSON
// value, embedded as JSON.parse('<compact JSON>') with backslashes and single quotes
// escaped, so no value can end the string early and inject script. `__RAW_<name>__`
// takes script text as it is. Placeholders are replaced one name after another, in the
// order they are given; a name the template does not use is skipped.
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

namespace orvik::bridge {

// `value` as a script expression that evaluates to it.
std::string embed_json(const boost::json::value& value);

class ScriptTemplate {
public:
    explicit ScriptTemplate(std::string_view text) : text_(text) {}

    ScriptTemplate& json(std::string_view name, const boost::json::value& value);
    ScriptTemplate& raw(std::string_view name, std::string_view script);

    [[nodiscard]] const std::string& text() const& { return text_; }
    [[nodiscard]] std::string text() && { return std::move(text_); }

private:
    void replace_all(std::string_view placeholder, std::string_view replacement);

    std::string text_;
};

}  // namespace orvik::bridge
