// Texture pack loading and replacement decoding: loader counts, the lookup
// and its records, every message a pack author sees for an unusable image,
// KTX2 and PNG decoding and the canvas of a partial-range replacement.
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/replacement_decode.h"
#include "tests/profiles/zorvik/gpu/texture_packs/replacement_fixtures.h"
#include "tests/profiles/zorvik/gpu/ge/texture_fixtures.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::as_text;
using vosk::testing::Ktx2Fixture;
using vosk::testing::make_ktx2;
using vosk::testing::make_png;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

constexpr const char* game = "TQRZ04172";

// Builds a record by hand in the queued state, so a test can call decode itself without find or
// request. Sizes left at 0 keep the image at its own size.
std::shared_ptr<Replacement> record(const TexturePack& pack, const std::string& name, u32 tw = 0, u32 th = 0,
                                    u32 hw = 0, u32 hh = 0) {
    auto r = std::make_shared<Replacement>();
    r->name = name;
    r->path = pack.image_path(name);
    r->texture_width = tw;
    r->texture_height = th;
    r->hashed_width = hw;
    r->hashed_height = hh;
    r->state = ReplacementState::queued;
    return r;
}

TEST(TexturePackLoading, LoaderCountsFollowTheHardware) {
    // Eight threads are the border between one loader and two, and 64 still gives two. The count
    // may be 0 where the hardware does not report one, and there must still be a loader.
    const std::pair<unsigned, unsigned> cases[] = {{0, 1}, {1, 1}, {4, 1}, {7, 1}, {8, 2}, {12, 2}, {64, 2}};
    for (const auto& [threads, loaders] : cases) EXPECT_EQ(texture_pack_loader_count(threads), loaders) << threads;

    TempFolder temp;
    write_test_file(temp.path() / "textures.ini",
                    "[options]\nversion = 1\nhash = xxh64\n\n[hashes]\n"
                    "0000000000000001000000aa = a.png\n");
    std::string error;
    // An explicit count replaces the one derived from the hardware.
    for (unsigned n : {1u, 2u}) {
        auto pack = TexturePack::open(temp.path(), game, error, n);
        ASSERT_TRUE(pack) << error;
        EXPECT_EQ(pack->loaders.size(), n);
    }
    // A missing folder gives a null pack and a reason in error, not an exception.
    EXPECT_FALSE(TexturePack::open(temp.path() / "absent", game, error));
    EXPECT_NE(error.find("no texture pack folder at "), std::string::npos) << error;
}

struct DecodeCase {
    const char* name;
    std::function<void(const fs::path& folder)> make;  // writes the image "img.png" or "img.ktx2"
    const char* file;
    // Text expected after the file name. With nullptr only the start of the message is compared.
    const char* reason;
};

// The first function changes the fixture before the file is built; the second patches the finished
// bytes. Patching makes the header contradict the data, which the builder alone would not produce.
// An empty damage function is skipped.
std::string ktx2_with(const std::function<void(Ktx2Fixture&)>& change,
                      const std::function<void(std::vector<u8>&)>& damage = nullptr) {
    Ktx2Fixture f;
    change(f);
    std::vector<u8> bytes = make_ktx2(f);
    if (damage) damage(bytes);
    return as_text(bytes);
}

