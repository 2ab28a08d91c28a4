// The disc drive of "sceUmdUser": the disc image is the disc, present and
// ready for the whole run; without an image the drive is empty.

#include <cstdint>
#include <optional>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/io/file_io_private.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace zorvik::file_io_detail {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;

constexpr u32 umd_ready = 0x32;
constexpr u32 umd_absent = 1;
constexpr u32 error_no_such_callback = 0x800201A1;

u32 drive_state() { return io_state().disc ? umd_ready : umd_absent; }

}  // namespace

void umd_activate(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, 0); }

void umd_error_stat(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, 0); }

void umd_check_medium(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, io_state().disc ? 1u : 0u); }

// a0 the wanted state bits: returns as soon as the drive shows any of them.
// The drive never changes, so a state it lacks is waited for in vain.
void umd_wait_drive_stat(Runtime&, AllegrexContext& ctx) {
    const u32 wanted = arg(ctx, 0);
    kernel().wait_host(ctx, std::nullopt, [wanted](bool) -> std::optional<u32> {
        if ((drive_state() & wanted) != 0) {
            return 0u;
        }
        return std::nullopt;
    });
}

void umd_register_callback(Runtime&, AllegrexContext& ctx) {
    const int uid = static_cast<int>(arg(ctx, 0));
    if (kernel().callbacks.find(uid) == kernel().callbacks.end()) {
        kernel().finish(ctx, error_no_such_callback);
        return;
    }
    // Told only of changes, and the disc never changes.
    io_state().umd_callback = uid;
    kernel().finish(ctx, 0);
}

void umd_unregister_callback(Runtime&, AllegrexContext& ctx) {
    IoState& io = io_state();
    const int uid = static_cast<int>(arg(ctx, 0));
    if (uid == 0 || uid != io.umd_callback) {
        kernel().finish(ctx, io_error::invalid_argument);
        return;
    }
    io.umd_callback = 0;
    kernel().finish(ctx, 0);
}

void umd_drive_stat(Runtime&, AllegrexContext& ctx) { kernel().finish(ctx, drive_state()); }

}  // namespace zorvik::file_io_detail
