#pragma once

// The save of a note another program may write at the same moment: only the
// version the caller read is replaced, and nothing that may hold the other
// program's bytes is removed unread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.hpp"
#include "result.hpp"

namespace qm {

// Where a file that may hold another program's write is kept instead of
// being removed: beside the target, under the first free name of
// `stem` + `extension`, then `stem` + " 2" + `extension` and so on.
struct KeepAside {
    std::string stem;
    std::string extension;
};

struct Replaced {
    // None when the new bytes are in place; else the bytes the note holds now
    // (the new bytes were not kept at the target).
    std::optional<std::string> current;
    // The absolute paths of the files kept aside, each on disk and flushed.
    std::vector<std::string> kept;
};

// atomic_write for a note the caller read first: the new file first takes
// over the old one's extended attributes (its ACL included), owner and
// permission bits, and only the version the caller checked, byte for byte,
// is replaced. The new file is swapped with the old one in one step, the old
// one is compared and only then removed; one that changed goes back. A file
// system without the swap holds the checked file open across a plain rename
// and looks at it again after. Either way a write into the old file up to the
// moment it is let go is put back over the new bytes.
//
// A file the swap back brings under the temporary name is removed only when
// it is the new file unchanged; anything else was put or written there by
// another program and is kept aside, as are late bytes that cannot be put
// back. Once the new bytes stand, a failure to remove the old file is none:
// it stays under its hidden temporary name. A missing target is written anew.
[[nodiscard]] Result<Replaced> safe_replace_checked(fs::FileSystem& files, std::string const& target,
    std::string_view bytes, std::string_view checked, KeepAside const& keep);

}
