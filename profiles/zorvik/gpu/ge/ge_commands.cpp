// The ordinary GE commands: every command the walker does not handle itself
// lands here, is stored in regs and then applied to the state.
#include <algorithm>
#include <bit>
#include <iostream>
#include <unordered_map>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/gpu/ge/ge_trace.h"

namespace zorvik::gpu {

namespace {

// The 24-bit parameter is the upper 24 bits of an IEEE single, so shifting it left by 8 restores
// sign, exponent and the top 15 mantissa bits and leaves the lowest 8 at zero. For example,
// 0x3F8000 becomes 0x3F800000, which is 1.0.
float float_parameter(u32 parameter) { return std::bit_cast<float>(parameter << 8); }
u32 color24(u32 parameter) { return parameter & 0xFFFFFF; }

// Addresses are set by two commands, low 24 bits and high byte; one whose
// high byte stays zero points into VRAM.
u32 vram_rule(u32 address) {
    // A zero high byte is replaced by 0x04, so 0x00110000 becomes 0x04110000, while 0x08110000
    // passes unchanged.
    return (address & 0xFF000000) == 0 ? address | 0x04000000 : address;
}
// Replaces the low 24 bits and keeps the high byte already stored, including a 0x04 that vram_rule
// put there earlier.
u32 with_low(u32 address, u32 parameter) {
    return vram_rule((address & 0xFF000000) | (parameter & 0xFFFFFF));
}
// Takes the high byte from bits 16 to 23 of the parameter; the bits below are left to the caller,
// which may find a row width there. It overwrites a 0x04 filled in by with_low, so the two halves
// may arrive in either order: low 0x110000 gives 0x04110000, then high byte 0x08 gives 0x08110000.
u32 with_high(u32 address, u32 parameter) {
    return vram_rule((address & 0xFFFFFF) | (((parameter >> 16) & 0xFF) << 24));
}

// Streams twelve values, three per row, into a 4x4 matrix. Index 4 is row 1, column 1 and lands in
// element 5; index 11 lands in element 14, the last translation value.
void load_4x3(Matrix4& matrix, u32& index, u32 parameter) {
    if (index < 12) {
        matrix[(index % 3) + 4 * (index / 3)] = float_parameter(parameter);
        // The stream carries no fourth column, so it is set to 0, 0, 0, 1 here. The walker takes a
        // zero in world[15] to mean that no matrix has been set yet, so element 15 must stay 1.0.
        matrix[3] = 0.0f;
        matrix[7] = 0.0f;
        matrix[11] = 0.0f;
        matrix[15] = 1.0f;
    }
    // The index advances even when the value was dropped, so surplus values stay ignored until a
    // new index is set. A start index of 12 to 15 stores nothing.
    ++index;
}

// Traces print each new (command, value) pair while the command has at most
// `limit` distinct values; nothing beyond the limit is recorded, so a list
// that sweeps a register cannot grow the map without bound.
class ValueTrace {
public:
    explicit ValueTrace(u32 limit) : limit_(limit) {}

