// GE front end throughput: display-list commands per second, and vertices
// decoded per second per vertex format class, specialised against general
// decoder (items/s in the report).
#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <vector>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/gpu/ge/vertex_decoder.h"
#include "runtime/guest_memory.h"

namespace {

using kestle::u32;
using zorvik::gpu::GeState;
using zorvik::gpu::Vertex;

constexpr u32 list = 0x08100000;
constexpr u32 vertex_data = 0x08400000;
constexpr u32 vertex_count = 1024;

kestle::GuestMemory& memory() {
    static kestle::GuestMemory m(0x2000000);
    return m;
}

void put_word(u32& at, u32 command, u32 parameter) {
    memory().store32(at, (command << 24) | (parameter & 0xFFFFFF));
    at += 4;
}

u32 float_parameter(float f) { return std::bit_cast<u32>(f) >> 8; }

// A list of state commands of the kinds a frame is made of: matrices,
// lights, material, texture and blend state. Returns the command count.
u32 write_state_list(u32 groups) {
    u32 at = list;
    for (u32 g = 0; g < groups; ++g) {
        put_word(at, 0x3A, 0);
        for (int i = 0; i < 12; ++i) {
            put_word(at, 0x3B, float_parameter(static_cast<float>(i + g)));
        }
        put_word(at, 0x18, 1);
        put_word(at, 0x63, float_parameter(1.5f));
        put_word(at, 0x8F, 0x808080);
        put_word(at, 0x55, 0x404040);
        put_word(at, 0xA0, 0x100000 + g * 0x100);
        put_word(at, 0xB8, 0x0707);
        put_word(at, 0xC5, 0xFF03);
        put_word(at, 0xDF, 0x32);
        put_word(at, 0x21, g & 1);
        put_word(at, 0x12, 0x11A);
    }
    put_word(at, 0x0C, 0);
    return (at - list) / 4;
}

// Draw commands of 32 vertices each (s16 position, u16 texture coordinates,
// RGB565), with the vertex address command before each.
u32 write_draw_list(u32 draws) {
    u32 at = list;
    put_word(at, 0x10, 0x080000);
    put_word(at, 0x12, 0x112);
    for (u32 d = 0; d < draws; ++d) {
        put_word(at, 0x01, (vertex_data & 0xFFFFFF) + d * 32 * 12);
        put_word(at, 0x04, (4u << 16) | 32);
    }
    put_word(at, 0x0C, 0);
    return (at - list) / 4;
}

void fill_vertex_data() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    std::mt19937 random(7);
    std::vector<kestle::u8> bytes(0x100000);
    for (auto& b : bytes) {
        b = static_cast<kestle::u8>(random());
    }
    // Keep f32 fields finite, as game data is.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        if ((bytes[i + 3] & 0x7F) == 0x7F && (bytes[i + 2] & 0x80) != 0) {
            bytes[i + 3] &= 0xBF;
        }
    }
    memory().copy_in(vertex_data, bytes);
}

void BM_GeStateCommands(benchmark::State& state) {
    const u32 commands = write_state_list(1000);
    GeState ge;
    for (auto _ : state) {
        bool finished = false;
        benchmark::DoNotOptimize(ge.execute(memory(), list, 0, finished));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * commands);
}
BENCHMARK(BM_GeStateCommands);

void BM_GeDrawCommands(benchmark::State& state) {
    fill_vertex_data();
    const u32 commands = write_draw_list(256);
    GeState ge;
    u32 sunk = 0;
    ge.set_draw_sink([&](const zorvik::gpu::DrawCall& d) { sunk += static_cast<u32>(d.vertices.size()); });
    for (auto _ : state) {
        bool finished = false;
        benchmark::DoNotOptimize(ge.execute(memory(), list, 0, finished));
    }
    benchmark::DoNotOptimize(sunk);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * commands);
}
BENCHMARK(BM_GeDrawCommands);

std::vector<float> bones() {
    std::vector<float> b(96);
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = (i % 4 == 0) ? 1.0f : 0.125f * static_cast<float>(i % 7);
    }
    return b;
}

// decode_vertices takes the specialised decoder by default (unless
// ZORVIK_NO_FAST_DECODE is set); decode_vertices_general never does.
void BM_DecodeFast(benchmark::State& state, u32 type) {
    fill_vertex_data();
    const std::vector<float> b = bones();
    std::vector<Vertex> out;
    for (auto _ : state) {
        zorvik::gpu::decode_vertices(memory(), vertex_data, type, vertex_count, out, b.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * vertex_count);
}

void BM_DecodeGeneral(benchmark::State& state, u32 type) {
    fill_vertex_data();
    const std::vector<float> b = bones();
    std::vector<Vertex> out;
    for (auto _ : state) {
        zorvik::gpu::decode_vertices_general(memory(), vertex_data, type, vertex_count, out, b.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * vertex_count);
}

constexpr u32 through = 1u << 23;
// Format classes: 2D through-mode sprites, textured s16 meshes, float lit
// meshes, coloured float geometry, and skinned meshes with 4 u8 or 8 f32
// weights.
constexpr u32 sprite_2d = through | 2 | (5u << 2) | (2u << 7);
constexpr u32 textured_s16 = 2 | (1u << 5) | (2u << 7);
constexpr u32 lit_f32 = 3 | (3u << 5) | (3u << 7);
constexpr u32 coloured_f32 = (7u << 2) | (3u << 7);
constexpr u32 skinned_u8x4 = (1u << 9) | (3u << 14) | 2 | (1u << 5) | (2u << 7);
constexpr u32 skinned_f32x8 = (3u << 9) | (7u << 14) | (3u << 5) | (3u << 7);

BENCHMARK_CAPTURE(BM_DecodeFast, sprite_2d, sprite_2d);
BENCHMARK_CAPTURE(BM_DecodeGeneral, sprite_2d, sprite_2d);
BENCHMARK_CAPTURE(BM_DecodeFast, textured_s16, textured_s16);
BENCHMARK_CAPTURE(BM_DecodeGeneral, textured_s16, textured_s16);
BENCHMARK_CAPTURE(BM_DecodeFast, lit_f32, lit_f32);
BENCHMARK_CAPTURE(BM_DecodeGeneral, lit_f32, lit_f32);
BENCHMARK_CAPTURE(BM_DecodeFast, coloured_f32, coloured_f32);
BENCHMARK_CAPTURE(BM_DecodeGeneral, coloured_f32, coloured_f32);
BENCHMARK_CAPTURE(BM_DecodeFast, skinned_u8x4, skinned_u8x4);
BENCHMARK_CAPTURE(BM_DecodeGeneral, skinned_u8x4, skinned_u8x4);
BENCHMARK_CAPTURE(BM_DecodeFast, skinned_f32x8, skinned_f32x8);
BENCHMARK_CAPTURE(BM_DecodeGeneral, skinned_f32x8, skinned_f32x8);

}  // namespace
