#include "gtk/app_dialogs.h"

#include <gtk/gtk.h>

namespace shell::gtk {

namespace {

GtkWidget* message_dialog(GtkWindow* parent, const std::string& title, GtkMessageType type,
                          GtkButtonsType buttons, GtkResponseType default_response,
                          const char* text) {
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      buttons, "%s", text != nullptr ? text : "");
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // GTK names a message dialog after its kind ("Question", "Error"); a screen reader
  // says what the desktop shows, whose dialog it is.
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (GTK_IS_LABEL(c->data)) {
      gtk_label_set_selectable(GTK_LABEL(c->data), TRUE);
    }
  }
  g_list_free(children);
  // The button has the focus, not the text: a selectable label that takes it
  // shows all of itself selected.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_response);
  if (GtkWidget* button =
          gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), default_response)) {
    gtk_widget_grab_focus(button);
  }
  return dialog;
}

void on_script_response(GtkDialog* box, gint response, gpointer data) {
  auto* script = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(script) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(script, response == GTK_RESPONSE_OK ? TRUE : FALSE);
  }
  gtk_widget_destroy(GTK_WIDGET(box));
}

// However the dialog goes (answered, or with the page's window), the page gets its
// answer: a confirm that was never answered is declined.
void on_script_box_destroyed(GtkWidget*, gpointer data) {
  auto* script = static_cast<WebKitScriptDialog*>(data);
  webkit_script_dialog_close(script);
  webkit_script_dialog_unref(script);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer data) {
  const auto* title = static_cast<const std::string*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) {
    return FALSE;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The page confirms only before it destroys what cannot come back (all data, at
  // the withdrawal): Return keeps it, and deleting takes choosing OK.
  GtkWidget* box = message_dialog(parent, *title, confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                  confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                  confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK,
                                  webkit_script_dialog_get_message(script));
  webkit_script_dialog_ref(script);
  g_signal_connect(box, "response", G_CALLBACK(on_script_response), script);
  g_signal_connect(box, "destroy", G_CALLBACK(on_script_box_destroyed), script);
  gtk_window_present(GTK_WINDOW(box));
  return TRUE;
}

}  // namespace

void answer_script_dialogs(WebKitWebView* view, const std::string& title) {
  g_signal_connect_data(
      view, "script-dialog", G_CALLBACK(on_script_dialog), new std::string(title),
      [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
      static_cast<GConnectFlags>(0));
}

void show_failure_dialog(const std::string& title, const std::string& text) {
  GtkWidget* box = message_dialog(nullptr, title, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                  GTK_RESPONSE_OK, text.c_str());
  // Kept until here whichever way it goes: closing by the window manager destroys it.
  g_object_ref(box);
  // Any answer, closing included, ends the loop; so does an exit request.
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer) {
                     if (gtk_main_level() > 0) {
                       gtk_main_quit();
                     }
                   }),
                   nullptr);
  gtk_window_present(GTK_WINDOW(box));
  gtk_main();
  gtk_widget_destroy(box);
  g_object_unref(box);
  // Let the window go from the screen before the process ends.
  for (int i = 0; i < 100 && gtk_events_pending(); ++i) {
    gtk_main_iteration_do(FALSE);
  }
}

}  // namespace shell::gtk
