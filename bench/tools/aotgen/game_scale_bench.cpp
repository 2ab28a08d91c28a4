// Translated code against the interpreter on programs of a game's code
// size (game_scale_program.cpp makes them): guest instructions per second
// both ways and their ratio (goal: translated at least 5 times the
// interpreter's), and the host code the translation compiled to per guest
// instruction (goal: at most 12 bytes). Beside them, the same program as
// plain native code (its twin, game_scale_native.h), at the rate of the
// guest instructions it stands for: how far above the interpreter this
// machine can run the program at all. Repetitions run interleaved and the
// table takes the fastest of each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/support/fastest_runs.h"
#include "game_scale_programs.h"
#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"

namespace {

using kestle::u32;
using kestle::u64;

constexpr u32 kGuestExit = 0x08800000;
constexpr u32 kScratch = 0x09000000;
constexpr u32 kScratchBytes = 0x20000;
constexpr u32 kPasses = 4;

void guest_exit(kestle::Runtime& rt, kestle::AllegrexContext&) { rt.stop("guest exited"); }

class GameScaleRun {
public:
    GameScaleRun(const GameScaleProgram& program, bool translated)
        : runtime_(0x2000000), translated_(translated) {
        const kestle::Elf32Image image = kestle::Elf32Image::from_file(program.elf);
        image.load_into(runtime_.memory(), 0x08804000);
        entry_ = image.entry();
        if (translated) {
            for (const kestle::UnitRegistration r : program.units()) r(runtime_);
        }
        runtime_.register_function(kGuestExit, guest_exit, "guest_exit");
    }

    // One run of kPasses passes over every function, from the same registers.
    bool run() {
        kestle::AllegrexContext& c = runtime_.cpu();
        c = kestle::AllegrexContext();
        c.eat_vfpu_prefixes();
        for (u32 n = 8; n < 24; ++n) c.gpr[n] = 0x9E3779B9u * n;
        c.gpr[26] = kPasses;                    // k0
        c.gpr[28] = kScratch;                   // gp
        c.gpr[29] = kScratch + kScratchBytes / 2;  // sp
        kestle::set_interpreter_fallback_enabled(!translated_);
        runtime_.run(entry_, ~u64{0});
        kestle::set_interpreter_fallback_enabled(true);
        return runtime_.stop_reason() == "guest exited";
    }

    // The registers and the scratch memory, to compare both ways.
    std::vector<u32> state() const {
        std::vector<u32> out(runtime_.cpu().gpr, runtime_.cpu().gpr + 32);
        for (u32 a = kScratch; a < kScratch + kScratchBytes; a += 4) out.push_back(runtime_.memory().load32(a));
        return out;
    }
    const std::string& stop_reason() const { return runtime_.stop_reason(); }

private:
    kestle::Runtime runtime_;
    bool translated_;
    u32 entry_ = 0;
};

// The native twin's registers and scratch, set as GameScaleRun::run sets
// the guest's.
struct NativeRun {
    std::vector<u32> registers = std::vector<u32>(32);
    std::vector<u32> scratch = std::vector<u32>(kScratchBytes / 4);

    void run(const GameScaleProgram& p) {
        std::fill(registers.begin(), registers.end(), 0u);
        std::fill(scratch.begin(), scratch.end(), 0u);
        for (u32 n = 8; n < 24; ++n) registers[n] = 0x9E3779B9u * n;
        registers[28] = kScratch;
        registers[29] = kScratch + kScratchBytes / 2;
        p.native(registers.data(), scratch.data(), kPasses);
    }

