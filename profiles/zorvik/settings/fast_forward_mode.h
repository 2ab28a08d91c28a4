#pragma once

#include <cstdint>

namespace zorvik::fast_forward {

// How the fast-forward bind acts (setting video.fast_forward); the kernel's
// fast-forward switch reads it at every use.
enum class Mode : std::int32_t {
    hold = 0,    // fast while the bind is held
    toggle = 1,  // from one press to the next
    off = 2,     // the bind does nothing
};

}  // namespace zorvik::fast_forward
