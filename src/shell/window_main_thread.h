// Running work on the window's main thread (the GTK main loop's context) from any thread. Used by
// the window module's sources only. Takes no lock; GLib queues the job.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

namespace tavlen::shell {

// Queues `fn` to run once on the main loop; dropped unrun when the loop never runs again.
template <typename Fn>
void post_to_main(Fn fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tavlen::shell
