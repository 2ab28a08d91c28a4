// The texture cache's rules that need no GPU.
#include "profiles/zorvik/gpu/texture_cache_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace zorvik::gpu {
namespace {

// Only plain decimal digits with a value from 1 to 1024 are taken; everything else gives 1024. So
// "007" is 7, while a sign, a leading space, a hex prefix, trailing letters, 0 and a number too
// long for any integer type all fall back to the full limit.
TEST(TextureCacheRules, LimitFromTheEnvironmentValue) {
    const struct {
        const char* text;
        u32 limit;
    } cases[] = {
        {nullptr, 1024}, {"", 1024},   {"5000", 1024}, {"1025", 1024}, {"1024", 1024},   {"0", 1024},
        {"many", 1024},  {"12", 12},   {"1", 1},       {"-3", 1024},   {"12abc", 1024},  {"0x10", 1024},
        {" 12", 1024},   {"007", 7},   {"99999999999999999999999", 1024},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texture_cache_limit_from(c.text), c.limit) << (c.text ? c.text : "(unset)");
    }
}

// Half, rounded down, then held between 1 and 3: 5 threads give 2, 8 would give 4 and are cut to
// 3. Zero must work too, since the standard library reports 0 when it can't tell the thread count.
TEST(TextureCacheRules, DecodeWorkersAreHalfTheHardwareThreadsFromOneToThree) {
    // Indexed by the thread count, so it needs one entry more than the loop's upper bound.
    const u32 expected[] = {1, 1, 1, 1, 2, 2, 3, 3, 3};  // for 0 to 8 hardware threads
    for (u32 threads = 0; threads <= 8; ++threads) {
        EXPECT_EQ(decode_worker_count(threads), expected[threads]) << threads << " hardware threads";
    }
    EXPECT_EQ(decode_worker_count(64), 3u);
}

// Builds a draw with one vertex for each given v; an empty list gives a draw without vertices. The
// other fields keep their defaults.
DrawCall draw_reaching(bool through, std::initializer_list<float> vs) {
    DrawCall call;
    call.through = through ? 1 : 0;
    for (float v : vs) {
        Vertex vertex;
        vertex.v = v;
        call.vertices.push_back(vertex);
    }
    return call;
}

// Outside through mode the answer is all 512 rows, whatever the vertices say. In through mode the
// largest v counts, cut to whole rows and held within 0 to 512: 10, 200.9 and 50 give 200. A NaN
// must give 0, and converting one to an integer is undefined in C++, so it has to be caught before
// the conversion.
TEST(TextureCacheRules, UsedRowsOfADraw) {
    EXPECT_EQ(used_rows(draw_reaching(false, {3.0f})), 512u);
    EXPECT_EQ(used_rows(draw_reaching(false, {})), 512u);
    EXPECT_EQ(used_rows(draw_reaching(true, {})), 0u);
    EXPECT_EQ(used_rows(draw_reaching(true, {10.0f, 200.9f, 50.0f})), 200u);
    EXPECT_EQ(used_rows(draw_reaching(true, {-4.0f})), 0u);
    EXPECT_EQ(used_rows(draw_reaching(true, {900.0f})), 512u);
    EXPECT_EQ(used_rows(draw_reaching(true, {std::nanf("")})), 0u);
}

TEST(TextureCacheRules, PackRowsOfA512RowTextureFollowTheDrawsThatUseIt) {
    // First draw: the rows a through-mode draw reaches, at least 272.
    EXPECT_EQ(initial_pack_rows(draw_reaching(true, {200.0f}), 512), 272);
    EXPECT_EQ(initial_pack_rows(draw_reaching(true, {400.0f}), 512), 400);
    EXPECT_EQ(initial_pack_rows(draw_reaching(true, {}), 512), 0);
    EXPECT_EQ(initial_pack_rows(draw_reaching(false, {200.0f}), 512), 512);
    EXPECT_EQ(initial_pack_rows(draw_reaching(true, {200.0f}), 256), 0);  // only 512-row textures count

    // Later draws: more rows than known raise to all 512; fewer change nothing.
    EXPECT_EQ(refreshed_pack_rows(272, draw_reaching(true, {300.0f})), 512);
    EXPECT_EQ(refreshed_pack_rows(272, draw_reaching(true, {250.0f})), 272);
    EXPECT_EQ(refreshed_pack_rows(272, draw_reaching(false, {1.0f})), 512);
    // Zero means that no rows are known yet, so this draw is treated like a first one: 100 is
    // raised to 272, not to 512.
    EXPECT_EQ(refreshed_pack_rows(0, draw_reaching(true, {100.0f})), 272);
    EXPECT_EQ(refreshed_pack_rows(0, draw_reaching(true, {})), 0);
    EXPECT_EQ(refreshed_pack_rows(512, draw_reaching(true, {1.0f})), 512);
}

TEST(TextureCacheRules, KeyInputsCompareFieldByFieldInOrder) {
    TextureState a;
    a.address = 0x08100000;
    a.buffer_width = 64;
    a.width = 64;
    a.height = 32;
    a.format = 5;
    a.clut_address = 0x08200000;
    a.clut_format = 3;
    const TextureKeyInput ka = texture_key_input(a);
    // Width sits in the upper 16 bits and height in the lower: 64 x 65536 + 32 = 4194336.
    EXPECT_EQ(ka.size, (64u << 16) | 32u);
    TextureState b = a;
    b.swizzled = 1;
    EXPECT_NE(texture_key_input(b), ka);  // only the swizzle differs: another texture
    // The width grows while the address shrinks, so the order can only come out as less if the
    // address is compared first.
    TextureState c = a;
    c.address = 0x08000000;
    c.width = 512;
    EXPECT_LT(texture_key_input(c), ka);  // a smaller address orders first whatever follows
    // Fields the key input does not hold leave it equal.
    TextureState d = a;
    d.min_filter = 1;
    EXPECT_EQ(texture_key_input(d), ka);
}

// The smallest entry the search accepts: all it needs is a serial, where a lower number means used
// longer ago.
struct Stamped {
    u64 serial = 0;
};

TEST(TextureCacheRules, TheVictimIsTheLeastRecentlyUsedAndTheSmallestKeyAmongEquals) {
    std::map<u64, Stamped> cache;
    // An empty cache yields end(), so a caller must check before it reads or erases the result.
    EXPECT_EQ(least_recently_used(cache), cache.end());
    cache[30] = {7};
    cache[10] = {9};
    cache[20] = {5};
    EXPECT_EQ(least_recently_used(cache)->first, 20u);
    cache[40] = {5};
    // Key 5 is the smallest, but its serial 6 is newer than 5: keys decide only between equal
    // serials.
    cache[5] = {6};
    EXPECT_EQ(least_recently_used(cache)->first, 20u);  // 20 and 40 tie: the smaller key goes
    cache.erase(20);
    EXPECT_EQ(least_recently_used(cache)->first, 40u);
}

}  // namespace
}  // namespace zorvik::gpu
