// Triangle lists from triangles, strips and fans: the orders, the clamp of
// corrupt indices and the primitive types that never get an index list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "profiles/zorvik/gpu/ge/triangle_indices.h"

namespace zorvik::gpu {
namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// An empty indices list means that positions are used as vertex numbers directly. When ok is
// false, want is empty, because the output list is checked in either case.
struct AssemblyCase {
    const char* name;
    u32 type;
    u32 count;
    std::vector<u16> indices;
    u32 vertex_count;
    bool ok;
    std::vector<u16> want;
};

TEST(TriangleIndices, BuildsTheTriangleListOfEachPrimitive) {
    // A strip of n gives n - 2 triangles, and each odd one swaps its last two corners to keep the
    // winding: 0 1 2, then 1 3 2. A fan repeats its first corner, and a leftover position such as
    // the seventh is dropped.
    const AssemblyCase cases[] = {
        {"strip of 5", 4, 5, {}, 5, true, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
        {"strip of 4 (a quad)", 4, 4, {}, 4, true, {0, 1, 2, 1, 3, 2}},
        {"fan of 4", 5, 4, {}, 4, true, {0, 1, 2, 0, 2, 3}},
        {"7 triangle positions", 3, 7, {}, 7, true, {0, 1, 2, 3, 4, 5}},
        {"indexed triangles", 3, 3, {2, 0, 1}, 3, true, {2, 0, 1}},
        {"indexed strip", 4, 4, {3, 2, 1, 0}, 4, true, {3, 2, 1, 2, 0, 1}},
        {"index past the vertices", 3, 3, {0, 1, 9}, 3, true, {0, 1, 2}},
        {"every index too large", 5, 3, {70, 65535, 4}, 2, true, {1, 1, 1}},
        {"strip of 2", 4, 2, {}, 2, true, {}},
        {"fan of 2", 5, 2, {}, 2, true, {}},
        {"no vertices", 3, 3, {}, 0, true, {}},
        {"points", 0, 3, {}, 3, false, {}},
        {"lines", 1, 4, {}, 4, false, {}},
        {"line strip", 2, 4, {}, 4, false, {}},
        {"sprites", 6, 4, {}, 4, false, {}},
        {"kind 7", 7, 3, {}, 3, false, {}},
        {"points without vertices", 0, 3, {}, 0, false, {}},
    };
    std::vector<u16> out{7, 7, 7};  // left over from an earlier draw
    // The cases share out, so a strip of 2 has to clear the 1 1 1 of the case before it.
    for (const AssemblyCase& c : cases) {
        EXPECT_EQ(triangle_indices(c.type, c.count, c.indices, c.vertex_count, out), c.ok) << c.name;
        EXPECT_THAT(out, ElementsAreArray(c.want)) << c.name;
    }
}

TEST(TriangleIndices, PrimitiveVertexClampsUnsigned) {
    const std::vector<u16> none;
    const std::vector<u16> some{0, 5, 65535};
    EXPECT_EQ(primitive_vertex(none, 4, 2), 2);
    EXPECT_EQ(primitive_vertex(none, 4, 9), 3);
    // 65535 read as a signed 16-bit value would be -1 and slip under the limit.
    EXPECT_EQ(primitive_vertex(some, 4, 1), 3);
    EXPECT_EQ(primitive_vertex(some, 4, 2), 3);
    // The limit 69999 does not fit in 16 bits; cut down to u16 it would be 4463 and wrongly clamp
    // this index.
    EXPECT_EQ(primitive_vertex(some, 70000, 2), 65535);
}

TEST(TriangleIndices, KeepsTheListsCapacity) {
    std::vector<u16> out;
    // 298 triangles make 894 indices; the short list that follows must reuse that storage instead
    // of allocating again.
    ASSERT_TRUE(triangle_indices(4, 300, {}, 300, out));
    const std::size_t capacity = out.capacity();
    ASSERT_TRUE(triangle_indices(3, 3, {}, 3, out));
    EXPECT_EQ(out.capacity(), capacity);
    // A refused type also empties the list, so no indices of the previous draw remain.
    EXPECT_FALSE(triangle_indices(6, 2, {}, 2, out));
    EXPECT_THAT(out, IsEmpty());
}

}  // namespace
}  // namespace zorvik::gpu