TEST(TexturePackLoading, UnusableImagesNameTheirReason) {
    const std::vector<DecodeCase> cases = {
        {"missing file", [](const fs::path&) {}, "img.png", "missing or unreadable"},
        {"empty file", [](const fs::path& f) { write_test_file(f / "img.png", ""); }, "img.png",
         "missing or unreadable"},
        {"JPEG",
         [](const fs::path& f) { write_test_file(f / "img.png", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)); },
         "img.png", "unknown image type"},
        {"DDS", [](const fs::path& f) { write_test_file(f / "img.png", std::string("DDS |\0\0\0", 8)); }, "img.png",
         "unknown image type"},
        {"oversized PNG", [](const fs::path& f) { write_test_file(f / "img.png", make_png(9000, 16, 0xFF0000FF)); },
         "img.png", "too large"},
        {"damaged PNG", [](const fs::path& f) { write_test_file(f / "img.png", make_png(4, 4, 1).substr(0, 40)); },
         "img.png", nullptr},
        {"KTX2 cube map",
         [](const fs::path& f) { write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture& k) { k.faces = 6; })); },
         "img.ktx2", "KTX2 must be a 2D texture no larger than 8192 pixels per side"},
        {"KTX2 array",
         [](const fs::path& f) { write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture& k) { k.layers = 2; })); },
         "img.ktx2", "KTX2 must be a 2D texture no larger than 8192 pixels per side"},
        {"KTX2 15 levels",
         [](const fs::path& f) {
             // Offset 40 holds the level count. A side of 8192 halves 13 times down to 1, so 14
             // levels are the most a permitted texture can have.
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {},
                                                       [](std::vector<u8>& b) { vosk::testing::put32(b, 40, 15); }));
         },
         "img.ktx2", "KTX2 must be a 2D texture no larger than 8192 pixels per side"},
        {"KTX2 9000 wide",
         [](const fs::path& f) {
             // Offset 20 holds the width. Only the header claims 9000 pixels, so the refusal has
             // to come from the header and not from the data.
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {},
                                                       [](std::vector<u8>& b) { vosk::testing::put32(b, 20, 9000); }));
         },
         "img.ktx2", "KTX2 must be a 2D texture no larger than 8192 pixels per side"},
        {"KTX2 truncated level index",
         [](const fs::path& f) {
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {},
                                                       [](std::vector<u8>& b) {
                                                           // 14 levels pass the count check, but their index
                                                           // needs 80 + 14 * 24 = 416 bytes and the file is cut
                                                           // to 200.
                                                           vosk::testing::put32(b, 40, 14);
                                                           b.resize(200);
                                                       }));
         },
         "img.ktx2", "truncated KTX2 level index"},
        {"KTX2 descriptor offset that wraps",
         [](const fs::path& f) {
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {}, [](std::vector<u8>& b) {
                                 // Offset 48 holds the 32-bit descriptor offset. Adding a length
                                 // to 0xFFFFFFFF in 32 bits wraps to a small number, which a plain
                                 // comparison with the file size would accept.
                                 vosk::testing::put32(b, 48, 0xFFFFFFFF);
                             }));
         },
         "img.ktx2", "invalid KTX2 data offsets"},
        {"KTX2 global data past the end",
         [](const fs::path& f) {
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {}, [](std::vector<u8>& b) {
                                 // Offsets 64 and 72 hold the start and length of the global data.
                                 // It starts 4 bytes before the end and claims 8, so the start
                                 // alone looks valid.
                                 vosk::testing::put64(b, 64, b.size() - 4);
                                 vosk::testing::put64(b, 72, 8);
                             }));
         },
         "img.ktx2", "invalid KTX2 data offsets"},
        {"KTX2 level past the end",
         [](const fs::path& f) {
             // The index begins at 80 with the offset of level 0. This one lies a byte beyond the
             // end of the file.
             write_test_file(
                 f / "img.ktx2",
                 ktx2_with([](Ktx2Fixture&) {}, [](std::vector<u8>& b) { vosk::testing::put64(b, 80, b.size() + 1); }));
         },
         "img.ktx2", "invalid or oversized KTX2 level"},
        {"KTX2 level longer than the file",
         [](const fs::path& f) {
             // Offset 88 holds the stored length. A level as long as the whole file must run past
             // its end, since it starts after the header.
             write_test_file(
                 f / "img.ktx2",
                 ktx2_with([](Ktx2Fixture&) {}, [](std::vector<u8>& b) { vosk::testing::put64(b, 88, b.size()); }));
         },
         "img.ktx2", "invalid or oversized KTX2 level"},
        {"KTX2 huge uncompressed level",
         [](const fs::path& f) {
             // Offset 96 holds the unpacked length, here one byte over 256 MiB. The file itself
             // stays small, so only the claimed size can cause the refusal.
             write_test_file(f / "img.ktx2",
                             ktx2_with([](Ktx2Fixture&) {},
                                       [](std::vector<u8>& b) { vosk::testing::put64(b, 96, 0x10000001ull); }));
         },
         "img.ktx2", "invalid or oversized KTX2 level"},
        {"KTX2 header only",
         [](const fs::path& f) { write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {}).substr(0, 60)); },
         "img.ktx2", "invalid or oversized KTX2 file"},
        {"KTX2 damaged descriptor",
         [](const fs::path& f) {
             // The descriptor starts at 104, after 80 header bytes and one index entry of 24
             // bytes. All offsets stay valid, so the damage is found only when the content is
             // read.
             write_test_file(
                 f / "img.ktx2",
                 ktx2_with([](Ktx2Fixture&) {}, [](std::vector<u8>& b) { vosk::testing::put32(b, 104 + 12, 7); }));
         },
         "img.ktx2", "unsupported or damaged KTX2 Basis texture"},
        {"KTX2 level unpacking to another size",
         [](const fs::path& f) {
             // The compressed data is intact, but the index claims 32 bytes for it, so the
             // mismatch can only show against the unpacked size.
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture& k) { k.zstd = true; },
                                                       [](std::vector<u8>& b) { vosk::testing::put64(b, 96, 32); }));
         },
         "img.ktx2", "unsupported or damaged KTX2 Basis texture"},
        {"KTX2 plain level of another size",
         [](const fs::path& f) {
             // Without compression the stored and unpacked lengths have to agree. Here only the
             // unpacked one is changed.
             write_test_file(f / "img.ktx2", ktx2_with([](Ktx2Fixture&) {},
                                                       [](std::vector<u8>& b) { vosk::testing::put64(b, 96, 128); }));
         },
         "img.ktx2", "unsupported or damaged KTX2 Basis texture"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        c.make(temp.path());
        // The pack is set up by hand with just its folder, and decode is called directly, so its
        // message is complete when the capture ends.
        TexturePack pack;
        pack.folder = temp.path();
        auto r = record(pack, c.file);
        ::testing::internal::CaptureStderr();
        pack.decode(*r);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(r->load_state(), ReplacementState::failed);
        EXPECT_TRUE(r->pixels.empty());
        // A failed image must not leave bytes in the pending count, since there are no pixels
        // whose consumption would take them out again.
        EXPECT_EQ(pack.pending(), 0u);
        const std::string start = std::string("[texpack] cannot use ") + c.file + ": ";
        // rfind with position 0 matches only at the start of the text.
        ASSERT_EQ(err.rfind(start, 0), 0u) << err;
        if (c.reason) {
            // Comparing the full text also shows that the failure printed a single line.
            EXPECT_EQ(err, start + c.reason + "\n");
        }
    }
}

