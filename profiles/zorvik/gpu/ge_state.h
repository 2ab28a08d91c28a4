#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

// The host model of the GE: everything its commands set, the display-list
// walker that applies them, and the sinks that take its output. Nothing is
// reset between display lists (registers, matrices, load indices and
// counters carry over), except the call stack of a new list. Emulation
// thread only.
class GeState {
public:
    using DrawSink = std::function<void(const DrawCall&)>;
    using SignalSink = std::function<void(u32 signal, u32 next_address)>;
    using TransferSink = std::function<void(const BlockTransfer&)>;
    using ViewHook = std::function<void(DrawCall&)>;

    // A walk stops after this many commands; the caller resumes it later.
    static constexpr u64 command_limit = 2000000;
    // Calls nest at most this deep; guest lists can recurse without end.
    static constexpr std::size_t call_depth_limit = 64;

    std::array<u32, 256> regs{};
    RenderTarget target;
    TextureState texture;
    BlendState blend;
    DepthState depth;
    AlphaTestState alpha_test;
    ViewportState viewport;
    u8 cull_enabled = 0;
    u8 cull_face = 0;
    u8 clear_mode = 0;
    u32 clear_flags = 0;
    u32 material_ambient = 0xFFFFFFFF;
    u8 lighting_enabled = 0;
    LightingState lighting;
    FogState fog;
    u64 light_revision = 1;
    u64 material_revision = 1;
    u32 vertex_type = 0;
    u32 vertex_address = 0;
    u32 index_address = 0;
    u32 base = 0;
    u32 offset = 0;
    Matrix4 world{};
    Matrix4 view{};
    Matrix4 projection{};
    Matrix4 texgen{};
    std::array<float, 96> bones{};
    u32 world_index = 0;
    u32 view_index = 0;
    u32 view_source = 0;
    u32 projection_index = 0;
    u32 texgen_index = 0;
    u32 bone_index = 0;
    std::vector<u32> call_stack;
    u32 prim_address = 0;
    DrawCall draw;
    DrawSink draw_sink;
    SignalSink signal_sink;
    TransferSink transfer_sink;
    ViewHook view_hook;
    u64 draw_count = 0;
    u64 vertex_total = 0;
    u64 unhandled_count = 0;
    u8 raw_vertices = 0;
    u8 raw_and_decode = 0;
    // Where the last walk stopped unfinished; a walk that starts there again
    // continues that list and keeps its call stack.
    u32 resume_address = 0;
    u8 resume_pending = 0;

    void set_draw_sink(DrawSink sink) { draw_sink = std::move(sink); }
    void set_signal_sink(SignalSink sink) { signal_sink = std::move(sink); }
    void set_transfer_sink(TransferSink sink) { transfer_sink = std::move(sink); }
    void set_view_hook(ViewHook hook) { view_hook = std::move(hook); }
    void set_raw_vertices(bool raw, bool also_decode) {
        raw_vertices = raw ? 1 : 0;
        raw_and_decode = also_decode ? 1 : 0;
    }
    u32 view_matrix_source() const { return view_source; }

    // Walks a display list from start until the end command (finished set),
    // the stall address (0: none), an address outside guest memory or the
    // command limit, and returns the address where it stopped. Guest memory
    // errors from below pass to the caller.
    u32 execute(const kestle::GuestMemory& memory, u32 start, u32 stall, bool& finished);

    // (((value & 0xFFFFFF) | base) + offset) & 0x0FFFFFFF
    u32 relative_address(u32 value) const {
        return (((value & 0xFFFFFF) | base) + offset) & 0x0FFFFFFF;
    }

private:
    void handle_command(const kestle::GuestMemory& memory, u32 command, u32 parameter);
    void trace_unhandled(u32 command, u32 parameter);
    void block_transfer(u32 parameter);
    void draw_primitive(const kestle::GuestMemory& memory, u32 parameter);
};

}  // namespace zorvik::gpu
