// What decoding a replacement image takes: the count made from the header
// covers the memory that decoding really uses at its peak, and the loader
// counts all of it before decoding, not just the canvas.
#include "profiles/zorvik/gpu/texture_packs/decode_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"
#include "tests/support/sanitizers.h"
#include "tests/profiles/zorvik/gpu/texture_packs/replacement_fixtures.h"
#include "tests/support/temp_folder.h"

extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace zorvik::gpu {
namespace {

using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
    return be32(std::uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG of any bit depth and colour type whose rows are all zero (so that it
// compresses to almost nothing, as the pictures that hurt do). Interlaced,
// the rows are those of the seven passes, each pass a small image of its own.
std::string zero_png(std::uint32_t w, std::uint32_t h, int depth, int colour, bool interlaced = false) {
    const int channels = colour == 3 ? 1 : ((colour & 2) ? 3 : 1) + ((colour & 4) ? 1 : 0);
    const auto rows_bytes = [&](std::size_t pass_w, std::size_t pass_h) {
        return pass_w == 0 ? 0 : ((pass_w * channels * depth + 7) / 8 + 1) * pass_h;
    };
    std::size_t raw_bytes = rows_bytes(w, h);
    if (interlaced) {
        static constexpr unsigned pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        raw_bytes = 0;
        for (const auto& p : pass) {
            raw_bytes += rows_bytes((w + p[2] - 1 - p[0]) / p[2], (h + p[3] - 1 - p[1]) / p[3]);
        }
    }
    std::vector<unsigned char> raw(raw_bytes, 0);
    int length = 0;
    unsigned char* packed = stbi_zlib_compress(raw.data(), int(raw.size()), &length, 1);
    std::string idat(reinterpret_cast<char*>(packed), std::size_t(length));
    std::free(packed);
    std::string ihdr = be32(w) + be32(h);
    ihdr += char(depth);
    ihdr += char(colour);
    ihdr += std::string(2, '\0');
    ihdr += char(interlaced ? 1 : 0);
    std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    if (colour == 3) png += chunk("PLTE", std::string(3 * 16, '\x40'));
    return png + chunk("IDAT", idat) + chunk("IEND", "");
}

// Peak resident memory since `reset_peak`, from the kernel's own count.
bool reset_peak() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return bool(f);
}
std::uint64_t status_kib(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    }
    return 0;
}

// Decodes under an address-space limit of `room` beyond what the process
// holds now: what the decoder allocates counts whether it touches it or not.
bool decodes_within(TexturePack& pack, Replacement& r, std::uint64_t room) {
    rlimit old{};
    if (getrlimit(RLIMIT_AS, &old) != 0) return false;
    rlimit tight = old;
    tight.rlim_cur = std::min<rlim_t>(old.rlim_max, status_kib("VmSize:") * 1024 + room);
    if (setrlimit(RLIMIT_AS, &tight) != 0) return false;
    bool thrown = false;
    try {
        pack.decode(r);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    setrlimit(RLIMIT_AS, &old);
    return !thrown && r.load_state() == ReplacementState::ready;
}

TEST(DecodeMemory, TheCountCoversWhatDecodingTakes) {
    if (vosk::testing::under_address_sanitizer) GTEST_SKIP() << "memory figures mean nothing under AddressSanitizer";
    struct Case {
        const char* name;
        std::uint32_t w, h;
        int depth, colour;
        bool interlaced = false;
    } cases[] = {
        {"grey", 4096, 4096, 8, 0},          {"grey and alpha", 4096, 4096, 8, 4},
        {"RGB", 4096, 4096, 8, 2},           {"RGBA", 4096, 4096, 8, 6},
        {"palette", 4096, 4096, 8, 3},       {"16-bit RGBA", 4096, 2048, 16, 6},
        {"4-bit palette", 4096, 4096, 4, 3}, {"interlaced RGBA", 4096, 4096, 8, 6, true},
        {"interlaced RGB", 4096, 4096, 8, 2, true},
    };
    if (!reset_peak() || status_kib("VmHWM:") == 0) GTEST_SKIP() << "no peak memory count here";
    // Large blocks always mapped and unmapped: the peak then counts what is
    // allocated, not freed memory that the allocator keeps for later.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // What else the process touches meanwhile (stack, small allocations).
    constexpr std::uint64_t slack = 1 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::string png = zero_png(c.w, c.h, c.depth, c.colour, c.interlaced);
        write_test_file(temp.path() / "a.png", png);
        const ImageBytes bytes(png.begin(), png.end());
        const std::uint64_t count = replacement_decode_peak(bytes, c.w, c.h);
        TexturePack pack;
        pack.folder = temp.path();
        Replacement r;
        r.name = "a.png";
        r.path = temp.path() / "a.png";
        r.state = ReplacementState::queued;
        ASSERT_TRUE(reset_peak());
        const std::uint64_t before = status_kib("VmRSS:");
        pack.decode(r);
        const std::uint64_t peak = (status_kib("VmHWM:") - before) * 1024;
        ASSERT_EQ(r.load_state(), ReplacementState::ready);
        ASSERT_EQ(r.pixels.size(), std::size_t{c.w} * c.h * 4);
        EXPECT_LE(peak, count + slack);
        // Near enough that images are not held back for nothing.
        EXPECT_LE(count, 2 * peak);
        EXPECT_EQ(pack.pending(), r.pixels.size());

        // What is allocated counts too, touched or not: the inflated rows of an
        // interlaced image outgrow the header's guess, and their buffer doubles.
        r.pixels = {};
        r.state = ReplacementState::queued;
        TexturePack again;
        again.folder = temp.path();
        EXPECT_TRUE(decodes_within(again, r, count + slack));
    }
}

TEST(DecodeMemory, TheLoaderCountsDecodingBeforeItStarts) {
    TempFolder temp;
    write_test_file(temp.path() / "a.png", vosk::testing::make_png(64, 64, 0xFF102030));
    TexturePack pack;
    pack.folder = temp.path();
    Replacement r;
    r.name = "a.png";
    r.path = temp.path() / "a.png";
    r.state = ReplacementState::queued;
    const u64 canvas = 64 * 64 * 4;
    {
        // Room for the canvas beside what waits, not for decoding it.
        std::lock_guard lock(pack.queue_mutex);
        pack.pending_bytes = 1;
        pack.pending_limit = canvas + 1;
    }
    ::testing::internal::CaptureStderr();
    std::thread loader([&] { pack.decode(r); });
    bool held = false;
    for (int i = 0; i < 10000 && !held && r.load_state() == ReplacementState::queued; ++i) {
        {
            std::lock_guard lock(pack.queue_mutex);
            held = pack.stall_reported;
        }
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(r.load_state(), ReplacementState::queued);
    {
        std::lock_guard lock(pack.queue_mutex);
        pack.pending_bytes = 0;
    }
    pack.space_ready.notify_all();
    loader.join();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[texpack] the loaders wait: 0 MB of decoded images are not on the GPU yet\n");
    ASSERT_EQ(r.load_state(), ReplacementState::ready);
    // What was more than the canvas is given back.
    EXPECT_EQ(pack.pending(), canvas);
}

}  // namespace
}  // namespace zorvik::gpu
