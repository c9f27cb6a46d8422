#pragma once

// "Export All…": the whole library copied into a new dated folder that shows
// up complete or not at all.

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "core/platform/fs.hpp"
#include "core/result.hpp"

namespace qm::app {

// {exported}: false when the person chose no folder.
[[nodiscard]] Result<nlohmann::json> export_all(App& app);

// The local calendar date of `seconds` since the epoch as "YYYY-MM-DD"; the
// UTC date when the local one cannot be had.
[[nodiscard]] std::string export_date(int64_t seconds);

// Copies `root` into "{parent}/Quillmere Export {date}" (" 2", " 3", … when
// taken) through a hidden sibling renamed into place without replacing
// anything; never into the library itself, through links as `paths` resolves
// them. `before_rename` lets a test act between the copy and the rename.
[[nodiscard]] Result<std::string> export_all_job(fs::FileSystem& files, PathResolver& paths, std::string const& root, std::string const& parent,
    std::string const& date, std::function<void()> const& before_rename = {});

}
