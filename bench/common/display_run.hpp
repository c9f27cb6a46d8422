#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <unistd.h>

namespace qm::bench {

// A benchmark of the GTK program runs in a home folder of its own (settings,
// library, page storage) on the X11 display tools/with-display.sh makes.
// Answers the home, or nothing where no display could be opened.
inline std::string private_home_on_display(char const* program, int& argc, char**& argv)
{
    std::string home_template = std::string("/tmp/quillmere-") + program + "-XXXXXX";
    std::string home = ::mkdtemp(home_template.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s: no display; run it through tools/with-display.sh\n", program);
        return {};
    }
    return home;
}

// Turns the main loop until the condition holds.
template<typename Condition>
void pump_until(Condition done)
{
    while (!done())
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(500);
}

}