    // True just once per pair, and only while the command is below its limit. The command must be
    // under 256, because it indexes distinct_ directly.
    bool first_sighting(u32 command, u32 parameter) {
        // The command sits above the 32 parameter bits, so equal values of different commands get
        // different keys.
        const u64 key = (static_cast<u64>(command) << 32) | parameter;
        auto found = seen_.find(key);
        if (found != seen_.end()) {
            ++found->second;
            return false;
        }
        // Known pairs are looked up before this test, so a full command still counts repeats of
        // the values it has recorded.
        if (distinct_[command] >= limit_) {
            return false;
        }
        ++distinct_[command];
        seen_.emplace(key, 1);
        return true;
    }

private:
    u32 limit_;
    std::array<u32, 256> distinct_{};
    std::unordered_map<u64, u64> seen_;
};

// Leaves out 0x53 to 0x5C, which the material trace prints, so no command appears in both traces.
bool lighting_traced(u32 command) {
    return (command >= 0x18 && command <= 0x20) || (command >= 0x50 && command <= 0x52) ||
           (command >= 0x5D && command <= 0x9A) || (command >= 0xC8 && command <= 0xD0);
}

void run_traces(u32 command, u32 parameter) {
    // Both switches are read at the first command, as they always were;
    // with neither on, which is nearly always, a command costs one test here.
    static const bool tracing = [] {
        // Both switches are read into locals first; calling them directly in the || would skip the
        // second when the first is on. The result is static, so it holds for the rest of the run.
        const bool material = trace::material();
        const bool lighting = trace::lighting();
        return material || lighting;
    }();
    if (!tracing) {
        return;
    }
    if (trace::material() && command >= 0x53 && command <= 0x5C) {
        // Static, so the limit of 24 values per command spans the whole run and not one list. The
        // lighting trace has its own table and limit.
        static ValueTrace seen(24);
        if (seen.first_sighting(command, parameter)) {
            std::cout << "[material] cmd=0x" << trace::hex(command) << " value=0x"
                      << trace::hex(parameter) << "\n";
        }
    }
    if (trace::lighting() && lighting_traced(command)) {
        static ValueTrace seen(16);
        if (seen.first_sighting(command, parameter)) {
            // The value is printed both raw and as a float because this range mixes floats with
            // colours, flags and packed fields; for the latter the float means nothing.
            std::cout << "[lighting] cmd=0x" << trace::hex(command) << " value=0x"
                      << trace::hex(parameter) << " float=" << float_parameter(parameter) << "\n";
        }
    }
}

// Builds an address from a register pair: the high word holds the top byte in bits 16 to 23, above
// the row stride. Low 0x100000 with high 0x080200 gives 0x08100000. A zero top byte selects VRAM,
// as in vram_rule.
u32 transfer_address(u32 low, u32 high) {
    const u32 high_part = (high & 0xFF0000) << 8;
    const u32 address = (low & 0xFFFFFF) | high_part;
    return high_part == 0 ? address | 0x04000000 : address;
}

}  // namespace

// Expects command below 256 and a 24-bit parameter, as the walker splits them from each word.
// State changes take effect at once, so a draw sees just what came before it in the list.
void GeState::handle_command(const kestle::GuestMemory&, u32 command, u32 parameter) {
    // Stored before the switch because block_transfer reads its setup back from regs.
    regs[command] = parameter;
    run_traces(command, parameter);

    // Computed for each command, though only some cases use it; it is a plain bit copy, so an
    // integer parameter does no harm here.
    const float f = float_parameter(parameter);
    const bool bit0 = (parameter & 1) != 0;
    switch (command) {
    case 0x00:
    case 0x14:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xCB:
    case 0xEB:
    case 0xEC:
    case 0xEE:
        // These need no action beyond the store in regs; listing them keeps them out of the
        // unhandled count. 0xB2 to 0xB5, 0xEB, 0xEC and 0xEE wait there until 0xEA starts a
        // transfer.
        break;
    case 0x01:
        vertex_address = relative_address(parameter);
        break;
    case 0x02:
        index_address = relative_address(parameter);
        break;
    case 0x10:
        // Moves parameter bits 16 to 19 to address bits 24 to 27, so 0x080000 becomes 0x08000000.
        // The walker ORs this with a 24-bit jump or call parameter, and the two never overlap.
        base = (parameter & 0x0F0000) << 8;
        break;
    case 0x12:
        vertex_type = parameter;
        break;
    case 0x13:
        // Counts in units of 256 bytes: 0x000100 gives 0x10000. The walker adds it to jump and
        // call targets, and its own command 0x14 sets the same field to the address of that
        // command.
        offset = parameter << 8;
        break;
    case 0x17:
        lighting_enabled = bit0;
        break;
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x1B:
        lighting.lights[command - 0x18].enabled = bit0;
        // The revision counters rise with each write, even one that repeats the old value, so an
        // unchanged counter means none of its fields was written. A new case that changes such a
        // field must bump the same counter.
        ++light_revision;
        break;
    case 0x1D:
        cull_enabled = bit0;
        break;
    case 0x1E:
        texture.enabled = bit0;
        break;
    case 0x1F:
        fog.enabled = bit0;
        break;
    case 0x21:
        blend.enabled = bit0;
        break;
    case 0x22:
        alpha_test.enabled = bit0;
        break;
    case 0x23:
        depth.test_enabled = bit0;
        break;
    case 0x2A:
        bone_index = parameter & 0x7F;
        break;
    case 0x2B:
        // The 7-bit start index can reach 127, past the 96 floats of eight 12-float matrices, so
        // writes are bounds-checked. Bones stay packed without a fourth column: index 12 begins
        // the second matrix.
        if (bone_index < bones.size()) {
            bones[bone_index] = f;
        }
        ++bone_index;
        break;
    case 0x3A:
        world_index = parameter & 0xF;
        break;
    case 0x3B:
        load_4x3(world, world_index, parameter);
        break;
    case 0x3C:
        view_index = parameter & 0xF;
        break;
    case 0x3D:
        load_4x3(view, view_index, parameter);
        break;
    case 0x3E:
        projection_index = parameter & 0xF;
        break;
    case 0x3F:
        // Unlike the 4x3 matrices, projection supplies all 16 elements, so values are stored in
        // order and nothing is filled in.
        if (projection_index < 16) {
            projection[projection_index] = f;
        }
        ++projection_index;
        break;
    case 0x40:
        texgen_index = parameter & 0xF;
        break;
    case 0x41:
        load_4x3(texgen, texgen_index, parameter);
        break;
    case 0x42:
        viewport.x_scale = f;
        break;
    case 0x43:
        viewport.y_scale = f;
        break;
    case 0x44:
        viewport.z_scale = f;
        break;
    case 0x45:
        viewport.x_center = f;
        break;
    case 0x46:
        viewport.y_center = f;
        break;
    case 0x47:
        viewport.z_center = f;
        break;
    case 0x48:
        texture.u_scale = f;
        break;
    case 0x49:
        texture.v_scale = f;
        break;
    case 0x4A:
        texture.u_offset = f;
        break;
    case 0x4B:
        texture.v_offset = f;
        break;
    case 0x4C:
        // The low 16 bits are fixed point with four fraction bits: 0x7100 is 28928, and 28928 / 16
        // gives 1808.0.
        viewport.offset_x = static_cast<float>(parameter & 0xFFFF) * 0.0625f;
        break;
    case 0x4D:
        viewport.offset_y = static_cast<float>(parameter & 0xFFFF) * 0.0625f;
        break;
    case 0x51:
        lighting.reverse_normals = bit0;
        // Normal reversal and light_mode live in the lighting state but count as material changes,
        // while the ambient colour and alpha of 0x5C and 0x5D count as light changes.
        ++material_revision;
        break;
    case 0x53:
        lighting.material_update = parameter & 7;
        ++material_revision;
        break;
    case 0x54:
        lighting.material_emissive = color24(parameter);
        ++material_revision;
        break;
    case 0x55:
        // Colour and alpha come by separate commands, and each keeps the other's bits. From
        // 0xFFFFFFFF, 0x55 with 0x102030 gives 0xFF102030, and 0x58 with 0x80 then gives
        // 0x80102030.
        material_ambient = (material_ambient & 0xFF000000) | color24(parameter);
        ++material_revision;
        break;
    case 0x56:
        lighting.material_diffuse = color24(parameter);
        ++material_revision;
        break;
    case 0x57:
        lighting.material_specular = color24(parameter);
        ++material_revision;
        break;
    case 0x58:
        material_ambient = (material_ambient & 0x00FFFFFF) | ((parameter & 0xFF) << 24);
        ++material_revision;
        break;
    case 0x5B:
        lighting.specular_power = f;
        ++material_revision;
        break;
    case 0x5C:
        lighting.ambient_color = color24(parameter);
        ++light_revision;
        break;
    case 0x5D:
        lighting.ambient_alpha = parameter & 0xFF;
        ++light_revision;
        break;
    case 0x5E:
        lighting.light_mode = parameter & 1;
        ++material_revision;
        break;
    case 0x5F:
    case 0x60:
    case 0x61:
    case 0x62: {
        LightState& light = lighting.lights[command - 0x5F];
        light.kind = parameter & 3;
        light.type = (parameter >> 8) & 3;
        ++light_revision;
        break;
    }
    case 0x63: case 0x64: case 0x65: case 0x66: case 0x67: case 0x68:
    case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E:
        // Three consecutive commands per light, one per component: 0x67 is 4 past the start, so
        // light 1, component 1. Direction and attenuation below use the same layout.
        lighting.lights[(command - 0x63) / 3].position[(command - 0x63) % 3] = f;
        ++light_revision;
        break;
    case 0x6F: case 0x70: case 0x71: case 0x72: case 0x73: case 0x74:
    case 0x75: case 0x76: case 0x77: case 0x78: case 0x79: case 0x7A:
        lighting.lights[(command - 0x6F) / 3].direction[(command - 0x6F) % 3] = f;
        ++light_revision;
        break;
    case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: case 0x80:
    case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86:
        lighting.lights[(command - 0x7B) / 3].attenuation[(command - 0x7B) % 3] = f;
        ++light_revision;
        break;
    case 0x87: case 0x88: case 0x89: case 0x8A:
        lighting.lights[command - 0x87].spot_exponent = f;
        ++light_revision;
        break;
    case 0x8B: case 0x8C: case 0x8D: case 0x8E:
        lighting.lights[command - 0x8B].spot_cutoff = f;
        ++light_revision;
        break;
    case 0x8F: case 0x90: case 0x91: case 0x92: case 0x93: case 0x94:
    case 0x95: case 0x96: case 0x97: case 0x98: case 0x99: case 0x9A: {
        // Three colours per light: 0x94 is 5 past the start, so light 1 and, with remainder 2, its
        // specular colour.
        LightState& light = lighting.lights[(command - 0x8F) / 3];
        const u32 colour = color24(parameter);
        switch ((command - 0x8F) % 3) {
        case 0:
            light.ambient = colour;
            break;
        case 1:
            light.diffuse = colour;
            break;
        default:
            light.specular = colour;
            break;
        }
        ++light_revision;
        break;
    }
    case 0x9B:
        cull_face = bit0;
        break;
    case 0x9C:
        target.fb_address = with_low(target.fb_address, parameter);
        break;
    case 0x9D:
        // One word carries both the row width and the high address byte: 0x040200 means width 512
        // and high byte 0x04. Depth and texture use the same packing.
        target.fb_width = parameter & 0xFFFF;
        target.fb_address = with_high(target.fb_address, parameter);
        break;
    case 0x9E:
        target.depth_address = with_low(target.depth_address, parameter);
        break;
    case 0x9F:
        target.depth_width = parameter & 0xFFFF;
        target.depth_address = with_high(target.depth_address, parameter);
        break;
    case 0xA0:
        texture.address = with_low(texture.address, parameter);
        break;
    case 0xA8:
        texture.buffer_width = parameter & 0xFFFF;
        texture.address = with_high(texture.address, parameter);
        break;
    case 0xB0:
        texture.clut_address = with_low(texture.clut_address, parameter);
        break;
    case 0xB1:
        texture.clut_address = with_high(texture.clut_address, parameter);
        break;
    case 0xB8:
        // Sizes arrive as powers of two: 0x0908 is 256 wide and 512 high. The 4-bit mask caps the
        // exponent at 15, and 32768 still fits in u16.
        texture.width = static_cast<u16>(1u << (parameter & 0xF));
        texture.height = static_cast<u16>(1u << ((parameter >> 8) & 0xF));
        break;
    case 0xC2:
        texture.swizzled = bit0;
        break;
    case 0xC3:
        texture.format = static_cast<u8>(parameter & 0xF);
        break;
    case 0xC4: {
        // 0x40 has to be tested first, since the 6-bit mask would turn it into 0. It means 64
        // blocks of 32 bytes, 2048 in all.
        const u32 blocks = (parameter & 0x7F) == 0x40 ? 64 : (parameter & 0x3F);
        // A zero count leaves the sizes of the previous load in place.
        if (blocks != 0) {
            texture.clut_bytes = blocks * 32;
            // Only ever grows here: a 64-block load followed by a 1-block load leaves clut_bytes
            // at 32 and the maximum at 2048.
            texture.clut_bytes_max = std::max(texture.clut_bytes_max, texture.clut_bytes);
        }
        break;
    }
    case 0xC5:
        texture.clut_format = parameter & 3;
        texture.clut_shift = (parameter >> 2) & 0x1F;
        texture.clut_mask = (parameter >> 8) & 0xFF;
        texture.clut_offset = (parameter >> 16) & 0x1F;
        // Puts the command byte back, so the field holds the full command word, in the same form
        // as its default.
        texture.clut_format_word = parameter | 0xC5000000;
        break;
    case 0xC6:
        texture.min_filter = parameter & 7;
        texture.mag_filter = (parameter >> 8) & 1;
        break;
    case 0xC7:
        texture.clamp_u = parameter & 1;
        texture.clamp_v = (parameter >> 8) & 1;
        break;
    case 0xC9:
        texture.function = parameter & 7;
        texture.use_alpha = (parameter >> 8) & 1;
        break;
    case 0xCD:
        fog.end = f;
        ++light_revision;
        break;
    case 0xCE:
        fog.slope = f;
        ++light_revision;
        break;
    case 0xCF:
        fog.color = color24(parameter);
        ++light_revision;
        break;
    case 0xD2:
        target.pixel_format = parameter & 3;
        break;
    case 0xD3:
        clear_mode = bit0;
        clear_flags = (parameter >> 8) & 7;
        break;
    case 0xD4:
        // Two 10-bit fields share the word, x in the low bits. For 0xD5, 0x43DDF unpacks to right
        // 479 and bottom 271.
        viewport.scissor_left = parameter & 0x3FF;
        viewport.scissor_top = (parameter >> 10) & 0x3FF;
        break;
    case 0xD5:
        viewport.scissor_right = parameter & 0x3FF;
        viewport.scissor_bottom = (parameter >> 10) & 0x3FF;
        break;
    case 0xD6:
        depth.near_range = static_cast<u16>(parameter & 0xFFFF);
        break;
    case 0xD7:
        depth.far_range = static_cast<u16>(parameter & 0xFFFF);
        break;
    case 0xDB:
        alpha_test.function = parameter & 7;
        alpha_test.reference = (parameter >> 8) & 0xFF;
        alpha_test.mask = (parameter >> 16) & 0xFF;
        break;
    case 0xDE:
        depth.function = parameter & 7;
        break;
    case 0xDF:
        blend.source = parameter & 0xF;
        blend.destination = (parameter >> 4) & 0xF;
        blend.equation = (parameter >> 8) & 0xF;
        break;
    case 0xE0:
        blend.fixed_a = parameter;
        break;
    case 0xE1:
        blend.fixed_b = parameter;
        break;
    case 0xE7:
        // The bit is a write-disable flag, hence the inversion: 1 turns depth writes off.
        depth.write_enabled = bit0 ? 0 : 1;
        break;
    case 0xEA:
        // Starts the copy with whatever the setup registers hold now, so they must be written
        // earlier in the list.
        block_transfer(parameter);
        break;
    default:
        ++unhandled_count;
        trace_unhandled(command, parameter);
        break;
    }
}

// Also called by the walker for commands 0x05 and 0x06, which bypass handle_command.
void GeState::trace_unhandled(u32 command, u32 parameter) {
    if (!trace::fb_textures()) {
        return;
    }
    // Static, so the four lines per command are shared by all GeState objects for the whole run,
    // whatever the parameter values.
    static std::array<u32, 256> printed{};
    u32& times = printed[command & 0xFF];
    if (times >= 4) {
        return;
    }
    ++times;
    std::cout << "[fbtex] unhandled GE command 0x" << trace::hex(command) << " data=0x"
              << trace::hex(parameter) << "\n";
}

// Gathers the transfer from regs when 0xEA arrives. The registers are not cleared, so a later
// transfer reuses any setting the list does not write again.
void GeState::block_transfer(u32 parameter) {
    BlockTransfer t;
    t.source_address = transfer_address(regs[0xB2], regs[0xB3]);
    t.source_stride = regs[0xB3] & 0xFFFF;
    t.source_x = regs[0xEB] & 0x3FF;
    t.source_y = (regs[0xEB] >> 10) & 0x3FF;
    t.destination_address = transfer_address(regs[0xB4], regs[0xB5]);
    t.destination_stride = regs[0xB5] & 0xFFFF;
    t.destination_x = regs[0xEC] & 0x3FF;
    t.destination_y = (regs[0xEC] >> 10) & 0x3FF;
    // Sizes are stored minus one, so 0 means one pixel and 479 means 480; a transfer is never
    // empty and reaches at most 1024 in each direction.
    t.width = (regs[0xEE] & 0x3FF) + 1;
    t.height = ((regs[0xEE] >> 10) & 0x3FF) + 1;
    t.bytes_per_pixel = (parameter & 1) != 0 ? 4 : 2;
    if (trace::fb_textures()) {
        std::cout << "[fbtex] block transfer 0x" << trace::hex(t.source_address) << " (" << t.source_x
                  << "," << t.source_y << " row " << t.source_stride << ") -> 0x"
                  << trace::hex(t.destination_address) << " (" << t.destination_x << ","
                  << t.destination_y << " row " << t.destination_stride << ") " << t.width << "x"
                  << t.height << " x" << t.bytes_per_pixel << " bytes\n";
    }
    // Without a sink the transfer is dropped. The record is a local of this call, so a sink must
    // not hold on to its address.
    if (transfer_sink) {
        transfer_sink(t);
    }
}

}  // namespace zorvik::gpu
