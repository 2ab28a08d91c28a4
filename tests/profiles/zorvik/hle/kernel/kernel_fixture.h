#pragma once

// A runtime with the kernel installed, a fake real-time clock, the game's
// import stubs registered, and guest code written as host functions at
// guest addresses. Guest code calls system software the way translated code
// does: it sets ra and jumps to an import stub, whose registered callback
// hands the call to a handler bound here.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/real_clock.h"
#include "profiles/zorvik/hle/kernel/service_probes.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/import_stubs.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_internals.h"

namespace zorvik::testing {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

inline constexpr u32 ram_size = 32u * 1024 * 1024;
inline constexpr u32 main_gp = 0x08A10000;
inline constexpr u32 image_end = 0x08A01234;

// Register numbers.
inline constexpr u32 v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, s0 = 16, gp = 28, sp = 29, ra = 31;

// Real time that moves only when the kernel sleeps on it (or a test moves it).
struct FakeClock {
    kestle::u64 offset_ns = 3600'000'000'000;
    std::vector<std::chrono::nanoseconds> sleeps;
    RealTime now() const { return RealTime{} + std::chrono::nanoseconds(offset_ns); }
    void advance(std::chrono::nanoseconds d) { offset_ns += static_cast<u64>(d.count()); }
};

inline FakeClock& fake_clock() {
    static FakeClock clock;
    return clock;
}

inline void install_fake_clock() {
    set_real_clock({[] { return fake_clock().now(); },
                    [](RealTime deadline) {
                        FakeClock& c = fake_clock();
                        c.sleeps.push_back(deadline - c.now());
                        if (deadline > c.now()) {
                            c.offset_ns += static_cast<u64>((deadline - c.now()).count());
                        }
                    }});
}

using GuestCode = std::function<void(Runtime&, AllegrexContext&)>;

inline std::map<u32, GuestCode>& guest_code() {
    static std::map<u32, GuestCode> code;
    return code;
}

// One host function serves every test code address.
inline void run_guest_code(Runtime& runtime, AllegrexContext& ctx) { guest_code().at(ctx.pc)(runtime, ctx); }

inline PacingSettings& test_settings() {
    static PacingSettings settings;
    return settings;
}

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_fake_clock();
        service_probes().pacing_settings = [] { return test_settings(); };
        k.install(runtime, main_gp, image_end);
        kestle::register_import_stubs(runtime);
        exit_stub = bind([this](Runtime&, AllegrexContext& ctx) {
            k.exit_current_thread(ctx, static_cast<int>(ctx.gpr[a0]), false);
        });
    }

    // Guest code at address; the code leaves pc where execution goes on.
    void code(u32 address, GuestCode body) {
        guest_code()[address] = std::move(body);
        runtime.register_function(address, &run_guest_code, "test_code_" + kestle::hex32(address));
    }

    // Binds handler to import stub `slot` and returns the stub's address.
    u32 import(u32 slot, kestle::HleFunction handler) {
        const kestle::ImportStub& stub = kestle::import_stubs()[slot];
        runtime.register_hle(std::string(stub.module), stub.nid, std::move(handler));
        return stub.address;
    }

    // What translated code does for `jal stub`: ra = the return address, pc = the stub.
    static void call(AllegrexContext& ctx, u32 stub, u32 return_to) {
        ctx.gpr[ra] = return_to;
        ctx.pc = stub;
    }

    // Code at address that stops the run with reason.
    void stop_at(u32 address, std::string reason) {
        code(address, [reason](Runtime& rt, AllegrexContext&) { rt.stop(reason); });
    }

    // Starts the loader thread at entry and dispatches until the run stops.
    void run_from_loader(u32 entry, u64 max_dispatches = 100000) {
        k.start_loader_thread(runtime.cpu(), entry);
        runtime.run(runtime.cpu().pc, max_dispatches);
    }

    // Binds handler to the next unused import stub and returns its address.
    u32 bind(kestle::HleFunction handler) { return import(next_slot++, std::move(handler)); }

    // One system-software call of a scripted thread: the stub and a0..a3.
    struct Step {
        u32 stub = 0;
        std::array<u32, 4> args{};
    };

    // A thread's code at base: the steps one after another, each call's v0
    // logged as "<name><step number>=<hex32 v0>", then sceKernelExitThread,
    // or a stop of the run when stop_at_end.
    void program(const std::string& name, u32 base, std::vector<Step> steps, bool stop_at_end = false) {
        const std::size_t n = steps.size();
        for (std::size_t i = 0; i <= n; ++i) {
            const u32 here = base + static_cast<u32>(8 * i);
            code(here, [this, name, steps, i, n, here, stop_at_end](Runtime& rt, AllegrexContext& ctx) {
                if (i > 0) {
                    log.push_back(name + std::to_string(i) + "=" + kestle::hex32(ctx.gpr[v0]));
                }
                if (i == n) {
                    if (stop_at_end) {
                        rt.stop("done: " + name);
                        return;
                    }
                    ctx.gpr[a0] = 0;
                    call(ctx, exit_stub, here + 4);
                    return;
                }
                for (u32 r = 0; r < 4; ++r) {
                    ctx.gpr[a0 + r] = steps[i].args[r];
                }
                call(ctx, steps[i].stub, here + 8);
            });
        }
    }

    int new_thread(const std::string& name, u32 entry, u32 priority) {
        const int uid = k.create_thread(name, entry, priority, 0x1000, 0, main_gp);
        EXPECT_GE(uid, 256);
        return uid;
    }

    u32 next_slot = 33;
    u32 exit_stub = 0;
    std::vector<std::string> log;
    Runtime runtime{ram_size};
    Kernel& k = kernel();
    KernelInspector inspect{k};
};

}  // namespace zorvik::testing
