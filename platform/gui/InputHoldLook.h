// The window side of holding input during a wait (os::InputHold): the busy
// pointer, and the dialogs that still take input.
#pragma once

namespace lv::gui {

// Lends the look to every hold from now on; called once the application
// object exists (calling it again does no harm).
void lendInputHoldLook();

} // namespace lv::gui
