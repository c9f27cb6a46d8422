/*
 * Turns the two optional double-click preferences into one action, reading the string first and
 * the boolean only when the string is missing, where an unset boolean counts as false.
 */
#include "app/titlebar.hpp"

namespace qm::app {

TitlebarAction choose_titlebar_action(
    std::optional<std::string> const& action_on_double_click, std::optional<bool> miniaturize_on_double_click)
{
    if (action_on_double_click) {
        if (*action_on_double_click == "None")
            return TitlebarAction::None;
        if (*action_on_double_click == "Minimize")
            return TitlebarAction::Minimize;
        return TitlebarAction::Zoom;
    }
    return miniaturize_on_double_click.value_or(false) ? TitlebarAction::Minimize : TitlebarAction::Zoom;
}

}
