#include "api/path/path_group.hpp"

#include "api/path/components.hpp"
#include "app/app_core.hpp"
#include "assets/page_scripts.inc"
#include "bridge/page_scripts.hpp"

namespace orvik::bridge {

std::expected<api::path::StandardDir, std::string> ArgDecoder<api::path::StandardDir>::decode(
    const boost::json::value& v) {
    auto number = ArgDecoder<std::uint16_t>::decode(v);
    if (!number) {
        return std::unexpected(number.error());
    }
    if (auto dir = api::path::standard_dir_from_number(*number)) {
        return *dir;
    }
    std::string detail = fmt::format("invalid value: {}, expected one of: ", *number);
    for (auto n = api::path::kFirstStandardDir; n <= api::path::kLastStandardDir; ++n) {
        detail += fmt::format("{}{}", n, n == api::path::kLastStandardDir ? "" : ", ");
    }
    return std::unexpected(std::move(detail));
}

}  // namespace orvik::bridge

namespace orvik::api::path {
namespace {

using bridge::Args;
using bridge::InvokeResponse;

// A path goes to the page as a JSON string, which must be valid UTF-8.
InvokeResponse path_answer(const std::expected<std::string, std::string>& path) {
    if (!path) {
        return InvokeResponse::error(path.error());
    }
    if (!is_utf8(*path)) {
        return InvokeResponse::error(kInvalidUtf8Answer);
    }
    return InvokeResponse::ok(boost::json::string(*path));
}

// The first argument error among `decoded`, in argument order.
template <typename... T>
std::optional<std::string> first_error(const std::expected<T, std::string>&... decoded) {
    std::optional<std::string> failure;
    ((failure || decoded ? void() : void(failure = decoded.error())), ...);
    return failure;
}

// A command that takes one string `path`.
InvokeResponse on_path(const Args& args, InvokeResponse (*answer)(const std::string& path)) {
    auto path = args.get<std::string>("path");
    return path ? answer(*path) : InvokeResponse::error(path.error());
}

// A command that takes a list of strings `paths`.
template <typename Answer>
InvokeResponse on_paths(const Args& args, Answer answer) {
    auto paths = args.get<std::vector<std::string>>("paths");
    return paths ? answer(*paths) : InvokeResponse::error(paths.error());
}

}  // namespace

PathGroup::PathGroup(const app::AppCore& core, UserEnvironment env, CurrentDirReader current_dir)
    : core_(core), env_(std::move(env)), current_dir_(std::move(current_dir)) {}

bool PathGroup::handle(bridge::CommandCall& call) {
    const Args args(call);
    const std::string& command = call.command;
    InvokeResponse answer;
    if (command == "resolve_directory") {
        auto dir = args.get<StandardDir>("directory");
        auto path = args.get<std::optional<std::string>>("path");
        if (auto failure = first_error(dir, path)) {
            answer = InvokeResponse::error(*failure);
        } else {
            answer = path_answer(resolve_directory(*dir, *path, env_, AppLocations::of(core_.manifest, core_.env)));
        }
    } else if (command == "resolve") {
        answer = on_paths(args, [this](const auto& paths) { return path_answer(resolve(paths, current_dir_)); });
    } else if (command == "join") {
        answer = on_paths(args, [](const auto& paths) { return path_answer(join(paths)); });
    } else if (command == "normalize") {
        answer = on_path(args, [](const std::string& path) { return path_answer(normalize(path)); });
    } else if (command == "dirname") {
        answer = on_path(args, [](const std::string& path) { return path_answer(dirname(path)); });
    } else if (command == "extname") {
        answer = on_path(args, [](const std::string& path) { return path_answer(extname(path)); });
    } else if (command == "is_absolute") {
        answer = on_path(args, [](const std::string& path) { return InvokeResponse::ok(is_absolute(path)); });
    } else if (command == "basename") {
        auto path = args.get<std::string>("path");
        auto ext = args.get<std::optional<std::string>>("ext");
        if (auto failure = first_error(path, ext)) {
            answer = InvokeResponse::error(*failure);
        } else {
            answer = path_answer(basename(*path, *ext));
        }
    } else {
        return false;
    }
    call.respond(std::move(answer));
    return true;
}

std::string PathGroup::page_script() const {
    using bridge::Placeholder;
    return bridge::render_template(orvik_scripts::path_separators,
                                   {Placeholder::json("sep", "/"), Placeholder::json("delimiter", ":")});
}

}  // namespace orvik::api::path
