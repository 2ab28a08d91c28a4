// The texture cache on a live renderer: lookups per display list, eviction,
// background and synchronous decoding, and textures that cannot be had.
#include <algorithm>
#include <cstdlib>

#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace zorvik::gpu {
namespace {

using ::testing::HasSubstr;

// The tests put their other textures at offsets of 0x1000 or more from here. A 4x4 texture takes
// 64 bytes and a 16x16 one 1024, so neighbours do not overlap and filling one leaves the bytes of
// the others alone.
constexpr u32 texture_base = 0x08100000;

// A textured through-mode draw of a 4x4 8888 texture at `address`.
DrawCall textured_draw(u32 address, u16 side = 4) {
    DrawCall call;
    call.through = 1;
    call.texture.enabled = 1;
    call.texture.address = address;
    call.texture.width = call.texture.height = side;
    // Rows follow each other without a gap, which is the layout fill_texture writes.
    call.texture.buffer_width = side;
    call.texture.format = 3;
    // The first vertex keeps its default coordinates, the second takes the far corner of the
    // texture.
    Vertex a, b;
    b.u = b.v = float(side);
    call.vertices = {a, b};
    return call;
}

// Every texel gets its own value, so a shifted or swapped one shows in a comparison. The index is
// added to the whole word and carries out of the low byte: 0xFF102030 with side 16 ends at
// 0xFF10212F.
void fill_texture(kestle::GuestMemory& memory, u32 address, u32 colour, u32 side = 4) {
    for (u32 i = 0; i < side * side; ++i) memory.store32(address + i * 4, colour + i);
}

// Must count up exactly as fill_texture does, carry included, since the tests compare the two
// texel by texel.
std::vector<u32> expected(u32 colour, u32 side = 4) {
    std::vector<u32> pixels;
    for (u32 i = 0; i < side * side; ++i) pixels.push_back(colour + i);
    return pixels;
}

using TextureCache = vosk::testing::LiveRenderer;

TEST_F(TextureCache, TheKeyIsTakenOncePerTextureStateAndDisplayList) {
    use_sharp_textures();
    auto& r = impl();
    const DrawCall draw = textured_draw(texture_base);
    fill_texture(memory, texture_base, 0xFF000010);
    renderer.begin_display_list();
    Texture& first = r.texture_for(memory, draw);
    ASSERT_NE(&first, &r.white_texture);
    EXPECT_EQ(sample(draw, 4), expected(0xFF000010));

    // New bytes under the same state within the list: the key is not taken again.
    fill_texture(memory, texture_base, 0xFF000090);
    // Memory now holds the 0x90 texels, yet the lookup is answered from what the list remembers
    // for this texture state.
    EXPECT_EQ(&r.texture_for(memory, draw), &first);
    // Whichever of the two calls runs first makes the entry and the other has to find it. This
    // adds the second state to the list, and the first state must still be remembered after it.
    EXPECT_EQ(&r.texture_for(memory, textured_draw(texture_base + 0x1000)), &r.texture_for(memory, textured_draw(texture_base + 0x1000)));
    EXPECT_EQ(&r.texture_for(memory, draw), &first);
    EXPECT_EQ(r.list_textures.size(), 2u);
    EXPECT_EQ(sample(draw, 4), expected(0xFF000010));

    // The next list hashes the bytes again and finds the new content.
    renderer.begin_display_list();
    // Only the list's memory is emptied here; the cached textures stay.
    EXPECT_TRUE(r.list_textures.empty());
    Texture& second = r.texture_for(memory, draw);
    EXPECT_NE(&second, &first);
    EXPECT_EQ(sample(draw, 4), expected(0xFF000090));
    // The three are the old content, the texture at +0x1000 and the new content. The old one is
    // still cached, so `first` may still be read below.
    EXPECT_EQ(r.textures.size(), 3u);
    EXPECT_NE(first.key, second.key);
    EXPECT_EQ(r.textures.at(second.key).key, second.key);
}

TEST_F(TextureCache, AFullCacheEvictsTheLeastRecentlyUsedTextureAfterItsFrame) {
    // Read once per process: this test's own limit.
    setenv("ZORVIK_TEXTURE_CACHE_LIMIT", "3", 1);
    use_sharp_textures();
    auto& r = impl();
    std::vector<u64> keys;
    for (u32 i = 0; i < 3; ++i) {
        fill_texture(memory, texture_base + i * 0x1000, 0xFF000000 + i * 0x100);
        // Looked up in order, so keys[0] starts as the oldest. The renewal below makes keys[1] the
        // oldest instead.
        keys.push_back(r.texture_for(memory, textured_draw(texture_base + i * 0x1000)).key);
    }
    renderer.begin_display_list();
    r.texture_for(memory, textured_draw(texture_base));  // renews the first
    // Read before the eviction, because the entry is gone afterwards and eviction_mark is compared
    // with this stamp.
    const u64 second_stamp = r.textures.at(keys[1]).serial;
    const u64 generation = r.texture_generation;

    // With a frame open, an evicted texture has to be retired into the frame's slot.
    r.begin_frame();
    fill_texture(memory, texture_base + 0x3000, 0xFF003000);
    const Texture& fourth = r.texture_for(memory, textured_draw(texture_base + 0x3000));
    // The fourth texture would make four against a limit of 3, so one had to go.
    EXPECT_EQ(r.textures.size(), 3u);
    EXPECT_FALSE(r.textures.count(keys[1]));
    EXPECT_TRUE(r.textures.count(keys[0]));
    EXPECT_TRUE(r.textures.count(fourth.key));
    EXPECT_EQ(r.eviction_mark, second_stamp);
    EXPECT_EQ(r.texture_generation, generation + 1);
    // The frame in flight may still sample it: it waits in the slot.
    ASSERT_EQ(r.frame_slots[r.slot].retired.size(), 1u);
    // Remembered because r.slot need not name the same slot once frames have been submitted. The
    // two further frames below are enough for this slot's retired list to be emptied.
    const std::uint32_t evicted_in = r.slot;
    std::string error;
    ASSERT_TRUE(r.submit_frame(error)) << error;
    for (int frame = 0; frame < 2; ++frame) {
        r.begin_frame();
        ASSERT_TRUE(r.submit_frame(error)) << error;
    }
    EXPECT_TRUE(r.frame_slots[evicted_in].retired.empty());
    EXPECT_EQ(sample(textured_draw(texture_base + 0x3000), 4), expected(0xFF003000));
    // The evicted content comes back as a new texture (and evicts the next oldest).
    renderer.begin_display_list();
    // Guest memory at +0x1000 was not touched, so the same bytes give keys[1] again. Of the three
    // cached by then, keys[2] was used longest ago and makes room.
    EXPECT_EQ(sample(textured_draw(texture_base + 0x1000), 4), expected(0xFF000100));
    EXPECT_TRUE(r.textures.count(keys[1]));
    EXPECT_FALSE(r.textures.count(keys[2]));
}

TEST_F(TextureCache, AnEvictionWithinADisplayListIsNeverAnsweredWithTheDestroyedTexture) {
    setenv("ZORVIK_TEXTURE_CACHE_LIMIT", "1", 1);
    use_sharp_textures();
    auto& r = impl();
    fill_texture(memory, texture_base, 0xFF000A00);
    fill_texture(memory, texture_base + 0x1000, 0xFF000B00);
    const DrawCall a = textured_draw(texture_base), b = textured_draw(texture_base + 0x1000);
    renderer.begin_display_list();
    // The key is copied out rather than keeping a reference: with a limit of 1 the next lookup
    // evicts this texture and a reference to it would dangle.
    const u64 a_key = r.texture_for(memory, a).key;
    const u64 b_key = r.texture_for(memory, b).key;  // evicts a's texture
    ASSERT_FALSE(r.textures.count(a_key));
    // The list still remembers where a's texture was: it must look again.
    const Texture& again = r.texture_for(memory, a);
    ASSERT_TRUE(r.textures.count(a_key));
    EXPECT_EQ(&again, &r.textures.at(a_key));
    EXPECT_EQ(again.key, a_key);
    // Bringing a's texture back pushed b's out in turn, as the limit leaves room for one.
    EXPECT_FALSE(r.textures.count(b_key));
    EXPECT_EQ(sample(a, 4), expected(0xFF000A00));
    EXPECT_EQ(sample(b, 4), expected(0xFF000B00));
}

TEST_F(TextureCache, WithSynchronousUploadsAnEvictedTextureGoesAtOnce) {
    setenv("ZORVIK_TEXTURE_CACHE_LIMIT", "1", 1);
    setenv("ZORVIK_SYNC_UPLOADS", "1", 1);
    use_sharp_textures();
    auto& r = impl();
    r.begin_frame();
    fill_texture(memory, texture_base, 0xFF000011);
    r.texture_for(memory, textured_draw(texture_base));
    EXPECT_TRUE(r.pending_textures.empty());  // no background decode without asynchronous uploads
    fill_texture(memory, texture_base + 0x1000, 0xFF000022);
    r.texture_for(memory, textured_draw(texture_base + 0x1000));
    // The second lookup evicted the first texture while the frame was still open, and nothing may
    // be left waiting in the slot.
    EXPECT_EQ(r.textures.size(), 1u);
    EXPECT_TRUE(r.frame_slots[r.slot].retired.empty());
    std::string error;
    ASSERT_TRUE(r.submit_frame(error)) << error;
    EXPECT_EQ(sample(textured_draw(texture_base + 0x1000), 4), expected(0xFF000022));
}

TEST_F(TextureCache, TexturesOutsideGuestMemoryAreWhiteAndTracedOncePerKey) {
    setenv("ZORVIK_TRACE_WHITE_TEXTURES", "1", 1);
    auto& r = impl();
    const DrawCall outside = textured_draw(0x0A000000);
    EXPECT_EQ(&r.texture_for(memory, outside), &r.white_texture);
    // A new list forgets the first lookup, so the same failure is met again and must not be traced
    // a second time.
    renderer.begin_display_list();
    EXPECT_EQ(&r.texture_for(memory, outside), &r.white_texture);
    // The fallback is the shared white texture; a failed lookup leaves no cache entry.
    EXPECT_TRUE(r.textures.empty());
    const std::string out = take_output();
    const std::string line =
        "[white-texture] addr=0xa000000 buffer_width=4 size=4x4 format=3 swizzled=0 clut=0x0 clut_format=0 "
        "in_memory=0\n";
    EXPECT_THAT(out, HasSubstr(line));
    // The first and the last match coincide when the line occurs once. They would also coincide if
    // it were absent, which the check above rules out.
    EXPECT_EQ(out.find(line), out.rfind(line)) << out;
    // A texture the decoder refuses inside memory says so too.
    DrawCall undecodable = textured_draw(texture_base);
    undecodable.texture.format = 15;
    EXPECT_EQ(&r.texture_for(memory, undecodable), &r.white_texture);
    EXPECT_THAT(take_output(), HasSubstr("format=15 swizzled=0 clut=0x0 clut_format=0 in_memory=1\n"));
}

TEST_F(TextureCache, TexturesDecodeInTheBackgroundAndUploadAtSubmission) {
    use_sharp_textures();
    auto& r = impl();
    fill_texture(memory, texture_base, 0xFF102030, 16);
    r.texture_for(memory, textured_draw(texture_base, 16));
    EXPECT_TRUE(r.pending_textures.empty());  // no frame: decoded at once
    // The pool is not made until a texture is first decoded in the background.
    EXPECT_FALSE(r.decode_pool);
    EXPECT_EQ(sample(textured_draw(texture_base, 16), 16), expected(0xFF102030, 16));

    r.begin_frame();
    fill_texture(memory, texture_base + 0x4000, 0xFF405060, 16);
    r.texture_for(memory, textured_draw(texture_base + 0x4000, 16));
    ASSERT_EQ(r.pending_textures.size(), 1u);
    ASSERT_TRUE(r.decode_pool);
    EXPECT_EQ(r.decode_pool->threads.size(), decode_worker_count(std::thread::hardware_concurrency()));
    // The same frame draws with it: its upload comes first at submission.
    EXPECT_EQ(sample(textured_draw(texture_base + 0x4000, 16), 16), expected(0xFF405060, 16));
    // Sampling submitted the open frame, which finished and uploaded the pending decode.
    EXPECT_TRUE(r.pending_textures.empty());
}

TEST_F(TextureCache, AFailedBackgroundDecodeStaysCachedAsTransparentBlack) {
    use_sharp_textures();
    auto& r = impl();
    // No workers: the job waits in the queue until submission decodes it.
    r.decode_pool = std::make_unique<DecodePool>(0);
    r.begin_frame();
    fill_texture(memory, texture_base, 0xFF0000FF);
    const DrawCall draw = textured_draw(texture_base);
    const Texture& texture = r.texture_for(memory, draw);
    ASSERT_EQ(r.pending_textures.size(), 1u);
    // Changed after the lookup, so the key was taken from the valid 4x4 state and only the decode
    // sees the bad width. With no worker threads, nothing else touches the job meanwhile.
    r.pending_textures[0].job->snapshot.state.width = 2048;  // beyond what any decode accepts
    EXPECT_EQ(sample(draw, 4), std::vector<u32>(16, 0u));
    renderer.begin_display_list();
    // The bytes are unchanged, so the new list arrives at the same key and finds the same entry
    // instead of decoding again.
    EXPECT_EQ(&r.texture_for(memory, draw), &texture);
}

TEST_F(TextureCache, WithSynchronousDecodingFrameTexturesAreReadyAtOnce) {
    setenv("ZORVIK_SYNC_TEXTURE_DECODE", "1", 1);
    use_sharp_textures();
    auto& r = impl();
    r.begin_frame();
    fill_texture(memory, texture_base, 0xFF777777);
    const Texture& texture = r.texture_for(memory, textured_draw(texture_base));
    EXPECT_TRUE(r.pending_textures.empty());
    // The texture's own descriptor set is handed out before the frame is submitted.
    EXPECT_EQ(r.texture_descriptor(memory, textured_draw(texture_base)), texture.set);
    std::string error;
    ASSERT_TRUE(r.submit_frame(error)) << error;
    EXPECT_EQ(sample(textured_draw(texture_base), 4), expected(0xFF777777));
}

TEST_F(TextureCache, WithAPackLoadedTallTexturesLearnTheRowsTheGameDraws) {
    auto& r = impl();
    r.texture_pack = std::make_unique<TexturePack>();
    // A 4x512 texture whose second vertex reaches down to row `v`, in through mode or transform
    // mode. The texture state is the same for all of them, so they share one cache entry as long
    // as the bytes stay the same.
    const auto tall = [](bool through, float v) {
        DrawCall call = textured_draw(texture_base, 4);
        call.texture.height = 512;
        call.through = through ? 1 : 0;
        call.vertices[1].v = v;
        return call;
    };
    Texture& texture = r.texture_for(memory, tall(true, 100.0f));
    EXPECT_EQ(texture.height_hint, 272);
    EXPECT_EQ(r.texture_for(memory, tall(true, 250.0f)).height_hint, 272);
    // Rows 100 and 250 fit within the hint of 272. Row 300 lies beyond it, so the hint grows to
    // the full height of 512.
    EXPECT_EQ(r.texture_for(memory, tall(true, 300.0f)).height_hint, 512);
    // Without a pack the rows are never refreshed.
    r.texture_pack.reset();
    renderer.begin_display_list();
    // Rewriting the first 16 texels is enough to change the key, so the lookup makes a new texture
    // and its hint is set afresh.
    fill_texture(memory, texture_base, 0xFF000001);
    EXPECT_EQ(r.texture_for(memory, tall(false, 5.0f)).height_hint, 512);  // a first transform-mode draw
    fill_texture(memory, texture_base, 0xFF000002);
    renderer.begin_display_list();
    Texture& other = r.texture_for(memory, tall(true, 100.0f));
    EXPECT_EQ(other.height_hint, 272);
    // A new texture would get 512 from a transform-mode draw, as above. This one is already cached
    // and keeps the 272 of its first draw.
    EXPECT_EQ(r.texture_for(memory, tall(false, 1.0f)).height_hint, 272);
}

}  // namespace
}  // namespace zorvik::gpu
