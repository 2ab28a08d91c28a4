// Any texture state and bytes: the fast decoder and the plain one agree
// pixel for pixel, and the snapshot path gives the same picture.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "profiles/zorvik/gpu/ge/texture_decode.h"
#include "runtime/error.h"
#include "tests/fuzz/fuzz_input.h"

using zorvik::gpu::TextureState;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestle::GuestMemory memory(0x2000000);
    constexpr kestle::u32 texture_at = 0x08400000;
    constexpr kestle::u32 clut_at = 0x08300000;
    vosk::fuzz::Input input(data, size);
    TextureState t;
    t.enabled = 1;
    t.format = input.take<kestle::u8>() % 12;
    t.swizzled = input.take<kestle::u8>() & 1;
    // Up to 64 by 64: every layout and edge case shows at that size, and
    // three decodes of larger pictures made a run take milliseconds.
    t.width = static_cast<kestle::u16>(1u << (input.take<kestle::u8>() % 7));
    t.height = static_cast<kestle::u16>(1u << (input.take<kestle::u8>() % 7));
    t.buffer_width = input.take<kestle::u16>() % 1100;
    t.clut_format = input.take<kestle::u8>() % 4;
    t.clut_shift = input.take<kestle::u8>() % 32;
    t.clut_mask = input.take<kestle::u8>();
    t.clut_offset = input.take<kestle::u8>() % 32;
    t.clut_bytes = input.take<kestle::u16>() % 1025;
    t.clut_bytes_max = t.clut_bytes;
    // An address near the end of RAM at times, so reads can run off it.
    const bool at_end = input.take<kestle::u8>() & 1;
    const auto bytes = input.rest();
    // Whole words, so that at the end of RAM the copy ends exactly there.
    const std::size_t copied = std::min<std::size_t>(bytes.size() & ~std::size_t{3}, 0x80000);
    t.address = at_end ? 0x0A000000 - static_cast<kestle::u32>(copied) : texture_at;
    t.clut_address = clut_at;
    // What 64 rows of the widest buffer can reach.
    memory.zero(texture_at, 0x80000);
    memory.copy_in(t.address, bytes.first(copied));
    memory.copy_in(clut_at, bytes.subspan(0, std::min<std::size_t>(bytes.size(), 1024)));

    std::vector<kestle::u32> fast, plain;
    bool fast_ok = false, plain_ok = false;
    bool fast_threw = false, plain_threw = false;
    try {
        fast_ok = zorvik::gpu::decode_texture(memory, t, fast);
    } catch (const kestle::Error&) {
        fast_threw = true;
    }
    try {
        plain_ok = zorvik::gpu::decode_texture_reference(memory, t, plain);
    } catch (const kestle::Error&) {
        plain_threw = true;
    }
    if (fast_threw != plain_threw) std::abort();
    if (!fast_threw && (fast_ok != plain_ok || (fast_ok && fast != plain))) std::abort();

    zorvik::gpu::TextureSnapshot snapshot;
    if (zorvik::gpu::snapshot_texture(memory, t, snapshot)) {
        std::vector<kestle::u32> from_snapshot;
        if (zorvik::gpu::decode_snapshot(snapshot, from_snapshot) && fast_ok && from_snapshot != fast) std::abort();
    }
    return 0;
}
