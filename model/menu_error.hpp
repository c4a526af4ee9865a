#pragma once
// Failures of the native menus. The texts are what a page sees after "menu error: ".
#include <string>

namespace orvik::model {

enum class MenuErrorKind {
    NotAChild,
    NotInitialised,
    AlreadyInitialised,
    UnsupportedKey,
    EmptyToken,
    InvalidFormat,
    // Container rules the toolkit would otherwise trip over.
    PositionOutOfRange,
    InvalidChild,
    // A menu that would be shown larger or deeper than the shell shows menus.
    TooLarge,
};

struct MenuError {
    MenuErrorKind kind;
    std::string message;
    friend bool operator==(const MenuError&, const MenuError&) = default;

    static MenuError not_a_child();
    static MenuError not_initialised();
    static MenuError already_initialised();
};

}  // namespace orvik::model
