// The yardstick of bench/interaction_cost.py: a plain page with one input, in a
// window of the app's size, drawn by the same engine with the same drawing
// settings as the app's pages (no accelerated compositing without a GPU, unless
// WEBKIT_FORCE_COMPOSITING_MODE asks for it). DISPLAY names the server.
//
//   brimcast_plain_page W H [FILE]   shows FILE (an HTML file), or the page with
//                                    one input; prints "ready" once it is loaded
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gtk/drawing_settings.h"

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Plain page</title>
<style>body { margin: 0; font: 14px sans-serif; } input { margin: 96px; width: 24rem; }</style>
</head><body><input aria-label="Email" placeholder="you@example.com"></body></html>)";

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s W H [FILE]\n", argv[0]);
    return 2;
  }
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  WebKitSettings* settings = webkit_settings_new();
  shell::gtk::apply_drawing_settings(settings, shell::gtk::gpu_available());
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Plain page");
  gtk_window_set_default_size(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (argc == 4) {
    gchar* uri = g_filename_to_uri(argv[3], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri != nullptr ? uri : argv[3]);
    g_free(uri);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
