#pragma once

// The game's message dialog: the message is logged and accepted at once
// (yes, or OK), and the game's polling sees the dialog open and finish.

#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"

namespace zorvik {

DialogLifecycle& message_dialog();
UtilityDialogHandlers message_dialog_handlers();

}  // namespace zorvik
