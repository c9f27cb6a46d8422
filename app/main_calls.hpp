#pragma once

// Work that must happen on the main thread, called from workers.

#include <string>

#include "result.hpp"

namespace qm::app {

class App;

// The shell's failure as the error a page receives: code "io".
[[nodiscard]] CommandError io_error(std::string failure);

// Runs the clipboard writer on the main thread and waits for its answer,
// without a time limit. Call it from a worker holding no lock the main thread
// may want; on the main thread it runs inline.
[[nodiscard]] Result<void> pasteboard_write_on_main(App& app, std::string html, std::string text);

}
