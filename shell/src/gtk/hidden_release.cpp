#include "gtk/hidden_release.h"

#include <malloc.h>

#include <memory>
#include <utility>

#include "core/log.h"
#include "gtk/web_process_messages.h"

namespace shell::gtk {

HiddenRelease::HiddenRelease(std::chrono::milliseconds delay, std::function<void()> release)
    : delay_(delay), release_(std::move(release)) {}

HiddenRelease::~HiddenRelease() {
  cancel();
}

void HiddenRelease::on_screen(bool any) {
  if (any) {
    cancel();
    shown_since_ = true;
    return;
  }
  if (!shown_since_) {
    return;  // released already, and nothing was shown since
  }
  // From the last hiding on.
  cancel();
  timer_ = g_timeout_add(static_cast<guint>(delay_.count()), &HiddenRelease::fire, this);
}

gboolean HiddenRelease::fire(gpointer data) {
  auto* self = static_cast<HiddenRelease*>(data);
  self->timer_ = 0;
  self->shown_since_ = false;
  self->release_();
  return G_SOURCE_REMOVE;
}

void HiddenRelease::cancel() {
  if (timer_ != 0) {
    g_source_remove(timer_);
    timer_ = 0;
  }
}

void ask_page_to_release(WebKitWebView* view, const std::string& label) {
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(kReleaseMemoryMessage, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> label(static_cast<std::string*>(data));
        GError* error = nullptr;
        WebKitUserMessage* answer =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (answer == nullptr) {
          detail::log().debug("window {}: its web process did not release memory: {}", *label,
                              error != nullptr ? error->message : "no answer");
          g_clear_error(&error);
          return;
        }
        g_object_unref(answer);
        detail::log().debug("window {}: its web process released what its hidden pages held",
                            *label);
      },
      new std::string(label));
}

void release_own_free_memory() {
  malloc_trim(0);
}

}  // namespace shell::gtk
