// The HUD packet wrapper (stack walk and range bookkeeping) and the draw
// test, with the range map at its limit of 65,536 HUD packets.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "profiles/zorvik/game/conveniences/hud_hiding.h"

namespace {

namespace hud = zorvik::gpu::hud;

// Both benchmarks share one Game, whose range map is filled once and then either re-marked packet
// by packet or queried by address. Its constructor stores the code words and registers the
// functions before hud::frame runs, and sends packets only afterwards. Each packet looks up the
// function at packet_site again, so it calls whatever the runtime holds there at that moment.
constexpr std::uint32_t packet_site = 0x08876874;
constexpr std::uint32_t ranges = 65536;

// Does nothing, so the timings hold none of the game's own work.
void game_code(kestle::Runtime&, kestle::AllegrexContext&) {}

struct Game {
    kestle::Runtime runtime{32u << 20};
    kestle::AllegrexContext ctx;
    Game() {
        setenv("ZORVIK_HIDE_HUD", "1", 1);
        hud::reset_state();
        constexpr std::uint32_t words[][2] = {
            {0x08876874, 0x00073880}, {0x088768B8, 0xACE20144}, {0x08945D78, 0x27BDFFE0}, {0x08945D9C, 0xAFBF0010},
            {0x088ED984, 0x27BDFFC0}, {0x088ED9AC, 0xAFBF0034}, {0x088ED9C4, 0xAFB3001C}, {0x088EDB10, 0x0E21DA1D},
            {0x088EE2AC, 0x0E23B661}, {0x088E8818, 0x8E440C28}, {0x088EE2C4, 0x0E23AA6C}, {0x088EE370, 0x344263F0},
            {0x088EE32C, 0x92B1013B}, {0x088ED434, 0x0E24025C}, {0x0890097C, 0x27BDFFD0}, {0x08900988, 0xAFBF0028},
            {0x089009A0, 0xAFB00020}, {0x08900A1C, 0x0E240196}, {0x08900658, 0x27BDFFD0}, {0x08900674, 0xAFBF0024},
            {0x0890077C, 0x0E21DA1D}};
        for (const auto& w : words) runtime.memory().store32(w[0], w[1]);
        for (std::uint32_t site : {0x08876874u, 0x088EA9B0u, 0x088EB07Cu, 0x088EBF0Cu, 0x088EC060u, 0x088EC0F8u,
                                   0x088EC1F0u, 0x088EC2ECu, 0x088EC3E0u, 0x088EC63Cu, 0x088ECB74u, 0x088ECC38u,
                                   0x088ECCE4u, 0x088ECD9Cu, 0x088ECE58u}) {
            runtime.register_function(site, game_code, "recomp_unit_0058");
        }
        hud::frame(runtime, 1);
        ctx.gpr[29] = 0x09F00000;
        ctx.gpr[6] = 4;
        // 65,536 HUD packets of four words, 32 bytes apart.
        for (std::uint32_t i = 0; i < ranges; ++i) packet(0x09000000 + 32 * i, 0x08945DC0);
    }
    // Fills the registers as a MIPS call would: the second argument is the packet's address and
    // register 31 the return address. The stack pointer and the length of four words come from the
    // constructor.
    void packet(std::uint32_t at, std::uint32_t ra) {
        ctx.pc = packet_site;
        ctx.gpr[5] = at;
        ctx.gpr[31] = ra;
        runtime.function_at(packet_site)(runtime, ctx);
    }
};

// Built on first use; both benchmarks ask for it before their loops, so filling the map is not
// timed.
Game& game() {
    static Game g;
    return g;
}

void BM_HudPacketWrapper(benchmark::State& state) {
    Game& g = game();
    std::uint32_t i = 0;
    for (auto _ : state) {
        // Re-marks an existing packet: remove, insert, stack walk of one frame.
        g.packet(0x09000000 + 32 * (i++ % ranges), 0x08945DC0);
    }
}
BENCHMARK(BM_HudPacketWrapper);

void BM_HudHidesDraw(benchmark::State& state) {
    (void)game();
    std::uint32_t i = 0;
    for (auto _ : state) {
        // Steps by one word over the 2 MiB that the packets span. Offsets 0 to 12 of every 32
        // bytes fall inside a packet and 16 to 28 in the gap, so hits and misses are equally
        // common.
        const std::uint32_t a = 0x09000000 + 4 * (i++ % (ranges * 8));
        benchmark::DoNotOptimize(hud::hides_draw(a, 0));
    }
}
BENCHMARK(BM_HudHidesDraw);

}  // namespace
