/*
 * Locates, reads and writes the capture draft file through the given file system. Missing,
 * unreadable or non-UTF-8 content is treated as no draft.
 */
#include "app/capture/draft.hpp"

#include <cerrno>

#include "errors.hpp"
#include "file_writes.hpp"
#include "library.hpp"
#include "unicode.hpp"

namespace qm::app {

std::string capture_draft_path(std::string const& settings_path)
{
    auto slash = settings_path.rfind('/');
    if (slash == std::string::npos)
        return k_capture_draft_name;
    // For example, "/cfg/settings.json" gives "/cfg/capture-text.txt"; the slash is kept.
    return settings_path.substr(0, slash + 1) + k_capture_draft_name;
}

std::string read_capture_draft(fs::FileSystem& files, std::string const& path)
{
    auto bytes = read_regular_file(files, path);
    if (!bytes || !is_valid_utf8(*bytes))
        return {};
    return std::move(*bytes);
}

Result<void> write_capture_draft(fs::FileSystem& files, std::string const& path, std::string const& text)
{
    if (!text.empty())
        return atomic_write(files, path, text);
    // A draft that is already gone counts as removed, so clearing twice succeeds.
    if (auto removed = files.unlink(path); !removed && removed.error() != ENOENT)
        return fail(io_error(removed.error()));
    return {};
}

}
