#pragma once
// A command group declared as its table: one line per command with its name, where it
// runs, its named and typed arguments and its handler. The table decodes the arguments
// (the first failure in argument order is the answer, with the texts of ArgDecoder), runs
// the handler where the line says, and turns what the handler returns into the call's one
// answer — also when the handler throws.
//
//   class PathGroup final : public bridge::CommandTable {
//   public:
//       PathGroup() : CommandTable("path", {
//           command("join", RunOn::Main, args(arg<std::vector<std::string>>("paths")),
//                   [](const CommandCall&, const std::vector<std::string>& paths) { return join(paths); }),
//           command("basename", RunOn::Main, args(arg<std::string>("path"), arg<std::optional<std::string>>("ext")),
//                   [](const CommandCall&, const std::string& path, const std::optional<std::string>& ext) {
//                       return basename(path, ext);
//                   }),
//           command("title", RunOn::Worker, args(arg<std::optional<std::string>>("label")), title),
//       }) {}
//   };
//
// A handler takes the call and then the decoded arguments in their declared order, and
// returns one of
//   std::expected<T, std::string>  T is the answer, the string the error text;
//   T                              the answer;
//   void                           the answer null;
// where T is InvokeResponse (sent as it is), boost::json::value, or anything that
// boost::json::value_from converts. A worker-run handler may block: it reaches the GTK
// side with model::ask_main (model/main_thread.hpp) and waits for the one-shot reply.
//
// A command that answers later by itself (after a pop-up closes, say) is a line made with
// answered_later: its arguments are decoded the same way, and the handler gets the call
// itself and answers through call.respond on every path, now or later. The table still
// answers for it when it throws before answering (a CommandFailure's text whole, see below).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "bridge/args.hpp"
#include "bridge/command_group.hpp"

namespace orvik::bridge {

// Where a command runs: on the main thread where the call arrives, or as a task on the
// worker pool (its answer still goes back through the responder).
enum class RunOn { Main, Worker };

// One line of a table in its raw form: `run` answers through call.respond.
struct Command {
    std::string_view name;
    RunOn run_on = RunOn::Main;
    std::function<void(CommandCall&)> run;
    // Whether `run` takes a payload still as JsonText; for other lines the table builds it
    // into a value first.
    bool reads_json_text = false;
};

// A named argument of type T, decoded by ArgDecoder<T>; std::optional<T> makes it optional.
template <typename T>
struct Arg {
    std::string_view key;
};
template <typename T>
constexpr Arg<T> arg(std::string_view key) {
    return Arg<T>{key};
}

template <typename... T>
struct ArgList {
    std::tuple<Arg<T>...> items;
};
template <typename... T>
constexpr ArgList<T...> args(Arg<T>... items) {
    return ArgList<T...>{std::tuple<Arg<T>...>{items...}};
}

namespace detail {

template <typename R>
inline constexpr bool is_expected_v = false;
template <typename T, typename E>
inline constexpr bool is_expected_v<std::expected<T, E>> = true;

template <typename T>
InvokeResponse value_answer(T&& value) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, InvokeResponse>) {
        return std::forward<T>(value);
    } else if constexpr (std::is_same_v<D, boost::json::value>) {
        return InvokeResponse::ok(value);
    } else {
        return InvokeResponse::ok(boost::json::value_from(std::forward<T>(value)));
    }
}

// Runs `handler` and makes its result the answer.
template <typename F>
InvokeResponse answer_of(F&& handler) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        handler();
        return InvokeResponse::ok_json("null");
    } else if constexpr (is_expected_v<R>) {
        static_assert(std::is_convertible_v<typename R::error_type, std::string_view>,
                      "a handler's error is the text the page sees");
        R result = handler();
        if (!result) {
            return InvokeResponse::error(result.error());
        }
        if constexpr (std::is_void_v<typename R::value_type>) {
            return InvokeResponse::ok_json("null");
        } else {
            return value_answer(std::move(*result));
        }
    } else {
        return value_answer(handler());
    }
}

