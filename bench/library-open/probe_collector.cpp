// The probe's part in the main window's web process: on the probe's message it runs
// a full collection of the page's JavaScript objects at once and answers when done,
// so a memory reading after it holds what the page keeps, not its garbage. The
// engine offers no such request to the program itself.

#include <cstring>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

// JavaScriptCore's own synchronous full collection: exported, declared only in its
// private headers.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef);
extern "C" JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace {

// The engine's own account of its heap, in MB: its objects, and what they hold outside
// it (the characters of strings, above all).
double heap_figure(JSContextRef context, JSObjectRef statistics, char const* name)
{
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    double value = JSValueToNumber(context, JSObjectGetProperty(context, statistics, key, nullptr), nullptr);
    JSStringRelease(key);
    return value / 1048576.0;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer)
{
    if (std::strcmp(webkit_user_message_get_name(message), "qm-probe-collect") != 0)
        return FALSE;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSSynchronousGarbageCollectForDebugging(context);
    JSObjectRef statistics = JSGetMemoryUsageStatistics(context);
    GVariant* heap = g_variant_new("(dd)", heap_figure(context, statistics, "heapSize"),
        heap_figure(context, statistics, "extraMemorySize"));
    webkit_user_message_send_reply(message, webkit_user_message_new("qm-probe-collected", heap));
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer)
{
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension)
{
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
