#pragma once

// The name of the "(conflict)" note a save keeps beside a note when it meets
// a version of it that another program wrote: the same name the page gives
// the copy it makes, in the interface's language.

#include <string>
#include <string_view>

#include "checked_replace.hpp"

namespace qm {

struct Workspace;

// "en" or "zh-Hans" for the language setting: "system" follows the locale of
// the environment (LC_ALL, LC_MESSAGES, LANG), as the page's engine does.
[[nodiscard]] std::string interface_language(std::string_view setting);

// "{stem} (conflict)" or "{stem}（冲突）", the stem shortened by whole
// characters, trailing white space dropped, so the result keeps within 200
// bytes and a numbered free name still fits a file name.
[[nodiscard]] std::string conflict_stem(std::string_view stem, std::string_view language);

// Where a save of the note at the absolute path keeps another program's
// version: a note beside it named for it, in the language of the settings.
[[nodiscard]] KeepAside conflict_keep_aside(Workspace const& workspace, std::string_view absolute);

}
