// Primitive assembly: one drawing command becomes the embedded DrawCall,
// with rebased indices and exactly the vertices those indices reach.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/gpu/ge/ge_trace.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "profiles/zorvik/gpu/ge/vertex_decoder.h"

namespace zorvik::gpu {

namespace {

// Stores the low 16 bits of each index but tracks the smallest and largest at full width, so the
// caller can still see a range too wide for 16 bits. The results mean something only for a count
// above zero, which draw_primitive makes sure of.
template <class Index>
void read_indices(const u8* source, u32 count, u16* out, u32& smallest, u32& largest) {
    u32 low = 0xFFFFFFFF;
    u32 high = 0;
    for (u32 i = 0; i < count; ++i) {
        Index value;
        // memcpy allows an index list at any alignment; the 64-bit offset cannot wrap.
        std::memcpy(&value, source + static_cast<u64>(i) * sizeof(Index), sizeof value);
        const u32 index = value;
        low = std::min(low, index);
        high = std::max(high, index);
        out[i] = static_cast<u16>(index);
    }
    smallest = low;
    largest = high;
}

u32 load_index(const kestle::GuestMemory& memory, u32 address, u32 size);

// The indices again, rebased in 32 bits, for a draw too wide for 16.
void read_wide_indices(const kestle::GuestMemory& memory, u32 address, u32 count, u32 size, u32 smallest,
                       std::vector<u32>& out) {
    // The first pass kept 16 bits of each index, so the list is read again from the guest. Sizes 1
    // and 2 get here only under a lowered narrow limit, since 16-bit indices span at most 65536
    // vertices.
    out.resize(count);
    const u8* p = memory.raw_pointer(address, static_cast<u64>(count) * size);
    for (u32 i = 0; i < count; ++i) {
        // Starts at zero because a copy of one or two bytes leaves the upper bytes as they are.
        u32 index = 0;
        if (p != nullptr) {
            std::memcpy(&index, p + static_cast<u64>(i) * size, size);  // little-endian host
        } else {
            index = load_index(memory, address + i * size, size);
        }
        out[i] = index - smallest;
    }
}

u32 load_index(const kestle::GuestMemory& memory, u32 address, u32 size) {
    switch (size) {
    case 1:
        return memory.load8(address);
    case 2:
        return memory.load16(address);
    default:
        return memory.load32(address);
    }
}

// One counter per reason, so a frequent fault does not hide a rare one.
enum class Dropped { indices, index_range, stride, vertices, vertex_count };

// The reason selects both the text and the counter, so the enum, the texts and the counter array
// must keep the same order and length.
void log_dropped(Dropped reason, u32 prim_address, u32 vertex_type, u64 first, u64 vertices) {
    static const char* const what[] = {
        "indices outside guest memory",
        "index range wider than the vertex limit",
        "vertex type without components",
        "vertices outside guest memory",
        "more vertices than the vertex limit",
    };
    static std::array<u64, 5> counters{};
    u64& dropped = counters[static_cast<int>(reason)];
    // The counter is raised before the line is printed, so the first message says 1 dropped so
    // far.
    if (trace::log_this_time(dropped)) {
        std::cout << "[gpu] draw at 0x" << trace::hex(prim_address) << " dropped: " << what[static_cast<int>(reason)]
                  << " (vertex type 0x" << trace::hex(vertex_type) << ", first vertex " << first
                  << ", " << vertices << " vertices; " << dropped << " dropped so far)\n";
    }
}

// The kinds that may go to the sink as undecoded guest vertices; draws of other kinds are decoded.
bool raw_primitive(PrimitiveType prim) {
    return prim == PrimitiveType::Triangles || prim == PrimitiveType::TriangleStrip ||
           prim == PrimitiveType::TriangleFan;
}

// Prints one line per distinct mix of vertex type and lighting registers, for at most 256 mixes in
// a process. The caller must have decoded at least one vertex, because the first one is read.
void trace_lit_draw(const GeState& ge, const DrawCall& draw) {
    std::array<u32, 1 + 8 + 15> key{};
    key[0] = ge.vertex_type;
    std::copy(ge.regs.begin() + 0x18, ge.regs.begin() + 0x20, key.begin() + 1);
    // The end is exclusive: registers 0x50 to 0x5E fill key places 9 to 23.
    std::copy(ge.regs.begin() + 0x50, ge.regs.begin() + 0x5F, key.begin() + 9);
    static std::set<std::array<u32, 24>> seen;
    if (seen.size() >= 256 || !seen.insert(key).second) {
        return;
    }
    const Vertex& v = draw.vertices.front();
    std::cout << "[lit-draw] vtype=0x" << trace::hex(ge.vertex_type) << " verts=" << draw.vertices.size()
              << " n0=(" << v.nx << "," << v.ny << "," << v.nz << ") c0=0x" << trace::hex(v.color)
              << " regs";
    for (u32 r = 0x18; r <= 0x1F; ++r) {
        std::cout << " " << trace::hex(r) << ":" << trace::hex(ge.regs[r]);
    }
    // This range is wider than the key, so registers from 0x5F up show the values of the first
    // draw with that key and later changes to them alone print nothing.
    for (u32 r = 0x50; r <= 0x9A; ++r) {
        if (ge.regs[r] != 0) {
            std::cout << " " << trace::hex(r) << ":" << trace::hex(ge.regs[r]);
        }
    }
    std::cout << "\n";
}

}  // namespace

// The low 16 bits of the parameter are the count and the next three the primitive kind. Every
// early return leaves the vertex and index addresses where they were; only a draw that reaches the
// end moves one of them. The sink gets a reference to the member that the next draw overwrites, so
// it must copy what it keeps.
void GeState::draw_primitive(const kestle::GuestMemory& memory, u32 parameter) {
    const u32 count = parameter & 0xFFFF;
    const auto prim = static_cast<PrimitiveType>((parameter >> 16) & 7);
    if (count == 0 || vertex_address == 0) {
        return;
    }
    // Clearing keeps the vectors' capacity from draw to draw. Without it, wide indices or a raw
    // pointer of an earlier draw would pass for this one's.
    draw.vertices.clear();
    draw.indices.clear();
    draw.wide_indices.clear();
    draw.raw_vertices = nullptr;
    draw.raw_count = 0;
    draw.raw_stride = 0;
    draw.bones = nullptr;

    const u32 index_format = (vertex_type >> 11) & 3;
    draw.prim = prim;
    draw.through = (vertex_type >> 23) & 1;
    draw.texture = texture;
    draw.target = target;
    draw.blend = blend;
    draw.depth = depth;
    draw.alpha_test = alpha_test;
    draw.viewport = viewport;
    draw.cull_enabled = cull_enabled;
    draw.cull_face = cull_face;
    draw.clear_mode = clear_mode;
    draw.clear_flags = clear_flags;
    draw.vertex_type = vertex_type;
    draw.vertex_address = vertex_address;
    draw.index_address = index_format != 0 ? index_address : 0;
    draw.count = count;
    draw.prim_address = prim_address;
    // The innermost return address tells which call the draw came from; 0 means the list's top
    // level.
    draw.return_address = call_stack.empty() ? 0 : call_stack.back();
    draw.material_ambient = material_ambient;
    draw.lighting_enabled = lighting_enabled;
    draw.has_color = (vertex_type & 0x1C) != 0 ? 1 : 0;
    draw.lighting = lighting;
    draw.fog = fog;
    draw.light_revision = light_revision;
    draw.material_revision = material_revision;
    draw.world = world;
    draw.view = view;
    draw.projection = projection;
    draw.texgen = texgen;

    const bool timing = perf::split_enabled();
    const u64 start_ticks = timing ? perf::split_ticks() : 0;

    // Guest data decides every count and range here, so all of it is sized
    // in 64 bits and checked before anything is read or allocated.
    const bool indexed = index_format != 0 && index_address != 0;
    // Formats 1 and 2 equal their index size in bytes; format 3 means 4 bytes.
    const u32 index_size = index_format == 3 ? 4 : index_format;
    u64 first = 0;
    u64 vertex_count = count;
    if (indexed) {
        const u64 index_bytes = static_cast<u64>(count) * index_size;
        if (!memory.contains(index_address, index_bytes)) {
            log_dropped(Dropped::indices, prim_address, vertex_type, 0, count);
            return;
        }
        // Counted before the range checks, so indexed draws dropped below still use up the walk's
        // vertex limit.
        walk_vertices += count;
        draw.indices.resize(count);
        u16* out = draw.indices.data();
        u32 smallest = 0xFFFFFFFF;
        u32 largest = 0;
        if (const u8* p = memory.raw_pointer(index_address, index_bytes)) {
            switch (index_size) {
            case 1:
                read_indices<u8>(p, count, out, smallest, largest);
                break;
            case 2:
                read_indices<u16>(p, count, out, smallest, largest);
                break;
            default:
                read_indices<u32>(p, count, out, smallest, largest);
                break;
            }
        } else {
            // The list lies in guest memory but no single host pointer covers it, so each index
            // takes its own guest load.
            for (u32 i = 0; i < count; ++i) {
                const u32 index = load_index(memory, index_address + i * index_size, index_size);
                smallest = std::min(smallest, index);
                largest = std::max(largest, index);
                out[i] = static_cast<u16>(index);
            }
        }
        // Indices 100, 103, 101 give first 100 and four vertices, and are rebased to 0, 3, 1. The
        // 64-bit sum matters for a range of 0 to 0xFFFFFFFF, whose count would wrap to 0 in 32
        // bits.
        first = smallest;
        vertex_count = static_cast<u64>(largest) - smallest + 1;
        if (vertex_count > limits.draw_vertices) {
            draw.indices.clear();
            log_dropped(Dropped::index_range, prim_address, vertex_type, first, vertex_count);
            return;
        }
        // Exactly 65536 vertices still fit narrow indices, as the highest rebased index is then
        // 65535.
        if (vertex_count > std::min(limits.narrow_vertices, narrow_index_vertices)) {
            draw.indices.clear();
            read_wide_indices(memory, index_address, count, index_size, smallest, draw.wide_indices);
        } else {
            // The lost upper bits do not matter, because the subtraction wraps at 16 bits: 70000
            // and 70002 were stored as 4464 and 4466, and the difference is still 2.
            const u16 rebase = static_cast<u16>(smallest);
            for (u32 i = 0; i < count; ++i) {
                out[i] = static_cast<u16>(out[i] - rebase);
            }
        }
    }

    // Without indices a draw has at most 0xFFFF vertices, within the full
    // limit: only a lowered limit drops one.
    static_assert(draw_vertex_limit > 0xFFFF);
    if (!indexed && vertex_count > limits.draw_vertices) {
        log_dropped(Dropped::vertex_count, prim_address, vertex_type, 0, vertex_count);
        return;
    }

    const u32 stride = vertex_stride(vertex_type);
    if (stride == 0) {
        log_dropped(Dropped::stride, prim_address, vertex_type, first,
                    vertex_count);
        return;
    }
    // The index and stride come from the guest, so the product can pass 32 bits. The start is
    // tested before it is narrowed; otherwise a wrapped address could pass the range check.
    const u64 start = static_cast<u64>(vertex_address) + stride * first;
    const u64 bytes = stride * vertex_count;
    if (start > 0xFFFFFFFF || !memory.contains(static_cast<u32>(start), bytes)) {
        log_dropped(Dropped::vertices, prim_address, vertex_type, first,
                    vertex_count);
        return;
    }
    const u32 vertex_start = static_cast<u32>(start);
    const u32 vertices = static_cast<u32>(vertex_count);

    bool decode = true;
    const bool morphing = ((vertex_type >> 18) & 7) != 0;
    const bool has_position = ((vertex_type >> 7) & 3) != 0;
    // Raw hand-over needs a triangle kind, a position, and neither through mode nor morphing. If
    // no host pointer covers the vertices, decode stays true and the draw takes the normal path.
    if (raw_vertices != 0 && draw.through == 0 && raw_primitive(prim) && !morphing &&
        has_position && vertices != 0) {
        draw.raw_vertices = memory.raw_pointer(vertex_start, bytes);
        if (draw.raw_vertices != nullptr) {
            draw.raw_count = vertices;
            draw.raw_stride = stride;
            // Not a copy: the pointer leads to this state's own array, and raw_vertices likewise
            // to guest memory.
            draw.bones = bones.data();
            decode = raw_and_decode != 0;
        }
    }
    // Starts as the known nonzero stride so that a raw draw without decoding passes the test
    // below.
    u32 decoded_stride = stride;
    if (decode) {
        decoded_stride =
            decode_vertices(memory, vertex_start, vertex_type, vertices, draw.vertices, bones.data());
    }
    walk_vertices += vertices;
    if (timing) {
        perf::add_split(perf::Split::decode, perf::split_ticks() - start_ticks);
    }
    if (decoded_stride == 0 || (draw.vertices.empty() && draw.raw_vertices == nullptr)) {
        return;
    }

    // The next draw carries on where this one's data ended: 36 indices of 16 bits move the index
    // address by 72 and leave the vertex address alone.
    if (indexed) {
        index_address += count * index_size;
    } else {
        vertex_address += stride * count;
    }

    if (trace::lighting() && lighting_enabled != 0 && !draw.vertices.empty()) {
        trace_lit_draw(*this, draw);
    }

    ++draw_count;
    // A draw that is both raw and decoded counts its vertices once.
    vertex_total += draw.raw_vertices != nullptr ? draw.raw_count : draw.vertices.size();

    // The hook runs before the sink, so its changes to the draw reach the sink. Through-mode draws
    // skip it.
    if (view_hook && draw.through == 0) {
        view_hook(draw);
    }
    if (draw_sink) {
        draw_sink(draw);
    }
}

}  // namespace zorvik::gpu
