// The texture dumper: the header, one PNG per key, the queue limit, files of
// earlier runs kept, and the dumped folder read back as a texture pack.
#include "profiles/zorvik/gpu/texture_packs/texture_dumper.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "tests/profiles/zorvik/gpu/ge/texture_fixtures.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// The exact header expected for the default dump options. It ends just after the [hashes] line, so
// key lines can be appended directly.
constexpr const char* header = "[options]\nversion = 1\nhash = xxh64\nignoreAddress = true\n\n[hashes]\n";

// Guest memory with 0x80000 bytes of noise from texture_base on. Texture n starts n * 0x400 bytes
// in and covers 16 * 16 * 4 = 0x400 bytes, so neighbours never overlap and there is room for 512;
// the highest n used here is 300.
struct Textures {
    kestle::GuestMemory memory{testing::texture_ram_size};
    Textures() { testing::put(memory, testing::texture_base, testing::noise(9, 0x80000)); }
    // 16 x 16 32-bit textures, each over different bytes.
    TextureState at(u32 n) const { return testing::texture_at(testing::texture_base + n * 0x400, 3, 16, 16); }
    // The image that stands for texture n: opaque, with n above the low byte and the pixel index
    // in it. For n = 1 and i = 5 the pixel is 0xFF000105, so images of different textures differ
    // in every pixel.
    static std::vector<u32> pixels(u32 n) {
        std::vector<u32> p(256);
        for (u32 i = 0; i < 256; ++i) p[i] = 0xFF000000u | (n << 8) | i;
        return p;
    }
};

// Counts PNG files directly in the folder, not in folders below it; the comparison adds 0 or 1 for
// each entry.
std::size_t png_count(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".png";
    return n;
}

TEST(TextureDumper, HeaderOnceOneFilePerKeyAndFilesOfEarlierRunsStay) {
    TempFolder temp;
    const fs::path folder = temp.path() / "made" / "dump";
    Textures t;
    const std::vector<u32> pixels = Textures::pixels(1);
    {
        // The header is read while the dumper is still alive, so the constructor must have made
        // both missing folders and written it. The PNG files are counted only after this scope,
        // once the destructor has finished the writer's work.
        TextureDumper dumper(folder);
        EXPECT_EQ(read_test_file(folder / "textures.ini"), header);
        for (int i = 0; i < 3; ++i) dumper.dump(t.memory, t.at(1), 0, texture_dump_default_options(), pixels.data());
        // The same bytes at another address: the same key without addresses.
        testing::put(t.memory, testing::texture_base + 40 * 0x400,
                     std::vector<u8>(t.memory.raw_pointer(testing::texture_base + 0x400, 1024),
                                     t.memory.raw_pointer(testing::texture_base + 0x400, 1024) + 1024));
        dumper.dump(t.memory, t.at(40), 0, texture_dump_default_options(), pixels.data());
        // Keys of other options than the header's would not be found: not dumped.
        TexturePackOptions with_address;
        dumper.dump(t.memory, t.at(2), 0, with_address, pixels.data());
    }
    // Five dump calls leave one file: three repeats of one key, one copy of the same bytes at
    // another address, and one call with options that are turned away.
    EXPECT_EQ(png_count(folder), 1u);

    // A later run keeps an edited textures.ini and an existing PNG.
    write_test_file(folder / "textures.ini", "edited");
    fs::path png;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".png") png = e.path();
    }
    // This text is no PNG, so any rewrite of the file by the second dumper would show in the
    // comparison below.
    write_test_file(png, "mine");
    {
        TextureDumper dumper(folder);
        dumper.dump(t.memory, t.at(1), 0, texture_dump_default_options(), pixels.data());
        dumper.dump(t.memory, t.at(3), 0, texture_dump_default_options(), pixels.data());
    }
    EXPECT_EQ(read_test_file(folder / "textures.ini"), "edited");
    EXPECT_EQ(read_test_file(png), "mine");
    EXPECT_EQ(png_count(folder), 2u);
    for (const auto& e : fs::directory_iterator(folder)) {
        EXPECT_NE(e.path().extension(), ".part") << "no temp file is left";
    }
}

