// Any bytes as a raw DEFLATE stream in guest memory: a status, never a
// write outside the destination's capacity or a read outside memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runtime/error.h"
#include "runtime/guest_memory.h"
#include "runtime/raw_inflate.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The stream sits at the very end of RAM so that running off it is a
    // read outside mapped memory, not of stale bytes.
    static kestle::GuestMemory memory(0x2000000);
    vosk::fuzz::Input input(data, size);
    const kestle::u32 capacity = input.take<kestle::u16>();
    const auto stream = input.rest();
    if (stream.size() > 0x100000) return 0;
    constexpr kestle::u32 ram_end = 0x0A000000;
    const kestle::u32 src = ram_end - static_cast<kestle::u32>(stream.size());
    constexpr kestle::u32 dst = 0x08800000;
    constexpr kestle::u32 guard = 0x5A;
    memory.zero(dst, 0x20000);
    memory.copy_in(src, stream);
    memory.store8(dst + capacity, guard);
    try {
        const kestle::RawDeflateResult result = kestle::inflate_raw_deflate(memory, dst, capacity, src);
        if (result.written > capacity) std::abort();
        if (memory.load8(dst + capacity) != guard) std::abort();
    } catch (const kestle::Error&) {
    }
    return 0;
}
