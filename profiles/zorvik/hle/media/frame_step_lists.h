#pragma once

// The display lists of one frame as the photo mode keeps them while the free
// camera flies: the GE state as the frame's first list found it, and every
// list run during the frame in the order run, so the frame can be drawn
// again from another point of view.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/ge/ge_state.h"

namespace zorvik {

struct FrameStepLists {
    std::optional<gpu::GeState> saved_state;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lists;  // (start, stall address)
};

}  // namespace zorvik
