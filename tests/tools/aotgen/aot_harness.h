/*
 * Builds machines from one guest image, either with translated units registered or without, so
 * that a test can start both from the same state, run them from one entry and compare registers
 * and memory. The chaining switches travel through environment variables, so apply_chain_mode has
 * to come before a GuestMachine is constructed. The fallback switch and the instruction counter
 * belong to neither machine, so paired runs go one after the other. The comparisons return gtest
 * assertion results whose messages name what differs.
 */
#pragma once

// Runs guest programs twice, as translated code and in the interpreter, and
// compares what they leave behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/translated_unit.h"

namespace kestle::aot_test {

inline constexpr u32 kRamSize = 0x2000000;
inline constexpr u32 kLoadBase = 0x08804000;
// Sits 0x4000 below kLoadBase. Tests put it in r31, so the guest's outermost return lands on the
// host function registered there.
inline constexpr u32 kGuestExit = 0x08800000;
inline constexpr u64 kMaxDispatches = 50'000'000;

using UnitList = std::span<const UnitRegistration> (*)();

// One translated guest program linked into the tests.
struct GuestFixture {
    const char* name;
    const char* kind;  // "interpreter", "behaviour" or "random"
    const char* elf;
    UnitList units;
};

// counted: chained, with chained calls counted for the dispatch report.
enum class ChainMode { chained, no_chain, shallow, counted };

inline const char* chain_mode_name(ChainMode mode) {
    switch (mode) {
    case ChainMode::chained: return "chained";
    case ChainMode::no_chain: return "no_chain";
    case ChainMode::counted: return "counted";
    // Covers shallow, named after the depth of 2 that apply_chain_mode sets. These names become
    // parts of gtest parameter names, which allow only letters, digits and underscores.
    default: return "depth2";
    }
}

// The switches a Runtime reads when it is built.
inline void apply_chain_mode(ChainMode mode) {
    // All three are cleared first because the environment outlives a test: shallow after no_chain
    // must leave only the depth set. Mode chained sets none of them.
    unsetenv("KESTLE_NO_CHAIN");
    unsetenv("KESTLE_CHAIN_DEPTH");
    unsetenv("KESTLE_REPORT_DISPATCH_COUNT");
    if (mode == ChainMode::no_chain) setenv("KESTLE_NO_CHAIN", "1", 1);
    if (mode == ChainMode::shallow) setenv("KESTLE_CHAIN_DEPTH", "2", 1);
    if (mode == ChainMode::counted) setenv("KESTLE_REPORT_DISPATCH_COUNT", "1", 1);
}

// Tests compare the stop reason with this exact text to tell a normal return from any other stop.
inline void guest_exit(Runtime& runtime, AllegrexContext&) { runtime.stop("guest exited"); }

// A runtime with a program loaded; with units it runs translated code and
// never the interpreter, without them only the interpreter.
class GuestMachine {
public:
    GuestMachine(const Elf32Image& image, UnitList units) : runtime_(std::make_unique<Runtime>(kRamSize)) {
        image.load_into(runtime_->memory(), kLoadBase);
        translated_ = units != nullptr;
        if (translated_) {
            for (const UnitRegistration register_unit : units()) {
                register_unit(*runtime_);
            }
        }
        // Registered with or without units, so both kinds of run end the same way.
        runtime_->register_function(kGuestExit, guest_exit, "guest_exit");
        runtime_->cpu().eat_vfpu_prefixes();
    }

    Runtime& runtime() { return *runtime_; }
    AllegrexContext& ctx() { return runtime_->cpu(); }
    bool translated() const { return translated_; }

