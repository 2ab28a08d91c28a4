/*
 * Steps a dialog through its statuses as it is polled and wraps that machine in guest call
 * handlers, which are registered under names built from the dialog's kind. The handlers of one
 * dialog share a single DialogLifecycle, and both Update and GetStatus advance it.
 */
#include "profiles/zorvik/hle/dialogs/dialog_lifecycle.h"

#include <iostream>
#include <utility>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"

namespace zorvik {

// After start(), polls return 1, 2, 3 and then keep returning 3. After shutdown() they return 4
// once, then 0.
std::uint32_t DialogLifecycle::poll() {
    const std::uint32_t was = status_;
    if (status_ == 1 || status_ == 2) {
        ++status_;
    } else if (status_ == 4) {
        status_ = 0;
    }
    return was;
}

bool DialogLifecycle::shutdown() {
    const bool finished = status_ == 3;
    if (status_ != 0) {
        status_ = 4;
    }
    return finished;
}

void bind_utility_dialog(HleRegistrar& registrar, std::string_view kind, const UtilityDialogHandlers& handlers) {
    const std::string base = "sceUtility" + std::string(kind);
    registrar.add("sceUtility", base + "InitStart", handlers.init_start);
    registrar.add("sceUtility", base + "Update", handlers.update);
    registrar.add("sceUtility", base + "GetStatus", handlers.get_status);
    registrar.add("sceUtility", base + "ShutdownStart", handlers.shutdown_start);
}

// A function-local static is built on first use, so callers may add dialogs during static
// initialisation in any order.
std::vector<UtilityDialog>& utility_dialogs() {
    static std::vector<UtilityDialog> dialogs;
    return dialogs;
}

// The handlers hold lifecycle by reference, so it must outlive them.
UtilityDialogHandlers lifecycle_handlers(DialogLifecycle& lifecycle, kestle::HleFunction init_start,
                                         std::string warning, std::function<void(std::uint32_t)> on_status) {
    UtilityDialogHandlers handlers;
    handlers.init_start = std::move(init_start);
    handlers.update = [&lifecycle](kestle::Runtime&, kestle::AllegrexContext& ctx) {
        lifecycle.poll();
        kernel().finish(ctx, 0);
    };
    handlers.get_status = [&lifecycle, on_status](kestle::Runtime&, kestle::AllegrexContext& ctx) {
        const std::uint32_t status = lifecycle.poll();
        if (on_status) {
            on_status(status);
        }
        kernel().finish(ctx, status);
    };
    handlers.shutdown_start = [&lifecycle, warning = std::move(warning)](kestle::Runtime&,
                                                                         kestle::AllegrexContext& ctx) {
        // shutdown() returns false both for no dialog and for an unfinished one, so status 0 is
        // answered first, without the warning.
        if (lifecycle.status() == 0) {
            kernel().finish(ctx, kDialogBusy);
            return;
        }
        if (!lifecycle.shutdown()) {
            std::cerr << warning << '\n';
        }
        kernel().finish(ctx, 0);
    };
    return handlers;
}

}  // namespace zorvik
