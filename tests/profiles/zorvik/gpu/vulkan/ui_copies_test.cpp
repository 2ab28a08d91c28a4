// Menu texture copies on a live renderer: how far a menu picture is
// magnified at each internal scale, the 48-copy limit, glyph pages the
// redraw refuses, and when a draw samples the copy instead of the original.
#include <chrono>
#include <thread>

#include "profiles/zorvik/hle/fonts/host_fonts.h"
#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace zorvik::gpu {
namespace {

constexpr u32 texture_base = 0x08100000;

DrawCall menu_draw(u32 address, u16 width, u16 height, u8 format = 3) {
    DrawCall call;
    call.through = 1;
    call.texture.enabled = 1;
    call.texture.address = address;
    call.texture.width = width;
    call.texture.height = height;
    call.texture.buffer_width = width;
    call.texture.format = format;
    return call;
}

Texture keyed(u64 key) {
    Texture t;
    t.key = key;
    return t;
}

class UiCopies : public vosk::testing::LiveRenderer {
protected:
    void SetUp() override {
        LiveRenderer::SetUp();
        chosen.ui_textures = settings::UiTextures::mmpx;
        impl().settings_record = &chosen;
    }
    // The copy made for the draw after the upscaler's turn, or null.
    VkDescriptorSet copy_for(const DrawCall& call, const Texture& texture) {
        auto& r = impl();
        if (const VkDescriptorSet set = r.ui_copy(memory, call, texture)) return set;
        return when_done([&] { return r.ui_copy(memory, call, texture); });
    }
    // The upscaler works on its own thread: draws again until the copy is
    // there (a minute at most, reached only on a failure).
    template <class Draw>
    static VkDescriptorSet when_done(Draw&& draw) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        VkDescriptorSet set = draw();
        while (!set && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            set = draw();
        }
        return set;
    }
    settings::Settings chosen;
};

TEST_F(UiCopies, TheScaleAndTheTextureSizeSetTheMagnification) {
    auto& r = impl();
    const struct {
        u32 rows;
        u16 width, height;
        u32 copy_width, copy_height;  // 0: no copy
    } cases[] = {
        {1088, 256, 64, 1024, 256},  // scale 4: two passes
        {1088, 512, 512, 1024, 1024},  // larger side above 256: one pass
        {1088, 513, 16, 0, 0},          // too wide for a copy
        {816, 64, 64, 128, 128},        // scale 3: one pass
        {544, 256, 64, 512, 128},       // scale 2: one pass
        {272, 64, 64, 0, 0},            // scale 1: none
    };
    u64 key = 1;
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.rows) + " rows, " + std::to_string(c.width) + "x" +
                                  std::to_string(c.height);
        r.drop_ui_copies();
        r.target_extent.height = c.rows;
        const DrawCall call = menu_draw(texture_base, c.width, c.height);
        const Texture texture = keyed(key++);
        // The first draw only queues the job: the original is drawn meanwhile.
        EXPECT_FALSE(r.ui_copy(memory, call, texture)) << label;
        const VkDescriptorSet set = c.copy_width == 0 ? r.ui_copy(memory, call, texture)
                                                      : when_done([&] { return r.ui_copy(memory, call, texture); });
        if (c.copy_width == 0) {
            EXPECT_FALSE(set) << label;
            EXPECT_TRUE(r.ui_copies.empty()) << label;
            continue;
        }
        EXPECT_TRUE(set) << label;
        ASSERT_EQ(r.ui_copy_sizes.size(), 1u) << label;
        EXPECT_EQ(r.ui_copy_sizes.begin()->second, u64{c.copy_width} * c.copy_height * 4) << label;
        EXPECT_EQ(r.ui_copy_bytes, u64{c.copy_width} * c.copy_height * 4) << label;
        EXPECT_EQ(r.ui_copy(memory, call, texture), set) << label << ": found again";
    }
    r.target_extent.height = 544;
}

