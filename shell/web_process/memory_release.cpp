// The app's extension of WebKit's web process: what only code inside the web
// process can do for the app's pages. WebKit loads it into every web process of
// the app's context from the folder the app names (see gtk/web_process_messages.h
// for what the app asks of it).
//
// Asked to release memory, it has the script engine collect the page's heap and
// the C allocator give its free pages back to the system. The engine collects as
// pages allocate, so a page that stays idle once its window is hidden (a tray
// app's, for most of the day) keeps what it let go of as it was hidden, its charts
// among them, for as long as it stays idle; and the allocator keeps the pages that
// drawing the shown window took.
//
// Runs on the web process's main thread, like every WebKit signal.
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "gtk/web_process_messages.h"

// The script engine's full collection, done at once: exported by the engine for its
// own tests, with no installed header, so declared here and weakly, and a build of
// the engine without it runs the extension all the same.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef) __attribute__((weak));

namespace {

// The page's script heap, through its main frame's global context: the engine's
// C API collects, its GLib API does not, and the two accessors of the global
// context WebKit offers are marked as superseded by the GLib API's. The C API's
// public call only hints: the engine weighs the hint by what was allocated since
// its last collection, which on a page idle since is nothing, and may not collect
// for hours.
void collect_script_heap(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context =
      frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context == nullptr) {
    return;
  }
  if (JSSynchronousGarbageCollectForDebugging != nullptr) {
    JSSynchronousGarbageCollectForDebugging(context);
  } else {
    JSGarbageCollect(context);
  }
}

// The pages of one web process share its heap and its allocator: the first page's
// request releases for all, and those of its other pages asked at the same time are
// only answered.
constexpr gint64 kSameRequestMicroseconds = 2 * G_USEC_PER_SEC;

gboolean on_page_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), shell::gtk::kReleaseMemoryMessage) != 0) {
    return FALSE;  // not ours: WebKit answers it as unhandled
  }
  static gint64 last_release = 0;
  const gint64 now = g_get_monotonic_time();
  if (last_release == 0 || now - last_release > kSameRequestMicroseconds) {
    last_release = now;
    collect_script_heap(page);
    malloc_trim(0);
  }
  webkit_user_message_send_reply(
      message, webkit_user_message_new(shell::gtk::kReleaseMemoryMessage, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_page_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
