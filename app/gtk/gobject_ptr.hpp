#pragma once

#ifndef QM_GTK_LAYER
#error "the GTK program sits above the host: nothing below it includes app/gtk/"
#endif

// Owning pointers for GLib objects held beyond one function (members, objects
// handed between calls). Inside one function g_autoptr and g_autofree do the
// same with less ceremony.

#include <memory>

#include <glib-object.h>

namespace qm::app::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Holds one reference: adopt() takes a reference the caller owns (a _new
// result), ref() adds one of its own.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    [[nodiscard]] static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    [[nodiscard]] static GObjectPtr ref(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    [[nodiscard]] T* get() const { return m_object.get(); }
    explicit operator bool() const { return m_object != nullptr; }
    // Gives the reference back to the caller.
    [[nodiscard]] T* release() { return m_object.release(); }

private:
    explicit GObjectPtr(T* object)
        : m_object(object)
    {
    }
    std::unique_ptr<T, GObjectUnref> m_object;
};

}
