// Triangle lists from the GE's triangle primitives, as u16 indices into the
// draw's own vertices, so that those draws reach the GPU without expansion.
// No Vulkan here.
#pragma once

#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"

namespace zorvik::gpu {

// The vertex at primitive position k: indices[k] (or k without indices),
// clamped to vertex_count - 1 so that corrupt indices stay inside the array.
u16 primitive_vertex(const std::vector<u16>& indices, u32 vertex_count, u32 k);

// Fills `out` (cleared first, capacity kept) with the triangle list of a
// triangle list (3), strip (4) or fan (5) of `count` positions; false for
// every other primitive type. Strips keep the first triangle's winding.
bool triangle_indices(u32 type, u32 count, const std::vector<u16>& indices, u32 vertex_count, std::vector<u16>& out);

}  // namespace zorvik::gpu
