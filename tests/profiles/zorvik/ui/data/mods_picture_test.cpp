// A mod's picture: sized from its header before any decode, tried once.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "tests/profiles/zorvik/ui/data/mods_fixture.h"

namespace zorvik::ui::testing {
namespace {

// Fills the picture with one value, 0x80 in all four channels, because the tests here look at
// sizes and not at colours. A failed write ends only this helper: ASSERT returns from the function
// it stands in, and the test goes on.
void write_png(const std::filesystem::path& path, int w, int h) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0x80);
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 4, pixels.data(), w * 4), 0);
}

using ModPictures = ModsPageTest;

TEST_F(ModPictures, SidesUpTo1024DecodeAndLargerOnesAreNeverDecoded) {
    // 1025x4 and 4x1025 hold far fewer pixels than 1024x1024 and are still refused, so the limit
    // is on each side, not on the area.
    const struct {
        int w, h;
        bool shown;
    } cases[] = {{1024, 1024, true}, {1, 1, true}, {1025, 4, false}, {4, 1025, false}};
    for (const auto& c : cases) {
        // The size is in the name to give each case its own path, as an answer is kept for the
        // rest of the run.
        const std::filesystem::path file = root / ("p" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
        write_png(file, c.w, c.h);
        const std::uint64_t decodes = mod_picture_decodes();
        const ModPicture& picture = mod_picture(file);
        EXPECT_TRUE(picture.tried);
        EXPECT_EQ(picture.texture != nullptr, c.shown) << c.w << "x" << c.h;
        EXPECT_EQ(mod_picture_decodes() - decodes, c.shown ? 1u : 0u) << c.w << "x" << c.h;
        if (c.shown) {
            EXPECT_EQ(picture.texture->width, c.w);
            EXPECT_EQ(picture.texture->height, c.h);
        }
    }
}

// The image library misreads 16-bit PNM files (past the end of its own
// buffer), so those are never handed to it; 8-bit ones decode.
TEST(ModPictureBytes, SixteenBitPnmIsRefusedAndEightBitDecodes) {
    // Builds a file from a text header and `data` filler bytes. 2x2 RGB needs 2 * 2 * 3 = 12 bytes
    // at 8 bits. A maximum above 255 takes two bytes per sample, hence 24, and 666 makes the last
    // case 16-bit too.
    const auto pnm = [](const std::string& header, std::size_t data) {
        std::string bytes = header + std::string(data, '\x40');
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    };
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        bool decoded;
    } cases[] = {
        {"8-bit", pnm("P6 2 2 255\n", 12), true},
        {"16-bit", pnm("P6 2 2 65535\n", 24), false},
        {"16-bit, short, as fuzzing found it", pnm("P6\t616\t6\t666\t", 0), false},
    };
    for (const auto& c : cases) {
        const std::uint64_t decodes = mod_picture_decodes();
        const auto pixels = decode_mod_picture(c.bytes);
        EXPECT_EQ(pixels.has_value(), c.decoded) << c.name;
        // The result alone would not tell a refusal from a failed decode; the unchanged counter
        // does.
        if (!c.decoded) {
            EXPECT_EQ(mod_picture_decodes(), decodes) << c.name;
        }
        if (pixels) {
            // Three channels go in and four come out: 2 * 2 * 4 = 16 bytes.
            EXPECT_EQ(pixels->rgba.size(), 16u) << c.name;
        }
    }
}

TEST_F(ModPictures, ARefusedPictureIsNotTriedAgainInTheRun) {
    const std::filesystem::path file = root / "preview.png";
    write_png(file, 1025, 2);
    EXPECT_FALSE(mod_picture(file).texture);
    // Even once the file would do, the run keeps its first answer.
    write_png(file, 8, 8);
    // Read after the file was rewritten, so a second attempt on the now acceptable 8x8 picture
    // would show as growth.
    const std::uint64_t decodes = mod_picture_decodes();
    EXPECT_FALSE(mod_picture(file).texture);
    EXPECT_EQ(mod_picture_decodes(), decodes);
    // Unreadable and undecodable files: no texture either.
    vosk::testing::write_test_file(root / "junk.png", "not a picture");
    EXPECT_FALSE(mod_picture(root / "junk.png").texture);
    EXPECT_FALSE(mod_picture(root / "missing.png").texture);
    // A missing file counts as tried too.
    EXPECT_TRUE(mod_picture(root / "missing.png").tried);
}

TEST_F(ModPictures, TheDetailsDrawThePictureWithItsLongerSidePx166) {
    add_ini_mod("pic", "[MOD INFO]\nName=Pic\nType=File\nVersion=HD\nFiles=a.bin\nTarget=0601\n", {"a.bin"});
    write_png(mods_folder() / "pic" / "preview.png", 64, 32);
    start();
    ASSERT_FALSE(session().library.find("pic")->preview.empty());
    mods_page_state().selected = "pic";
    open_mods_screen(1);
    settle();
    const ModPicture& picture = mod_picture(mods_folder() / "pic" / "preview.png");
    ASSERT_TRUE(picture.texture);
    // The quad textured with the picture: 166 by 83 at font size 20.
    Box box;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Only commands that use this picture's texture count, which leaves out text and other
            // shapes.
            if (cmd.TexRef._TexData != picture.texture->data) continue;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                box.add(list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i]].pos);
            }
        }
    }
    // Still empty when no command used the texture, meaning the picture was not drawn.
    ASSERT_FALSE(box.empty());
    // 64x32 is enlarged by 166 / 64 = 2.59375, and 32 * 2.59375 = 83 keeps the proportions.
    EXPECT_FLOAT_EQ(box.width(), 166);
    EXPECT_FLOAT_EQ(box.y1 - box.y0, 83);
}

}  // namespace
}  // namespace zorvik::ui::testing