TEST(TexturePackLoading, PngAndKtx2DecodeToRgba) {
    TempFolder temp;
    // All six pixels and nearly all their bytes differ, so swapped channels, rows or columns break
    // the comparison.
    const std::vector<u32> png_pixels = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0x01020304, 0xFFFFFFFF};
    write_test_file(temp.path() / "Sub" / "Pic.PNG", make_png(3, 2, 0, &png_pixels));
    // 12x8 with 4 levels is a full chain: 12x8, 6x4, 3x2 and 1x1. The two smallest are below a 4x4
    // block, and only the first level is expected in the pixels.
    Ktx2Fixture plain;
    plain.width = 12;
    plain.height = 8;
    plain.levels = 4;
    write_test_file(temp.path() / "plain.ktx2", as_text(make_ktx2(plain)));
    Ktx2Fixture packed = plain;
    packed.zstd = true;
    // A different colour from the plain file, so reading the wrong one of the two is noticed.
    packed.rgba[0] = 0xF0;
    write_test_file(temp.path() / "packed.ktx2", as_text(make_ktx2(packed)));

    TexturePack pack;
    pack.folder = temp.path();
    // Written in another letter case than on disk: found through the index.
    auto png = record(pack, "sub/pic.png");
    pack.decode(*png);
    ASSERT_EQ(png->load_state(), ReplacementState::ready);
    EXPECT_EQ(png->width, 3u);
    EXPECT_EQ(png->height, 2u);
    ASSERT_EQ(png->pixels.size(), 24u);
    EXPECT_EQ(std::memcmp(png->pixels.data(), png_pixels.data(), 24), 0);
    // Decoded bytes count as pending until they are consumed: 3 * 2 * 4 = 24.
    EXPECT_EQ(pack.pending(), 24u);

    for (const auto& [name, f] : {std::pair{"plain.ktx2", plain}, std::pair{"packed.ktx2", packed}}) {
        SCOPED_TRACE(name);
        auto r = record(pack, name);
        pack.decode(*r);
        ASSERT_EQ(r->load_state(), ReplacementState::ready);
        EXPECT_EQ(r->width, 12u);
        EXPECT_EQ(r->height, 8u);
        ASSERT_EQ(r->pixels.size(), 12u * 8 * 4);
        for (std::size_t i = 0; i < r->pixels.size(); i += 4) {
            ASSERT_EQ(std::memcmp(&r->pixels[i], f.rgba, 4), 0) << i;
        }
    }
    // Each KTX2 image adds 12 * 8 * 4 = 384 bytes for its first level; the smaller levels add
    // nothing.
    EXPECT_EQ(pack.pending(), 24u + 2 * 384);
    // Consuming frees the pixels and takes exactly their 24 bytes off the count; the other two
    // images stay pending.
    pack.consumed(*png);
    EXPECT_EQ(png->load_state(), ReplacementState::consumed);
    EXPECT_TRUE(png->pixels.empty());
    EXPECT_EQ(pack.pending(), 2u * 384);
}

