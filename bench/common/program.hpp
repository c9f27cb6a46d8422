#pragma once

#include <utility>

#include <gtk/gtk.h>

#include "app/gtk/gtk_application.hpp"

namespace qm::bench {

// The program assembled as it starts, under an application id of the benchmark's
// own so that a running copy is not taken for this one. Null where the application
// could not register.
inline qm::app::gtk::Program* assembled_program(char const* application_id)
{
    auto inputs = qm::app::gtk::startup_inputs(qm::app::Environment::of_process());
    GtkApplication* application = gtk_application_new(application_id, G_APPLICATION_NON_UNIQUE);
    if (!g_application_register(G_APPLICATION(application), nullptr, nullptr))
        return nullptr;
    return new qm::app::gtk::Program(application, std::move(inputs));
}

}
