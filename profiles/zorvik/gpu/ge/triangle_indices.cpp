/*
 * Turns primitive positions into a u16 triangle list by passing each one through primitive_vertex,
 * which applies the index list and the clamp, so that every index written stays below
 * vertex_count.
 */
#include "profiles/zorvik/gpu/ge/triangle_indices.h"

namespace zorvik::gpu {

u16 primitive_vertex(const std::vector<u16>& indices, u32 vertex_count, u32 k) {
    const u32 v = indices.empty() ? k : indices[k];
    const u32 last = vertex_count - 1;  // vertex_count is at least 1 here
    return static_cast<u16>(v > last ? last : v);
}

bool triangle_indices(u32 type, u32 count, const std::vector<u16>& indices, u32 vertex_count, std::vector<u16>& out) {
    out.clear();
    if (type < 3 || type > 5) return false;
    // primitive_vertex subtracts one from vertex_count, so zero has to leave here; the list is
    // empty, yet the type still counts as handled.
    if (vertex_count == 0) return true;
    // Positions past the index list would read outside it.
    if (!indices.empty() && count > indices.size()) count = static_cast<u32>(indices.size());
    auto v = [&](u32 k) { return primitive_vertex(indices, vertex_count, k); };
    switch (type) {
    case 3:
        out.reserve(count / 3 * 3);
        for (u32 i = 2; i < count; i += 3) {
            out.push_back(v(i - 2));
            out.push_back(v(i - 1));
            out.push_back(v(i));
        }
        break;
    case 4:
        if (count >= 3) out.reserve((count - 2) * 3);
        for (u32 i = 0; i + 2 < count; ++i) {
            // Odd triangles swap their last two corners to keep the winding: i = 1 emits positions
            // 1, 3, 2.
            const u32 odd = i & 1;
            out.push_back(v(i));
            out.push_back(v(i + 1 + odd));
            out.push_back(v(i + 2 - odd));
        }
        break;
    default:
        if (count >= 3) out.reserve((count - 2) * 3);
        for (u32 i = 2; i < count; ++i) {
            out.push_back(v(0));
            out.push_back(v(i - 1));
            out.push_back(v(i));
        }
        break;
    }
    return true;
}

}  // namespace zorvik::gpu