TEST(TextureDumper, HeaderStatesTheOptionsOfItsKeys) {
    TexturePackOptions options;
    options.hash = TexturePackHash::quick;
    options.reduce_hash = true;
    // The key packs the address into the upper 32 bits and the two sizes into 16 bits each:
    // 0x08100000, 128 and 128 give 0x0810000000800080. The header writes it back as
    // 0x08100000,128,128.
    options.hash_ranges[(u64{0x08100000} << 32) | (128u << 16) | 128u] = {128, 96};
    EXPECT_EQ(texture_dump_header(options),
              "[options]\nversion = 1\nhash = quick\nignoreAddress = false\nreduceHash = true\n\n"
              "[hashranges]\n0x08100000,128,128 = 128,96\n\n[hashes]\n");
    EXPECT_EQ(texture_dump_header(texture_dump_default_options()), header);

    // Read back, the header gives the same options.
    TempFolder temp;
    // The folder holds no a.png; parsing is expected to succeed from the ini text alone.
    write_test_file(temp.path() / "textures.ini", texture_dump_header(options) + "0000000000000001000000aa = a.png\n");
    std::string error;
    auto pack = TexturePack::parse(temp.path(), "TQRZ04172", error);
    ASSERT_TRUE(pack) << error;
    EXPECT_EQ(pack->options.hash, options.hash);
    EXPECT_EQ(pack->options.reduce_hash, true);
    EXPECT_EQ(pack->options.ignore_address, false);
    EXPECT_EQ(pack->options.hash_ranges, options.hash_ranges);
}

TEST(TextureDumper, AFullQueueDropsTexturesForThisRunOnly) {
    TempFolder temp;
    Textures t;
    // The writer is held in its first file until every dump is made.
    std::mutex m;
    std::condition_variable cv;
    bool go = false, entered = false;
    // Returning true lets the step go on, so files are still written. The extension test matters:
    // textures.ini has to be on disk when the constructor returns, and holding its write would
    // hang the test before go could be set.
    vosk::platform::set_atomic_write_fault([&](std::string_view step, const fs::path& target) {
        if (step == "open" && target.extension() == ".png") {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            // Waiting releases the mutex, so the test thread can see entered and later set go.
            // Once go is true the predicate holds at once, and the later files pass without
            // stopping.
            cv.wait(lock, [&] { return go; });
        }
        return true;
    });
    const std::vector<u32> pixels = Textures::pixels(0);
    {
        TextureDumper dumper(temp.path());
        dumper.dump(t.memory, t.at(0), 0, texture_dump_default_options(), pixels.data());
        {
            // The writer holds the first job: the queue is empty again.
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return entered; });
        }
        // With the writer held, 257 of these 300 dumps fit in the queue and the last 43, n = 258
        // to 300, are dropped.
        for (u32 n = 1; n <= 300; ++n) dumper.dump(t.memory, t.at(n), 0, texture_dump_default_options(), pixels.data());
        {
            // This must happen before the dumper's scope ends, because its destructor would
            // otherwise wait for a writer that is still held.
            std::lock_guard lock(m);
            go = true;
        }
        cv.notify_all();
    }
    // The hook refers to the mutex and flags of this test, so it is removed before they go, but
    // only after the dumper has ended and can no longer call it.
    vosk::platform::set_atomic_write_fault(nullptr);
    // The one being written and 257 waiting.
    EXPECT_EQ(png_count(temp.path()), 258u);

    // A restart writes what was dropped.
    {
        TextureDumper dumper(temp.path());
        // Textures 250 to 257 already have files, and 258 to 300 add the missing 43: 258 + 43 =
        // 301.
        for (u32 n = 250; n <= 300; ++n)
            dumper.dump(t.memory, t.at(n), 0, texture_dump_default_options(), pixels.data());
    }
    EXPECT_EQ(png_count(temp.path()), 301u);
}

TEST(TextureDumper, TheDumpedFolderIsAPackThatFindsEveryImage) {
    TempFolder temp;
    Textures t;
    {
        TextureDumper dumper(temp.path());
        for (u32 n = 0; n < 20; ++n) {
            // This vector dies at the end of each turn while files may still be queued, so the
            // test relies on dump not needing the caller's pixels after it returns.
            const std::vector<u32> pixels = Textures::pixels(n);
            dumper.dump(t.memory, t.at(n), 0, texture_dump_default_options(), pixels.data());
        }
    }
    std::string error;
    auto pack = TexturePack::open(temp.path(), "TQRZ04172", error, 1);
    ASSERT_TRUE(pack) << error;
    EXPECT_EQ(pack->entry_count(), 20u);
    for (u32 n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        auto r = pack->find(t.memory, t.at(n), 0);
        ASSERT_TRUE(r);
        // The test plays the loader's part: it marks the replacement as queued and decodes it on
        // this thread, so the state checked next is already final.
        r->state = ReplacementState::queued;
        pack->decode(*r);
        ASSERT_EQ(r->load_state(), ReplacementState::ready);
        ASSERT_EQ(r->width, 16u);
        ASSERT_EQ(r->height, 16u);
        const std::vector<u32> pixels = Textures::pixels(n);
        // 1024 is 16 * 16 pixels of 4 bytes. PNG is lossless, so the bytes must match exactly.
        EXPECT_EQ(std::memcmp(r->pixels.data(), pixels.data(), 1024), 0);
        pack->consumed(*r);
    }
}

}  // namespace
}  // namespace zorvik::gpu
