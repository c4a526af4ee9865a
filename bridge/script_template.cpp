/*
 * Holds a script text and rewrites it with each json or raw call, both of which build a
 * placeholder name and pass it to replace_all. A later call also searches text that an earlier one
 * inserted, so the order of calls can change the result.
 */
#include "bridge/script_template.hpp"

#include <boost/json/serialize.hpp>

namespace orvik::bridge {

std::string embed_json(const boost::json::value& value) {
    const std::string json = boost::json::serialize(value);
    std::string out = "JSON.parse('";
    out.reserve(out.size() + json.size() + 2);
    for (char ch : json) {
        // The JSON sits inside a single-quoted script string, which undoes one level of escaping
        // before JSON.parse runs: \n in the JSON is written \\n.
        if (ch == '\\' || ch == '\'') {
            out += '\\';
        }
        out += ch;
    }
    out += "')";
    return out;
}

ScriptTemplate& ScriptTemplate::json(std::string_view name, const boost::json::value& value) {
    replace_all(std::string("__TEMPLATE_").append(name).append("__"), embed_json(value));
    return *this;
}

ScriptTemplate& ScriptTemplate::raw(std::string_view name, std::string_view script) {
    replace_all(std::string("__RAW_").append(name).append("__"), script);
    return *this;
}

void ScriptTemplate::replace_all(std::string_view placeholder, std::string_view replacement) {
    std::string out;
    std::size_t from = 0;
    // The search resumes behind the placeholder in the old text, so a replacement containing its
    // own placeholder cannot loop.
    for (std::size_t at = text_.find(placeholder); at != std::string::npos; at = text_.find(placeholder, from)) {
        out.append(text_, from, at - from).append(replacement);
        from = at + placeholder.size();
    }
    if (from == 0) {
        return;  // not used by this template
    }
    out.append(text_, from);
    text_ = std::move(out);
}

}  // namespace orvik::bridge
