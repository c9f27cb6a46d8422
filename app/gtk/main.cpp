/*
 * Entry point of the GTK program; hands everything to program_main.
 */
#include "app/gtk/gtk_application.hpp"

int main(int argc, char** argv)
{
    qm::app::gtk::program_main(argc, argv);
}
