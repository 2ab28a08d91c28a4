// What one call costs this machine by the way it finds its target, with no
// guest code at all: the floor under the translated code's calls. Every case
// makes the same 2048 calls in one shuffled order, each doing the same small
// step, so they differ only in the host branches that pick the target:
//   native_table     one indirect call through a table of 2048 functions,
//                    as the game-scale programs' native twins call;
//   one_switch       a call to one function that switches on a slot, as a
//                    part is entered at a word;
//   by_compares/N    compares pick one of N units' four parts each, then
//                    the part's switch;
//   units_table/N    an indirect call to one of N unit entries, whose
//                    compares pick one of its four parts, then the switch:
//                    a call through a register into another unit;
//   parts_table/N    a table picks one of the parts, then its switch.
// N is 4 (a program of 64 KiB, parts of 1024 slots) or 64 (1 MiB; parts of
// 64 slots here, to keep this file quick to build). The table after the
// runs gives each case over native_table: a translated call through a
// register can run no faster than its dispatch here.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/fastest_runs.h"

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u32 kCalls = 2048;
constexpr u32 kPartsPerUnit = 4;

u64 sink[32];

// The work of one call: a dependent multiply, so calls cannot overlap.
[[gnu::always_inline]] inline u64 step(u64 x, u32 s) {
    x = x * (2u * s + 1u) + s;
    sink[s % 32u] = x;
    return x;
}

template <u32 Index>
[[gnu::noipa]] u64 leaf(u32, u64 x) {
    return step(x, Index);
}

#define VOSK_CASE(s) \
    case (s): return step(x, (s) + Part);
#define VOSK_CASES4(b) VOSK_CASE(b) VOSK_CASE((b) + 1) VOSK_CASE((b) + 2) VOSK_CASE((b) + 3)
#define VOSK_CASES16(b) VOSK_CASES4(b) VOSK_CASES4((b) + 4) VOSK_CASES4((b) + 8) VOSK_CASES4((b) + 12)
#define VOSK_CASES64(b) VOSK_CASES16(b) VOSK_CASES16((b) + 16) VOSK_CASES16((b) + 32) VOSK_CASES16((b) + 48)
#define VOSK_CASES256(b) VOSK_CASES64(b) VOSK_CASES64((b) + 64) VOSK_CASES64((b) + 128) VOSK_CASES64((b) + 192)

// A part of Slots words (1024 or 64), entered at any of them.
template <u32 Part, u32 Slots>
[[gnu::noipa]] u64 part(u32 slot, u64 x) {
    static_assert(Slots == 1024 || Slots == 64, "the switches below have 1024 or 64 cases");
    if constexpr (Slots == 1024) {
        switch (slot) {
            VOSK_CASES256(0)
            VOSK_CASES256(256)
            VOSK_CASES256(512)
            VOSK_CASES256(768)
        default: __builtin_unreachable();
        }
    } else {
        switch (slot) {
            VOSK_CASES64(0)
        default: __builtin_unreachable();
        }
    }
}

#undef VOSK_CASES256
#undef VOSK_CASES64
#undef VOSK_CASES16
#undef VOSK_CASES4
#undef VOSK_CASE

using Call = u64 (*)(u32, u64);

template <std::size_t... I>
constexpr std::array<Call, sizeof...(I)> leaves(std::index_sequence<I...>) {
    return {leaf<static_cast<u32>(I)>...};
}

constexpr std::array<Call, kCalls> kLeaves = leaves(std::make_index_sequence<kCalls>{});

struct Target {
    u32 part;
    u32 slot;
};

using Entry = u64 (*)(const Target&, u64);

// A program of Units units of four parts of Slots words.
template <u32 Units, u32 Slots>
struct Program {
    static constexpr u32 kParts = Units * kPartsPerUnit;

    // Functions of eight words: a slot at every eighth word, as calls enter them.
    static const std::vector<Target>& targets() {
        static const std::vector<Target> made = [] {
            std::mt19937 random(0xD15Au + Units);
            std::vector<Target> out(kCalls);
            for (Target& t : out) {
                t.part = random() % kParts;
                t.slot = (random() % (Slots / 8)) * 8;
            }
            return out;
        }();
        return made;
    }

