#pragma once

// Whether a file's content is stored on this machine. macOS marks a file whose
// data a cloud provider has evicted with bit 30 of its file flags; reading such
// a file starts a download, so the search leaves it unread. Linux keeps no
// such state, so there every file is local.

#include "fs.hpp"

namespace qm::fs {

[[nodiscard]] bool is_content_local(FileStat const& stat);

// Whether this OS can keep a file's content elsewhere at all. Where it
// cannot, a search opens notes without looking at them first.
[[nodiscard]] bool content_can_be_remote();

}