TEST_F(UiCopies, TheFortyNinthCopyEvictsTheLeastRecentlyUsed) {
    auto& r = impl();
    r.target_extent.height = 544;
    const DrawCall call = menu_draw(texture_base, 4, 4);
    std::vector<VkDescriptorSet> sets;
    for (u64 key = 1; key <= 48; ++key) sets.push_back(copy_for(call, keyed(key)));
    ASSERT_EQ(r.ui_copies.size(), 48u);
    for (VkDescriptorSet s : sets) EXPECT_TRUE(s);

    // Copy 1 is used again, so copy 2 is now the oldest.
    ++r.texture_counter;
    EXPECT_EQ(r.ui_copy(memory, call, keyed(1)), sets[0]);
    const u64 mark_before = r.eviction_mark;
    EXPECT_TRUE(copy_for(call, keyed(49)));
    EXPECT_EQ(r.ui_copies.size(), 48u);
    EXPECT_EQ(r.ui_copy_bytes, 48u * 8 * 8 * 4);
    const auto copy_key = [](u64 key) { return key ^ (u64{2} << 56) ^ 0xA500000000000000ull; };
    EXPECT_TRUE(r.ui_copies.count(copy_key(1)));
    EXPECT_FALSE(r.ui_copies.count(copy_key(2)));
    EXPECT_FALSE(r.ui_copy_sizes.count(copy_key(2)));
    EXPECT_TRUE(r.ui_copies.count(copy_key(49)));
    EXPECT_GT(r.eviction_mark, mark_before);
}

TEST_F(UiCopies, TexturesThatCannotBeCopiedAreNotTriedAgain) {
    auto& r = impl();
    r.target_extent.height = 544;
    // Texture bytes outside guest memory: the snapshot fails, an empty record stays.
    const DrawCall outside = menu_draw(0x0A000000, 16, 16);
    EXPECT_FALSE(r.ui_copy(memory, outside, keyed(7)));
    ASSERT_EQ(r.ui_copies.size(), 1u);
    EXPECT_FALSE(r.ui_copies.begin()->second.set);
    EXPECT_FALSE(r.ui_copy(memory, outside, keyed(7)));
    EXPECT_EQ(r.ui_copy_bytes, 0u);

    // A glyph page with crisp text whose colour table lies outside guest
    // memory: a refused redraw with no cells is drawn from the original
    // without a log line.
    chosen.crisp = true;
    chosen.ui_textures = settings::UiTextures::off;
    fonts::set_game_atlas(0x08108000 - 0x29700);
    const DrawCall page = menu_draw(0x08108000, 256, 256, 4);
    take_output();
    EXPECT_FALSE(r.ui_copy(memory, page, keyed(8)));
    EXPECT_EQ(r.ui_copies.size(), 2u);
    EXPECT_EQ(take_output().find("[ui] glyph page"), std::string::npos);
    fonts::set_game_atlas(0);
    // Video > interface textures off and not a glyph page: no copy, no record.
    EXPECT_FALSE(r.ui_copy(memory, menu_draw(texture_base, 16, 16), keyed(9)));
    EXPECT_EQ(r.ui_copies.size(), 2u);
}

TEST_F(UiCopies, AThroughModeDrawSamplesTheCopyUnlessAReplacementStandsIn) {
    use_sharp_textures();
    auto& r = impl();
    r.target_extent.height = 544;
    for (u32 i = 0; i < 16; ++i) memory.store32(texture_base + i * 4, 0xFF102030 + i);
    const DrawCall call = menu_draw(texture_base, 4, 4);
    Texture& original = r.texture_for(memory, call);
    ASSERT_NE(original.key, 0u);
    EXPECT_EQ(r.texture_descriptor(memory, call), original.set);  // the job is queued
    const VkDescriptorSet copy = when_done([&] {
        const VkDescriptorSet set = r.texture_descriptor(memory, call);
        return set == original.set ? VK_NULL_HANDLE : set;
    });
    EXPECT_TRUE(copy);
    EXPECT_NE(copy, original.set);

    // The magnified copy holds the original's texels, each doubled.
    const std::vector<u32> texels = sample(call, 4);
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_EQ(texels[0], 0xFF102030u);
    EXPECT_EQ(texels[15], 0xFF10203Fu);

    DrawCall transformed = call;
    transformed.through = 0;
    EXPECT_EQ(r.texture_descriptor(memory, transformed), original.set);

    // A pack replacement that is usable keeps the copy out; one whose upload
    // failed does not.
    r.texture_pack = std::make_unique<TexturePack>();
    original.replacement = std::make_shared<Replacement>();
    EXPECT_EQ(r.texture_descriptor(memory, call), original.set);
    original.replacement->state = ReplacementState::failed;
    EXPECT_EQ(r.texture_descriptor(memory, call), copy);
    original.replacement.reset();
    r.texture_pack.reset();
}

