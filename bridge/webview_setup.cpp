#include "bridge/webview_setup.hpp"

#include <memory>

namespace orvik::bridge {

BodyReader body_from(std::string body) {
    auto held = std::make_shared<std::string>(std::move(body));
    return [held](std::size_t limit) -> std::expected<std::string, BodyError> {
        if (held->size() > limit) {
            return std::unexpected(BodyError::TooLarge);
        }
        return *held;  // copies of a request share the body; each read gets all of it
    };
}

}  // namespace orvik::bridge
