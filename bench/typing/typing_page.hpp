#pragma once

// The part of a typing window the benchmark drives, the same for the program
// and for the bare page: standard output says "shown" once the page shows the
// note's last line; then the caret goes to the end of its last block, the window
// takes the keyboard, and standard output says "ready XID". Then one command a line on standard input:
//   holds TEXT   answers "holds 1" when the text element contains TEXT, else "holds 0"
//   keys         answers "keys W F D W F D ...": per key since the last asking, the
//                milliseconds in the page from its keydown to the end of the work it
//                set off (W), to the start of its frame (F) and to the end of that
//                frame's drawing in the page (D)
//   memory       answers "memory WEB COLLECTED HEAP": the web process's resident MB
//                as it stands, after a full collection and a quiet page, and the
//                engine's own account of its live objects

#include <string>

#include <webkit2/webkit2.h>

namespace qm::bench {

// Before any web context exists: every context then loads the collector.
void load_collector_in_web_processes();

// `selector` names the element that holds the text, `marker` a piece of text
// the page shows once the whole text is there.
void serve_typing_page(WebKitWebView* view, std::string const& selector, std::string const& marker);

}
