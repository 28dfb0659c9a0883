// The pages of the gtk back end's windows, as its tests reach them: the web view
// of a window, and scripts run in it. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

// The web view inside a toplevel window, found through the widget tree.
inline WebKitWebView* find_web_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    return WEBKIT_WEB_VIEW(widget);
  }
  WebKitWebView* found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
      found = find_web_view(GTK_WIDGET(c->data));
    }
    g_list_free(children);
  }
  return found;
}

// The web view of the first of the app's windows that has one.
inline WebKitWebView* first_web_view() {
  WebKitWebView* view = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t != nullptr && view == nullptr; t = t->next) {
    view = find_web_view(GTK_WIDGET(t->data));
  }
  g_list_free(toplevels);
  return view;
}

// Runs `script` (the body of an async function) in `view`; once it has finished,
// `done` gets its result as text, or "script failed: ...".
inline void run_script(WebKitWebView* view, const std::string& script,
                       std::function<void(std::string)> done) {
  webkit_web_view_call_async_javascript_function(
      view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<std::function<void(std::string)>> done(
            static_cast<std::function<void(std::string)>*>(user));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        std::string answer;
        if (value != nullptr) {
          gchar* text = jsc_value_to_string(value);
          answer = text;
          g_free(text);
          g_object_unref(value);
        } else {
          answer = std::string("script failed: ") + (error ? error->message : "?");
          g_clear_error(&error);
        }
        (*done)(std::move(answer));
      },
      new std::function<void(std::string)>(std::move(done)));
}
