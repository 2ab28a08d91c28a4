/*
 * Feeds hand-built patches to the patch code and compares the outcome and the resulting bytes. A
 * patch is a list of blocks, each changing the file, being refused with a message, or becoming a
 * memory write for later. The same patch is applied to bytes in memory, from a patch file, and
 * through a target that collects its changes in PatchRuns; all three must agree. Further tests
 * cover the size limit, overlapping runs, patches that end early and the overlay header.
 */
#include "profiles/zorvik/mods/patch_file.h"
#include "profiles/zorvik/mods/patch_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <span>

#include "tests/support/temp_folder.h"

namespace vrel = zorvik::mods::vrel;

namespace {

struct Block {
    std::uint32_t address;
    std::vector<std::uint8_t> data;
    bool load_time_code = false;
    // Zero means that the true data length is written, so a false length of zero cannot be
    // expressed.
    std::uint32_t claimed = 0;  // a length word other than the data's, when set
};

// Lays out each block as an address word, a length word and the data, words lowest byte first. Two
// bytes 9, 9 for address 0 become 00 00 00 00, 02 00 00 00, 09 09.
std::vector<std::uint8_t> patch_of(const std::vector<Block>& blocks, bool end_marker = true) {
    std::vector<std::uint8_t> out;
    auto word = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const Block& b : blocks) {
        word(b.address);
        // The top bit of the length word flags load-time code; the rest is the length.
        word((b.claimed ? b.claimed : static_cast<std::uint32_t>(b.data.size())) | (b.load_time_code ? 0x80000000u : 0));
        out.insert(out.end(), b.data.begin(), b.data.end());
    }
    if (end_marker) word(0xFFFFFFFF);
    return out;
}

// An overlay image loaded at `load` with `code` bytes of code after the header.
std::vector<std::uint8_t> overlay(std::uint32_t load, std::uint32_t code, std::size_t size) {
    // The size must be at least 16 for the header words written below. The filler is not zero, so
    // bytes changed by accident stand out.
    std::vector<std::uint8_t> file(size, 0xEE);
    std::memcpy(file.data(), "MWo3", 4);
    for (int i = 0; i < 4; ++i) {
        file[8 + i] = static_cast<std::uint8_t>(load >> (8 * i));
        file[12 + i] = static_cast<std::uint8_t>(code >> (8 * i));
    }
    return file;
}

// Four different bytes, so data written in the wrong order or shifted is noticed.
const std::vector<std::uint8_t> kData{1, 2, 3, 4};