    // Only what the functions write: t0-s7, t9 and the scratch (the driver's
    // registers are the guest's own).
    bool matches(const std::vector<u32>& guest_state) const {
        for (u32 n = 8; n < 26; ++n) {
            if (n != 24 && registers[n] != guest_state[n]) return false;
        }
        return std::equal(scratch.begin(), scratch.end(), guest_state.begin() + 32);
    }
};

// Bytes of executable sections in the object files of a static library.
u64 code_bytes_of_archive(const char* path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> a((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (a.size() < 8 || std::memcmp(a.data(), "!<arch>\n", 8) != 0) return 0;
    const auto read = [&](std::size_t at, std::size_t bytes) {
        u64 v = 0;
        for (std::size_t i = 0; i < bytes && at + i < a.size(); ++i) {
            v |= u64{static_cast<unsigned char>(a[at + i])} << (8 * i);
        }
        return v;
    };
    u64 total = 0;
    std::size_t at = 8;
    while (at + 60 <= a.size()) {
        const u64 size = std::strtoull(std::string(a.data() + at + 48, 10).c_str(), nullptr, 10);
        const std::size_t obj = at + 60;
        if (obj + 64 <= a.size() && std::memcmp(a.data() + obj, "\x7F" "ELF\x02", 5) == 0) {
            const u64 shoff = read(obj + 0x28, 8);
            const u64 shentsize = read(obj + 0x3A, 2);
            const u64 shnum = read(obj + 0x3C, 2);
            for (u64 i = 0; i < shnum; ++i) {
                const std::size_t sh = obj + shoff + i * shentsize;
                constexpr u64 kExecutable = 0x4;
                if (read(sh + 8, 8) & kExecutable) total += read(sh + 32, 8);
            }
        }
        at = obj + size + (size & 1);
    }
    return total;
}

std::string program_name(const GameScaleProgram& p) { return std::string(p.kind) + "/" + p.size; }

std::map<std::string, bool> native_matches;

// Guest instructions of one run, counted by the interpreter; 0 when the
// two ways do not end in the same state. Notes whether the native twin
// ends in it too.
u64 checked_instructions(const GameScaleProgram& p) {
    GameScaleRun interpreted(p, false);
    GameScaleRun translated(p, true);
    kestle::reset_interpreter_stats();
    if (!interpreted.run()) return 0;
    const u64 count = kestle::interpreter_stats().instructions;
    NativeRun native;
    native.run(p);
    native_matches[program_name(p)] = native.matches(interpreted.state());
    if (!translated.run() || translated.state() != interpreted.state()) return 0;
    return count;
}

std::map<std::string, u64> instructions_per_run;

void BM_Native(benchmark::State& state, const GameScaleProgram* p) {
    if (!native_matches[program_name(*p)]) {
        state.SkipWithError("the native twin ends in another state than the interpreted run");
        return;
    }
    NativeRun native;
    for (auto _ : state) {
        native.run(*p);
        benchmark::DoNotOptimize(native.scratch.data());
    }
    state.counters["guest_ips"] = benchmark::Counter(
        static_cast<double>(instructions_per_run[program_name(*p)]) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_GameScale(benchmark::State& state, const GameScaleProgram* p, bool translated) {
    if (instructions_per_run[program_name(*p)] == 0) {
        state.SkipWithError("the translated run differs from the interpreted one");
        return;
    }
    GameScaleRun guest(*p, translated);
    for (auto _ : state) {
        if (!guest.run()) {
            state.SkipWithError(("the guest program did not finish: " + guest.stop_reason()).c_str());
            return;
        }
    }
    state.counters["guest_ips"] = benchmark::Counter(
        static_cast<double>(instructions_per_run[program_name(*p)]) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

const bool registered = [] {
    for (const GameScaleProgram& p : kGameScalePrograms) {
        const std::string name = program_name(p);
        benchmark::RegisterBenchmark(("BM_Translated/" + name).c_str(), BM_GameScale, &p, true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Interpreted/" + name).c_str(), BM_GameScale, &p, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Native/" + name).c_str(), BM_Native, &p)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

class RatioReporter : public vosk::bench::FastestRunsReporter {
public:
    void print_table() const {
        std::printf("\n%-16s %14s %14s %22s %24s %12s %18s\n", "program", "translated M/s", "interpreted M/s",
                    "translated/interpreted", "host bytes per guest insn", "native M/s", "native/interpreted");
        for (const GameScaleProgram& p : kGameScalePrograms) {
            const std::string name = program_name(p);
            const double count = static_cast<double>(instructions_per_run.at(name));
            const double host_bytes = static_cast<double>(code_bytes_of_archive(p.library));
            const double per_insn = host_bytes / (p.code_bytes / 4.0);
            const double t = fastest_real("BM_Translated/" + name);
            const double i = fastest_real("BM_Interpreted/" + name);
            if (t <= 0 || i <= 0 || count == 0) {
                std::printf("%-16s not both ways ran (%.1f host bytes per guest insn)\n", name.c_str(), per_insn);
                continue;
            }
            // Milliseconds per run.
            const double t_rate = count / (t * 1e3);
            const double i_rate = count / (i * 1e3);
            std::printf("%-16s %14.1f %15.1f %12.2fx (goal >= 5) %12.1f (goal <= 12)", name.c_str(), t_rate,
                        i_rate, t_rate / i_rate, per_insn);
            const double n = fastest_real("BM_Native/" + name);
            if (n > 0) {
                const double n_rate = count / (n * 1e3);
                std::printf(" %12.1f %17.2fx\n", n_rate, n_rate / i_rate);
            } else {
                std::printf(" %12s %18s\n", "-", "-");
            }
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    (void)registered;
    // Interleaved repetitions unless asked otherwise: the machine is shared,
    // and the fastest of several spread-out runs is the least disturbed.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=3";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(), [&](const char* a) { return std::strstr(a, flag) == a; });
    };
    if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
    if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
    (void)quiet;
    for (const GameScaleProgram& p : kGameScalePrograms) instructions_per_run[program_name(p)] = checked_instructions(p);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    // A run that ends in another state than the interpreted one fails the
    // program, so the figures above never stand for wrong code.
    bool alike = true;
    for (const GameScaleProgram& p : kGameScalePrograms) {
        const std::string name = program_name(p);
        if (instructions_per_run[name] == 0 || !native_matches[name]) {
            std::printf("%s: %s\n", name.c_str(),
                        instructions_per_run[name] == 0 ? "the translated run differs from the interpreted one"
                                                        : "the native twin differs from the interpreted run");
            alike = false;
        }
    }
    return alike ? 0 : 1;
}
