#pragma once

// The thread manager bound as at start-up, with the loader thread current.
// Threads made by spawn run their calls through the same live context once
// the scheduler has switched to them.

#include <string>

#include "profiles/zorvik/hle/kernel/thread_manager.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"

namespace zorvik::testing {

inline constexpr u32 loader_entry = 0x08900000;
inline constexpr u32 worker_entry = 0x08900100;

class ThreadManagerTest : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        register_threadman(registrar);
        k.start_loader_thread(runtime.cpu(), loader_entry);
        loader = k.current_uid();
    }

    u32 tm(const std::string& name, std::initializer_list<u32> args = {}) {
        return invoke("ThreadManForUser", name, args);
    }
    u32 kl(const std::string& name, std::initializer_list<u32> args = {}) {
        return invoke("Kernel_Library", name, args);
    }

    // Created and started through the services; a thread that outranks the
    // caller is running when this returns.
    int spawn(const std::string& name, u32 priority) {
        const u32 uid = tm("sceKernelCreateThread", {put_string(scratch, name), worker_entry, priority, 0x1000, 0});
        EXPECT_LT(uid, 0x80000000u) << kestle::hex32(uid);
        tm("sceKernelStartThread", {uid, 0, 0});
        return static_cast<int>(uid);
    }

    Thread& thread(int uid) {
        Thread* t = k.find_thread(uid);
        EXPECT_NE(t, nullptr) << uid;
        return *t;
    }
    // v0 of a thread that is not running: what its last call returned.
    u32 saved_v0(int uid) { return thread(uid).context.gpr[v0]; }
    u32 as_u32(int value) { return static_cast<u32>(value); }

    u32 create_sema(u32 initial, u32 maximum) {
        return tm("sceKernelCreateSema", {put_string(scratch, "sema"), 0, initial, maximum});
    }

    int loader = 0;
};

}  // namespace zorvik::testing
