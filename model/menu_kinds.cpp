// The names of the menu entry kinds and the table of predefined items, as pages and the
// host read them.
#include <array>
#include <utility>

#include "model/menu_model.hpp"

namespace orvik::model {
namespace {

// Maps the menu enums to the names that pages write and back, and keeps the fixed data of each
// predefined item. Lookups by name walk a table from the top and give nullopt when no row matches,
// while `predefined_info` uses the enum value as a row index. The rows of `kPredefined` must
// therefore stay in the order of the `PredefinedKind` enumerators, with none left out. Both tables
// are compile-time constants, so lookups from several threads need no lock.
constexpr std::array kPredefined = {
    PredefinedInfo{PredefinedKind::Separator, "Separator", "", "", PredefinedShape::SeparatorLine},
    PredefinedInfo{PredefinedKind::Copy, "Copy", "&Copy", "Control+C", PredefinedShape::AcceleratorShown},
    PredefinedInfo{PredefinedKind::Cut, "Cut", "Cu&t", "Control+X", PredefinedShape::AcceleratorShown},
    PredefinedInfo{PredefinedKind::Paste, "Paste", "&Paste", "Control+V", PredefinedShape::AcceleratorShown},
    PredefinedInfo{PredefinedKind::SelectAll, "SelectAll", "Select &All", "Control+A",
                   PredefinedShape::AcceleratorShown},
    PredefinedInfo{PredefinedKind::Undo, "Undo", "Undo", "Control+Z", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::Redo, "Redo", "Redo", "Control+Y", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::Minimize, "Minimize", "&Minimize", "Control+M", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::Maximize, "Maximize", "Ma&ximize", "", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::Fullscreen, "Fullscreen", "Toggle Full Screen", "", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::Hide, "Hide", "&Hide", "Control+H", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::HideOthers, "HideOthers", "Hide Others", "Control+Alt+H", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::ShowAll, "ShowAll", "Show All", "", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::CloseWindow, "CloseWindow", "C&lose Window", "Alt+F4", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::Quit, "Quit", "&Quit", "", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::About, "About", "&About", "", PredefinedShape::AboutItem},
    PredefinedInfo{PredefinedKind::Services, "Services", "Services", "", PredefinedShape::NotShown},
    PredefinedInfo{PredefinedKind::BringAllToFront, "BringAllToFront", "Bring All to Front", "",
                   PredefinedShape::NotShown},
};

// Searched in both directions, so a new kind needs just one row here for `kind_name` and
// `kind_named` to agree on it.
constexpr std::array kKindNames = {
    std::pair{MenuEntryKind::Menu, std::string_view("Menu")},
    std::pair{MenuEntryKind::MenuItem, std::string_view("MenuItem")},
    std::pair{MenuEntryKind::Predefined, std::string_view("Predefined")},
    std::pair{MenuEntryKind::Submenu, std::string_view("Submenu")},
    std::pair{MenuEntryKind::Check, std::string_view("Check")},
    std::pair{MenuEntryKind::Icon, std::string_view("Icon")},
};

}  // namespace

std::string_view kind_name(MenuEntryKind kind) {
    for (const auto& [k, name] : kKindNames) {
        if (k == kind) return name;
    }
    // Reached by a value without a row; the caller gets an empty view, not an error.
    return {};
}

std::optional<MenuEntryKind> kind_named(std::string_view name) {
    for (const auto& [k, n] : kKindNames) {
        // The comparison is exact, so "Check" is found while "check" gives nullopt.
        if (n == name) return k;
    }
    return std::nullopt;
}

const PredefinedInfo& predefined_info(PredefinedKind kind) {
    // `Copy` has the value 1 and so picks the second row. `at` throws `std::out_of_range` for a
    // value past the table, but a row out of order would silently return another item's data.
    return kPredefined.at(static_cast<std::size_t>(kind));
}

std::optional<PredefinedKind> predefined_kind_named(std::string_view name) {
    for (const auto& info : kPredefined) {
        // Matches the `name` column, not the label: "SelectAll" is found, "Select &All" is not.
        if (info.name == name) return info.kind;
    }
    return std::nullopt;
}

}  // namespace orvik::model