// A level at any offset decodes: the transcoder reads blocks as 32-bit words,
// so a level off its boundary is moved before transcoding (under UBSan a
// misaligned read stops the test).
TEST(TexturePackLoading, LevelsOffTheirBoundaryDecode) {
    TempFolder temp;
    TexturePack pack;
    pack.folder = temp.path();
    for (const bool zstd : {false, true}) {
        // A shift of 4 keeps 32-bit alignment but leaves the 16-byte boundary; the others break
        // both.
        for (const std::uint32_t shift : {1u, 2u, 3u, 4u, 6u, 9u}) {
            SCOPED_TRACE(::testing::Message() << (zstd ? "zstd" : "plain") << " level 0 at 16n+" << shift);
            Ktx2Fixture f;
            f.width = 12;
            f.levels = 2;
            f.zstd = zstd;
            f.level_shift = shift;
            // Ties the colour to the shift, so the pixels of another round's file would not match.
            f.rgba[1] = static_cast<std::uint8_t>(shift);
            const std::vector<u8> bytes = make_ktx2(f);
            // Byte 80 is the low byte of level 0's offset, enough for the remainder by 16. It
            // confirms that the fixture really moved the level, without which the test would prove
            // nothing.
            ASSERT_EQ(bytes[80] % 16, shift % 16);
            const std::string name = std::to_string(shift) + (zstd ? "z" : "") + ".ktx2";
            write_test_file(temp.path() / name, as_text(bytes));
            auto r = record(pack, name);
            pack.decode(*r);
            ASSERT_EQ(r->load_state(), ReplacementState::ready);
            ASSERT_EQ(r->pixels.size(), 12u * 8 * 4);
            for (std::size_t i = 0; i < r->pixels.size(); i += 4) ASSERT_EQ(std::memcmp(&r->pixels[i], f.rgba, 4), 0) << i;
        }
    }
}

