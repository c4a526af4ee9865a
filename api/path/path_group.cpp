/*
 * Exposes the path operations and standard directories to pages as commands. Each command decodes
 * its arguments, calls one function of this namespace and turns the outcome into a response; those
 * that yield a path go through `path_answer`, which checks the encoding. The group holds only what
 * the functions need from outside: the application core, the environment and the current-directory
 * reader.
 */
#include "api/path/path_group.hpp"

#include "api/path/components.hpp"
#include "app/app_core.hpp"
#include "assets/page_scripts.inc"
#include "bridge/page_scripts.hpp"

namespace orvik::bridge {

std::expected<api::path::StandardDir, std::string> ArgDecoder<api::path::StandardDir>::decode(
    const boost::json::value& v) {
    // The u16 decoder runs first, so a value that is no u16 gets that decoder's own message, and
    // only a number outside the directory range gets the list below.
    auto number = ArgDecoder<std::uint16_t>::decode(v);
    if (!number) {
        return std::unexpected(number.error());
    }
    if (auto dir = api::path::standard_dir_from_number(*number)) {
        return *dir;
    }
    std::string detail = fmt::format("invalid value: {}, expected one of: ", *number);
    // For 24 the text ends in "1, 2, " and so on up to "23", the last number taking no comma.
    for (auto n = api::path::kFirstStandardDir; n <= api::path::kLastStandardDir; ++n) {
        detail += fmt::format("{}{}", n, n == api::path::kLastStandardDir ? "" : ", ");
    }
    return std::unexpected(std::move(detail));
}

}  // namespace orvik::bridge

namespace orvik::api::path {
namespace {

using bridge::arg;
using bridge::args;
using bridge::CommandCall;
using bridge::InvokeResponse;
using bridge::RunOn;
using Paths = std::vector<std::string>;
using Result = std::expected<std::string, std::string>;

// A path goes to the page as a JSON string, which must be valid UTF-8.
InvokeResponse path_answer(const Result& path) {
    if (!path) {
        return InvokeResponse::error(path.error());
    }
    // Linux path names are bytes in no fixed encoding, so a value such as TMPDIR can fail here.
    // Results of `basename` and `extname` were already repaired and pass.
    if (!is_utf8(*path)) {
        return InvokeResponse::error(kInvalidUtf8Answer);
    }
    return InvokeResponse::ok(boost::json::string(*path));
}

// A command of one string `path`, answered with a path.
template <typename Operation>
bridge::Command on_path(std::string_view name, Operation operation) {
    // `operation` may return a plain string, as `normalize` does, or an `expected`; both convert
    // to `Result`.
    return bridge::command(
        name, RunOn::Main, args(arg<std::string>("path")),
        [operation](const CommandCall&, const std::string& path) { return path_answer(operation(path)); });
}

}  // namespace

// The handlers capture `this` while the base class is being built, before the members below exist.
// They read the members only when called, so no command may run until construction is over, and
// the group must stay at its address. `core` is held by reference and must outlive the group.
PathGroup::PathGroup(const app::AppCore& core, UserEnvironment env, CurrentDirReader current_dir)
    : CommandTable(
          "path",
          {
              bridge::command("resolve_directory", RunOn::Main,
                              args(arg<StandardDir>("directory"), arg<std::optional<std::string>>("path")),
                              [this](const CommandCall&, StandardDir dir, const std::optional<std::string>& path) {
                                  // The locations are taken from the core again on each call, not
                                  // stored.
                                  return path_answer(
                                      resolve_directory(dir, path, env_, AppLocations::of(core_.manifest, core_.env)));
                              }),
              bridge::command(
                  "resolve", RunOn::Main, args(arg<Paths>("paths")),
                  [this](const CommandCall&, const Paths& paths) { return path_answer(resolve(paths, current_dir_)); }),
              bridge::command("join", RunOn::Main, args(arg<Paths>("paths")),
                              [](const CommandCall&, const Paths& paths) { return path_answer(join(paths)); }),
              on_path("normalize", normalize),
              on_path("dirname", dirname),
              on_path("extname", extname),
              bridge::command("basename", RunOn::Main,
                              args(arg<std::string>("path"), arg<std::optional<std::string>>("ext")),
                              [](const CommandCall&, const std::string& path, const std::optional<std::string>& ext) {
                                  return path_answer(basename(path, ext));
                              }),
              bridge::command("is_absolute", RunOn::Main, args(arg<std::string>("path")),
                              [](const CommandCall&, const std::string& path) { return is_absolute(path); }),
          }),
      core_(core),
      env_(std::move(env)),
      current_dir_(std::move(current_dir)) {}

std::string PathGroup::page_script() const {
    using bridge::Placeholder;
    return bridge::render_template(orvik_scripts::path_separators,
                                   {Placeholder::json("sep", "/"), Placeholder::json("delimiter", ":")});
}

}  // namespace orvik::api::path
