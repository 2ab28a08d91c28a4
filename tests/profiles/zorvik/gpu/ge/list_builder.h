/*
 * Turns chained calls into consecutive 32-bit command words in guest memory, so that a test can
 * lay out a display list piece by piece. The methods that emit a command end in word, which packs
 * the command with its parameter, stores the result and moves the write position on by four bytes.
 * Addresses lose their high byte on the way, so a list has to write base before the vertex, index,
 * jump or call address that relies on it.
 */
#pragma once

#include <bit>

#include "runtime/guest_memory.h"
#include "runtime/types.h"

// Writes GE display lists into guest memory for the tests: one command word
// per call, command number in the high byte, parameter in the low 24 bits.
namespace zorvik::gpu::testing {

using kestle::u32;

namespace cmd {
// Each number becomes the top byte of a command word, so it has to fit in 8 bits; word shifts it
// up by 24.
constexpr u32 nop = 0x00;
constexpr u32 vertex_address = 0x01;
constexpr u32 index_address = 0x02;
constexpr u32 prim = 0x04;
constexpr u32 jump = 0x08;
constexpr u32 branch = 0x09;
constexpr u32 call = 0x0A;
constexpr u32 ret = 0x0B;
constexpr u32 end = 0x0C;
constexpr u32 signal = 0x0E;
constexpr u32 finish = 0x0F;
constexpr u32 base = 0x10;
constexpr u32 vertex_type = 0x12;
constexpr u32 offset = 0x13;
constexpr u32 origin = 0x14;
constexpr u32 lighting = 0x17;
constexpr u32 light0 = 0x18;
constexpr u32 cull = 0x1D;
constexpr u32 texture = 0x1E;
constexpr u32 fog = 0x1F;
constexpr u32 blend = 0x21;
constexpr u32 alpha_test = 0x22;
constexpr u32 depth_test = 0x23;
constexpr u32 bone_number = 0x2A;
constexpr u32 bone_data = 0x2B;
constexpr u32 world_number = 0x3A;
constexpr u32 world_data = 0x3B;
constexpr u32 view_number = 0x3C;
constexpr u32 view_data = 0x3D;
constexpr u32 projection_number = 0x3E;
constexpr u32 projection_data = 0x3F;
constexpr u32 texgen_number = 0x40;
constexpr u32 texgen_data = 0x41;
constexpr u32 viewport_x_scale = 0x42;
constexpr u32 texture_u_scale = 0x48;
constexpr u32 screen_offset_x = 0x4C;
constexpr u32 screen_offset_y = 0x4D;
constexpr u32 material_update = 0x53;
constexpr u32 material_ambient = 0x55;
constexpr u32 material_alpha = 0x58;
constexpr u32 ambient_light = 0x5C;
constexpr u32 light_type0 = 0x5F;
constexpr u32 light_position0 = 0x63;
constexpr u32 light_colour0 = 0x8F;
constexpr u32 cull_face = 0x9B;
constexpr u32 fb_pointer = 0x9C;
constexpr u32 fb_width = 0x9D;
constexpr u32 depth_pointer = 0x9E;
constexpr u32 depth_width = 0x9F;
constexpr u32 texture_pointer = 0xA0;
constexpr u32 texture_width = 0xA8;
constexpr u32 clut_pointer = 0xB0;
constexpr u32 clut_high = 0xB1;
constexpr u32 transfer_source = 0xB2;
constexpr u32 transfer_source_width = 0xB3;
constexpr u32 transfer_destination = 0xB4;
constexpr u32 transfer_destination_width = 0xB5;
constexpr u32 texture_size = 0xB8;
constexpr u32 texture_format = 0xC3;
constexpr u32 clut_load = 0xC4;
constexpr u32 clut_format = 0xC5;
constexpr u32 texture_function = 0xC9;
constexpr u32 fog_colour = 0xCF;
constexpr u32 pixel_format = 0xD2;
constexpr u32 clear = 0xD3;
constexpr u32 scissor_start = 0xD4;
constexpr u32 scissor_end = 0xD5;
constexpr u32 depth_far = 0xD7;
constexpr u32 alpha_function = 0xDB;
constexpr u32 depth_function = 0xDE;
constexpr u32 blend_mode = 0xDF;
constexpr u32 blend_fixed_a = 0xE0;
constexpr u32 depth_mask = 0xE7;
constexpr u32 transfer_start = 0xEA;
constexpr u32 transfer_source_position = 0xEB;
constexpr u32 transfer_destination_position = 0xEC;
constexpr u32 transfer_size = 0xEE;
}  // namespace cmd

class ListBuilder {
public:
    ListBuilder(kestle::GuestMemory& memory, u32 start) : memory_(memory), start_(start), at_(start) {}

    u32 start() const { return start_; }
    // Address the next word will go to. Read straight after call, it is the address the called
    // list returns to.
    u32 here() const { return at_; }
    // Moves the write position without writing a word or changing start, so one builder can place
    // a called list elsewhere after the main one.
    ListBuilder& at(u32 address) {
        at_ = address;
        return *this;
    }

    // Parameter bits above the low 24 are cut off, not refused. word(cmd::prim, 0x030004) stores
    // 0x04030004.
    ListBuilder& word(u32 command, u32 parameter = 0) {
        memory_.store32(at_, (command << 24) | (parameter & 0xFFFFFF));
        at_ += 4;
        return *this;
    }
    // Sends the upper 24 bits of the float, which drops the lowest 8 mantissa bits: 2.0f is
    // 0x40000000 and goes out as 0x400000. A value that is later compared for equality needs those
    // bits clear.
    ListBuilder& floating(u32 command, float value) {
        return word(command, std::bit_cast<u32>(value) >> 8);
    }

    ListBuilder& end() { return word(cmd::end); }
    ListBuilder& signal(u32 value) { return word(cmd::signal, value); }
    ListBuilder& finish(u32 value = 0) { return word(cmd::finish, value); }
    // base holds the high bits of jump, call, vertex and index addresses.
    ListBuilder& base(u32 address) { return word(cmd::base, (address >> 8) & 0x0F0000); }
    ListBuilder& jump(u32 target) { return word(cmd::jump, target); }
    ListBuilder& call(u32 target) { return word(cmd::call, target); }
    ListBuilder& ret() { return word(cmd::ret); }
    ListBuilder& vertex_type(u32 type) { return word(cmd::vertex_type, type); }
    ListBuilder& vertices(u32 address) { return word(cmd::vertex_address, address); }
    ListBuilder& indices(u32 address) { return word(cmd::index_address, address); }
    // count has to stay below 0x10000, or it runs into the type bits above it: prim(3, 4) gives
    // the parameter 0x030004.
    ListBuilder& prim(u32 type, u32 count) { return word(cmd::prim, (type << 16) | count); }

private:
    // Held by reference, so the memory has to outlive the builder.
    kestle::GuestMemory& memory_;
    u32 start_;
    u32 at_;
};

}  // namespace zorvik::gpu::testing