TEST(TexturePackLoading, PartialRangeSitsTopLeftOnALargerCanvas) {
    struct Case {
        // Texture size, hashed size, image size and expected canvas. The canvas is the image
        // scaled by texture over hashed size: 384 rows for 96 of 128 give 384 * 128 / 96 = 512. In
        // the third case 8 * 256 / 64 = 32 columns, and the height stays 4.
        u32 tw, th, hw, hh, iw, ih, cw, ch;
    } cases[] = {
        {128, 128, 128, 96, 512, 384, 512, 512},  // bottom 128 rows transparent
        {128, 128, 128, 128, 64, 64, 64, 64},     // hashed size = texture: image size
        {256, 64, 64, 64, 8, 4, 32, 4},           // widened only
        {512, 512, 1, 1, 16, 16, 8192, 8192},     // limited to 8192
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hw) + "x" + std::to_string(c.hh) + " of " + std::to_string(c.tw));
        TempFolder temp;
        write_test_file(temp.path() / "a.png", make_png(int(c.iw), int(c.ih), 0xFF332211));
        TexturePack pack;
        pack.folder = temp.path();
        auto r = record(pack, "a.png", c.tw, c.th, c.hw, c.hh);
        pack.decode(*r);
        ASSERT_EQ(r->load_state(), ReplacementState::ready);
        ASSERT_EQ(r->width, c.cw);
        ASSERT_EQ(r->height, c.ch);
        ASSERT_EQ(r->pixels.size(), std::size_t{c.cw} * c.ch * 4);
        // The count follows the canvas, not the smaller image file, because the canvas is what
        // stays in memory.
        EXPECT_EQ(pack.pending(), r->pixels.size());
        // Reads through memcpy because a byte buffer may not be accessed as u32 directly.
        const auto pixel = [&](u32 x, u32 y) {
            u32 v;
            std::memcpy(&v, &r->pixels[(std::size_t{y} * c.cw + x) * 4], 4);
            return v;
        };
        EXPECT_EQ(pixel(0, 0), 0xFF332211u);
        // The last image pixel sits at its own coordinates, which shows that the image was placed
        // unscaled in the corner.
        EXPECT_EQ(pixel(std::min(c.iw, c.cw) - 1, std::min(c.ih, c.ch) - 1), 0xFF332211u);
        if (c.cw > c.iw) {
            EXPECT_EQ(pixel(c.iw, 0), 0u);
        }
        if (c.ch > c.ih) {
            // Samples the rows under the image in steps of 37; in the first case these are 384,
            // 421, 458 and 495.
            for (u32 y = c.ih; y < c.ch; y += 37) EXPECT_EQ(pixel(0, y), 0u) << y;
            EXPECT_EQ(pixel(c.cw - 1, c.ch - 1), 0u);
        }
    }
}

// A pack folder whose [hashes] name images by the keys of textures in memory.
struct LookupPack {
    TempFolder temp;
    kestle::GuestMemory memory{testing::texture_ram_size};
    // The textures lie 0x1000 bytes apart and take 16 * 16 * 4 = 1024 bytes each, so they do not
    // overlap and their keys differ in address and data.
    TextureState a = testing::texture_at(testing::texture_base, 3, 16, 16);
    TextureState b = testing::texture_at(testing::texture_base + 0x1000, 3, 16, 16);
    TextureState c = testing::texture_at(testing::texture_base + 0x2000, 3, 16, 16);
    TextureState kept = testing::texture_at(testing::texture_base + 0x3000, 3, 16, 16);
    TextureState absent = testing::texture_at(testing::texture_base + 0x4000, 3, 16, 16);

