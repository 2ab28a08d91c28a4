// What a SAS voice sounds like: its left and right volumes each reach their
// own side, and each of the five VAG filters turns one impulse into the
// samples the ADPCM prediction gives.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "profiles/zorvik/hle/media/sas_core.h"
#include "runtime/guest_memory.h"

namespace zorvik::audio {
namespace {

using i16 = std::int16_t;
constexpr std::uint32_t sample_data = 0x08B20000;

TEST(SasStereo, EachSideTakesItsOwnVolume) {
    kestle::GuestMemory memory{0x02000000};
    const std::vector<i16> pcm(256, 8000);
    memory.copy_in(sample_data, std::span(reinterpret_cast<const kestle::u8*>(pcm.data()), pcm.size() * 2));
    const auto first_frame = [&](std::int32_t left, std::int32_t right) {
        SasCore core;
        core.init(16, 1, 0);
        core.set_voice_pcm(0, sample_data, 512, -1);
        core.set_volume(0, left, right);
        core.key_on(0);
        std::array<i16, 32> out{};
        core.render(memory, out.data(), 16);
        return std::pair<int, int>{out[0], out[1]};
    };
    const auto [full, same] = first_frame(0x1000, 0x1000);
    ASSERT_GT(full, 0);
    EXPECT_EQ(same, full);
    // Quiet on the left, full on the right: the sound sits on the right.
    const auto [left, right] = first_frame(0x400, 0x1000);
    EXPECT_EQ(right, full);
    EXPECT_EQ(left, full * 0x400 >> 12);
    const auto [left2, right2] = first_frame(0x1000, 0);
    EXPECT_EQ(left2, full);
    EXPECT_EQ(right2, 0);
}

// One block: the given filter, shift 0, a first nibble of 1 and then zeros,
// so the first sample is 4096 and the rest is the filter's own echo of it.
TEST(SasFilters, EachFilterDecodesAnImpulseToItsKnownSamples) {
    struct Case {
        std::uint8_t filter;
        std::array<int, 4> samples;
    };
    // s[n] = nibble part + (k1 * s[n-1] + k2 * s[n-2]) >> 6, (k1, k2) per filter:
    // (0, 0), (60, 0), (115, -52), (98, -55), (122, -60); an unknown filter is 0.
    const Case cases[] = {
        {0, {4096, 0, 0, 0}},
        {1, {4096, 3840, 3600, 3375}},
        {2, {4096, 7360, 9897, 11803}},
        {3, {4096, 6272, 6084, 3926}},
        {4, {4096, 7808, 11044, 13732}},
        {5, {4096, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.filter});
        kestle::GuestMemory memory{0x02000000};
        std::vector<kestle::u8> block(16, 0);
        block[0] = static_cast<kestle::u8>(c.filter << 4);
        block[2] = 0x01;
        memory.copy_in(sample_data, block);
        SasCore core;
        core.init(16, 1, 0);
        core.set_voice(0, sample_data, 16, false);
        core.key_on(0);
        std::array<i16, 32> out{};
        core.render(memory, out.data(), 1);
        const auto& decoded = core.voice(0).decoded;
        EXPECT_EQ((std::array<int, 4>{decoded[0], decoded[1], decoded[2], decoded[3]}), c.samples);
    }
}

}  // namespace
}  // namespace zorvik::audio
