// Any bytes as a display list (and the memory around it): the walk ends,
// every draw it hands on has its vertices inside what was decoded, and
// nothing is read outside guest memory.
#include <cstdint>
#include <cstdlib>

#include "profiles/zorvik/gpu/ge_state.h"
#include "runtime/error.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static kestle::GuestMemory memory(0x2000000);
    constexpr kestle::u32 list = 0x08100000;
    if (size > 0x10000) return 0;
    vosk::fuzz::Input input(data, size);
    const kestle::u32 stall_words = input.take<kestle::u16>();
    const auto bytes = input.rest();
    memory.zero(list, 0x20000);
    memory.copy_in(list, bytes);
    zorvik::gpu::GeState ge;
    ge.set_draw_sink([](const zorvik::gpu::DrawCall& draw) {
        for (const kestle::u32 index : draw.indices) {
            if (index >= draw.vertices.size()) std::abort();
        }
        for (const kestle::u32 index : draw.wide_indices) {
            if (index >= draw.vertices.size()) std::abort();
        }
    });
    bool finished = false;
    try {
        const kestle::u32 stall = stall_words == 0 ? 0 : list + 4 * (stall_words % 0x4000);
        const kestle::u32 stopped = ge.execute(memory, list, stall, finished);
        // The same list resumed past its stall, as the GE module does.
        if (!finished && stall != 0) ge.execute(memory, stopped, 0, finished);
    } catch (const kestle::Error&) {
    }
    return 0;
}