    // The parts [First, First + Count) searched by compares, as a unit's
    // entry searches its parts.
    template <u32 First, u32 Count>
    [[gnu::always_inline]] static u64 search(const Target& t, u64 x) {
        if constexpr (Count == 1) {
            return part<First, Slots>(t.slot, x);
        } else {
            constexpr u32 half = Count / 2;
            if (t.part < First + half) return search<First, half>(t, x);
            return search<First + half, Count - half>(t, x);
        }
    }

    template <u32 Unit>
    [[gnu::noipa]] static u64 unit_entry(const Target& t, u64 x) {
        return search<Unit * kPartsPerUnit, kPartsPerUnit>(t, x);
    }

    template <std::size_t... I>
    static constexpr std::array<Entry, sizeof...(I)> entries(std::index_sequence<I...>) {
        return {unit_entry<static_cast<u32>(I)>...};
    }
    template <std::size_t... I>
    static constexpr std::array<Call, sizeof...(I)> parts(std::index_sequence<I...>) {
        return {part<static_cast<u32>(I), Slots>...};
    }

    static constexpr std::array<Entry, Units> kEntries = entries(std::make_index_sequence<Units>{});
    static constexpr std::array<Call, kParts> kPartTable = parts(std::make_index_sequence<kParts>{});
};

template <typename Pick>
void run_calls(benchmark::State& state, const std::vector<Target>& order, Pick pick) {
    u64 x = 1;
    for (auto _ : state) {
        for (u32 i = 0; i < kCalls; ++i) x = pick(i, order[i], x);
        benchmark::DoNotOptimize(x);
    }
    state.counters["per_call"] = benchmark::Counter(
        kCalls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

using Small = Program<4, 1024>;
using Large = Program<64, 64>;

void BM_NativeTable(benchmark::State& state) {
    run_calls(state, Small::targets(), [](u32 i, const Target&, u64 x) { return kLeaves[i](0, x); });
}
void BM_OneSwitch(benchmark::State& state) {
    run_calls(state, Small::targets(), [](u32, const Target& t, u64 x) { return part<0, 1024>(t.slot, x); });
}
template <typename P>
void BM_ByCompares(benchmark::State& state) {
    run_calls(state, P::targets(), [](u32, const Target& t, u64 x) { return P::template search<0, P::kParts>(t, x); });
}
template <typename P>
void BM_UnitsTable(benchmark::State& state) {
    run_calls(state, P::targets(), [](u32, const Target& t, u64 x) { return P::kEntries[t.part / kPartsPerUnit](t, x); });
}
template <typename P>
void BM_PartsTable(benchmark::State& state) {
    run_calls(state, P::targets(), [](u32, const Target& t, u64 x) { return P::kPartTable[t.part](t.slot, x); });
}

constexpr const char* kCases[] = {"native_table",   "one_switch",     "by_compares/4",  "units_table/4",
                                  "parts_table/4",  "by_compares/64", "units_table/64", "parts_table/64"};

BENCHMARK(BM_NativeTable)->Name("native_table");
BENCHMARK(BM_OneSwitch)->Name("one_switch");
BENCHMARK(BM_ByCompares<Small>)->Name("by_compares/4");
BENCHMARK(BM_UnitsTable<Small>)->Name("units_table/4");
BENCHMARK(BM_PartsTable<Small>)->Name("parts_table/4");
BENCHMARK(BM_ByCompares<Large>)->Name("by_compares/64");
BENCHMARK(BM_UnitsTable<Large>)->Name("units_table/64");
BENCHMARK(BM_PartsTable<Large>)->Name("parts_table/64");

class DispatchReporter : public vosk::bench::FastestRunsReporter {
public:
    void print_table() const {
        const double native = fastest_cpu("native_table");
        std::printf("%-16s %12s %18s\n", "dispatch", "ns per call", "over native_table");
        for (const char* name : kCases) {
            const double t = fastest_cpu(name);
            if (t <= 0) continue;
            // Times are in the benchmarks' unit, nanoseconds, per 2048 calls.
            const double ns = t / kCalls;
            if (native <= 0) {
                std::printf("%-16s %12.2f %18s\n", name, ns, "-");
            } else {
                std::printf("%-16s %12.2f %17.2fx\n", name, ns, t / native);
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    DispatchReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    return 0;
}
