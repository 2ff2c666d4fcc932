// The shell of a build without GTK, WebKitGTK, libnotify or AppIndicator.

#include "desktop/gui.h"

namespace marram::desktop {

Result<std::unique_ptr<Gui>> Gui::Open() {
  return Fail("this build has no desktop shell");
}

}  // namespace marram::desktop
