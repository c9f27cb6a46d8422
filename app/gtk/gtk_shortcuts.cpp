/*
 * Binds global key combinations through keybinder and forwards each press to one handler. Settings
 * text is turned into a GTK accelerator string and bound with this object as callback data. It is
 * remembered in m_bound under the original text, so it can be unbound by that text; the destructor
 * unbinds whatever is still bound.
 */
#include "app/gtk/gtk_shortcuts.hpp"

#include <gtk/gtk.h>
#include <keybinder.h>

#include "app/gtk/accelerator.hpp"

namespace qm::app::gtk {

namespace {

void on_key(char const*, void* self)
{
    static_cast<KeybinderShortcuts*>(self)->pressed();
}

}

KeybinderShortcuts::KeybinderShortcuts(Handler handler)
    : m_handler(std::move(handler))
{
    // The key grabber opens a display connection of its own at start-up and
    // keeps it for the process: starting it once per program built in one
    // process (as the display tests do) would open another each time.
    static bool const started = (keybinder_init(), true);
    (void)started;
}

KeybinderShortcuts::~KeybinderShortcuts()
{
    for (auto const& [text, accelerator] : m_bound)
        keybinder_unbind(accelerator.c_str(), on_key);
}

bool KeybinderShortcuts::parses(std::string const& text)
{
    // A text is accepted only when it converts to an accelerator and GTK finds a key in it;
    // anything GTK parses with key 0 is refused.
    auto accelerator = gtk_accelerator_of(text);
    if (!accelerator)
        return false;
    guint key = 0;
    GdkModifierType modifiers {};
    gtk_accelerator_parse(accelerator->c_str(), &key, &modifiers);
    return key != 0;
}

tl::expected<void, ShortcutRefusal> KeybinderShortcuts::register_shortcut(std::string const& text)
{
    using Reason = ShortcutRefusal::Reason;
    auto accelerator = gtk_accelerator_of(text);
    if (!accelerator)
        return tl::unexpected(ShortcutRefusal { Reason::Unsupported, "cannot read " + text });
    if (!keybinder_supported())
        return tl::unexpected(ShortcutRefusal { Reason::Unsupported, "global shortcuts need an X11 display" });
    // A failed bind is reported as Taken, with the key combination held elsewhere.
    if (!keybinder_bind(accelerator->c_str(), on_key, this))
        return tl::unexpected(ShortcutRefusal { Reason::Taken, "the key combination is taken by another application or the window manager" });
    // Keyed by the caller's text, so unregister_shortcut takes the same text it was given.
    m_bound[text] = *accelerator;
    return {};
}

tl::expected<void, std::string> KeybinderShortcuts::unregister_shortcut(std::string const& text)
{
    auto it = m_bound.find(text);
    // Unregistering a text that was never bound succeeds with nothing to do.
    if (it == m_bound.end())
        return {};
    keybinder_unbind(it->second.c_str(), on_key);
    m_bound.erase(it);
    return {};
}

void KeybinderShortcuts::pressed()
{
    // keybinder_get_current_event_time gives the time of the key event being handled; with no
    // handler the press is dropped.
    if (m_handler)
        m_handler(keybinder_get_current_event_time());
}

}
