// The display tests share one GTK process: GTK is initialised once, before
// any test runs.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

// Under LeakSanitizer: fontconfig's caches and JavaScriptCore's allocator
// live until exit by design; the leaks that matter are ours.
extern "C" char const* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("display tests: no display; run them through tools/with-display.sh\n", stderr);
        return 1;
    }
    return RUN_ALL_TESTS();
}
