// FPU conversion of AllegrexContext with a run-time rounding mode.

#include <cmath>
#include <cstdint>

#include "runtime/cpu_context.h"

namespace kestle {

std::uint32_t AllegrexContext::fpu_float_to_word(float x, std::uint32_t mode) const noexcept {
    std::uint32_t special;
    if (fpu_detail::special_word(x, special)) return special;
    const double d = static_cast<double>(x);
    double rounded;
    switch (mode) {
    case 0: rounded = std::floor(d + 0.5); break;
    case 1: rounded = std::trunc(d); break;
    case 2: rounded = std::ceil(d); break;
    case 3: rounded = std::floor(d); break;
    default:
        // cvt.w.s: the guest's rounding mode, where mode 0 is IEEE
        // round-to-nearest-even rather than round.w.s's halves-up.
        switch (fcr31 & 3u) {
        case 0: rounded = round_ties_to_even(d); break;
        case 1: rounded = std::trunc(d); break;
        case 2: rounded = std::ceil(d); break;
        default: rounded = std::floor(d); break;
        }
        break;
    }
    if (rounded <= -2147483648.0) return 0x80000000u;
    if (rounded >= 2147483647.0) return 0x7FFFFFFFu;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
}

}  // namespace kestle
