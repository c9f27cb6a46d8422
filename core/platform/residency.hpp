#pragma once

// Whether a file's content is stored on this machine. macOS marks a file whose
// data a cloud provider has evicted with bit 30 of its file flags; reading such
// a file starts a download, so the search leaves it unread. Linux keeps no
// such state, so there every file is local.

#include "fs.hpp"

namespace qm::fs {

[[nodiscard]] bool is_content_local(FileStat const& stat);

}
