#pragma once

// The game's on-screen keyboard dialog: the request goes to the menu's
// keyboard or is answered at once with a fixed name; the answer reaches the
// game's buffer as UTF-16 when the game polls. Every status change is
// mirrored into the game's block at offset 56.

#include <cstdint>
#include <optional>
#include <string>

#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik {

struct OskDialog {
    std::uint32_t block = 0;
    std::uint32_t status = 0;
    bool cancelled = false;
    std::optional<std::string> pending;
};

OskDialog& osk_dialog();
UtilityDialogHandlers osk_handlers();

// The most characters of a data record: its capacity less the terminator,
// lowered to its own limit when it has one.
std::uint32_t osk_limit(const kestle::GuestMemory& memory, std::uint32_t record);

}  // namespace zorvik