TEST(PatchFile, BlocksApplyOrAreRefusedOneByOne) {
    // The cases sit on the borders. In a file of 20 bytes a block at 16 ends exactly at 20 and
    // fits, while one at 17 would reach 21. 0xFFFFFFF0 plus 0x20 is 0x10 in 32 bits and must still
    // count as outside. The images end at 0x08800100: four bytes at 0x088000FC fit, and at
    // 0x088000FE they become a memory write. Their code lies from 0x08800040 up to 0x08800050, so
    // 0x08800048 hits it and 0x08800080 does not.
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
        std::vector<Block> blocks;
        // Counts the blocks laid into the file; memory writes are counted apart in writes, so a
        // patch can have two writes and nothing applied.
        std::uint64_t applied;
        std::vector<std::string> problems;
        std::size_t writes;
    } cases[] = {
        {"inside the file", std::vector<std::uint8_t>(20), {{16, kData}}, 1, {}, 0},
        {"one byte past the file, then one inside", std::vector<std::uint8_t>(20), {{17, kData}, {0, kData}}, 1,
         {"the block for 0x00000011 is outside the file"}, 0},
        {"an offset that wraps in 32 bits", std::vector<std::uint8_t>(20), {{0xFFFFFFF0, std::vector<std::uint8_t>(0x20)}}, 0,
         {"the block for 0xFFFFFFF0 is outside the file"}, 0},
        {"load-time code is skipped, the next block applies", std::vector<std::uint8_t>(20),
         {{0, kData, true}, {4, kData}}, 1,
         {"the block for 0x00000000 is code that runs as it loads, which this port cannot run"}, 0},
        {"memory address without an image", std::vector<std::uint8_t>(100), {{0x48800010, kData}, {8, kData}}, 1,
         {"the block for 0x48800010 writes to memory, but this file does not load to a fixed address"}, 0},
        {"data of the image", overlay(0x08800000, 0x10, 0x100), {{0x48800080, kData}}, 1, {}, 0},
        {"code of the image: applied and reported", overlay(0x08800000, 0x10, 0x100), {{0x08800048, kData}}, 1,
         {"the block for 0x08800048 changes code: that overlay then runs in the interpreter"}, 0},
        {"ending exactly at the image's end", overlay(0x08800000, 0x10, 0x100), {{0x088000FC, kData}}, 1, {}, 0},
        {"past the image: a memory write", overlay(0x08800000, 0x10, 0x100), {{0x088000FE, kData}, {0x09000000, kData}},
         0, {}, 2},
        {"below the image: a memory write", overlay(0x08800000, 0x10, 0x100), {{0x087FFFFC, kData}}, 0, {}, 1},
        {"a block running past the patch ends it", std::vector<std::uint8_t>(20),
         {{0, kData}, {8, kData, false, 100}, {12, kData}}, 1, {"the block for 0x00000008 runs past the end of the patch"},
         0},
        {"an empty block inside the file", std::vector<std::uint8_t>(20), {{20, {}}}, 1, {}, 0},
    };
    vosk::testing::TempFolder folder;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> file = c.file;
        const std::vector<std::uint8_t> patch = patch_of(c.blocks);
        const zorvik::mods::PatchOutcome out = vrel::apply_patch_bytes(file, patch);
        EXPECT_EQ(out.applied, c.applied) << c.what;
        EXPECT_EQ(out.problems, c.problems) << c.what;
        EXPECT_EQ(out.writes.size(), c.writes) << c.what;
        // A patch changes bytes in place and must not make the file longer or shorter.
        EXPECT_EQ(file.size(), c.file.size()) << c.what;

        // Read from its file, into a file held whole or into one served from
        // disk with the patched runs kept apart: the same outcome and bytes.
        vosk::testing::write_test_file(folder / "case.pat", std::string(patch.begin(), patch.end()));
        std::vector<std::uint8_t> whole = c.file;
        const auto from_file = vrel::apply_patch(whole, folder / "case.pat");
        zorvik::mods::PatchRuns runs;
        vrel::PatchTarget served;
        served.size = c.file.size();
        // The target gets at most the first 64 bytes, enough to recognise an overlay header
        // without holding the file. The minimum is needed for the files of 20 bytes.
        served.head.assign(c.file.begin(), c.file.begin() + std::ptrdiff_t(std::min<std::size_t>(64, c.file.size())));
        served.write = [&](std::uint64_t at, std::span<const std::uint8_t> data) { runs.write(at, data); };
        const auto from_disk = vrel::apply_patch(served, folder / "case.pat");
        std::vector<std::uint8_t> laid = c.file;
        // The runs are laid over an untouched copy, which must then equal the file patched in
        // memory.
        runs.lay_over(0, laid);
        for (const auto* o : {&from_file, &from_disk}) {
            EXPECT_EQ(o->applied, out.applied) << c.what;
            EXPECT_EQ(o->problems, out.problems) << c.what;
            // An assertion, because the loop below indexes both lists with the same number.
            ASSERT_EQ(o->writes.size(), out.writes.size()) << c.what;
            for (std::size_t i = 0; i < out.writes.size(); ++i) {
                EXPECT_EQ(o->writes[i].address, out.writes[i].address) << c.what;
                EXPECT_EQ(o->writes[i].bytes, out.writes[i].bytes) << c.what;
            }
        }
        EXPECT_EQ(whole, file) << c.what;
        EXPECT_EQ(laid, file) << c.what;
        // The patch code has to update the head it was given as well, not just pass the bytes to
        // write.
        EXPECT_TRUE(std::equal(served.head.begin(), served.head.end(), file.begin())) << c.what;
    }
}

TEST(PatchFile, APatchFileOverTheLimitIsRefusedWhole) {
    // Sparse files: one block filling the patch, the rest holes.
    vosk::testing::TempFolder folder;
    for (const std::uint64_t size : {vrel::kMaxPatchFileBytes, vrel::kMaxPatchFileBytes + 1}) {
        // Address and length words take 8 bytes, so this block fills a patch of exactly the
        // allowed size to its last byte.
        const std::uint64_t length = vrel::kMaxPatchFileBytes - 8;
        // Only the two words are written; no end marker is added, because resizing supplies the
        // block's data as zeros up to the end of the file.
        const auto head = patch_of({{0, {}, false, static_cast<std::uint32_t>(length)}}, false);
        const std::filesystem::path path = folder / "big.pat";
        vosk::testing::write_test_file(path, std::string(head.begin(), head.end()));
        std::filesystem::resize_file(path, size);
        std::uint64_t written = 0;
        vrel::PatchTarget target;
        // As large as the block, which starts at 0, so the target itself gives no reason to refuse
        // it.
        target.size = length;
        // Adds up the sizes, so the test holds whether the data comes in one call or in many.
        target.write = [&](std::uint64_t, std::span<const std::uint8_t> data) { written += data.size(); };
        const auto out = vrel::apply_patch(target, path);
        if (size == vrel::kMaxPatchFileBytes) {
            EXPECT_EQ(out.applied, 1u);
            EXPECT_TRUE(out.problems.empty());
            EXPECT_EQ(written, length);
        } else {
            EXPECT_EQ(out.applied, 0u);
            // The size is checked before anything is written: a file one byte too large leaves the
            // target untouched.
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(out.problems,
                      (std::vector<std::string>{
                          "big.pat is larger than 16 MiB, the most a patch file may hold; none of it is applied"}));
        }
    }
}

