// The display tests share one GTK process: GTK is initialised once, before
// any test runs.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("display tests: no display; run them through tools/with-display.sh\n", stderr);
        return 1;
    }
    return RUN_ALL_TESTS();
}
