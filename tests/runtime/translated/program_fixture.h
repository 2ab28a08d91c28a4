#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "runtime/translated/generated_functions.h"
#include "tests/runtime/runtime_internals.h"
#include "tests/runtime/translated/hand_units.h"

namespace kestle {

inline constexpr u32 kRamSize = 0x2000000;
inline constexpr u32 kStackTop = 0x09F00000;

// One dispatch of the loop: its pc, and v0 and the chain depth at that moment.
struct Dispatch {
    u32 pc;
    u32 v0;
    u32 depth;
};
inline std::vector<Dispatch> g_dispatches;
inline Runtime* g_program_runtime = nullptr;

inline void record_dispatch(Runtime& rt, AllegrexContext& ctx, u32 pc, int) {
    g_dispatches.push_back({pc, ctx.gpr[2], RuntimeInspector(rt).chain_depth()});
}

inline void guest_exit(Runtime& rt, AllegrexContext&) { rt.stop("guest exited"); }

// A runtime with the hand-written units and all import stubs registered, as
// start-up leaves it, and the test program's exit.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_dispatches.clear();
        g_down_calls.clear();
        make_runtime();
    }
    void TearDown() override {
        set_runtime_pre_dispatch_hook(nullptr);
        set_runtime_starvation_hook(nullptr, 0);
        set_runtime_unsupported_hook(nullptr);
    }

    // A fresh runtime; the environment switches are read here.
    void make_runtime() {
        runtime = std::make_unique<Runtime>(kRamSize);
        g_program_runtime = runtime.get();
        register_generated_functions(*runtime, kHandUnits);
        runtime->register_function(kGuestExit, guest_exit, "test_exit");
        ctx().gpr[29] = kStackTop;
        ctx().gpr[31] = kGuestExit;
    }

    AllegrexContext& ctx() { return runtime->cpu(); }
    RuntimeInspector inspect() { return RuntimeInspector(*runtime); }

    // Runs from pc until the program exits; every dispatch is recorded.
    void run_program(u32 pc, u64 max_dispatches = 100000) {
        set_runtime_pre_dispatch_hook(record_dispatch);
        runtime->run(pc, max_dispatches);
        ASSERT_TRUE(runtime->stopped());
        ASSERT_EQ(runtime->stop_reason(), "guest exited");
    }

    std::vector<u32> dispatch_pcs() const {
        std::vector<u32> pcs;
        for (const Dispatch& d : g_dispatches) {
            pcs.push_back(d.pc);
        }
        return pcs;
    }

    std::unique_ptr<Runtime> runtime;
};

}  // namespace kestle