    // Runs from `entry`; a translated run must not fall back to the interpreter.
    void run(u32 entry) {
        set_interpreter_fallback_enabled(!translated_);
        // The counter runs on across runs and machines, so only its change during this run tells
        // whether the interpreter was used.
        const u64 before = interpreter_stats().instructions;
        runtime_->run(entry, kMaxDispatches);
        set_interpreter_fallback_enabled(true);
        if (translated_) {
            EXPECT_EQ(interpreter_stats().instructions, before) << "translated code fell back to the interpreter";
        }
    }

private:
    std::unique_ptr<Runtime> runtime_;
    bool translated_ = false;
};

// The first differing fields of two contexts, by name.
inline ::testing::AssertionResult same_context(const AllegrexContext& a, const AllegrexContext& b) {
    // Compares raw bytes, so float registers must agree bit for bit: 0x00000000 and 0x80000000
    // differ though both are zero. A difference outside the fields listed below still fails, with
    // an empty list.
    if (std::memcmp(&a, &b, sizeof a) == 0) return ::testing::AssertionSuccess();
    std::ostringstream out;
    int shown = 0;
    auto field = [&](const std::string& name, u32 x, u32 y) {
        // The count moves only on a mismatch, so the message holds the first 12 differing fields.
        if (x != y && shown++ < 12) out << " " << name << ": " << hex32(x) << " vs " << hex32(y) << ";";
    };
    for (u32 i = 0; i < 32; ++i) field("r" + std::to_string(i), a.gpr[i], b.gpr[i]);
    field("hi", a.hi, b.hi);
    field("lo", a.lo, b.lo);
    field("pc", a.pc, b.pc);
    for (u32 i = 0; i < 32; ++i) field("f" + std::to_string(i), a.fpr[i], b.fpr[i]);
    field("fcr31", a.fcr31, b.fcr31);
    for (u32 i = 0; i < 128; ++i) field("vfpu[" + std::to_string(i) + "]", a.vfpu_data_bits(i), b.vfpu_data_bits(i));
    for (u32 i = 0; i < 16; ++i) field("vfpu_ctrl[" + std::to_string(i) + "]", a.vfpu_ctrl[i], b.vfpu_ctrl[i]);
    return ::testing::AssertionFailure() << "translated vs interpreted:" << out.str();
}

// The range is half-open: `end` itself is not compared.
inline ::testing::AssertionResult same_memory(const GuestMemory& a, const GuestMemory& b, u32 begin, u32 end) {
    const u8* pa = a.raw_pointer(begin, end - begin);
    const u8* pb = b.raw_pointer(begin, end - begin);
    if (pa == nullptr || pb == nullptr) return ::testing::AssertionFailure() << "range outside guest memory";
    if (std::memcmp(pa, pb, end - begin) == 0) return ::testing::AssertionSuccess();
    for (u32 i = 0; i < end - begin; ++i) {
        if (pa[i] != pb[i]) {
            return ::testing::AssertionFailure() << "guest memory differs first at " << hex32(begin + i) << ": "
                                                 << static_cast<int>(pa[i]) << " vs " << static_cast<int>(pb[i]);
        }
    }
    return ::testing::AssertionFailure();
}

inline ::testing::AssertionResult same_ram(const GuestMemory& a, const GuestMemory& b) {
    const auto r = same_memory(a, b, GuestMemory::kRamBase, GuestMemory::kRamBase + a.size());
    // Returned as it is, to keep the message with the first differing address.
    if (!r) return r;
    if (a.vram_bytes() != b.vram_bytes()) return ::testing::AssertionFailure() << "VRAM differs";
    return ::testing::AssertionSuccess();
}

// Silences the interpreter's per-run reports while many short runs go by.
class QuietStderr {
public:
    QuietStderr() : saved_(std::cerr.rdbuf(&sink_)) {}
    ~QuietStderr() { std::cerr.rdbuf(saved_); }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    struct Discard : std::streambuf {
        // The buffer has no put area, so characters arrive here; returning the character reports
        // success and keeps the stream from going bad.
        int overflow(int c) override { return c; }
    };
    // Must stay declared before saved_, whose initialiser hands this buffer to std::cerr and so
    // needs it already constructed.
    Discard sink_;
    std::streambuf* saved_;
};

}  // namespace kestle::aot_test
