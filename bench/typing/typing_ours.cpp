// The program as it starts (the same assembly as bench/library-open's probe), its
// main page made ready for the benchmark's keys: typing_ours MARKER, on a display,
// with the library in $XDG_CONFIG_HOME. The newest note opens; see typing_page.hpp.

#include <cstdio>

#include <gtk/gtk.h>

#include "bench/common/program.hpp"
#include "typing_page.hpp"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: typing_ours MARKER\n", stderr);
        return 2;
    }
    qm::bench::load_collector_in_web_processes();
    gdk_set_allowed_backends("x11");
    auto* program = qm::bench::assembled_program("app.quillmere.desktop.typing");
    if (!program)
        return 1;
    qm::bench::serve_typing_page(program->web_views().view("main"), ".ProseMirror", argv[1]);
    return program->run();
}
