// Random and mutated streams under AddressSanitizer and UBSan (this test
// builds the inflater and guest memory sanitized). Seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "runtime/guest_memory.h"
#include "runtime/raw_inflate.h"
#include "tests/runtime/deflate_test_streams.h"

namespace kestle {
namespace {

using namespace deflate_test;

constexpr u32 kRamSize = 0x2000000;
constexpr u32 kRamEnd = 0x08000000 + kRamSize;
constexpr u32 kDst = 0x08800000;

class RawInflateFuzz : public ::testing::Test {
protected:
    std::unique_ptr<GuestMemory> memory = std::make_unique<GuestMemory>(kRamSize);

    Bytes read(u32 address, u32 size) {
        Bytes out(size);
        memory->copy_out(address, out);
        return out;
    }
};

// Random and mutated streams must never write outside the output range, read
// past the stream or crash; whatever zlib decodes completely must decode the same.
TEST_F(RawInflateFuzz, RandomAndMutatedStreams) {
    std::mt19937 rng(20240611);
    std::vector<Bytes> seeds;
    // One seed for each way zlib can be told to code the text; the level 0 stream below adds
    // stored blocks.
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
        seeds.push_back(zlib_deflate(text_data(3000), 6, strategy));
    }
    seeds.push_back(zlib_deflate(random_data(500, 9), 0, Z_DEFAULT_STRATEGY));
    const u32 guard_size = 64;
    const u8 guard = 0xC3;
    int zlib_agreed = 0;

    for (int iteration = 0; iteration < 80000; ++iteration) {
        Bytes stream;
        if (iteration % 3 == 0) {
            stream = random_data(1 + rng() % 600, static_cast<unsigned>(rng()));
            if (iteration % 2 == 0) {
                // Sets the two type bits to 2 and keeps the final-block bit and the rest: 0xFF
                // becomes 0xFD. This happens when the iteration is a multiple of 6, so half of the
                // random streams get as far as the dynamic header.
                stream[0] = static_cast<u8>((stream[0] & ~6u) | 4u);  // dynamic block header
            }
        } else {
            stream = seeds[rng() % seeds.size()];
            const int mutations = 1 + static_cast<int>(rng() % 4);
            for (int m = 0; m < mutations; ++m) {
                const std::size_t at = rng() % stream.size();
                switch (rng() % 3) {
                    case 0: stream[at] = static_cast<u8>(stream[at] ^ (1u << (rng() % 8))); break;
                    case 1: stream[at] = static_cast<u8>(rng()); break;
                    // Cuts the stream but keeps at least one byte, since the next mutation takes a
                    // remainder by stream.size().
                    default: stream.resize(std::max<std::size_t>(1, at)); break;
                }
            }
        }
        // About a quarter of the runs get 0 to 63 bytes of room, to meet the output limit early;
        // 4000 is enough for the 3000 bytes of the text seeds.
        const u32 capacity = rng() % 4 == 0 ? rng() % 64 : 4000;
        // The stream's last byte is the last byte of RAM, so a read past the stream leaves mapped
        // memory instead of finding leftover bytes.
        const u32 src = kRamEnd - static_cast<u32>(stream.size());
        memory->copy_in(src, stream);
        // Covers the output range and 64 bytes on either side, and wipes what the previous
        // iteration wrote.
        const Bytes fill(capacity + 2 * guard_size, guard);
        memory->copy_in(kDst - guard_size, fill);

        RawDeflateResult r{};
        ASSERT_NO_THROW(r = inflate_raw_deflate(*memory, kDst, capacity, src)) << iteration;
        ASSERT_LE(r.status, 2) << iteration;
        ASSERT_LE(r.written, capacity) << iteration;
        ASSERT_LE(r.consumed, stream.size()) << iteration;
        const Bytes before = read(kDst - guard_size, guard_size);
        const Bytes after = read(kDst + capacity, guard_size);
        ASSERT_TRUE(std::all_of(before.begin(), before.end(), [&](u8 b) { return b == guard; }));
        ASSERT_TRUE(std::all_of(after.begin(), after.end(), [&](u8 b) { return b == guard; }));

        const ZlibInflate z = zlib_inflate(stream, capacity);
        // Streams that zlib does not finish are held to the bounds above and nothing more.
        if (z.complete) {
            ++zlib_agreed;
            ASSERT_EQ(r.status, raw_deflate_complete) << iteration;
            ASSERT_EQ(r.written, z.output.size()) << iteration;
            ASSERT_EQ(r.consumed, z.consumed) << iteration;
            ASSERT_TRUE(read(kDst, r.written) == z.output) << iteration;
        }
    }
    // Without a single complete stream, the comparison with zlib would never have run and the test
    // would pass without it.
    EXPECT_GT(zlib_agreed, 0);
}

}  // namespace
}  // namespace kestle