TEST(PatchRuns, LayLaterWritesOverEarlierOnesAsAWholeFileWould) {
    // Random overlapping writes against a file held whole, read back in
    // pieces of every alignment.
    std::uint32_t seed = 12345;
    // A fixed seed makes every run use the same writes, so a failure can be repeated. The low 8
    // bits are dropped because they repeat quickly in this kind of generator.
    auto next = [&seed](std::uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<std::uint8_t> whole(300, 0xAA);
        zorvik::mods::PatchRuns runs;
        for (int w = 0; w < 12; ++w) {
            const std::uint32_t at = next(300);
            // The length runs from 0 to 60 but never past the end: at position 299 it is 0 or 1.
            // Empty writes are therefore tried too.
            std::vector<std::uint8_t> data(next(std::min<std::uint32_t>(60, 300 - at) + 1));
            for (auto& b : data) b = static_cast<std::uint8_t>(next(256));
            runs.write(at, data);
            std::copy(data.begin(), data.end(), whole.begin() + at);
        }
        for (const std::size_t piece : {1u, 7u, 64u, 300u}) {
            std::vector<std::uint8_t> laid(300, 0xAA);
            // The last piece may be shorter: pieces of 7 leave 6 bytes at the end of 300.
            for (std::size_t at = 0; at < laid.size(); at += piece)
                runs.lay_over(at, std::span(laid).subspan(at, std::min(piece, laid.size() - at)));
            ASSERT_EQ(laid, whole) << "round " << round << ", pieces of " << piece;
        }
        // Twelve writes of up to 60 bytes can add up to 720, so this holds only if overlapping
        // bytes are not stored twice.
        EXPECT_LE(runs.bytes(), 300u);
    }
}

TEST(PatchFile, WritesLandWhereTheyAddress) {
    std::vector<std::uint8_t> file(20, 0);
    // The blocks are not in address order, and the later one at 1 overwrites the second 9, which
    // gives 9, 7 at the start.
    vrel::apply_patch_bytes(file, patch_of({{16, kData}, {0, {9, 9}}, {1, {7}}}));
    EXPECT_EQ(file, (std::vector<std::uint8_t>{9, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}));

    // Bit 30 set: the masked address is in the image at 0x08800000.
    std::vector<std::uint8_t> image = overlay(0x08800000, 0, 0x100);
    // Without bit 30 the addresses are 0x08800090, which is offset 0x90 of the image, and
    // 0x08800200, which lies behind its end at 0x08800100. The write that is returned carries the
    // address without that bit.
    const auto out = vrel::apply_patch_bytes(image, patch_of({{0x48800090, kData}, {0x48800200, {5, 6}}}));
    EXPECT_TRUE(std::equal(kData.begin(), kData.end(), image.begin() + 0x90));
    ASSERT_EQ(out.writes.size(), 1u);
    EXPECT_EQ(out.writes[0].address, 0x08800200u);
    EXPECT_EQ(out.writes[0].bytes, (std::vector<std::uint8_t>{5, 6}));
}

TEST(PatchFile, ShortOrEndedPatchesChangeNothing) {
    // An empty patch, seven bytes where a block header needs eight, a bare end marker, and an end
    // marker with a block behind it, which must be ignored. None of them counts as a problem.
    for (const auto& patch : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0, 0, 0, 0, 4, 0, 0},
                              patch_of({}), patch_of({{0xFFFFFFFF, kData}, {0, kData}})}) {
        std::vector<std::uint8_t> file(20, 0);
        const auto out = vrel::apply_patch_bytes(file, patch);
        EXPECT_EQ(out.applied, 0u);
        EXPECT_TRUE(out.problems.empty());
        EXPECT_EQ(file, std::vector<std::uint8_t>(20, 0));
    }
}

TEST(PatchFile, ReadsThePatchFromItsFile) {
    vosk::testing::TempFolder folder;
    const auto bytes = patch_of({{2, kData}});
    vosk::testing::write_test_file(folder / "fix.pat", std::string(bytes.begin(), bytes.end()));
    std::vector<std::uint8_t> file(8, 0);
    EXPECT_EQ(vrel::apply_patch(file, folder / "fix.pat").applied, 1u);
    EXPECT_EQ(file[2], 1);
    const auto missing = vrel::apply_patch(file, folder / "sub" / "gone.pat");
    // The message gives only the file name, without the folders leading to it.
    EXPECT_EQ(missing.problems, (std::vector<std::string>{"cannot read gone.pat"}));
}

TEST(OverlayImageHeader, NeedsTheMagicAndAWholeHeader) {
    EXPECT_FALSE(vrel::overlay_image(std::vector<std::uint8_t>(63, 0)));
    // Magic and addresses are right here, but one byte of the 64-byte header is missing.
    std::vector<std::uint8_t> short_image = overlay(0x08900000, 8, 64);
    short_image.pop_back();
    EXPECT_FALSE(vrel::overlay_image(short_image));
    const auto image = vrel::overlay_image(overlay(0x08900000, 0x20, 64));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->load, 0x08900000u);
    // Code starts behind the header of 0x40 bytes, so it ends at 0x08900000 + 0x40 + 0x20.
    EXPECT_EQ(image->code_end, 0x08900060u);
    EXPECT_EQ(image->size, 64u);
}

}  // namespace
