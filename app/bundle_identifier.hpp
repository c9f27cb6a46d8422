#pragma once

// The application's identifier: its folders' names, the GTK application's
// name, its icon's, and what an update's bundle must declare.

#include <string_view>

namespace qm::app {

inline constexpr std::string_view k_bundle_identifier = "app.quillmere.desktop";

}
