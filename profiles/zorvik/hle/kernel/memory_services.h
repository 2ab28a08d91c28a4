#pragma once

// The game's imports of the system memory module ("SysMemUserForUser":
// named memory blocks, the compiler-version calls, the kernel's formatted
// print), the suspend module ("sceSuspendForUser") and the DMA controller
// ("sceDmac"). Blocks are placed by the kernel's allocator.

#include <string>
#include <string_view>

#include "runtime/cpu_context.h"

namespace kestle {
class GuestMemory;
class Runtime;
}  // namespace kestle

namespace zorvik {

class HleRegistrar;

// After Kernel::install. Throws kestle::Error for a name the NID registry lacks.
void register_sysmem(HleRegistrar& registrar);

// The handler of every function that only answers 0.
void finish_with_zero(kestle::Runtime& runtime, kestle::AllegrexContext& ctx);

// sceKernelPrintf's text: the small subset of the C format language it
// understands, with the values taken from argument 1 on (a1 to t3; later
// ones read 0). %d %i %u %x %X %p %c %s %%; flags, width, precision and
// length are skipped; x, X and p always give 0x and eight upper-case digits.
std::string format_guest_printf(const kestle::GuestMemory& memory, const kestle::AllegrexContext& ctx,
                                std::string_view format);

}  // namespace zorvik
