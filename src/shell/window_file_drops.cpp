/*
 * Follows one desktop drag over the view and reports it to the page through `emit`. The handlers
 * share a single OutsideDrag: a motion or drop with a new context resets it and asks for the URI
 * list, and the data handler fills in the paths. A drop needs both the drop signal and the data,
 * which can come in either order; whichever is second calls finish_drop. A leave waits in an idle
 * source, which a following motion or drop cancels.
 */
#include "shell/window_file_drops.h"

#include <string>
#include <vector>

#include "shell/dropped_files.h"

namespace tavlen::shell {

namespace {

// The one drag from outside that the window follows at a time.
struct OutsideDrag {
  EmitToPage emit = nullptr;
  GdkDragContext* context = nullptr;  // compared only, never dereferenced after the drag
  bool received = false;
  bool dropping = false;
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
  guint leave_source = 0;
};

OutsideDrag& drag() {
  static OutsideDrag state;
  return state;
}

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

bool from_outside_with_uris(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next) {
    // Atoms are interned, so comparing them compares the names.
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

void send(DragPhase phase) {
  OutsideDrag& d = drag();
  d.emit(kDragDropEvent, drag_drop_payload(phase, d.paths, d.x, d.y));
}

void cancel_leave() {
  OutsideDrag& d = drag();
  if (d.leave_source != 0) g_source_remove(d.leave_source);
  d.leave_source = 0;
}

void forget() {
  cancel_leave();
  OutsideDrag& d = drag();
  d.context = nullptr;
  d.received = false;
  d.dropping = false;
  d.paths.clear();
}

void follow(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time) {
  OutsideDrag& d = drag();
  cancel_leave();
  // The data is requested once per drag, when its context is first seen; later motions only move
  // the point.
  if (d.context != context) {
    forget();
    d.context = context;
    gtk_drag_get_data(widget, context, uri_list(), time);
  }
  // GTK gives logical pixels relative to the view, which fills the window.
  const int scale = gtk_widget_get_scale_factor(widget);
  // At scale factor 2, x = 100 is sent as 200.
  d.x = static_cast<double>(x) * scale;
  d.y = static_cast<double>(y) * scale;
}

void finish_drop(GdkDragContext* context, guint time) {
  // The order matters: the event and the success flag both read `paths`, which forget() clears.
  // The second flag, FALSE, tells the source not to delete its data.
  send(DragPhase::drop);
  gtk_drag_finish(context, drag().paths.empty() ? FALSE : TRUE, FALSE, time);
  forget();
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!from_outside_with_uris(context)) return FALSE;
  follow(widget, context, x, y, time);
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  send(DragPhase::over);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
  OutsideDrag& d = drag();
  if (context != d.context) return;
  // Stopping the emission keeps this drag's signal from WebKit's own handler.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  cancel_leave();
  d.leave_source = g_idle_add(
      [](gpointer) -> gboolean {
        OutsideDrag& dd = drag();
        // Cleared first, because forget() would otherwise remove the very source that is running.
        dd.leave_source = 0;
        if (!dd.dropping) {
          send(DragPhase::leave);
          forget();
        }
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer) {
  if (!from_outside_with_uris(context)) return FALSE;
  follow(widget, context, x, y, time);
  OutsideDrag& d = drag();
  // Set after follow(), since a new context makes that call forget(), which clears the flag.
  d.dropping = true;
  if (d.received) finish_drop(context, time);  // else when the data arrives
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
             gpointer) {
  OutsideDrag& d = drag();
  if (context != d.context) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> uris;
  // A failed transfer leaves `uris` empty, but `received` is still set below, so a waiting drop is
  // finished rather than left open.
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  d.paths = dropped_paths(uris);
  d.received = true;
  if (d.dropping) finish_drop(context, time);
  else send(DragPhase::over);
}

}  // namespace

void connect_file_drops(GtkWidget* view, EmitToPage emit) {
  // Set before the handlers are connected, since send() calls it without a null check.
  drag().emit = emit;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), nullptr);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), nullptr);
}

}  // namespace tavlen::shell
