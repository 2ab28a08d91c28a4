#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "profiles/zorvik/gpu/ge/draw_call.h"
#include "runtime/guest_memory.h"

namespace zorvik::gpu {

// The host model of the GE: everything its commands set, the display-list
// walker that applies them, and the sinks that take its output. Nothing is
// reset between display lists (registers, matrices, load indices and
// counters carry over), except the call stack of a new list; each list
// keeps its own across stalls and resumes. Emulation thread only.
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
    // A walk also stops once its draws have read this many vertices and
    // indices (about a frame's worth of decoding): a short list of repeated
    // large draws must not hold the emulation thread for seconds.
    static constexpr u64 walk_vertex_limit = 1u << 20;
    // One draw reaches at most this many vertices; a wider index range is
    // not drawn.
    static constexpr u64 draw_vertex_limit = 1u << 20;
    // A draw reaching more vertices than this takes 32-bit indices.
    static constexpr u64 narrow_index_vertices = 65536;

    // The limits this state walks and draws by: the ones above unless a
    // caller lowers them (the fuzz harness does, so that its inputs reach
    // the same limits and paths at a fraction of the work). A narrow draw
    // never reaches more than narrow_index_vertices, whatever is set here.
    struct Limits {
        u64 commands = command_limit;
        u64 walk_vertices = walk_vertex_limit;
        u64 draw_vertices = draw_vertex_limit;
        u64 narrow_vertices = narrow_index_vertices;
    };
    Limits limits;
    // Lists left unfinished (stall address, a limit) whose call stacks are
    // kept for their resume; beyond this many the oldest is forgotten.
    static constexpr std::size_t suspended_list_limit = 32;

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
    // What one list carries from a walk that stopped unfinished to the walk
    // that resumes it, keyed by the address where it stopped: a walk that
    // starts there continues that list, whatever lists ran in between; any
    // other start is a new list with an empty call stack.
    struct SuspendedList {
        u32 address = 0;
        std::vector<u32> call_stack;
        u8 depth_logged = 0;
        u8 vertex_limit_logged = 0;
        u8 after_signal = 0;
    };
    std::vector<SuspendedList> suspended_lists;
    // Of the list being walked: whether its too-deep call and its vertex
    // limit were logged, and the vertices and indices this walk has read.
    u8 depth_logged = 0;
    u8 vertex_limit_logged = 0;
    u64 walk_vertices = 0;
    // The last command was a SIGNAL: an END right after it is the signal's
    // own and does not end the list.
    u8 after_signal = 0;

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
    // the stall address (0: none), an address outside guest memory, the
    // command limit or the vertex limit, and returns the address where it
    // stopped. Guest memory errors from below pass to the caller.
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
    void begin_list(u32 start);
    void suspend_list(u32 address);
};

}  // namespace zorvik::gpu
