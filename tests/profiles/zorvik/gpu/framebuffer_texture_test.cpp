// Whether a texture is a render target's picture, and GPU time from
// timestamp pairs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "profiles/zorvik/gpu/render_target.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {
namespace {

constexpr std::uint32_t vram = 0x04000000;

// Builds a target that the lookup accepts as it stands: layouts ready and one guest word recorded
// per 256 bytes covered. Memory has to be filled before this runs, since the lookup later holds
// the recorded words against guest memory.
Target ready_target(std::uint32_t format, std::uint32_t stride, std::uint64_t generation,
                    const kestle::GuestMemory& memory, std::uint32_t address) {
    Target t;
    t.layouts_ready = true;
    t.format = format;
    t.stride = stride;
    t.generation = generation;
    // Format 3 takes 4 bytes a pixel and format 1 takes 2, over 272 rows. A stride of 512 in
    // format 3 gives 512 * 4 * 272 = 0x88000 bytes and so 2176 recorded words.
    const std::uint32_t bytes = stride * (format == 3 ? 4 : 2) * 272;
    for (std::uint32_t at = 0; at < bytes; at += 256) t.guest_words.push_back(memory.load32(address + at));
    return t;
}

TextureState texture_at(std::uint32_t address, std::uint8_t format, std::uint32_t buffer_width = 512) {
    TextureState t;
    t.address = address;
    t.format = format;
    t.buffer_width = buffer_width;
    t.width = 256;
    t.height = 256;
    return t;
}

class FramebufferTextureLookup : public ::testing::Test {
protected:
    FramebufferTextureLookup() : memory(0x02000000) {
        // Multiplying by an odd number maps different offsets to different words, so picture data
        // at one place cannot pass for data at another.
        for (std::uint32_t at = 0; at < 0x100000; at += 4) memory.store32(vram + at, at * 2654435761u);
        targets.emplace(vram, ready_target(3, 512, 1, memory, vram));
        // Starts right where the 0x88000 bytes of the first target end, so the two do not overlap,
        // and its own 0x44000 bytes still lie inside the filled range.
        targets.emplace(vram + 0x88000, ready_target(1, 512, 1, memory, vram + 0x88000));
    }
    kestle::GuestMemory memory;
    std::map<std::uint32_t, Target> targets;
};

TEST_F(FramebufferTextureLookup, FindsTargetsAndRejectsWhatIsNotTheirPicture) {
    struct Case {
        const char* what;
        TextureState texture;
        const Target* want;
        std::uint32_t x, y;
    };
    TextureState swizzled = texture_at(vram, 3);
    swizzled.swizzled = 1;
    TextureState empty = texture_at(vram, 3);
    empty.height = 0;
    TextureState uncached_alias = texture_at(vram | 0x40000000, 3);
    const Target* t32 = &targets.at(vram);
    const Target* t16 = &targets.at(vram + 0x88000);
    // Row and column come from the byte offset: (10 * 512 + 20) * 4 = 20560 is 10 rows of 2048
    // bytes and 80 bytes more, column 20. The 16-bit case has rows of 1024 bytes: 3082 is row 3
    // and 10 bytes, column 5. It also shows that format 2 may read a format 1 target, as both have
    // 2 bytes a pixel.
    const Case cases[] = {
        {"32-bit texture at a 32-bit target", texture_at(vram, 3), t32, 0, 0},
        {"the address through another mirror", uncached_alias, t32, 0, 0},
        {"inside the target: row 10, column 20", texture_at(vram + (10 * 512 + 20) * 4, 3), t32, 20, 10},
        {"16-bit texture at a 32-bit target", texture_at(vram, 1), nullptr, 0, 0},
        {"32-bit texture at a 16-bit target", texture_at(vram + 0x88000, 3), nullptr, 0, 0},
        {"16-bit texture at a 16-bit target", texture_at(vram + 0x88000 + (3 * 512 + 5) * 2, 2), t16, 5, 3},
        {"one byte into a 32-bit target", texture_at(vram + 1, 3), nullptr, 0, 0},
        {"another buffer width", texture_at(vram, 3, 256), nullptr, 0, 0},
        {"swizzled", swizzled, nullptr, 0, 0},
        {"a CLUT format", texture_at(vram, 5), nullptr, 0, 0},
        {"no height", empty, nullptr, 0, 0},
        {"beyond column 479", texture_at(vram + 480 * 4, 3), nullptr, 0, 0},
        {"before every target", texture_at(vram - 4, 3), nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        const FramebufferTexture found = find_framebuffer_texture(targets, memory, c.texture);
        EXPECT_EQ(found.target, c.want) << c.what;
        if (c.want) {
            EXPECT_EQ(found.x, c.x) << c.what;
            EXPECT_EQ(found.y, c.y) << c.what;
        }
    }
}

TEST_F(FramebufferTextureLookup, RewrittenGuestMemoryIsReadInsteadAndNewerTargetsWin) {
    // Covers rows 16 to 271, so the texture ends exactly at the target's last row.
    const TextureState texture = texture_at(vram + 512 * 4 * 16, 3);
    ASSERT_NE(find_framebuffer_texture(targets, memory, texture).target, nullptr);
    // A word outside the texture's bytes does not matter; one inside does.
    memory.store32(vram, 0x12345678);
    EXPECT_NE(find_framebuffer_texture(targets, memory, texture).target, nullptr);
    // Row 20 is byte 40960, a multiple of 256, so this store hits one of the recorded words.
    memory.store32(vram + 512 * 4 * 20, 0x12345678);
    EXPECT_EQ(find_framebuffer_texture(targets, memory, texture).target, nullptr);

    // A target not yet drawn (no guest words) or without layouts is never taken.
    targets.at(vram).guest_words.clear();
    EXPECT_EQ(find_framebuffer_texture(targets, memory, texture_at(vram, 3)).target, nullptr);

    // Of two candidates the higher generation wins; on a tie the lower address stays.
    std::map<std::uint32_t, Target> overlapping;
    overlapping.emplace(vram, ready_target(3, 512, 4, memory, vram));
    overlapping.emplace(vram + 2048, ready_target(3, 512, 4, memory, vram + 2048));
    // Byte 4096 is row 2 of the lower target and row 1 of the upper one, and 256 rows from there
    // fit in both.
    const TextureState inside_both = texture_at(vram + 4096, 3);
    EXPECT_EQ(find_framebuffer_texture(overlapping, memory, inside_both).target, &overlapping.at(vram));
    overlapping.at(vram + 2048).generation = 5;
    const FramebufferTexture newer = find_framebuffer_texture(overlapping, memory, inside_both);
    EXPECT_EQ(newer.target, &overlapping.at(vram + 2048));
    EXPECT_EQ(newer.x, 0u);  // 2048 bytes in: one row of 512 pixels
    EXPECT_EQ(newer.y, 1u);
}

TEST(GpuTicks, CountsWholeAvailablePairsThroughTheMask) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> values;  // value, available, ...
        // Counts queries, not words: each query fills two entries of `values`.
        std::uint32_t written;
        std::uint64_t mask;
        // Minus one stands for no usable pair, which keeps it apart from a measured time of zero.
        double want;
    };
    // With 36 valid bits the end may be smaller than the start: 10 - (m36 - 5) is 16 modulo 2^36,
    // which the mask brings out.
    const std::uint64_t m36 = (std::uint64_t{1} << 36) - 1;
    const Case cases[] = {
        {"one pair", {100, 1, 350, 1}, 2, ~0ull, 250},
        {"three queries: only the first pair", {100, 1, 150, 1, 900, 1}, 3, ~0ull, 50},
        {"two pairs add up", {0, 1, 10, 1, 20, 1, 50, 1}, 4, ~0ull, 40},
        {"an unavailable end skips its pair", {0, 1, 10, 1, 20, 1, 50, 0}, 4, ~0ull, 10},
        {"an end wrapped past the valid bits", {m36 - 5, 1, 10, 1}, 2, m36, 16},
        {"no pair available", {0, 0, 10, 1}, 2, ~0ull, -1},
        {"a single query", {5, 1}, 1, ~0ull, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(gpu_ticks(c.values.data(), c.written, c.mask), c.want) << c.what;
}

}  // namespace
}  // namespace zorvik::gpu