    // Computes the key with default options, so the hash named in the ini below has to match that
    // default or no entry would be found.
    std::string key_of(const TextureState& t) {
        TexturePackKey key;
        u32 w = 0, h = 0;
        EXPECT_TRUE(compute_texture_pack_key(memory, t, 0, TexturePackOptions{}, key, w, h));
        return format_texture_pack_key(key);
    }
    LookupPack() {
        // Has to come before the first key_of, which hashes these bytes. 0x5000 bytes cover all
        // five textures.
        testing::put(memory, testing::texture_base, testing::noise(5, 0x5000));
        // Two keys share one image, one has its own, and one is listed with an empty name. The key
        // of absent is left out. No image files are written, since find works from the names
        // alone.
        const std::string ini = "[options]\nversion = 1\nhash = xxh64\n\n[hashes]\n" + key_of(a) + " = same.png\n" +
                                key_of(b) + " = same.png\n" + key_of(c) + " = other.png\n" + key_of(kept) +
                                " =\n\n[filtering]\n" + key_of(c) + " = nearest\n000000000000000000000000 = linear\n";
        write_test_file(temp.path() / "textures.ini", ini);
    }
};

TEST(TexturePackLoading, FindSharesRecordsAndTracesNothingWithoutTheSwitch) {
    LookupPack f;
    std::string error;
    auto pack = TexturePack::open(f.temp.path(), game, error, 1);
    ASSERT_TRUE(pack) << error;
    const auto a = pack->find(f.memory, f.a, 0);
    const auto b = pack->find(f.memory, f.b, 0);
    const auto c = pack->find(f.memory, f.c, 0);
    ASSERT_TRUE(a);
    // Compares pointers, not contents: sharing the record means the image is decoded and held once
    // for both textures.
    EXPECT_EQ(a, b) << "two keys naming one image share its record";
    EXPECT_EQ(a->name, "same.png");
    EXPECT_EQ(a->path, f.temp.path() / "same.png");
    EXPECT_EQ(a->texture_width, 16u);
    EXPECT_EQ(a->hashed_height, 16u);
    // Finding a record does not start loading; only a request does.
    EXPECT_EQ(a->load_state(), ReplacementState::idle);
    EXPECT_EQ(a->filter, ReplacementFilter::linear) << "the all-zero key is the pack-wide default";
    ASSERT_TRUE(c);
    EXPECT_EQ(c->filter, ReplacementFilter::nearest);
    EXPECT_FALSE(pack->find(f.memory, f.kept, 0)) << "an empty name keeps the game's texture";
    EXPECT_FALSE(pack->find(f.memory, f.absent, 0));
    // One record each for same.png and other.png. Neither the empty name nor the unlisted key adds
    // one.
    EXPECT_EQ(pack->replacements.size(), 2u);

    // Requests of records that are not idle change nothing.
    for (ReplacementState s : {ReplacementState::queued, ReplacementState::ready, ReplacementState::failed}) {
        // Sets the state by hand, so each case is reached without decoding a file.
        c->state = s;
        pack->request(*c);
        EXPECT_EQ(c->load_state(), s);
    }
    // The pack was opened with a loader, so the queue is read under its mutex.
    std::lock_guard lock(pack->queue_mutex);
    EXPECT_TRUE(pack->queue.empty());
}

TEST(TexturePackLoading, ConsumedNeverTakesPendingBelowZero) {
    TexturePack pack;
    Replacement r;
    r.pixels.assign(100, 1);
    r.state = ReplacementState::ready;
    // Less than the 100 bytes held by the record. A plain unsigned subtraction of 40 - 100 would
    // wrap to a huge count.
    pack.pending_bytes = 40;
    pack.consumed(r);
    EXPECT_EQ(pack.pending(), 0u);
    EXPECT_EQ(r.load_state(), ReplacementState::consumed);
}

}  // namespace
}  // namespace zorvik::gpu
