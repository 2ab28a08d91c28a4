// Any bytes as a display list (and the memory around it): the walk ends,
// every draw it hands on has its vertices inside what was decoded, keeps to
// the vertex limit and takes 32-bit indices exactly when 16-bit ones would
// not do, and nothing is read outside guest memory.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "runtime/error.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr kestle::u32 window = 0x20000;

// Words of END commands.
const std::vector<std::uint8_t>& end_words() {
    static const std::vector<std::uint8_t> words = [] {
        std::vector<std::uint8_t> w(window);
        for (std::size_t i = 3; i < w.size(); i += 4) w[i] = 0x0C;
        return w;
    }();
    return words;
}

// Video memory and RAM hold END commands: a walk that leaves the input (runs
// off its end or jumps away) stops there, instead of reading millions of
// zero words up to the end of RAM at every run.
kestle::GuestMemory& guest_memory() {
    static kestle::GuestMemory* const memory = [] {
        auto* m = new kestle::GuestMemory(0x2000000);
        for (kestle::u32 at = 0x04000000; at < 0x04200000; at += window) m->copy_in(at, end_words());
        for (kestle::u32 at = 0x08000000; at < 0x0A000000; at += window) m->copy_in(at, end_words());
        return m;
    }();
    return *memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestle::GuestMemory& memory = guest_memory();
    constexpr kestle::u32 list = 0x08100000;
    if (size > 0x10000) return 0;
    vosk::fuzz::Input input(data, size);
    const kestle::u32 stall_words = input.take<kestle::u16>();
    const auto bytes = input.rest();
    memory.copy_in(list, end_words());
    memory.copy_in(list, bytes);
    zorvik::gpu::GeState ge;
    // The same limits and paths (a walk cut short, a draw too wide, 32-bit
    // indices) at a small fraction of the full limits' vertices and commands.
    ge.limits.commands = 1u << 14;
    ge.limits.walk_vertices = 1u << 14;
    ge.limits.draw_vertices = 1u << 13;
    ge.limits.narrow_vertices = 1u << 11;
    const zorvik::gpu::GeState::Limits limits = ge.limits;
    ge.set_draw_sink([limits](const zorvik::gpu::DrawCall& draw) {
        if (draw.vertices.size() > limits.draw_vertices) std::abort();
        if (!draw.indices.empty() && draw.vertices.size() > limits.narrow_vertices) std::abort();
        if (!draw.wide_indices.empty() && draw.vertices.size() <= limits.narrow_vertices) std::abort();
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