using SelfTest = vosk::testing::LiveRenderer;

TEST_F(SelfTest, ATimedOutTestKeepsItsObjectsUntilTheDeviceIsIdle) {
    auto& r = impl();
    std::string message;
    ASSERT_TRUE(r.self_test(message)) << message;
    r.self_test_timeout_ns = 0;
    const bool first = r.self_test(message);
    if (message.find("the GPU did not finish it: ") == std::string::npos) {
        GTEST_SKIP() << "the GPU finished at once: " << message;
    }
    EXPECT_FALSE(first);
    EXPECT_EQ(message, "the GPU did not finish it: VK_TIMEOUT");
    EXPECT_EQ(r.self_test_leftovers.size(), 1u);
    // The retest draws from its own vertex bytes and passes; the leftovers go
    // at shutdown, which the validation layer checks.
    r.self_test_timeout_ns = 5000000000ull;
    EXPECT_TRUE(r.self_test(message)) << message;
    EXPECT_EQ(message, "left 0,255,0,255 (want 0,255,0), right 0,0,255,255 (want 0,0,255)");
}

using FramebufferTrace = vosk::testing::LiveRenderer;

TEST_F(FramebufferTrace, EachKeyIsReportedOnce) {
    auto& r = impl();
    std::string error;
    ASSERT_TRUE(r.target_for(0x04000000, error)) << error;
    DrawCall call = menu_draw(0x04000000 + 0x800, 256, 128);
    call.target.fb_address = 0x04088000;
    call.target.pixel_format = 1;
    call.prim = PrimitiveType::Sprites;
    Vertex a, b;
    b.x = 480;
    b.y = 272;
    b.u = 256;
    b.v = 128;
    call.vertices = {a, b};
    take_output();
    r.trace_framebuffer_texture(call);
    const std::string lines = take_output();
    EXPECT_THAT(lines, ::testing::HasSubstr(" large or copied texture 0x4000800 fmt=3 256x128 bufw=256 swizzled=0 "
                                            "drawn to 0x4088000 through\n"));
    EXPECT_THAT(lines, ::testing::HasSubstr(
                           " texture 0x4000800 fmt=3 256x128 bufw=256 swizzled=0 filter=0/0 wrap=0/0 in framebuffer "
                           "0x4000000 (stride=512 fmt=3 last drawn frame 0, offset 2048) drawn to 0x4088000 fmt=1 "
                           "through prim=6 verts=2 pos=(0,0)-(480,272) uv=(0,0)-(256,128) uvscale=(1,1,0,0) "
                           "blend=0 tfx=0\n"));
    r.trace_framebuffer_texture(call);
    EXPECT_EQ(take_output().find("[fbtex]"), std::string::npos);

    // Large textures outside every target: one line per key until 400 keys.
    for (u32 i = 0; i < 450; ++i) r.trace_framebuffer_texture(menu_draw(0x08100000 + i * 0x10, 256, 128));
    const std::string more = take_output();
    std::size_t count = 0;
    for (std::size_t at = more.find("large or copied texture"); at != std::string::npos;
         at = more.find("large or copied texture", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 399u);
    EXPECT_EQ(more.find(" texture 0x8100000 fmt=3 256x128 bufw=256 swizzled=0 filter"), std::string::npos);
}

}  // namespace
}  // namespace zorvik::gpu
