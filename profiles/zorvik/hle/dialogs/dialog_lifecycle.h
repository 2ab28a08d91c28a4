#pragma once

// The status machine of the system's utility dialogs, and the one place
// where every utility dialog binds its four "sceUtility" functions.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime.h"

namespace zorvik {

class HleRegistrar;

// 0 none, 1 initialised, 2 visible, 3 finished, 4 shutting down.
class DialogLifecycle {
public:
    void start() { status_ = 1; }
    // The status as it was; then 1 -> 2, 2 -> 3, 4 -> 0.
    std::uint32_t poll();
    // Any status but 0 becomes 4; true when the dialog had finished (3).
    bool shutdown();
    std::uint32_t status() const { return status_; }

private:
    std::uint32_t status_ = 0;
};

// The four calls every utility dialog answers.
struct UtilityDialogHandlers {
    kestle::HleFunction init_start;
    kestle::HleFunction update;
    kestle::HleFunction get_status;
    kestle::HleFunction shutdown_start;
};

// A dialog kind is the middle of its function names: "sceUtility" + kind +
// "InitStart", "Update", "GetStatus", "ShutdownStart".
struct UtilityDialog {
    std::string kind;
    UtilityDialogHandlers handlers;
};

// Binds the four functions of one dialog in that order under "sceUtility";
// throws the registrar's error for a name the registry lacks.
void bind_utility_dialog(HleRegistrar& registrar, std::string_view kind, const UtilityDialogHandlers& handlers);

// Dialogs that libraries other than the utility module add before
// install_profile runs (the network configuration dialog); the utility
// module binds them after its own.
std::vector<UtilityDialog>& utility_dialogs();

// Update, GetStatus and ShutdownStart over a shared status machine: Update
// polls and answers 0, GetStatus answers the polled status, ShutdownStart
// answers 0x80110001 without a dialog and otherwise 0, printing warning (a
// whole line) to standard error when the dialog had not finished. on_status,
// when set, sees every status GetStatus returns.
UtilityDialogHandlers lifecycle_handlers(DialogLifecycle& lifecycle, kestle::HleFunction init_start,
                                         std::string warning,
                                         std::function<void(std::uint32_t)> on_status = {});

inline constexpr std::uint32_t kDialogBusy = 0x80110001;

}  // namespace zorvik
