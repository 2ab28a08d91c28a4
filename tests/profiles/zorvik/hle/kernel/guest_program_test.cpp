// Guest threads assembled from MIPS source and run by the interpreter: they
// switch through the kernel at import stubs exactly as translated code does.

#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

// These addresses must agree with the assembled program, which is loaded at the first of them; the
// tests know its routines by address alone.
constexpr u32 loader_entry = 0x08804000;
constexpr u32 thread_a_entry = 0x08804100;
constexpr u32 thread_b_entry = 0x08804200;
constexpr u32 vblank_handler = 0x08804300;
constexpr u32 spin_a_entry = 0x08804400;
constexpr u32 spin_b_entry = 0x08804500;
constexpr u32 spin_loader_entry = 0x08804600;
// Guest words that the program counts in. They are read back once the run has stopped.
constexpr u32 vblank_counter = 0x08A40000;
constexpr u32 spin_counter_a = 0x08A40010;
constexpr u32 spin_counter_b = 0x08A40014;

class GuestProgramTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        kestle::Elf32Image::from_file(FIXTURE_KERNEL_THREADS).load_into(runtime.memory(), loader_entry);
        sema_a = k.allocate_uid();
        // Count 0 and maximum 1: the first wait blocks until another thread signals.
        k.semaphores[sema_a] = Semaphore{"a", 0, 0, 1, {}};
        sema_b = k.allocate_uid();
        k.semaphores[sema_b] = Semaphore{"b", 0, 0, 1, {}};

        // The stubs the program calls (slot 33, the exit, is bound by the fixture).
        import(34, [this](Runtime&, AllegrexContext& ctx) {
            // The guest passes the thread's uid in a0, and the result of the start goes back to it
            // as the result of the call.
            k.finish(ctx, static_cast<u32>(k.start_thread(ctx, static_cast<int>(ctx.gpr[a0]), 0, 0)));
        });
        import(35, [this](Runtime&, AllegrexContext& ctx) { wait(ctx, sema_a); });
        import(36, [this](Runtime&, AllegrexContext& ctx) { wait(ctx, sema_b); });
        import(37, [this](Runtime&, AllegrexContext& ctx) { signal(ctx, sema_a); });
        import(38, [this](Runtime&, AllegrexContext& ctx) { signal(ctx, sema_b); });
        import(39, [this](Runtime&, AllegrexContext& ctx) { k.delay_current(ctx, ctx.gpr[a0], 0); });
        import(40, [this](Runtime&, AllegrexContext& ctx) {
            // The order of these values is the order in which the guest threads ran, which is what
            // the hand-off test compares.
            records.push_back(ctx.gpr[a0]);
            k.finish(ctx, 0);
        });
        import(41, [](Runtime& rt, AllegrexContext&) { rt.stop("guest stop"); });
    }

    // Takes one unit or blocks the calling thread. Exactly one of block and finish ends the call,
    // hence the early return.
    void wait(AllegrexContext& ctx, int uid) {
        Semaphore& s = k.semaphores.at(uid);
        // A caller queues behind threads already waiting even if a unit is free, so that it can't
        // overtake them.
        if (!s.waiters.empty() || s.count < 1) {
            s.waiters.push_back(k.current_uid());
            WaitState w;
            w.type = wait_kind::sema;
            w.object = uid;
            w.bits = 1;
            k.block(ctx, w, 0);
            return;
        }
        s.count -= 1;
        k.finish(ctx, 0);
    }

    void signal(AllegrexContext& ctx, int uid) {
        // The count is raised before the waiters are released, because the release needs a unit to
        // hand out.
        k.semaphores.at(uid).count += 1;
        k.release_semaphore_waiters(uid);
        k.finish(ctx, 0);
    }

    void run_program(u32 entry, int first, int second) {
        // The loader thread starts with the a0 and a1 found in the CPU, so the two uids must be in
        // place before the run.
        runtime.cpu().gpr[a0] = static_cast<u32>(first);
        runtime.cpu().gpr[a1] = static_cast<u32>(second);
        run_from_loader(entry, 1000000);
    }

    int sema_a = 0, sema_b = 0;
    std::vector<u32> records;
};

TEST_F(GuestProgramTest, ThreadsHandOffThroughSemaphoresAndVBlankHandlersRun) {
    const int a = new_thread("A", thread_a_entry, 40);
    const int b = new_thread("B", thread_b_entry, 40);
    // Interrupt 30 is the PSP's vertical blank; the handler is guest code and runs on the
    // interpreter like the threads.
    k.sub_interrupts[30][0] = SubInterruptHandler{vblank_handler, 0, true};
    run_program(loader_entry, a, b);

    EXPECT_EQ(runtime.stop_reason(), "guest stop");
    // B records first and then the two alternate, so neither thread gets two turns in a row.
    EXPECT_EQ(records, (std::vector<u32>{0xB1, 0xA1, 0xB2, 0xA2, 0xB3, 0xA3, 0x1F}));
    EXPECT_EQ(k.find_thread(a)->status, ThreadStatus::dormant);
    EXPECT_EQ(k.find_thread(b)->exit_status, 0x2B);
    // The loader slept from 0 to 100000 µs: five VBlanks, each one handler call.
    EXPECT_EQ(runtime.memory().load32(vblank_counter), 5u);
    // Shows that the guest code really went through the interpreter.
    EXPECT_GT(kestle::interpreter_stats().instructions, 0u);
}

class GuestSpinTest : public GuestProgramTest {
protected:
    void SetUp() override {
        // Set ahead of the base SetUp, so that it is in the environment by the time the kernel
        // fixture is built.
        setenv("ZORVIK_STARVATION_INTERVAL", "16", 1);
        GuestProgramTest::SetUp();
    }
};

TEST_F(GuestSpinTest, BusyThreadsShareTheProcessorAndTheBetterOneReturns) {
    // Both have priority 40 and never block, so one of the counters would stay at 0 if the
    // processor were not shared between them.
    const int a = new_thread("spin A", spin_a_entry, 40);
    const int b = new_thread("spin B", spin_b_entry, 40);
    run_program(spin_loader_entry, a, b);

    EXPECT_EQ(runtime.stop_reason(), "guest stop");
    // Each tick costs a virtual millisecond; the loader's 5 ms delay ends at
    // the fifth, and the better-priority loader takes over at once.
    EXPECT_EQ(k.now_us(), 5000u);
    // Only progress is checked, not an even split.
    const u32 count_a = runtime.memory().load32(spin_counter_a);
    const u32 count_b = runtime.memory().load32(spin_counter_b);
    EXPECT_GT(count_a, 0u);
    EXPECT_GT(count_b, 0u);
    // Ready, not dormant: the loops were interrupted by the loader and never ended.
    EXPECT_EQ(k.find_thread(a)->status, ThreadStatus::ready);
    EXPECT_EQ(k.find_thread(b)->status, ThreadStatus::ready);
}

}  // namespace
}  // namespace zorvik::testing
