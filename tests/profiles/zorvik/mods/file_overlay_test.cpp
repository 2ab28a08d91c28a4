/*
 * Checks how an overlay turns the chosen mod files into what is served for an entry. A Resolution
 * gives each entry a replacement file, a list of patches or both; set takes it in, and content,
 * size and sizes answer from it until the next set. A replaced entry is served from its file with
 * the patched runs laid over, while a patched disc entry is held as finished bytes. The fixture
 * plays the game with a small map of entries and counts the reads, so a test can tell whether the
 * disc was needed.
 */
#include "profiles/zorvik/mods/file_overlay.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using zorvik::mods::FileOverlay;
using zorvik::mods::Resolution;
using vosk::testing::TempFolder;

namespace {

// Builds one patch block: address and data length as four bytes each, lowest byte first, then the
// data. For address 0 and "AA" that is four zero bytes, 02 00 00 00 and the two letters. Blocks
// can be joined into a patch of several.
std::string patch_text(std::uint32_t address, const std::string& data) {
    std::string out;
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    word(address);
    word(static_cast<std::uint32_t>(data.size()));
    out += data;
    return out;
}

std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The content as it is served: held bytes, or the file with the patched
// runs laid over it.
std::string served_text(const zorvik::mods::FileContent& content) {
    if (!content.source) return bytes_text(content.bytes);
    const std::string file = vosk::testing::read_test_file(*content.source);
    std::vector<std::uint8_t> bytes(file.begin(), file.end());
    // The buffer holds the whole file, so the runs are laid over it from position 0.
    content.patched.lay_over(0, bytes);
    return bytes_text(bytes);
}

class Overlay : public ::testing::Test {
protected:
    // The callbacks look into disc when they are called, so a test may still change an entry after
    // construction. The size callback adds 100 to the real length, which shows where a size came
    // from: 164 for a 64-byte entry can only be the callback's answer.
    Overlay()
        : overlay(FileOverlay::Game{
              [this](std::uint32_t entry) {
                  ++disc_reads;
                  return std::vector<std::uint8_t>(disc.at(entry).begin(), disc.at(entry).end());
              },
              [this](std::uint32_t entry) { return std::uint64_t{disc.at(entry).size()} + 100; },
              [](std::uint32_t, zorvik::mods::vrel::PatchTarget& file, const fs::path& patch) {
                  return zorvik::mods::vrel::apply_patch(file, patch);
              }}) {}

    fs::path file(const std::string& name, const std::string& bytes) {
        vosk::testing::write_test_file(folder / name, bytes);
        return folder / name;
    }

    TempFolder folder;
    std::map<std::uint32_t, std::string> disc{{1, "disc one bytes"}, {2, "disc two bytes"}, {3, "disc three"}};
    // Raised by the read callback alone; asking for a size leaves it as it is.
    int disc_reads = 0;
    FileOverlay overlay;
};

TEST_F(Overlay, UntouchedEntriesHaveNothing) {
    Resolution r;
    r.files[1] = {"m", file("r1", "replacement")};
    overlay.set(r);
    EXPECT_FALSE(overlay.touches(2));
    EXPECT_EQ(overlay.content(2), nullptr);
    EXPECT_FALSE(overlay.size(2));
    EXPECT_EQ(overlay.sizes(), (std::map<std::uint32_t, std::uint64_t>{{1, 11}}));
}

TEST_F(Overlay, AReplacementIsServedFromItsFile) {
    Resolution r;
    r.files[1] = {"m", file("r1", "replacement")};
    overlay.set(r);
    const auto content = overlay.content(1);
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->replaced);
    ASSERT_TRUE(content->source);
    EXPECT_EQ(*content->source, folder / "r1");
    EXPECT_EQ(content->source_size, 11u);
    EXPECT_TRUE(content->bytes.empty());  // not held: read in pieces when served
    // A replacement without patches needs nothing from the disc.
    EXPECT_EQ(disc_reads, 0);
    EXPECT_EQ(overlay.size(1), 11u);
}

