// The shell tests' window: the desktop tests' recording one.
#pragma once

#include "desktop/fake_main_window.h"

namespace tavlen::shell {

using desktop::FakeMainWindow;

}  // namespace tavlen::shell
