#pragma once

// The remaining small system-software functions the game imports: cache and
// time functions of the kernel utilities, the game exit, the standard
// descriptors, module management, sub-interrupt handlers, and power, clock,
// input-method, console-id and utility-module calls. Most only answer so the
// game goes on; the instruction-cache calls revalidate overlay code, the
// module loader names what it was asked to load, and the guest clock runs on
// virtual time.

#include <cstdint>

namespace zorvik {

class HleRegistrar;

// After Kernel::install and the overlay support. Throws kestle::Error for a
// name the NID registry lacks.
void register_system(HleRegistrar& registrar);

// The guest's wall clock in microseconds since 1970: the host's time at its
// first reading plus the kernel's virtual time, so it advances with virtual
// time only.
std::uint64_t guest_wall_clock_us();

}  // namespace zorvik