TEST_F(Overlay, PatchesApplyInOrderEachSeeingTheOneBefore) {
    Resolution r;
    // The first patch turns the entry into an overlay image loaded at
    // 0x08800000, so the second one's memory-addressed block lands in it.
    std::string header(16, '\0');
    // Bytes 8 to 11 hold the load address, lowest byte first: 0x80 at 10 and 0x08 at 11 over two
    // zero bytes give 0x08800000.
    header.replace(0, 4, "MWo3");
    header[11] = 0x08;
    header[10] = char(0x80);
    // The second patch has three blocks with different fates. 0x08800010 lies 16 bytes into the
    // loaded image and is applied there; 0x08900000 lies beyond the image and is kept as a memory
    // write; 0x3C is position 60, where 17 bytes would run past the 64-byte file.
    r.patches[3] = {{"first", file("p1", patch_text(0, header))},
                    {"second", file("p2", patch_text(0x08800010, "XY") + patch_text(0x08900000, "far") +
                                              patch_text(0x3C, "toolongforthefile"))}};
    disc[3] = std::string(64, '.');
    overlay.set(r);
    const auto content = overlay.content(3);
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->replaced);
    EXPECT_EQ(bytes_text(content->bytes).substr(0, 4), "MWo3");
    EXPECT_EQ(bytes_text(content->bytes).substr(16, 2), "XY");
    // The second patch counts although one of its blocks was refused.
    EXPECT_EQ(content->patches_applied, 2u);
    ASSERT_EQ(content->writes.size(), 1u);
    EXPECT_EQ(content->writes[0].address, 0x08900000u);
    // The list also carries a notice about a block that was applied, so an entry in it does not by
    // itself mean that a change was lost.
    EXPECT_EQ(content->problems,
              (std::vector<std::string>{"second: the block for 0x08800010 changes code: that overlay then runs in the interpreter",
                                        "second: the block for 0x0000003C is outside the file"}));
    EXPECT_EQ(overlay.size(3), 164u);  // patches keep the disc's size
}

TEST_F(Overlay, APatchWhollyRefusedDoesNotCount) {
    Resolution r;
    // Address 1000 lies far past the 14 bytes of entry 2, and the other patch has no file. The
    // entry still gets content, with the disc's bytes unchanged and a reason for each patch.
    r.patches[2] = {{"bad", file("p", patch_text(1000, "x"))}, {"gone", folder / "missing.pat"}};
    overlay.set(r);
    const auto content = overlay.content(2);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->patches_applied, 0u);
    EXPECT_EQ(bytes_text(content->bytes), disc[2]);
    EXPECT_EQ(content->problems, (std::vector<std::string>{"bad: the block for 0x000003E8 is outside the file",
                                                           "gone: cannot read missing.pat"}));
}

TEST_F(Overlay, ADeletedReplacementFallsBackToTheDisc) {
    Resolution r;
    const fs::path gone = file("gone.bin", "x");
    fs::remove(gone);
    r.files[1] = {"m", gone};
    r.patches[1] = {{"p", file("p", patch_text(0, "DISC"))}};
    overlay.set(r);
    EXPECT_TRUE(overlay.sizes().count(1));  // only patched now: the disc's size
    EXPECT_FALSE(overlay.size(1));
    const auto content = overlay.content(1);
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->replaced);
    EXPECT_EQ(bytes_text(content->bytes), "DISC one bytes");
    EXPECT_EQ(content->problems,
              (std::vector<std::string>{"cannot read " + gone.string() + "; the game's file is used"}));

    Resolution only_replaced;
    only_replaced.files[1] = {"m", gone};
    overlay.set(only_replaced);
    // With the replacement gone and no patch, no size is announced for the entry, yet content
    // still answers with the disc's bytes.
    EXPECT_TRUE(overlay.sizes().empty());
    EXPECT_EQ(bytes_text(overlay.content(1)->bytes), disc[1]);
}

TEST_F(Overlay, PatchesOfAReplacementApplyToIt) {
    Resolution r;
    r.files[2] = {"m", file("big", std::string(3000, 'r'))};
    r.patches[2] = {{"p", file("p", patch_text(2990, "patched"))}};
    overlay.set(r);
    const auto content = overlay.content(2);
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->replaced);
    ASSERT_TRUE(content->source);  // still served from the file, not held
    EXPECT_TRUE(content->bytes.empty());
    // The patch covers positions 2990 to 2996, so three bytes of the 3000 remain after it.
    EXPECT_EQ(served_text(*content), std::string(2990, 'r') + "patched" + "rrr");
    EXPECT_EQ(overlay.size(2), 3000u);
    EXPECT_EQ(disc_reads, 0);
}

TEST_F(Overlay, ContentIsKeptUntilTheNextSet) {
    Resolution r;
    const fs::path patch = file("p", patch_text(0, "AA"));
    r.patches[1] = {{"p", patch}};
    overlay.set(r);
    const auto first = overlay.content(1);
    EXPECT_EQ(overlay.content(1), first);
    // Rewriting the patch on disk does not reach content that is already built; it takes another
    // set, even with an equal Resolution, to have the files read again.
    file("p", patch_text(0, "BB"));
    EXPECT_EQ(bytes_text(overlay.content(1)->bytes).substr(0, 2), "AA");
    overlay.set(r);
    const auto again = overlay.content(1);
    EXPECT_NE(again, first);
    EXPECT_EQ(bytes_text(again->bytes).substr(0, 2), "BB");  // edited files are read afresh
    EXPECT_TRUE(overlay.resolution().same_files(r));
}

}  // namespace
