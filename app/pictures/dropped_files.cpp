#include "app/pictures/dropped_files.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/pictures/file_address.hpp"

namespace qm::app {

void DroppedFiles::record(std::vector<std::string> uris)
{
    std::lock_guard lock(m_mutex);
    m_uris = std::move(uris);
}

std::vector<std::string> DroppedFiles::last() const
{
    std::lock_guard lock(m_mutex);
    return m_uris;
}

bool DroppedFiles::holds(std::string const& path) const
{
    std::lock_guard lock(m_mutex);
    // By path, not by text: the page may hand back an address spelled with
    // other escapes or host than the file manager's.
    return std::ranges::any_of(m_uris, [&](std::string const& uri) {
        auto dropped = local_file_path(uri);
        return dropped && *dropped == path;
    });
}

void record_drop(App& app, std::vector<std::string> uris)
{
    if (auto* dropped = app.state().get<DroppedFiles>())
        dropped->record(std::move(uris));
}

}
