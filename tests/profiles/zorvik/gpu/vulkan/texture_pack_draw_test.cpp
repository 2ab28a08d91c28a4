// A texture pack on a live renderer: a draw of a listed texture asks for its
// replacement, draws the game's texture until the loader has decoded it, then
// draws the replacement; the status counts it on the GPU; switching the pack
// off drops it; the dumper writes what the renderer decodes.
#include <chrono>
#include <thread>

#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "tests/profiles/zorvik/gpu/texture_packs/replacement_fixtures.h"
#include "tests/profiles/zorvik/gpu/vulkan/live_renderer.h"

namespace zorvik::gpu {
namespace {

constexpr u32 texture_base = 0x08100000;

DrawCall textured_draw(u32 address) {
    DrawCall call;
    call.through = 1;
    call.texture.enabled = 1;
    call.texture.address = address;
    call.texture.width = call.texture.height = 4;
    call.texture.buffer_width = 4;
    call.texture.format = 3;
    Vertex a, b;
    b.u = b.v = 4.0f;
    call.vertices = {a, b};
    return call;
}

using TexturePackDraws = vosk::testing::LiveRenderer;

TEST_F(TexturePackDraws, AListedTextureDrawsItsReplacementOnceDecoded) {
    use_sharp_textures();
    auto& r = impl();
    for (u32 i = 0; i < 16; ++i) memory.store32(texture_base + i * 4, 0xFF000010 + i);
    const DrawCall draw = textured_draw(texture_base);
    TexturePackKey key;
    u32 w = 0, h = 0;
    ASSERT_TRUE(compute_texture_pack_key(memory, draw.texture, 0, TexturePackOptions{}, key, w, h));
    const std::filesystem::path pack = folder.path() / "textures" / "TQRZ04172";
    vosk::testing::write_test_file(pack / "textures.ini", "[options]\nversion = 1\nhash = xxh64\n\n[hashes]\n" +
                                                              format_texture_pack_key(key) + " = rep.png\n");
    vosk::testing::write_test_file(pack / "rep.png", vosk::testing::make_png(4, 4, 0xFF30A050));
    renderer.set_texture_pack(true);
    renderer.reload_texture_pack();

    // The first draw requests the image and draws the game's texture.
    std::vector<u32> texels = sample(draw, 4);
    ASSERT_TRUE(r.texture_pack) << take_output();
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_EQ(texels[5], 0xFF000015u);
    const auto replacement = r.textures.at(r.list_textures.begin()->second.key).replacement;
    ASSERT_TRUE(replacement);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (replacement->load_state() != ReplacementState::ready && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(replacement->load_state(), ReplacementState::ready);

    // The next one uploads it and draws it.
    texels = sample(draw, 4);
    ASSERT_EQ(texels.size(), 16u);
    for (u32 t : texels) EXPECT_EQ(t, 0xFF30A050u);
    EXPECT_EQ(r.replaced_draws, 1u);
    EXPECT_EQ(renderer.texture_pack_status(), "1 textures, 1 on the GPU (0 MB)");

    // Off: the residents go before the pack, and the game's texture is back.
    renderer.set_texture_pack(false);
    texels = sample(draw, 4);
    EXPECT_FALSE(r.texture_pack);
    EXPECT_EQ(r.replacements.resident_count(), 0u);
    EXPECT_EQ(replacement->load_state(), ReplacementState::idle);
    ASSERT_EQ(texels.size(), 16u);
    EXPECT_EQ(texels[5], 0xFF000015u);
}

TEST_F(TexturePackDraws, TheDumperWritesTheTexturesTheRendererDecodes) {
    auto& r = impl();
    const std::filesystem::path dump = folder.path() / "dump";
    r.texture_dumper = std::make_unique<TextureDumper>(dump);
    for (u32 i = 0; i < 16; ++i) memory.store32(texture_base + i * 4, 0xFF000010 + i);
    (void)sample(textured_draw(texture_base), 4);
    r.texture_dumper.reset();
    TexturePackKey key;
    u32 w = 0, h = 0;
    ASSERT_TRUE(compute_texture_pack_key(memory, textured_draw(texture_base).texture, 0,
                                         texture_dump_default_options(), key, w, h));
    EXPECT_TRUE(std::filesystem::exists(dump / (format_texture_pack_key(key) + ".png")));
}

}  // namespace
}  // namespace zorvik::gpu
