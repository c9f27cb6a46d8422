#pragma once

// The capture draft: the panel's unsaved text, kept in "capture-text.txt"
// beside the settings file so it survives a restart. Never in the workspace,
// so the file watcher never sees it.

#include <string>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm::app {

inline constexpr char const* k_capture_draft_name = "capture-text.txt";

// The draft beside `settings_path`; the bare name when that path has no folder.
[[nodiscard]] std::string capture_draft_path(std::string const& settings_path);

// The draft's text. No file, an unreadable one or bytes that are not UTF-8
// all mean there is no draft: the empty text.
[[nodiscard]] std::string read_capture_draft(fs::FileSystem& files, std::string const& path);

// A non-empty text replaces the file in one rename (the old draft stays whole
// when that fails); the empty text removes it. Failures are "io" with the
// system's text.
[[nodiscard]] Result<void> write_capture_draft(fs::FileSystem& files, std::string const& path, std::string const& text);

}
