#pragma once
// The `path` command group: the user's standard directories and operations on path
// strings. Its commands answer on the thread where the call arrives (the main thread)
// before returning.
#include <expected>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "api/path/operations.hpp"
#include "api/path/standard_dirs.hpp"
#include "bridge/args.hpp"
#include "bridge/command_table.hpp"

namespace orvik::app {
class AppCore;
}

namespace orvik::bridge {

// A directory number: a u16 first, then one of 1 to 23, with the accepted numbers
// listed when it is not.
template <>
struct ArgDecoder<api::path::StandardDir> {
    static std::expected<api::path::StandardDir, std::string> decode(const boost::json::value& v);
};

}  // namespace orvik::bridge

namespace orvik::api::path {

inline constexpr std::string_view kInvalidUtf8Answer = "path contains invalid UTF-8 characters";

class PathGroup final : public bridge::CommandTable {
public:
    // `env` and `current_dir` are the process's own unless a test substitutes them.
    explicit PathGroup(const app::AppCore& core, UserEnvironment env = UserEnvironment::of_process(),
                       CurrentDirReader current_dir = read_current_dir);

    [[nodiscard]] std::string page_script() const override;

private:
    const app::AppCore& core_;
    UserEnvironment env_;
    CurrentDirReader current_dir_;
};

}  // namespace orvik::api::path
