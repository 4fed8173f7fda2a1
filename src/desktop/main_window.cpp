/*
 * Holds the process's one shell link; `main_window` asks it afresh on every call and answers null
 * while that operation is empty.
 */
#include "desktop/main_window.h"

namespace tavlen::desktop {

namespace {

ShellLink& link_slot() {
  static ShellLink* const link = new ShellLink();  // lives until the process ends
  return *link;
}

}  // namespace

void set_shell_link(ShellLink link) { link_slot() = std::move(link); }

const ShellLink& shell_link() { return link_slot(); }

std::shared_ptr<MainWindow> main_window() {
  const ShellLink& link = shell_link();
  return link.main_window ? link.main_window() : nullptr;
}

}  // namespace tavlen::desktop
