/*
 * Keeps one process-wide function pointer and passes each query to it, answering false while none
 * is installed.
 */
#include "profiles/zorvik/gpu/hud_filter.h"

namespace zorvik::gpu::hud {
namespace {

HidesTest& installed() {
    static HidesTest test = nullptr;
    return test;
}

}  // namespace

void set_hides_test(HidesTest test) { installed() = test; }

bool hides(u32 command_address, u32 return_address) {
    const HidesTest test = installed();
    return test != nullptr && test(command_address, return_address);
}

}  // namespace zorvik::gpu::hud
