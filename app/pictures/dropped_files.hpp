#pragma once

// The file addresses of the last drop onto the main window, as the window
// itself received them. The page's engine shows the page at most one of them,
// so the page asks for the list here; and the host reads a file the page names
// only when it is in this list: the page may name a file, the person chose it.

#include <mutex>
#include <string>
#include <vector>

namespace qm::app {

class App;

// A record lasts until the next drop that carries addresses replaces it (for
// the rest of the run when none comes): the page imports a drop's pictures
// one after another, some well after the drop ended, and until then the
// files it names are still the ones the person chose. A drop of text leaves
// the record as it was.
class DroppedFiles {
public:
    // Main thread: the URI list of a drop, in the dropped order.
    void record(std::vector<std::string> uris);
    [[nodiscard]] std::vector<std::string> last() const;
    // True when one of the last drop's local file addresses names `path`
    // (absolute, as local_file_path reads an address).
    [[nodiscard]] bool holds(std::string const& path) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_uris;
};

// The toolkit's report of a drop onto the main window; nothing before setup
// has registered the record (no page can import anything then either).
void record_drop(App& app, std::vector<std::string> uris);

}
