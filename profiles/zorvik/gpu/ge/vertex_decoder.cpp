/*
 * Unpacks packed guest vertices into Vertex records, with optional bone skinning. The vertex type
 * word is split into fields, the fields give the byte layout, and one of two decoders walks the
 * array: a table of functions specialised by weight, normal and position format, or a general loop
 * that tests every format at run time. decode_vertices takes the table when guest memory yields a
 * host pointer, the vertex has a position and there is a single morph copy; otherwise the general
 * loop runs. Both must give the same bits, which the check mode tests by running one after the
 * other.
 */
#include "profiles/zorvik/gpu/ge/vertex_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iostream>
#include <utility>

#include "profiles/zorvik/gpu/ge/ge_trace.h"
#include "profiles/zorvik/game/perf/perf_counters.h"
#include "runtime/env_switch.h"

namespace zorvik::gpu {

namespace {

using kestle::s16;
using kestle::s8;

// Both scales are powers of two and so exact as floats: multiplying by them gives the same result
// as dividing.
constexpr float one_128th = 1.0f / 128.0f;
constexpr float one_32768th = 1.0f / 32768.0f;

// Bytes of one value of a texture coordinate, normal, position or weight.
constexpr u32 value_size(u32 format) { return format == 3 ? 4 : format; }
// Color formats 1 to 3 take no space, which matches read_color leaving the color alone below 4.
constexpr u32 color_size(u32 format) { return format == 7 ? 4 : (format >= 4 ? 2 : 0); }
constexpr u32 align_up(u32 value, u32 alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// The vertex type word taken apart. The formats are raw codes where 0 means the component is
// absent; the two counts are stored in the word less one and held here as 1 to 8.
struct TypeFields {
    u32 texcoord;
    u32 color;
    u32 normal;
    u32 position;
    u32 weight;
    u32 weight_count;
    u32 morph_count;
    bool through;
};

// Example: 0x11D gives texcoord 1, color 7, normal 0, position 2, no weights, one morph copy and
// through off. weight_count is at least 1 even without weights, so test weight, not the count.
TypeFields fields_of(u32 vertex_type) {
    return TypeFields{
        vertex_type & 3,
        (vertex_type >> 2) & 7,
        (vertex_type >> 5) & 3,
        (vertex_type >> 7) & 3,
        (vertex_type >> 9) & 3,
        ((vertex_type >> 14) & 7) + 1,
        ((vertex_type >> 18) & 7) + 1,
        (vertex_type & (1u << 23)) != 0,
    };
}

// Each component is aligned to its own value size, the vertex to the
// largest of them.
VertexFormat layout_of(const TypeFields& f) {
    VertexFormat format;
    u32 end = 0;
    u32 alignment = 1;
    // Components are placed in the order of the calls below, which is their order in memory. For
    // 0x11D the texcoord takes bytes 0 to 1, the color is aligned up to 4, the position takes 8 to
    // 13, and the stride rounds 14 up to 16. An absent component returns early, since its size of
    // 0 would make align_up divide by zero, and its offset keeps its initial value.
    auto place = [&](u32 size, u32 values, u32& offset) {
        if (size == 0) {
            return;
        }
        offset = align_up(end, size);
        end = offset + size * values;
        alignment = std::max(alignment, size);
    };
    place(value_size(f.weight), f.weight_count, format.weight_offset);
    place(value_size(f.texcoord), 2, format.texcoord_offset);
    place(color_size(f.color), 1, format.color_offset);
    place(value_size(f.normal), 3, format.normal_offset);
    place(value_size(f.position), 3, format.position_offset);
    format.stride = align_up(end, alignment);
    return format;
}

// Reads through a host pointer to the vertex.
struct HostSource {
    // Must point at the start of a vertex whose whole stride is readable, as nothing here checks a
    // range. The memcpy loads accept any alignment, which matters because the guest address of the
    // array may be odd.
    const u8* base;
    u8 byte(u32 offset) const { return base[offset]; }
    u16 half(u32 offset) const {
        u16 value;
        std::memcpy(&value, base + offset, sizeof value);
        return value;
    }
    u32 word(u32 offset) const {
        u32 value;
        std::memcpy(&value, base + offset, sizeof value);
        return value;
    }
};

// Reads by checked guest loads, for ranges guest memory offers no pointer to.
struct GuestSource {
    // Has the same three readers as HostSource, so the templates below compile against either one.
    const kestle::GuestMemory& memory;
    u32 base;
    u8 byte(u32 offset) const { return memory.load8(base + offset); }
    u16 half(u32 offset) const { return memory.load16(base + offset); }
    u32 word(u32 offset) const { return memory.load32(base + offset); }
};

// The conversions below are the only arithmetic of both decoders; sharing
// them (and building without FMA contraction) keeps the two bit-identical.

template <class Source>
inline float read_f32(const Source& s, u32 offset) {
    return std::bit_cast<float>(s.word(offset));
}

// Texcoords are unsigned: byte 128 and half 0x8000 both become 1.0. Through vertices keep 16-bit
// values unscaled. Format 0 writes nothing, so v keeps the values it was created with.
template <class Source>
inline void read_texcoord(const Source& s, u32 format, u32 offset, bool through, Vertex& v) {
    switch (format) {
    case 1:
        v.u = static_cast<float>(s.byte(offset)) * one_128th;
        v.v = static_cast<float>(s.byte(offset + 1)) * one_128th;
        break;
    case 2:
        if (through) {
            v.u = static_cast<float>(s.half(offset));
            v.v = static_cast<float>(s.half(offset + 2));
        } else {
            v.u = static_cast<float>(s.half(offset)) * one_32768th;
            v.v = static_cast<float>(s.half(offset + 2)) * one_32768th;
        }
        break;
    case 3:
        v.u = read_f32(s, offset);
        v.v = read_f32(s, offset + 4);
        break;
    default:
        break;
    }
}

// The expanders map the largest field value to 255 and truncate in between: expand5(31) is 255 and
// expand5(16) is 4080 / 31 = 131.
inline u32 expand5(u32 value) { return value * 255 / 31; }
inline u32 expand6(u32 value) { return value * 255 / 63; }
inline u32 expand4(u32 value) { return value * 17; }

// Red lands in the low byte, the order a format 7 word is stored in unchanged.
inline u32 rgba(u32 r, u32 g, u32 b, u32 a) { return r | (g << 8) | (b << 16) | (a << 24); }

// The 16-bit formats hold red in their lowest bits. In format 4, 0xF800 has only the top five bits
// set and becomes 0xFFFF0000, opaque blue; format 5 takes alpha from bit 15 alone, and format 6
// has four bits per channel.
template <class Source>
inline void read_color(const Source& s, u32 format, u32 offset, Vertex& v) {
    if (format < 4) {
        return;
    }
    if (format == 7) {
        v.color = s.word(offset);
        return;
    }
    const u32 c = s.half(offset);
    switch (format) {
    case 4:
        v.color = rgba(expand5(c & 0x1F), expand6((c >> 5) & 0x3F), expand5((c >> 11) & 0x1F), 255);
        break;
    case 5:
        v.color = rgba(expand5(c & 0x1F), expand5((c >> 5) & 0x1F), expand5((c >> 10) & 0x1F),
                       (c & 0x8000) != 0 ? 255 : 0);
        break;
    default:
        v.color = rgba(expand4(c & 0xF), expand4((c >> 4) & 0xF), expand4((c >> 8) & 0xF),
                       expand4((c >> 12) & 0xF));
        break;
    }
}

// The casts to s8 and s16 must come before the one to float: byte 0x80 has to become -128 and then
// -1.0, not 128 and 1.0. The largest byte, 127, gives about 0.992, so integer normals never quite
// reach +1.
template <class Source>
inline void read_normal(const Source& s, u32 format, u32 offset, Vertex& v) {
    switch (format) {
    case 1:
        v.nx = static_cast<float>(static_cast<s8>(s.byte(offset))) * one_128th;
        v.ny = static_cast<float>(static_cast<s8>(s.byte(offset + 1))) * one_128th;
        v.nz = static_cast<float>(static_cast<s8>(s.byte(offset + 2))) * one_128th;
        break;
    case 2:
        v.nx = static_cast<float>(static_cast<s16>(s.half(offset))) * one_32768th;
        v.ny = static_cast<float>(static_cast<s16>(s.half(offset + 2))) * one_32768th;
        v.nz = static_cast<float>(static_cast<s16>(s.half(offset + 4))) * one_32768th;
        break;
    case 3:
        v.nx = read_f32(s, offset);
        v.ny = read_f32(s, offset + 4);
        v.nz = read_f32(s, offset + 8);
        break;
    default:
        break;
    }
}

// Integer positions are signed fractions for transformed vertices, and plain unscaled numbers for
// through vertices. Half 0x4000 is 0.5 in the first case and 16384 in the second. Float positions
// are taken as stored either way.
template <class Source>
inline void read_position(const Source& s, u32 format, u32 offset, bool through, Vertex& v) {
    switch (format) {
    case 1: {
        const float x = static_cast<float>(static_cast<s8>(s.byte(offset)));
        const float y = static_cast<float>(static_cast<s8>(s.byte(offset + 1)));
        const float z = static_cast<float>(static_cast<s8>(s.byte(offset + 2)));
        if (through) {
            v.x = x;
            v.y = y;
            v.z = z;
        } else {
            v.x = x * one_128th;
            v.y = y * one_128th;
            v.z = z * one_128th;
        }
        break;
    }
    case 2:
        if (through) {
            // Screen coordinates: depth is an unsigned 16-bit value.
            v.x = static_cast<float>(static_cast<s16>(s.half(offset)));
            v.y = static_cast<float>(static_cast<s16>(s.half(offset + 2)));
            v.z = static_cast<float>(s.half(offset + 4));
        } else {
            v.x = static_cast<float>(static_cast<s16>(s.half(offset))) * one_32768th;
            v.y = static_cast<float>(static_cast<s16>(s.half(offset + 2))) * one_32768th;
            v.z = static_cast<float>(static_cast<s16>(s.half(offset + 4))) * one_32768th;
        }
        break;
    case 3:
        v.x = read_f32(s, offset);
        v.y = read_f32(s, offset + 4);
        v.z = read_f32(s, offset + 8);
        break;
    default:
        break;
    }
}

// Weights are unsigned, so byte 128 is 1.0 and 255 is almost 2. The default case stands for format
// 3; format 0 does not get here because both decoders read weights only when the type has them.
template <class Source>
inline float read_weight(const Source& s, u32 format, u32 offset) {
    switch (format) {
    case 1:
        return static_cast<float>(s.byte(offset)) * one_128th;
    case 2:
        return static_cast<float>(s.half(offset)) * one_32768th;
    default:
        return read_f32(s, offset);
    }
}

template <class Source>
inline void read_weights(const Source& s, u32 format, u32 offset, u32 count, float* weights) {
    const u32 size = value_size(format);
    // The bound of 8 matches the callers' weights arrays. Entries from count on stay
    // uninitialised, so skin has to be given the same count.
    for (u32 j = 0; j < count && j < 8; ++j) {
        weights[j] = read_weight(s, format, offset + j * size);
    }
}

// Bone j is twelve floats b0..b11 applied to row vectors: a point takes the
// translation b9..b11, a normal does not. A weight of exactly zero adds
// nothing, so a vertex whose weights are all zero collapses to the origin.
inline void skin(Vertex& v, const float* weights, u32 count, const float* bones) {
    // The sums stay in locals until the loop ends because every bone must transform the original
    // v. Weights are used as given, without normalising: byte weights 64 and 64 blend two bones
    // half and half, while a single 64 halves the result.
    float px = 0.0f, py = 0.0f, pz = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    for (u32 j = 0; j < count && j < 8; ++j) {
        const float w = weights[j];
        // Skipping also keeps an infinity or NaN in an unused bone out of the sum, since zero
        // times either is NaN.
        if (w == 0.0f) {
            continue;
        }
        // bones therefore has to hold 12 floats for each bone with a nonzero weight, up to 96 for
        // eight.
        const float* b = bones + 12 * j;
        const float tx = b[0] * v.x + b[3] * v.y + b[6] * v.z + b[9];
        const float ty = b[1] * v.x + b[4] * v.y + b[7] * v.z + b[10];
        const float tz = b[2] * v.x + b[5] * v.y + b[8] * v.z + b[11];
        px += w * tx;
        py += w * ty;
        pz += w * tz;
        const float mx = b[0] * v.nx + b[3] * v.ny + b[6] * v.nz;
        const float my = b[1] * v.nx + b[4] * v.ny + b[7] * v.nz;
        const float mz = b[2] * v.nx + b[5] * v.ny + b[8] * v.nz;
        nx += w * mx;
        ny += w * my;
        nz += w * mz;
    }
    v.x = px;
    v.y = py;
    v.z = pz;
    v.nx = nx;
    v.ny = ny;
    v.nz = nz;
}

// Decodes one vertex with every format chosen at run time. Skinning comes last because it
// overwrites the position and normal that the readers have just filled in. decode_fast has to
// mirror these steps, or the two decoders drift apart.
template <class Source>
Vertex decode_one(const Source& s, const TypeFields& f, const VertexFormat& layout, bool skinning,
                  const float* bones) {
    Vertex v;
    read_texcoord(s, f.texcoord, layout.texcoord_offset, f.through, v);
    read_color(s, f.color, layout.color_offset, v);
    read_normal(s, f.normal, layout.normal_offset, v);
    read_position(s, f.position, layout.position_offset, f.through, v);
    if (skinning) {
        float weights[8];
        read_weights(s, f.weight, layout.weight_offset, f.weight_count, weights);
        skin(v, weights, f.weight_count, bones);
    }
    return v;
}

void decode_general(const kestle::GuestMemory& memory, u32 address, const TypeFields& f,
                    const VertexFormat& layout, u32 stride, u32 count, const u8* host,
                    bool skinning, const float* bones, std::vector<Vertex>& out) {
    // Clearing keeps the capacity, so a vector reused between draws seldom has to allocate.
    out.clear();
    if (host != nullptr) {
        out.reserve(count);
        for (u32 i = 0; i < count; ++i) {
            // The product is widened to 64 bits so that a large array cannot wrap the host offset.
            const HostSource s{host + static_cast<u64>(i) * stride};
            out.push_back(decode_one(s, f, layout, skinning, bones));
        }
        return;
    }
    // A range outside guest memory throws at its first bad vertex; reserve
    // only what is known to be readable.
    if (count > 0 && memory.contains(address, static_cast<u64>(stride) * count)) {
        out.reserve(count);
    }
    for (u32 i = 0; i < count; ++i) {
        // Guest addresses are 32 bits wide and this sum wraps with them. If a load throws, out
        // keeps the vertices decoded before it.
        const GuestSource s{memory, address + i * stride};
        out.push_back(decode_one(s, f, layout, skinning, bones));
    }
}

// The template arguments fix the weight, normal and position formats, so those switches can fold
// away inside the loop; texcoord and color formats are still tested per vertex. The caller must
// provide count writable elements in out, a readable source range, and bones whenever
// layout.skinning is set for a weighted type.
template <u32 Weight, u32 Normal, u32 Position>
void decode_fast(const u8* source, u32 count, const DecodeLayout& layout, Vertex* out,
                 const float* bones) {
    const u32 stride = layout.stride;
    const u32 texcoord_format = layout.texcoord_format;
    const u32 color_format = layout.color_format;
    const bool through = layout.through;
    [[maybe_unused]] const bool skinning = layout.skinning;
    for (u32 i = 0; i < count; ++i) {
        const HostSource s{source + static_cast<u64>(i) * stride};
        // A fresh Vertex per round gives absent components their initial values; writing into
        // out[i] directly would let data from an earlier decode show through.
        Vertex v;
        if (texcoord_format != 0) {
            read_texcoord(s, texcoord_format, layout.texcoord_offset, through, v);
        }
        if (color_format >= 4) {
            read_color(s, color_format, layout.color_offset, v);
        }
        if constexpr (Normal != 0) {
            read_normal(s, Normal, layout.normal_offset, v);
        }
        read_position(s, Position, layout.position_offset, through, v);
        if constexpr (Weight != 0) {
            if (skinning) {
                float weights[8];
                read_weights(s, Weight, layout.weight_offset, layout.weight_count, weights);
                skin(v, weights, layout.weight_count, bones);
            }
        }
        out[i] = v;
    }
}

// Packs three two-bit formats into 0 to 63: weight 1, normal 2, position 3 gives 16 + 8 + 3 = 27.
// fast_member undoes exactly this, so the two must change together.
constexpr u32 fast_slot(u32 weight, u32 normal, u32 position) {
    return weight * 16 + normal * 4 + position;
}

template <u32 Slot>
constexpr FastVertexDecoder fast_member() {
    constexpr u32 weight = Slot / 16;
    constexpr u32 normal = (Slot / 4) % 4;
    constexpr u32 position = Slot % 4;
    // Types without a position have no fast decoder, so their slots are null and callers must test
    // for it.
    if constexpr (position == 0) {
        return nullptr;
    } else {
        return &decode_fast<weight, normal, position>;
    }
}

template <u32... Slots>
constexpr std::array<FastVertexDecoder, 64> make_fast_table(std::integer_sequence<u32, Slots...>) {
    return {fast_member<Slots>()...};
}

// Built at compile time with one entry per slot, so a lookup costs just an index.
constexpr std::array<FastVertexDecoder, 64> fast_table =
    make_fast_table(std::make_integer_sequence<u32, 64>{});

// The static reads the environment on the first call only; setting the variable later has no
// effect.
bool check_decode() {
    static const bool on = kestle::env_is_set("ZORVIK_CHECK_DECODE");
    return on;
}

bool fast_decode_allowed() {
    static const bool no_fast = kestle::env_is_set("ZORVIK_NO_FAST_DECODE");
    // Only the environment switch is cached. alternate_off is asked on every call, so its answer
    // may change from one decode to the next.
    return !no_fast && !perf::alternate_off(perf::NewPath::decode);
}

// State of the check mode, kept for the life of the process. reference holds the fast decoder's
// output, and its storage is reused between runs.
struct DecodeCheck {
    std::vector<Vertex> reference;
    u64 runs = 0;
    u64 differences = 0;
};

DecodeCheck& decode_check() {
    static DecodeCheck check;
    return check;
}

// Compares the fast result saved in reference with the general one. The sizes are compared first
// so that memcmp cannot run past the shorter array. The test is on bytes, so equal NaN patterns
// match while 0.0 and -0.0 differ.
void compare_with_reference(u32 vertex_type, const std::vector<Vertex>& general) {
    DecodeCheck& check = decode_check();
    ++check.runs;
    const bool same =
        check.reference.size() == general.size() &&
        std::memcmp(check.reference.data(), general.data(), general.size() * sizeof(Vertex)) == 0;
    if (!same) {
        ++check.differences;
        // Only the first 20 differences are printed, but all are counted for the running totals
        // below.
        if (check.differences <= 20) {
            std::cout << "[decode-check] vertex type 0x" << trace::hex(vertex_type) << " differs over "
                      << general.size() << " vertices\n";
        }
    }
    if (check.runs % 100000 == 0) {
        std::cout << "[decode-check] " << check.runs << " runs compared, " << check.differences
                  << " differed" << std::endl;
    }
}

}  // namespace

VertexFormat vertex_format(u32 vertex_type) { return layout_of(fields_of(vertex_type)); }

// Morph copies follow each other inside a vertex, so the distance to the next vertex is one copy's
// stride times their number.
u32 vertex_stride(u32 vertex_type) {
    const TypeFields f = fields_of(vertex_type);
    return layout_of(f).stride * f.morph_count;
}

// Collects what decode_fast needs at run time. The weight, normal and position formats are left
// out because they already select the function, so a layout must be paired with the decoder of the
// same vertex type.
DecodeLayout decode_layout(u32 vertex_type, bool skinning) {
    const TypeFields f = fields_of(vertex_type);
    const VertexFormat format = layout_of(f);
    DecodeLayout layout;
    layout.texcoord_format = f.texcoord;
    layout.color_format = f.color;
    layout.weight_count = f.weight != 0 ? f.weight_count : 0;
    layout.weight_offset = format.weight_offset;
    layout.texcoord_offset = format.texcoord_offset;
    layout.color_offset = format.color_offset;
    layout.normal_offset = format.normal_offset;
    layout.position_offset = format.position_offset;
    layout.stride = format.stride * f.morph_count;
    layout.through = f.through;
    layout.skinning = skinning;
    return layout;
}

FastVertexDecoder fast_vertex_decoder(u32 vertex_type) {
    const TypeFields f = fields_of(vertex_type);
    // Each format is two bits wide, so the slot is always below 64.
    return fast_table[fast_slot(f.weight, f.normal, f.position)];
}

// Returns the stride in bytes even when count is 0, and 0 for a type without components.
u32 decode_vertices(const kestle::GuestMemory& memory, u32 address, u32 vertex_type, u32 count,
                    std::vector<Vertex>& out, const float* bones) {
    const TypeFields f = fields_of(vertex_type);
    const VertexFormat layout = layout_of(f);
    const u32 stride = layout.stride * f.morph_count;
    if (stride == 0 || count == 0) {
        out.clear();
        return stride;
    }
    // Through vertices are never skinned, even if they carry weights and bones are supplied.
    const bool skinning = f.weight != 0 && bones != nullptr && !f.through;
    // Null sends decode_general to the checked guest loads, and also rules out the fast path,
    // which reads through a host pointer only.
    const u8* host = memory.raw_pointer(address, static_cast<u64>(stride) * count);

    bool checking = false;
    if (host != nullptr && f.morph_count == 1 && f.position != 0) {
        const FastVertexDecoder fast = fast_vertex_decoder(vertex_type);
        checking = check_decode();
        // Check mode runs the fast decoder even where it is switched off, since the comparison
        // needs its result.
        if (fast != nullptr && (checking || fast_decode_allowed())) {
            out.resize(count);
            fast(host, count, decode_layout(vertex_type, skinning), out.data(), bones);
            if (!checking) {
                return stride;
            }
            // Has to be saved now, because decode_general clears and refills out. In check mode
            // the caller thus receives the general decoder's vertices.
            decode_check().reference = out;
        } else {
            checking = false;
        }
    }
    decode_general(memory, address, f, layout, stride, count, host, skinning, bones, out);
    if (checking) {
        compare_with_reference(vertex_type, out);
    }
    return stride;
}

// Repeats decode_vertices without the fast path or the check, whatever the switches say. The
// skinning condition and stride must stay the same in both, or their results stop being
// comparable.
u32 decode_vertices_general(const kestle::GuestMemory& memory, u32 address, u32 vertex_type,
                            u32 count, std::vector<Vertex>& out, const float* bones) {
    const TypeFields f = fields_of(vertex_type);
    const VertexFormat layout = layout_of(f);
    const u32 stride = layout.stride * f.morph_count;
    if (stride == 0 || count == 0) {
        out.clear();
        return stride;
    }
    const bool skinning = f.weight != 0 && bones != nullptr && !f.through;
    const u8* host = memory.raw_pointer(address, static_cast<u64>(stride) * count);
    decode_general(memory, address, f, layout, stride, count, host, skinning, bones, out);
    return stride;
}

}  // namespace zorvik::gpu
