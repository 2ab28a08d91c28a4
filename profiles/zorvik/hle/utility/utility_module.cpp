/*
 * Connects the utility dialogs to the registrar: install_utility_module stores register_utility in
 * the shared profile_modules() record, and a later call through that pointer binds the dialogs.
 */
#include "profiles/zorvik/hle/utility/utility_module.h"

#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"
#include "profiles/zorvik/hle/profile_installation.h"
#include "profiles/zorvik/hle/utility/message_dialog.h"
#include "profiles/zorvik/hle/utility/osk_dialog.h"
#include "profiles/zorvik/hle/utility/savedata_dialog.h"

namespace zorvik {

void register_utility(HleRegistrar& registrar, const std::filesystem::path& stick) {
    bind_utility_dialog(registrar, "Osk", osk_handlers());
    bind_utility_dialog(registrar, "MsgDialog", message_dialog_handlers());
    register_savedata(registrar, stick);
    // The list is read at this moment, so a dialog must be in it before this call to be bound
    // here.
    for (const UtilityDialog& dialog : utility_dialogs()) {
        bind_utility_dialog(registrar, dialog.kind, dialog.handlers);
    }
}

void install_utility_module() { profile_modules().register_utility = register_utility; }

}  // namespace zorvik
