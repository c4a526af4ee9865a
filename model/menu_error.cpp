/*
 * Pairs three menu failure kinds with fixed texts; MenuError equality compares the text as well as
 * the kind, so rewording one affects comparisons too.
 */
#include "model/menu_error.hpp"

namespace orvik::model {

MenuError MenuError::not_a_child() {
    return {MenuErrorKind::NotAChild, "This menu item is not a child of this `Menu` or `Submenu`"};
}
MenuError MenuError::not_initialised() {
    return {MenuErrorKind::NotInitialised, "This menu has not been initialized for this gtk window`"};
}
MenuError MenuError::already_initialised() {
    return {MenuErrorKind::AlreadyInitialised, "This menu has already been initialized for this gtk window`"};
}

}  // namespace orvik::model