// Every argument of `list`, or the first failure in declared order (later ones are not
// looked at).
template <typename... T>
std::expected<std::tuple<T...>, std::string> decode_all(const CommandCall& call, const ArgList<T...>& list) {
    const Args reader(call);
    std::optional<std::string> failure;
    auto one = [&]<typename U>(const Arg<U>& item) -> std::optional<U> {
        if (failure) {
            return std::nullopt;
        }
        auto decoded = reader.get<U>(item.key);
        if (!decoded) {
            failure = std::move(decoded.error());
            return std::nullopt;
        }
        return std::optional<U>(std::move(*decoded));
    };
    // A braced list evaluates its elements left to right: argument order.
    auto decoded =
        std::apply([&](const auto&... item) { return std::tuple<std::optional<T>...>{one(item)...}; }, list.items);
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    return std::apply([](auto&... value) { return std::tuple<T...>{std::move(*value)...}; }, decoded);
}

// Runs `use` with the decoded arguments, or answers the first failure.
template <typename... T, typename Use>
void with_arguments(CommandCall& call, const ArgList<T...>& list, Use&& use) {
    auto decoded = decode_all(call, list);
    if (!decoded) {
        call.respond(InvokeResponse::error(decoded.error()));
        return;
    }
    std::apply(use, *decoded);
}

}  // namespace detail

// A table line: `handler(const CommandCall&, T...)` gets the decoded arguments.
template <typename... T, typename Handler>
Command command(std::string_view name, RunOn run_on, ArgList<T...> list, Handler handler) {
    static_assert(std::is_invocable_v<const Handler&, const CommandCall&, T&...>,
                  "the handler takes (const CommandCall&, the declared arguments in order)");
    return Command{name, run_on, [list, handler = std::move(handler)](CommandCall& call) {
                       detail::with_arguments(call, list, [&](auto&... value) {
                           const CommandCall& view = call;
                           call.respond(detail::answer_of([&]() -> decltype(auto) { return handler(view, value...); }));
                       });
                   }};
}

// A table line for a command without arguments: `handler(const CommandCall&)`.
template <typename Handler>
Command command(std::string_view name, RunOn run_on, Handler handler) {
    return command(name, run_on, ArgList<>{}, std::move(handler));
}

// A table line whose handler answers by itself, possibly later:
// `handler(CommandCall&, T&...)` gets the decoded arguments and answers through
// call.respond on every path. A decoding failure is answered here.
template <typename... T, typename Handler>
Command answered_later(std::string_view name, RunOn run_on, ArgList<T...> list, Handler handler) {
    static_assert(std::is_invocable_v<const Handler&, CommandCall&, T&...>,
                  "the handler takes (CommandCall&, the declared arguments in order)");
    return Command{name, run_on, [list, handler = std::move(handler)](CommandCall& call) {
                       detail::with_arguments(call, list, [&](auto&... value) { handler(call, value...); });
                   }};
}

// A group written as its command table (see the top of this file).
class CommandTable : public CommandGroup {
public:
    CommandTable(std::string name, std::vector<Command> commands, std::string page_script = {});

    [[nodiscard]] std::string_view name() const override { return name_; }
    [[nodiscard]] std::string page_script() const override { return page_script_; }
    // Takes the call when the table has a line for it: decodes, runs where the line says
    // and answers exactly once. False, with the responder untouched, for other names.
    bool handle(CommandCall& call) override;
    // The command names in table order.
    [[nodiscard]] std::vector<std::string_view> command_names() const;

private:
    std::string name_;
    std::vector<Command> commands_;
    std::string page_script_;
};

// Runs `run` with the call on the worker pool; an exception becomes an error answer.
void run_call_on_worker(CommandCall call, std::function<void(CommandCall&)> run);
// Runs `run` with the call here; an exception becomes an error answer.
void run_call_here(CommandCall& call, const std::function<void(CommandCall&)>& run);

}  // namespace orvik::bridge
