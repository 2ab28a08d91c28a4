/*
 * Runs the kernel's scheduler on small scripted guest programs and checks the order in which
 * threads proceed. A program is a list of handler calls; when a call returns to its thread, the
 * thread's letter, the step number and v0 are added to the log, so a step that blocks is logged
 * only after the thread resumes. Most tests create dormant threads, let the loader thread start
 * them, and end when the program marked as last is done. Time is virtual, so delays and time-outs
 * have exact values. The remaining tests drive the kernel directly, without scripts.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

// Entry points of the scripted programs. Each step takes eight bytes, so a thread blocked in its
// first step resumes at entry + 8 and in its second at entry + 0x10, as the deadlock report shows.
constexpr u32 loader = 0x08900000;
constexpr u32 code_a = 0x08910000;
constexpr u32 code_b = 0x08920000;
constexpr u32 code_c = 0x08930000;

// System-software handlers written the way the thread manager's are: they
// queue the caller before blocking, and end through the kernel.
class SchedulerTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // Starting a thread only makes it ready. Any switch to it happens in finish, which stores
        // the result in v0 and then lets a better thread take over.
        start = bind([this](Runtime&, AllegrexContext& ctx) {
            k.finish(ctx, static_cast<u32>(k.start_thread(ctx, static_cast<int>(ctx.gpr[a0]), 0, 0)));
        });
        // There is no finish here: delay_current itself ends the call, with 0 as the value the
        // thread finds in v0 when it wakes.
        delay = bind([this](Runtime&, AllegrexContext& ctx) { k.delay_current(ctx, ctx.gpr[a0], 0); });
        sleep = bind([this](Runtime&, AllegrexContext& ctx) {
            WaitState w;
            w.type = wait_kind::sleep;
            // The last argument of block is the v0 the thread resumes with if nothing else, such
            // as a time-out or a cancellation, replaces it.
            k.block(ctx, w, 0);
        });
        nothing = bind([this](Runtime&, AllegrexContext& ctx) { k.finish(ctx, 0); });
        wait_sema = bind([this](Runtime&, AllegrexContext& ctx) {
            const int uid = static_cast<int>(ctx.gpr[a0]);
            Semaphore& s = k.semaphores.at(uid);
            const int n = static_cast<int>(ctx.gpr[a1]);
            // A caller queues behind existing waiters even when the count would satisfy it.
            // Without the first test a small request could overtake a larger one that is already
            // waiting.
            if (!s.waiters.empty() || s.count < n) {
                // Queued before block, because block may switch threads, after which current_uid
                // would name another thread. If block refuses, it has to take this entry out
                // again.
                s.waiters.push_back(k.current_uid());
                WaitState w;
                w.type = wait_kind::sema;
                w.object = uid;
                // The wanted count travels in the bits field, where the release code finds it when
                // the count has grown.
                w.bits = static_cast<u32>(n);
                // Guest address of the time-out in microseconds. The time left is written back
                // there: 50000 becomes 30000 if the release comes after 20000.
                w.timeout_address = ctx.gpr[a2];
                k.block(ctx, w, 0);
                return;
            }
            s.count -= n;
            k.finish(ctx, 0);
        });
        signal_sema = bind([this](Runtime&, AllegrexContext& ctx) {
            const int uid = static_cast<int>(ctx.gpr[a0]);
            k.semaphores.at(uid).count += static_cast<int>(ctx.gpr[a1]);
            // The release comes before finish, so that the woken threads are already ready when
            // finish decides who runs next.
            k.release_semaphore_waiters(uid);
            k.finish(ctx, 0);
        });
        wait_flag = bind([this](Runtime&, AllegrexContext& ctx) {
            const int uid = static_cast<int>(ctx.gpr[a0]);
            EventFlag& f = k.event_flags.at(uid);
            const u32 bits = ctx.gpr[a1], mode = ctx.gpr[a2];
            if (Kernel::event_flag_matches(f.pattern, bits, mode)) {
                k.finish(ctx, 0);
                return;
            }
            f.waiters.push_back(k.current_uid());
            WaitState w;
            w.type = wait_kind::eventflag;
            w.object = uid;
            w.bits = bits;
            w.mode = mode;
            // Where the pattern that satisfied the wait is stored for the guest; 0 is passed when
            // it is not wanted.
            w.result_address = ctx.gpr[a3];
            k.block(ctx, w, 0);
        });
        set_flag = bind([this](Runtime&, AllegrexContext& ctx) {
            const int uid = static_cast<int>(ctx.gpr[a0]);
            // Bits are added to the pattern, and only then are the waiters tested against it.
            k.event_flags.at(uid).pattern |= ctx.gpr[a1];
            k.release_event_flag_waiters(uid);
            k.finish(ctx, 0);
        });
        lock = bind([this](Runtime&, AllegrexContext& ctx) {
            const int uid = static_cast<int>(ctx.gpr[a0]);
            Mutex& m = k.mutexes.at(uid);
            // A lock count of zero means that the mutex is free; a request made while it is held
            // joins the queue.
            if (m.lock_count == 0) {
                m.owner = k.current_uid();
                m.lock_count = static_cast<int>(ctx.gpr[a1]);
                k.finish(ctx, 0);
                return;
            }
            m.waiters.push_back(k.current_uid());
            WaitState w;
            w.type = wait_kind::mutex;
            w.object = uid;
            // The lock count to be given to this thread along with the mutex when its turn comes.
            w.bits = ctx.gpr[a1];
            w.timeout_address = ctx.gpr[a2];
            k.block(ctx, w, 0);
        });
        unlock = bind([this](Runtime&, AllegrexContext& ctx) {
            const int uid = static_cast<int>(ctx.gpr[a0]);
            Mutex& m = k.mutexes.at(uid);
            m.lock_count -= static_cast<int>(ctx.gpr[a1]);
            if (m.lock_count == 0) {
                // The owner is cleared before the release, which may at once name the front waiter
                // as the new owner. An unlock that leaves a count above zero keeps the mutex and
                // wakes nobody.
                m.owner = 0;
                k.release_mutex_waiters(uid);
            }
            k.finish(ctx, 0);
        });
    }

    // Creates the thread but leaves it dormant; a start step or a direct call to start_thread has
    // to make it ready.
    int started(const std::string& name, u32 entry, u32 priority) {
        const int uid = new_thread(name, entry, priority);
        return uid;
    }

    u32 start = 0, delay = 0, sleep = 0, nothing = 0;
    u32 wait_sema = 0, signal_sema = 0, wait_flag = 0, set_flag = 0, lock = 0, unlock = 0;
};

TEST_F(SchedulerTest, BetterThreadPreemptsAtHleReturnAndThePreemptedGoesBehindItsEquals) {
    const int equal = started("equal", code_a, 32);
    const int better = started("better", code_b, 20);
    // The third step starts a thread of priority 20, better than the loader's 32, so B1 is logged
    // before the return of that very step, L3. The loader then stands behind E in the queue for
    // priority 32, which puts E1 before L3 too.
    program("L", loader,
            {{start, {static_cast<u32>(equal)}}, {nothing}, {start, {static_cast<u32>(better)}}, {nothing}}, true);
    program("E", code_a, {{nothing}});
    program("B", code_b, {{nothing}});
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    // An equal thread waits for a tick; the better one runs at the start's
    // own return, and the preempted loader queues behind "equal".
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "B1=0x00000000", "E1=0x00000000",
                                             "L3=0x00000000", "L4=0x00000000"}));
}

TEST_F(SchedulerTest, FirstReadyRunsFirstAmongEqualPriorities) {
    const int first = started("first", code_a, 50);
    const int second = started("second", code_b, 50);
    // The starts are made in the opposite order to the creation of the threads, so the log shows
    // that becoming ready decides the turn and not the uid.
    program("L", loader, {{start, {static_cast<u32>(second)}}, {start, {static_cast<u32>(first)}}, {sleep}});
    program("S", code_b, {{nothing}});
    program("F", code_a, {{nothing}}, true);
    run_from_loader(loader);
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "S1=0x00000000", "F1=0x00000000"}));
}

TEST_F(SchedulerTest, DispatchOffBlocksPreemptionAndTicksButNotBlocking) {
    k.start_loader_thread(runtime.cpu(), loader);
    const int better = new_thread("better", code_a, 10);
    const int equal = new_thread("equal", code_b, 32);
    k.start_thread(runtime.cpu(), better, 0, 0);
    k.start_thread(runtime.cpu(), equal, 0, 0);
    k.set_dispatch_enabled(false);

    AllegrexContext& ctx = runtime.cpu();
    // finish and block return to the caller through ra, so this is the address at which the loader
    // thread has to continue later.
    ctx.gpr[ra] = 0x08900100;
    // The thread of priority 10 is ready and would take over here if dispatching were on.
    k.finish(ctx, 5);
    EXPECT_EQ(k.current_uid(), 256);
    EXPECT_EQ(ctx.gpr[v0], 5u);
    // The tick still costs its virtual millisecond, but it does not rotate to the ready thread of
    // equal priority.
    k.on_starvation(ctx);
    EXPECT_EQ(k.current_uid(), 256);
    EXPECT_EQ(k.now_us(), 1000u);

    WaitState w;
    w.type = wait_kind::sleep;
    // Blocking has to switch even with dispatching off, since the current thread cannot go on. The
    // best ready thread starts at its entry, and the loader's saved context holds ra as its pc and
    // 9 as its v0.
    k.block(ctx, w, 9);
    EXPECT_EQ(k.current_uid(), better);
    EXPECT_EQ(ctx.pc, code_a);
    const Thread& loader_thread = *k.find_thread(256);
    EXPECT_EQ(loader_thread.status, ThreadStatus::waiting);
    EXPECT_EQ(loader_thread.context.pc, 0x08900100u);
    EXPECT_EQ(loader_thread.context.gpr[v0], 9u);
}

TEST_F(SchedulerTest, SemaphoreReleaseIsStrictFifo) {
    const int sema = k.allocate_uid();
    // The count starts at 1, which is enough for B alone but not for A.
    k.semaphores[sema] = Semaphore{"s", 0, 1, 5, {}};
    const int a = started("a", code_a, 40);
    const int b = started("b", code_b, 40);
    program("L", loader,
            {{start, {static_cast<u32>(a)}},
             {start, {static_cast<u32>(b)}},
             {delay, {100}},
             {signal_sema, {static_cast<u32>(sema), 1}},
             {delay, {100}}},
            true);
    // A asks for 2 and queues first. B asks for 1, which is available, and must still queue behind
    // A. The signal raises the count to 2, A takes both, and nothing is left for B.
    program("A", code_a, {{wait_sema, {static_cast<u32>(sema), 2}}}, false);
    program("B", code_b, {{wait_sema, {static_cast<u32>(sema), 1}}}, false);
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    // A wanted 2 and got them once the count reached 2; B, behind it, waits on.
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "L3=0x00000000", "L4=0x00000000",
                                             "A1=0x00000000", "L5=0x00000000"}));
    EXPECT_EQ(k.semaphores[sema].count, 0);
    EXPECT_EQ(k.semaphores[sema].waiters, (WaiterQueue{b}));
    EXPECT_EQ(k.find_thread(b)->status, ThreadStatus::waiting);
}

TEST_F(SchedulerTest, WaitTimeOutsAndRemainingTime) {
    const int sema = k.allocate_uid();
    k.semaphores[sema] = Semaphore{"s", 0, 0, 5, {}};
    const u32 timeout_a = 0x08A40000, timeout_b = 0x08A40004, timeout_c = 0x08A40008;
    runtime.memory().store32(timeout_a, 50000);  // released after 20000
    runtime.memory().store32(timeout_b, 5000);   // times out
    runtime.memory().store32(timeout_c, 0);      // times out at the next timer pass
    const int a = started("a", code_a, 40);
    const int b = started("b", code_b, 40);
    const int c = started("c", code_c, 40);
    // C gives up first and B at 5000, both while the loader sleeps until 20000. The signal then
    // releases A, but the loader has the better priority, so L5 is logged before A1; A runs during
    // the loader's last delay.
    program("L", loader,
            {{start, {static_cast<u32>(a)}},
             {start, {static_cast<u32>(b)}},
             {start, {static_cast<u32>(c)}},
             {delay, {20000}},
             {signal_sema, {static_cast<u32>(sema), 1}},
             {delay, {10}}},
            true);
    program("A", code_a, {{wait_sema, {static_cast<u32>(sema), 1, timeout_a}}});
    program("B", code_b, {{wait_sema, {static_cast<u32>(sema), 1, timeout_b}}});
    program("C", code_c, {{wait_sema, {static_cast<u32>(sema), 1, timeout_c}}});
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "L3=0x00000000", "C1=0x800201A8",
                                             "B1=0x800201A8", "L4=0x00000000", "L5=0x00000000", "A1=0x00000000",
                                             "L6=0x00000000"}));
    // A was released after 20000 of its 50000 microseconds, so 30000 remain; the two that timed
    // out have 0 left.
    EXPECT_EQ(runtime.memory().load32(timeout_a), 30000u);
    EXPECT_EQ(runtime.memory().load32(timeout_b), 0u);
    EXPECT_EQ(runtime.memory().load32(timeout_c), 0u);
    EXPECT_TRUE(k.semaphores[sema].waiters.empty());
}

TEST_F(SchedulerTest, EventFlagReleaseTestsEachWaiterAgainstTheClearedPattern) {
    const int flag = k.allocate_uid();
    // The pattern starts at 0, so both threads have to wait.
    k.event_flags[flag] = EventFlag{"f", 0x200, 0, {}};
    const u32 result = 0x08A40000;
    runtime.memory().store32(result, 0xDEADBEEF);
    const int a = started("a", code_a, 40);
    const int b = started("b", code_b, 40);
    program("L", loader,
            {{start, {static_cast<u32>(a)}},
             {start, {static_cast<u32>(b)}},
             {delay, {100}},
             {set_flag, {static_cast<u32>(flag), 0x3}},
             {delay, {100}}},
            true);
    // A waits for both bits in mode 0x10, which clears the pattern once it matches. B would be
    // satisfied by bit 0x1 of the new pattern 0x3, but it is tested after A, against 0, and stays
    // queued.
    program("A", code_a, {{wait_flag, {static_cast<u32>(flag), 0x3, 0x10, result}}});
    program("B", code_b, {{wait_flag, {static_cast<u32>(flag), 0x1, 0x01, 0}}});
    run_from_loader(loader);

    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "L3=0x00000000", "L4=0x00000000",
                                             "A1=0x00000000", "L5=0x00000000"}));
    EXPECT_EQ(runtime.memory().load32(result), 0x3u);
    EXPECT_EQ(k.event_flags[flag].pattern, 0u);
    EXPECT_EQ(k.event_flags[flag].waiters, (WaiterQueue{b}));

    // Mode bit 0x01 accepts any common bit; without it all the wanted bits must be set. Pattern
    // 0x5 therefore fails 0x6 in mode 0 for lack of 0x2, and passes it in mode 1 through 0x4.
    EXPECT_TRUE(Kernel::event_flag_matches(0x5, 0x4, 0x00));
    EXPECT_FALSE(Kernel::event_flag_matches(0x5, 0x6, 0x00));
    EXPECT_TRUE(Kernel::event_flag_matches(0x5, 0x6, 0x01));
    EXPECT_FALSE(Kernel::event_flag_matches(0x5, 0x2, 0x21));
}

TEST_F(SchedulerTest, MutexGoesToTheFrontWaiterWithItsCount) {
    const int mutex = k.allocate_uid();
    k.mutexes[mutex] = Mutex{"m", 0, 0, 0, {}};
    const int a = started("a", code_a, 40);
    const int b = started("b", code_b, 40);
    program("L", loader,
            {{lock, {static_cast<u32>(mutex), 1}},
             {start, {static_cast<u32>(a)}},
             {start, {static_cast<u32>(b)}},
             {delay, {100}},
             {unlock, {static_cast<u32>(mutex), 1}},
             {delay, {100}}},
            true);
    // A sleeps after its lock without releasing it, so the mutex is still held when the test ends
    // and B remains in the queue.
    program("A", code_a, {{lock, {static_cast<u32>(mutex), 2}}, {sleep}});
    program("B", code_b, {{lock, {static_cast<u32>(mutex), 1}}});
    run_from_loader(loader);

    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "L3=0x00000000", "L4=0x00000000",
                                             "L5=0x00000000", "A1=0x00000000", "L6=0x00000000"}));
    EXPECT_EQ(k.mutexes[mutex].owner, a);
    // The new owner gets the count it asked for, 2, and not the 1 that the loader had held.
    EXPECT_EQ(k.mutexes[mutex].lock_count, 2);
    EXPECT_EQ(k.mutexes[mutex].waiters, (WaiterQueue{b}));
}

TEST_F(SchedulerTest, CancelledWaitersResumeWithTheCodeInQueueOrder) {
    const int sema = k.allocate_uid();
    k.semaphores[sema] = Semaphore{"s", 0, 0, 5, {}};
    const int a = started("a", code_a, 40);
    const int b = started("b", code_b, 40);
    const u32 cancel = bind([this](Runtime&, AllegrexContext& ctx) {
        // The code passed here becomes the v0 of each cancelled thread, in place of the 0 it would
        // have found after a normal release.
        k.cancel_waiters(k.semaphores.at(static_cast<int>(ctx.gpr[a0])).waiters, 0x800201B5);
        k.finish(ctx, 0);
    });
    // B is started first and therefore heads the queue. The log must show B1 before A1, against
    // the order in which the threads were created.
    program("L", loader,
            {{start, {static_cast<u32>(b)}},
             {start, {static_cast<u32>(a)}},
             {delay, {100}},
             {cancel, {static_cast<u32>(sema)}},
             {delay, {100}}},
            true);
    program("A", code_a, {{wait_sema, {static_cast<u32>(sema), 1}}});
    program("B", code_b, {{wait_sema, {static_cast<u32>(sema), 1}}});
    run_from_loader(loader);
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000", "L3=0x00000000", "L4=0x00000000",
                                             "B1=0x800201B5", "A1=0x800201B5", "L5=0x00000000"}));
    EXPECT_TRUE(k.semaphores[sema].waiters.empty());
}

TEST_F(SchedulerTest, HostWaitWithZeroTimeOutPollsTwiceAndNeverParks) {
    k.start_loader_thread(runtime.cpu(), loader);
    std::vector<bool> polls;
    // The condition is asked once normally and once more with timed_out set, both inside this
    // call. With no answer to either, the time-out code goes to v0 and the thread stays current.
    k.wait_host(runtime.cpu(), 0, [&](bool timed_out) -> std::optional<u32> {
        polls.push_back(timed_out);
        return std::nullopt;
    });
    EXPECT_EQ(polls, (std::vector<bool>{false, true}));
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201A8u);
    EXPECT_EQ(k.current_uid(), 256);

    polls.clear();
    k.wait_host(runtime.cpu(), 0, [&](bool timed_out) -> std::optional<u32> {
        polls.push_back(timed_out);
        // An answer given at the last poll wins over the time-out code.
        return timed_out ? std::optional<u32>(7) : std::nullopt;
    });
    EXPECT_EQ(runtime.cpu().gpr[v0], 7u);
    EXPECT_EQ(k.find_thread(256)->status, ThreadStatus::running);
}

TEST_F(SchedulerTest, HostWaitIsPolledEveryMillisecondUntilItAnswersOrTimesOut) {
    std::vector<std::pair<u64, bool>> polls;
    // Counts down over all the polls of both waits. It reaches 0 at the third one and is negative
    // from then on, so the second wait never gets an answer.
    int answer_after = 3;
    const u32 wait = bind([&](Runtime&, AllegrexContext& ctx) {
        // A zero argument means no time-out at all in this script, which is different from passing
        // a time-out of 0 to wait_host.
        const std::optional<u64> timeout = ctx.gpr[a0] != 0 ? std::optional<u64>(ctx.gpr[a0]) : std::nullopt;
        k.wait_host(ctx, timeout, [&](bool timed_out) -> std::optional<u32> {
            polls.emplace_back(k.now_us(), timed_out);
            if (--answer_after == 0) {
                return 0x55;
            }
            return std::nullopt;
        });
    });
    program("L", loader, {{wait, {0}}, {wait, {2500}}}, true);
    run_from_loader(loader);

    // Asked at the call and at every timer pass, the next one a millisecond
    // later: answered at the third poll; the second wait, whose answers are
    // used up, times out at 1000 + 2500 µs.
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000055", "L2=0x800201A8"}));
    EXPECT_EQ(polls, (std::vector<std::pair<u64, bool>>{{0, false},
                                                         {0, false},
                                                         {1000, false},
                                                         {1000, false},
                                                         {1000, false},
                                                         {2000, false},
                                                         {3000, false},
                                                         {3500, true}}));
}

TEST_F(SchedulerTest, BlockInsideAnInterruptIsRefusedAndLeavesNoStaleWaiter) {
    const int sema = k.allocate_uid();
    k.semaphores[sema] = Semaphore{"s", 0, 0, 5, {}};
    constexpr u32 handler = 0x08940000;
    u32 handler_v0 = 0;
    // The handler calls wait_sema as guest code would. There is no thread that could be parked on
    // its behalf, so block has to refuse.
    code(handler, [&](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[a0] = static_cast<u32>(sema);
        ctx.gpr[a1] = 1;
        ctx.gpr[a2] = 0;
        // The return address is a second piece of code, which picks up v0 once the refused call
        // has come back.
        call(ctx, wait_sema, handler + 8);
    });
    code(handler + 8, [&](Runtime&, AllegrexContext& ctx) {
        handler_v0 = ctx.gpr[v0];
        // Jumping to this address is how an interrupt handler tells the kernel that it has ended.
        ctx.pc = Kernel::interrupt_return_address;
    });
    k.queue_interrupt({handler, {}, {}});
    program("L", loader, {{nothing}}, true);
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    EXPECT_EQ(handler_v0, 0x800201A7u);
    // wait_sema had already queued the current uid before block refused. If the entry stayed, a
    // later signal could hand the semaphore to a thread that is not waiting for it.
    EXPECT_TRUE(k.semaphores[sema].waiters.empty());
    ASSERT_NE(k.current_thread(), nullptr);
    EXPECT_EQ(k.current_thread()->name, "module_start");
    EXPECT_EQ(k.current_thread()->status, ThreadStatus::running);
}

TEST_F(SchedulerTest, DeadlockReportNamesEveryThreadWhenPacingIsOff) {
    test_settings().unthrottled = true;
    const int sema = k.allocate_uid();
    k.semaphores[sema] = Semaphore{"s", 0, 0, 5, {}};
    const int a = started("waiter", code_a, 40);
    // Has no program and is never started; it is there to show that the report lists dormant
    // threads as well, without a wait or a resume address.
    const int idle = started("never started", code_c, 40);
    program("L", loader, {{start, {static_cast<u32>(a)}}, {sleep}});
    program("A", code_a, {{wait_sema, {static_cast<u32>(sema), 1}}});
    run_from_loader(loader);

    // The semaphore took uid 256, and the uids of the threads are two apart. The waiter stopped in
    // its first step and the loader in its second, hence the resume addresses ending in 08 and 10.
    EXPECT_EQ(runtime.stop_reason(),
              "PSP scheduler deadlock: no runnable thread"
              "\n  uid=257 name=waiter status=waiting wait=sema object=256 resume=0x08910008"
              "\n  uid=259 name=never started status=dormant"
              "\n  uid=261 name=module_start status=waiting wait=sleep object=0 resume=0x08900010");
    EXPECT_EQ(idle, 259);
    // The kernel does not give up at once: it idles through 18001 vertical blanks of 16683
    // microseconds, about five virtual minutes, before it reports the deadlock.
    EXPECT_EQ(k.vblank_count(), 18001u);
    EXPECT_EQ(k.now_us(), 18001u * 16683);
    EXPECT_EQ(runtime.cpu().pc, Kernel::idle_address);
    // With no thread left to run, the runtime is told of an idle identity instead of keeping that
    // of the last thread.
    EXPECT_EQ(kestle::runtime_thread_uid(), -3);
    EXPECT_STREQ(kestle::runtime_thread_name(), "idle");
    // Pacing off: no sleep at all.
    EXPECT_TRUE(fake_clock().sleeps.empty());
}

// Two busy threads of one priority take turns only at the starvation tick.
class StarvationTest : public SchedulerTest {
protected:
    void SetUp() override {
        // Has to be set before the base set-up, because the interval is read when the kernel is
        // installed. The prefix 0x is understood, so this is 16.
        setenv("ZORVIK_STARVATION_INTERVAL", "0x10", 1);
        SchedulerTest::SetUp();
    }
};

TEST_F(StarvationTest, TickRotatesEqualPrioritiesAndCostsAMillisecond) {
    EXPECT_EQ(kestle::runtime_hooks().starvation_active_interval, 16u);
    std::vector<char> turns;
    const int a = started("a", code_a, 40);
    const int b = started("b", code_b, 40);
    struct Spinner {
        u32 address;
        char who;
    };
    for (const Spinner spinner : {Spinner{code_a, 'a'}, Spinner{code_b, 'b'}}) {
        code(spinner.address, [&turns, spinner](Runtime& rt, AllegrexContext& ctx) {
            // Records a letter only when the running thread changes, so the many passes of one
            // turn count once.
            if (turns.empty() || turns.back() != spinner.who) {
                turns.push_back(spinner.who);
            }
            if (turns.size() == 5) {
                rt.stop("five turns");
            }
            // Jumps to itself without calling the kernel, so neither finish nor block gets a
            // chance to switch; only the tick can.
            ctx.pc = spinner.address;  // busy waiting
        });
    }
    // The loader sleeps after the two starts; otherwise its better priority would keep both
    // spinners from running.
    program("L", loader, {{start, {static_cast<u32>(a)}}, {start, {static_cast<u32>(b)}}, {sleep}});
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "five turns");
    EXPECT_EQ(turns, (std::vector<char>{'a', 'b', 'a', 'b', 'a'}));
    // One virtual millisecond per tick: four rotations.
    EXPECT_EQ(k.now_us(), 4000u);
}

TEST(StarvationInterval, UnparsableOrZeroSwitchesTheTickOff) {
    // Neither a zero nor text that is no number falls back to the default interval; both turn the
    // tick off.
    for (const char* value : {"0", "twenty", ""}) {
        setenv("ZORVIK_STARVATION_INTERVAL", value, 1);
        Runtime runtime(ram_size);
        kernel().install(runtime, main_gp, image_end);
        EXPECT_EQ(kestle::runtime_hooks().starvation_active_interval, 0u) << value;
    }
    // With the variable absent the default of 20000 applies, which needs a new installation to
    // take effect.
    unsetenv("ZORVIK_STARVATION_INTERVAL");
    Runtime runtime(ram_size);
    kernel().install(runtime, main_gp, image_end);
    EXPECT_EQ(kestle::runtime_hooks().starvation_active_interval, 20000u);
}

}  // namespace
}  // namespace zorvik::testing
