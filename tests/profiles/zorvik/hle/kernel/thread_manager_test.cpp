/*
 * Calls the PSP thread-manager services by name with raw register arguments, then compares the
 * returned code and the state of the kernel object with what a PSP program expects. The loader
 * thread, at priority 32, makes the first calls; a smaller number is a better priority, so a
 * spawned 20 takes the processor at once while a 40 waits ready behind the loader. When a call
 * switches threads, its direct result no longer belongs to the caller, so the tests drop it and
 * look at the current uid, the saved context or register v0. Time is virtual and jumps to the next
 * deadline when no thread can run. The last test goes through import stubs and the dispatcher
 * instead of direct calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/translated/import_stubs.h"
#include "tests/profiles/zorvik/hle/kernel/thread_manager_fixture.h"

namespace zorvik::testing {
namespace {

TEST_F(ThreadManagerTest, BindsEveryFunctionOnceAndThreadIdUnderBothModules) {
    HleRegistrar registrar(runtime);
    register_threadman(registrar);
    // The count is exact, so a service added to or removed from the registration must change this
    // number too.
    EXPECT_EQ(registrar.bound_count(), 50u);
    EXPECT_TRUE(registrar.bound("Kernel_Library", nid("Kernel_Library", "sceKernelGetThreadId")));
    EXPECT_TRUE(registrar.bound("ThreadManForUser", nid("ThreadManForUser", "sceKernelGetThreadId")));
    EXPECT_EQ(kl("sceKernelGetThreadId"), as_u32(loader));
    EXPECT_EQ(tm("sceKernelGetThreadId"), as_u32(loader));
}

TEST_F(ThreadManagerTest, CreateThreadTakesTheCallersGpAndAShortName) {
    // The new thread's gp is read from the creator's registers, so it has to be set before the
    // create call.
    runtime.cpu().gpr[gp] = 0x0ABC0000;
    // 40 characters go in and 32 are kept, which the name check below relies on.
    const std::string long_name(40, 'n');
    const u32 uid = tm("sceKernelCreateThread", {put_string(scratch, long_name), worker_entry, 40, 0x1000, 0x80000000});
    // Error codes have the top bit set, so a value below 0x80000000 is a uid.
    ASSERT_LT(uid, 0x80000000u);
    const Thread& t = thread(static_cast<int>(uid));
    EXPECT_EQ(t.gp, 0x0ABC0000u);
    EXPECT_EQ(t.name, std::string(32, 'n'));
    EXPECT_EQ(t.entry, worker_entry);
    EXPECT_EQ(t.priority, 40u);
    EXPECT_EQ(t.attributes, 0x80000000u);
    EXPECT_EQ(t.status, ThreadStatus::dormant);

    struct Case {
        u32 entry, priority, stack;
        u32 expected;
    };
    // Each case spoils one argument and leaves the others good: entry 0, priority 0, then a
    // 511-byte stack. Each gets its own code, so the expected value tells which check refused the
    // call.
    for (const Case& c : {Case{0, 40, 0x1000, 0x80020192}, Case{worker_entry, 0, 0x1000, 0x80020193},
                          Case{worker_entry, 40, 511, 0x80020194}}) {
        EXPECT_EQ(tm("sceKernelCreateThread", {0, c.entry, c.priority, c.stack, 0}), c.expected);
    }
    EXPECT_EQ(tm("sceKernelStartThread", {999, 0, 0}), 0x80020198u);
    EXPECT_EQ(tm("sceKernelStartThread", {uid, 0, 0}), 0u);
    // The first start left the thread ready, because 40 is behind the loader's 32. It is no longer
    // dormant, so a second start is refused.
    EXPECT_EQ(tm("sceKernelStartThread", {uid, 0, 0}), 0x800201A4u);
}

TEST_F(ThreadManagerTest, ExitDeleteAndTerminateReportThePspCodes) {
    // A better thread runs as soon as it is started, and its exit returns
    // the processor to the loader.
    const int w = spawn("w", 20);
    ASSERT_EQ(k.current_uid(), w);
    // The result is dropped because the calling thread does not come back from this call; the
    // status 5 is read later through its uid.
    tm("sceKernelExitThread", {5});
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(thread(w).status, ThreadStatus::dormant);
    EXPECT_EQ(tm("sceKernelGetThreadExitStatus", {as_u32(w)}), 5u);
    EXPECT_EQ(tm("sceKernelGetThreadExitStatus", {999}), 0x80020198u);
    // The loader is running, so it gets the same "not dormant" code as the ready thread x below; a
    // thread must have ended before it can be deleted.
    EXPECT_EQ(tm("sceKernelDeleteThread", {as_u32(loader)}), 0x800201A4u);
    EXPECT_EQ(tm("sceKernelDeleteThread", {as_u32(w)}), 0u);
    EXPECT_EQ(k.find_thread(w), nullptr);
    EXPECT_EQ(tm("sceKernelDeleteThread", {as_u32(w)}), 0x80020198u);

    const int x = spawn("x", 40);  // ready behind the loader
    EXPECT_EQ(tm("sceKernelGetThreadExitStatus", {as_u32(x)}), 0x800201A4u);
    EXPECT_EQ(tm("sceKernelDeleteThread", {as_u32(x)}), 0x800201A4u);
    // Terminating oneself has a code of its own, different from the one for a thread in the wrong
    // state.
    EXPECT_EQ(tm("sceKernelTerminateThread", {as_u32(loader)}), 0x80020197u);
    EXPECT_EQ(tm("sceKernelTerminateThread", {as_u32(x)}), 0u);
    EXPECT_EQ(thread(x).status, ThreadStatus::dormant);
    // A terminated thread never passed an exit value, so its status is this error code instead.
    // Threads waiting for its end receive the same code.
    EXPECT_EQ(tm("sceKernelGetThreadExitStatus", {as_u32(x)}), 0x800201ACu);
    // x is already dormant here. The combined call accepts that and goes on to delete it, whereas
    // a uid that is gone is an error.
    EXPECT_EQ(tm("sceKernelTerminateDeleteThread", {as_u32(x)}), 0u);
    EXPECT_EQ(k.find_thread(x), nullptr);
    EXPECT_EQ(tm("sceKernelTerminateDeleteThread", {as_u32(x)}), 0x80020198u);

    const int y = spawn("y", 20);
    ASSERT_EQ(k.current_uid(), y);
    tm("sceKernelExitDeleteThread", {1});
    EXPECT_EQ(k.find_thread(y), nullptr);
    EXPECT_EQ(k.current_uid(), loader);
}

TEST_F(ThreadManagerTest, PriorityChangesSwitchAtOnceAndAttributesMerge) {
    EXPECT_EQ(tm("sceKernelGetThreadCurrentPriority"), 32u);
    const int w = spawn("w", 40);
    ASSERT_EQ(k.current_uid(), loader);
    // Going from 40 to 10 passes the loader's 32, so the switch happens inside this call.
    tm("sceKernelChangeThreadPriority", {as_u32(w), 10});
    EXPECT_EQ(k.current_uid(), w);
    // The registers now hold w's state, so the loader's result has to be read from its saved
    // context.
    EXPECT_EQ(saved_v0(loader), 0u);
    EXPECT_EQ(tm("sceKernelGetThreadCurrentPriority"), 10u);
    // Falling behind the loader hands the processor back.
    tm("sceKernelChangeThreadPriority", {0, 50});
    EXPECT_EQ(k.current_uid(), loader);
    // Uid 0 stands for the calling thread: w made the call, so w went to 50 and the loader kept
    // its own priority.
    EXPECT_EQ(thread(w).priority, 50u);
    EXPECT_EQ(tm("sceKernelChangeThreadPriority", {999, 1}), 0x80020198u);
    EXPECT_EQ(tm("sceKernelChangeThreadPriority", {as_u32(loader), 128}), 0x80020193u);

    // The first argument lists bits to clear and the second bits to set: 0xF00F without 0xF000 is
    // 0x000F, and adding 0x00800000 gives 0x0080000F.
    thread(loader).attributes = 0x0000F00F;
    EXPECT_EQ(tm("sceKernelChangeCurrentThreadAttr", {0x0000F000, 0x00800000}), 0u);
    EXPECT_EQ(thread(loader).attributes, 0x0080000Fu);
}

TEST_F(ThreadManagerTest, WakeupOfABusyThreadIsKeptForItsNextSleep) {
    const int w = spawn("w", 20);
    ASSERT_EQ(k.current_uid(), w);
    // Parks w until 10000 us, which lets the loader run and send a wake-up to a thread that is
    // waiting for something else.
    tm("sceKernelDelayThread", {10000});
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(thread(w).wait.type, wait_kind::delay);

    EXPECT_EQ(tm("sceKernelWakeupThread", {as_u32(w)}), 0u);
    EXPECT_EQ(tm("sceKernelWakeupThread", {999}), 0x80020198u);
    EXPECT_EQ(thread(w).status, ThreadStatus::waiting) << "a delay is not a sleep";
    EXPECT_EQ(thread(w).wakeup_count, 1);

    // Now both threads wait, so the clock jumps to the nearer deadline: w's 10000, not the
    // loader's 20000.
    tm("sceKernelDelayThread", {20000});
    ASSERT_EQ(k.current_uid(), w);
    EXPECT_EQ(k.now_us(), 10000u);
    // The stored wake-up is used up without parking the thread.
    EXPECT_EQ(tm("sceKernelSleepThread"), 0u);
    EXPECT_EQ(k.current_uid(), w);
    EXPECT_EQ(thread(w).wakeup_count, 0);

    // The count is back at zero, so this sleep really parks w. The loader's delay is then the next
    // deadline, and the clock moves on to 20000.
    tm("sceKernelSleepThread");
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(k.now_us(), 20000u);
    EXPECT_EQ(thread(w).wait.type, wait_kind::sleep);
    tm("sceKernelWakeupThread", {as_u32(w)});
    EXPECT_EQ(k.current_uid(), w);
    // w resumes in the live registers, with 0 as the result of its sleep and the pc at the point
    // where the call returns.
    EXPECT_EQ(runtime.cpu().gpr[v0], 0u);
    EXPECT_EQ(runtime.cpu().pc, call_return);
}

TEST_F(ThreadManagerTest, SystemTimeFollowsTheVirtualClockInAllThreeForms) {
    tm("sceKernelDelayThread", {0});  // counts as one microsecond
    EXPECT_EQ(k.now_us(), 1u);
    // Adds to the one microsecond already spent: 1 + 123455 = 123456.
    tm("sceKernelDelayThread", {123455});
    EXPECT_EQ(k.now_us(), 123456u);
    EXPECT_EQ(tm("sceKernelGetSystemTimeLow"), 123456u);

    // Past 2^32 microseconds, in delays short of the idle-deadlock limit.
    while (k.now_us() < 0x100000000ull + 0x1234) {
        const u64 left = 0x100000000ull + 0x1234 - k.now_us();
        // From 123456 to the target are 4294848500 us, so the loop makes 17 delays of 250000000
        // and one of 44848500. The smaller last step lands exactly on the target, which the
        // equality check after the loop needs.
        tm("sceKernelDelayThread", {static_cast<u32>(std::min<u64>(left, 250'000'000))});
        ASSERT_FALSE(runtime.stopped()) << runtime.stop_reason();
    }
    ASSERT_EQ(k.now_us(), 0x100001234ull);
    EXPECT_EQ(invoke64("ThreadManForUser", "sceKernelGetSystemTimeWide"), 0x100001234ull);
    // The low form drops the upper word, so 0x100001234 reads as 0x1234.
    EXPECT_EQ(tm("sceKernelGetSystemTimeLow"), 0x1234u);
    // A marker just behind the eight-byte result; it must survive, which shows that two words are
    // written and no more.
    runtime.memory().store32(scratch + 8, 0xDEAD);
    EXPECT_EQ(tm("sceKernelGetSystemTime", {scratch}), 0u);
    EXPECT_EQ(runtime.memory().load32(scratch), 0x1234u);
    // The low word comes first and the high word, here 1, follows four bytes later.
    EXPECT_EQ(runtime.memory().load32(scratch + 4), 1u);
    EXPECT_EQ(runtime.memory().load32(scratch + 8), 0xDEADu);
}

TEST_F(ThreadManagerTest, SysClockConvertsToSecondsAndMicroseconds) {
    struct Case {
        u64 clock;
        u32 seconds, micros;
    };
    // The 2^32 case needs a true 64-bit division: 4294967296 us is 4294 s and 967296 us. In the
    // largest case the seconds do not fit in 32 bits, so their low word is expected while the
    // microseconds stay exact.
    const Case cases[] = {
        {3'500'000, 3, 500000},       {0, 0, 0},
        {999'999, 0, 999999},         {1'000'000, 1, 0},
        {0x100000000ull, 4294, 967296}, {0xFFFFFFFFFFFFFFFFull, 0xF7A0B5EDu /* low word of 18446744073709 s */, 551615},
    };
    for (const Case& c : cases) {
        // Both outputs start with a non-zero pattern, so an expected 0 must have been written and
        // cannot be left over from the case before.
        runtime.memory().store32(scratch, 0xAAAAAAAA);
        runtime.memory().store32(scratch + 4, 0xAAAAAAAA);
        // The 64-bit clock travels as two registers, low word first, followed by the addresses for
        // seconds and microseconds.
        EXPECT_EQ(tm("sceKernelSysClock2USecWide",
                     {static_cast<u32>(c.clock), static_cast<u32>(c.clock >> 32), scratch, scratch + 4}),
                  0u);
        EXPECT_EQ(runtime.memory().load32(scratch), c.seconds) << c.clock;
        EXPECT_EQ(runtime.memory().load32(scratch + 4), c.micros) << c.clock;
    }
    // Null addresses receive nothing.
    EXPECT_EQ(tm("sceKernelSysClock2USecWide", {3'500'000, 0, 0, scratch + 4}), 0u);
    EXPECT_EQ(runtime.memory().load32(scratch + 4), 500000u);
    EXPECT_EQ(tm("sceKernelSysClock2USecWide", {3'500'000, 0, scratch, 0}), 0u);
}

TEST_F(ThreadManagerTest, SuspendedDispatchHoldsABetterThreadUntilResumed) {
    // The call returns the state it replaces: 1 the first time, 0 once dispatch is already
    // suspended. A caller hands that value back when it resumes.
    EXPECT_EQ(tm("sceKernelSuspendDispatchThread"), 1u);
    EXPECT_EQ(tm("sceKernelSuspendDispatchThread"), 0u);
    // Priority 10 beats the loader's 32, yet the start only makes w ready, because no switch may
    // happen while dispatch is suspended.
    const int w = spawn("w", 10);
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_EQ(thread(w).status, ThreadStatus::ready);
    // The argument is the state to restore. 1 enables dispatch, and w, held back until now, takes
    // over within this call.
    tm("sceKernelResumeDispatchThread", {1});
    EXPECT_TRUE(k.dispatch_enabled());
    EXPECT_EQ(k.current_uid(), w);
    EXPECT_EQ(saved_v0(loader), 0u);
    // Restoring 0 keeps dispatch off, so an inner suspend and resume pair does not end the
    // suspension of an outer one.
    EXPECT_EQ(tm("sceKernelResumeDispatchThread", {0}), 0u);
    EXPECT_FALSE(k.dispatch_enabled());
}

TEST_F(ThreadManagerTest, SuspendedInterruptsHoldAQueuedCallUntilResumed) {
    constexpr u32 handler = 0x08900200;
    EXPECT_EQ(kl("sceKernelCpuSuspendIntr"), 1u);
    EXPECT_EQ(kl("sceKernelCpuSuspendIntr"), 0u);
    k.queue_interrupt({handler, {1, 2, 3, 4}, {}});
    // A service call goes through normally with interrupts suspended, and the queued call is still
    // not started after it.
    EXPECT_EQ(tm("sceKernelGetSystemTimeLow"), 0u);
    EXPECT_FALSE(inspect.in_interrupt());

    // The result is not checked here, since the queued handler starts at once and the live
    // registers already carry its arguments.
    kl("sceKernelCpuResumeIntr", {1});
    ASSERT_TRUE(inspect.in_interrupt());
    EXPECT_EQ(runtime.cpu().pc, handler);
    // The four queued values go to a0 to a3 in order, so a2 holds the third.
    EXPECT_EQ(runtime.cpu().gpr[a2], 3u);
    // Inside the interrupt call the interrupted thread is still the current one.
    EXPECT_EQ(tm("sceKernelGetThreadId"), as_u32(loader));
    // The handler may call the service itself: the state was 1, and restoring 0 turns interrupts
    // off again from inside the handler.
    EXPECT_EQ(kl("sceKernelCpuResumeIntr", {0}), 0u);
    EXPECT_FALSE(k.interrupts_enabled());
}

TEST_F(ThreadManagerTest, SleepAndDelayWithCallbacksRunTheNotifiedOnesFromIdle) {
    constexpr u32 handler = 0x08900300;
    const u32 cb = tm("sceKernelCreateCallback", {put_string(scratch, "cb"), handler, 0x77});
    ASSERT_LT(cb, 0x80000000u);
    EXPECT_EQ(k.callbacks.at(static_cast<int>(cb)).thread, loader);
    EXPECT_EQ(k.callbacks.at(static_cast<int>(cb)).name, "cb");

    // Two notifications arrive before the callback has had a chance to run. They merge into one
    // call that carries the count, 2, and the argument of the latest one, 9.
    k.notify_callback(static_cast<int>(cb), 8);
    k.notify_callback(static_cast<int>(cb), 9);
    tm("sceKernelSleepThreadCB");
    ASSERT_TRUE(inspect.in_interrupt());
    // The loader is parked first and the callback runs afterwards, so its wait is already visible
    // inside the handler.
    EXPECT_EQ(thread(loader).wait.type, wait_kind::sleep);
    const AllegrexContext& ctx = runtime.cpu();
    EXPECT_EQ(ctx.pc, handler);
    EXPECT_EQ(ctx.gpr[a0], 2u);
    EXPECT_EQ(ctx.gpr[a1], 9u);
    // The third argument is the common value given when the callback was created.
    EXPECT_EQ(ctx.gpr[a2], 0x77u);
    // Started from idle: no thread was interrupted.
    EXPECT_EQ(tm("sceKernelGetThreadId"), 0u);
}

TEST_F(ThreadManagerTest, DelayWithCallbacksQueuesThemBeforeParking) {
    constexpr u32 handler = 0x08900300;
    const u32 cb = tm("sceKernelCreateCallback", {0, handler, 5});
    EXPECT_EQ(k.callbacks.at(static_cast<int>(cb)).name, "");
    k.notify_callback(static_cast<int>(cb), 1);
    tm("sceKernelDelayThreadCB", {1000});
    // The notification was already pending when the delay began, so the handler starts straight
    // away while the loader counts as delayed.
    ASSERT_TRUE(inspect.in_interrupt());
    EXPECT_EQ(runtime.cpu().pc, handler);
    EXPECT_EQ(thread(loader).wait.type, wait_kind::delay);

    // The callback can be deleted while its own handler is running; a second delete no longer
    // finds it and reports that.
    EXPECT_EQ(tm("sceKernelDeleteCallback", {cb}), 0u);
    EXPECT_EQ(tm("sceKernelDeleteCallback", {cb}), 0x800201A1u);
}

TEST_F(ThreadManagerTest, MemsetFillsBytesOneByOneAndReturnsTheAddress) {
    for (u32 i = 0; i < 8; ++i) {
        runtime.memory().store8(scratch + i, 0x11);
    }
    // The odd start address and the length of 5 rule out filling by whole words, and of 0x1AB only
    // the low byte 0xAB is stored. The bytes at offsets 0 and 6 are guards on either side.
    EXPECT_EQ(kl("sceKernelMemset", {scratch + 1, 0x1AB, 5}), scratch + 1);
    EXPECT_EQ(runtime.memory().load8(scratch), 0x11);
    for (u32 i = 1; i <= 5; ++i) {
        EXPECT_EQ(runtime.memory().load8(scratch + i), 0xAB) << i;
    }
    EXPECT_EQ(runtime.memory().load8(scratch + 6), 0x11);
    // Length 0 writes nothing but still returns the address; the guard byte keeps its 0x11.
    EXPECT_EQ(kl("sceKernelMemset", {scratch, 0, 0}), scratch);
    EXPECT_EQ(runtime.memory().load8(scratch), 0x11);
}

TEST_F(ThreadManagerTest, ABadGuestPointerIsAnsweredWithAnErrorCodeAndTheRunGoesOn) {
    constexpr u32 illegal_address = 0x800200D3;
    constexpr u32 past_ram = 0x0A000000;
    constexpr u32 last_word = 0x09FFFFFC;  // 4 bytes of RAM left
    const u32 flag = tm("sceKernelCreateEventFlag", {put_string(scratch, "flag"), 0, 0x1});
    const u32 sema = create_sema(0, 1);
    const u32 mutex = tm("sceKernelCreateMutex", {put_string(scratch, "mutex"), 0, 0});
    const int other = spawn("other", 60);  // ready behind the loader
    // Fills the last four bytes of RAM, so that a write which stops halfway at the end of memory
    // would leave a trace.
    for (u32 i = 0; i < 4; ++i) runtime.memory().store8(last_word + i, 0x5A);
    struct Case {
        const char* module;
        const char* name;
        std::initializer_list<u32> args;
    };
    // Several of these calls would do something if the pointer were good: the poll would find bit
    // 0x1 set, the free mutex would be taken, and the waits for bit 0x2 and for the other thread
    // would block. The pointer therefore has to be checked before the call acts. The cases at
    // last_word start inside RAM and run past its end, such as an eight-byte time with four bytes
    // left.
    const Case cases[] = {
        {"ThreadManForUser", "sceKernelGetSystemTime", {0}},
        {"ThreadManForUser", "sceKernelGetSystemTime", {last_word}},
        {"ThreadManForUser", "sceKernelSysClock2USecWide", {3500000, 0, past_ram, 0}},
        {"ThreadManForUser", "sceKernelSysClock2USecWide", {3500000, 0, scratch + 0x80, last_word + 2}},
        {"ThreadManForUser", "sceKernelPollEventFlag", {flag, 0x1, 0, past_ram}},
        {"ThreadManForUser", "sceKernelWaitEventFlag", {flag, 0x2, 0, past_ram, 0}},
        {"ThreadManForUser", "sceKernelWaitEventFlag", {flag, 0x2, 0, 0, past_ram}},
        {"ThreadManForUser", "sceKernelWaitSema", {sema, 1, past_ram}},
        {"ThreadManForUser", "sceKernelLockMutex", {mutex, 1, past_ram}},
        {"ThreadManForUser", "sceKernelWaitThreadEnd", {as_u32(other), past_ram}},
        {"Kernel_Library", "sceKernelMemset", {0, 0xAB, 16}},
        {"Kernel_Library", "sceKernelMemset", {last_word, 0xAB, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invoke(c.module, c.name, c.args), illegal_address) << c.name;
        EXPECT_EQ(k.current_uid(), loader) << c.name << ": the caller neither blocked nor ended";
        EXPECT_FALSE(runtime.stopped()) << c.name;
    }
    // Nothing was written, not even the part of a range inside memory.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(runtime.memory().load8(last_word + i), 0x5A) << i;
    EXPECT_EQ(k.event_flags.at(static_cast<int>(flag)).pattern, 0x1u);
    // An empty waiter list shows that the refused calls did not leave the loader queued, where a
    // later signal would find it.
    EXPECT_TRUE(k.event_flags.at(static_cast<int>(flag)).waiters.empty());
    EXPECT_TRUE(k.semaphores.at(static_cast<int>(sema)).waiters.empty());
    // The mutex was free, so a lock count of 0 proves the refusal came before the lock was taken.
    EXPECT_EQ(k.mutexes.at(static_cast<int>(mutex)).lock_count, 0);
    // Null where the call allows it still works.
    EXPECT_EQ(tm("sceKernelPollEventFlag", {flag, 0x1, 0, 0}), 0u);
    EXPECT_EQ(tm("sceKernelSysClock2USecWide", {3500000, 0, 0, 0}), 0u);
}

// The argument block is the caller's: one that leaves guest memory, or that
// does not fit on the new thread's stack, is refused before the thread
// changes; the largest block that fits is copied whole.
TEST_F(ThreadManagerTest, StartThreadRefusesAnArgumentBlockOutsideMemoryOrItsStack) {
    constexpr u32 illegal_address = 0x800200D3;
    constexpr u32 stack_size = 0x1000;
    // Below the 256-byte kernel area, with the 64-byte entry frame under the block.
    constexpr u32 largest = stack_size - 256 - 64;
    // The largest block is 4096 - 256 - 64 = 3776 bytes. Priority 60 keeps the thread ready behind
    // the loader after its start, so its initial context can still be inspected.
    const u32 uid = tm("sceKernelCreateThread", {put_string(scratch, "args"), worker_entry, 60, stack_size, 0});
    ASSERT_LT(uid, 0x80000000u);
    // The word just under the stack is a marker for a copy that runs out at the lower end.
    const u32 below_stack = thread(static_cast<int>(uid)).stack_base - 4;
    runtime.memory().store32(below_stack, 0x5A5A5A5A);
    struct Case {
        u32 length;
        u32 address;
    };
    // The cases cover a length that wraps the 32-bit end address, a block wholly past RAM, one
    // that crosses its end, one at a low address outside guest memory, and one a single byte too
    // long for the stack.
    const Case refused[] = {
        {0xFFFFFFFF, scratch}, {16, 0x0A000000}, {8, 0x09FFFFFC}, {16, 0x00001000}, {largest + 1, scratch},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(kestle::hex32(c.length) + " at " + kestle::hex32(c.address));
        EXPECT_EQ(tm("sceKernelStartThread", {uid, c.length, c.address}), illegal_address);
        // The thread must stay dormant, or the next case and the good start below would fail for
        // the wrong reason.
        EXPECT_EQ(thread(static_cast<int>(uid)).status, ThreadStatus::dormant);
        EXPECT_EQ(k.current_uid(), loader);
        EXPECT_FALSE(runtime.stopped());
        EXPECT_EQ(runtime.memory().load32(below_stack), 0x5A5A5A5Au);
    }
    for (u32 i = 0; i < largest; ++i) runtime.memory().store8(scratch + 0x100 + i, static_cast<kestle::u8>(i));
    EXPECT_EQ(tm("sceKernelStartThread", {uid, largest, scratch + 0x100}), 0u);
    const Thread& t = thread(static_cast<int>(uid));
    // The thread receives the length in a0 and the address of the copy in a1. With the largest
    // block the stack pointer comes to rest exactly on the stack base.
    EXPECT_EQ(t.context.gpr[a0], largest);
    EXPECT_EQ(t.context.gpr[sp], t.stack_base);
    // The step 97 is odd, so the sampled offsets do not repeat their low byte within this range,
    // and a shifted copy would show up.
    for (u32 i = 0; i < largest; i += 97) {
        EXPECT_EQ(runtime.memory().load8(t.context.gpr[a1] + i), static_cast<kestle::u8>(i)) << i;
    }
    EXPECT_EQ(runtime.memory().load32(below_stack), 0x5A5A5A5Au);
}

TEST_F(ThreadManagerTest, WaitThreadEndReturnsTheExitStatusOnceTheThreadEnds) {
    EXPECT_EQ(tm("sceKernelWaitThreadEnd", {999, 0}), 0x80020198u);
    EXPECT_EQ(tm("sceKernelWaitThreadEnd", {as_u32(loader), 0}), 0x80020197u) << "waiting for oneself";

    // Created but never started: it has ended already.
    const u32 idle = tm("sceKernelCreateThread", {put_string(scratch, "idle"), worker_entry, 60, 0x1000, 0});
    // The result 0 comes back at once, without the loader giving up the processor.
    EXPECT_EQ(tm("sceKernelWaitThreadEnd", {idle, 0}), 0u);

    // The loader waits; the worker runs, exits with 7, and the loader
    // resumes with that status.
    const int w = spawn("w", 60);
    ASSERT_EQ(k.current_uid(), loader);
    // The loader parks here and w runs, so the result reaches the loader's v0 only after w has
    // exited.
    tm("sceKernelWaitThreadEnd", {as_u32(w), 0});
    ASSERT_EQ(k.current_uid(), w);
    EXPECT_EQ(thread(loader).wait.type, wait_kind::thread_end);
    tm("sceKernelExitThread", {7});
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_EQ(runtime.cpu().gpr[v0], 7u);
    // The exit status stays with the dormant thread and can be collected more than once.
    EXPECT_EQ(tm("sceKernelWaitThreadEnd", {as_u32(w), 0}), 7u) << "an ended thread answers at once";

    // A terminated thread ends its waiters' wait too.
    const int x = spawn("x", 60);
    const int y = spawn("y", 20);  // runs at once and waits for x
    ASSERT_EQ(k.current_uid(), y);
    tm("sceKernelWaitThreadEnd", {as_u32(x), 0});
    ASSERT_EQ(k.current_uid(), loader);
    tm("sceKernelTerminateThread", {as_u32(x)});
    // Ending x makes y ready, and y's 20 beats the loader's 32, so y is running before the
    // loader's terminate call returns.
    EXPECT_EQ(k.current_uid(), y);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201ACu);

    // With a time-out and nothing else to run, the clock jumps to it.
    tm("sceKernelExitThread", {0});
    ASSERT_EQ(k.current_uid(), loader);
    // z sleeps and nobody wakes it, so the wait below can end only by its time-out.
    const int z = spawn("z", 20);
    ASSERT_EQ(k.current_uid(), z);
    tm("sceKernelSleepThread");
    ASSERT_EQ(k.current_uid(), loader);
    const u64 before = k.now_us();
    // The time-out is passed by address, in microseconds; the time left is written back there, 0
    // once it has run out.
    runtime.memory().store32(scratch + 0x100, 300);
    EXPECT_EQ(tm("sceKernelWaitThreadEnd", {as_u32(z), scratch + 0x100}), 0x800201A8u);
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_EQ(k.now_us(), before + 300);
    EXPECT_EQ(runtime.memory().load32(scratch + 0x100), 0u);
}

TEST_F(ThreadManagerTest, FixedPoolsHandOutEqualBlocksAndWaitWhenAllAreTaken) {
    const u32 name = put_string(scratch, "pool");
    const u32 out = scratch + 0x40;
    const u32 timeout = scratch + 0x80;
    struct Bad {
        u32 block_size, count, expected;
    };
    // 0x10000 blocks of 0x10000 bytes make 2^32, which would wrap to 0 in 32 bits and must be
    // refused as a bad size. Two blocks of 16 MiB are a valid product but more than user memory
    // can give, hence the different code.
    for (const Bad& b : {Bad{0, 4, 0x800200D2}, Bad{16, 0, 0x800200D2}, Bad{0x10000, 0x10000, 0x800200D2},
                         Bad{0x01000000, 2, 0x80020190}}) {
        EXPECT_EQ(tm("sceKernelCreateFpl", {name, 2, 0, b.block_size, b.count}), b.expected) << b.block_size;
    }

    // Block sizes are whole words; the pool is one block of user memory.
    const u32 pool = tm("sceKernelCreateFpl", {name, 2, 0, 10, 3});
    ASSERT_LT(pool, 0x80000000u);
    const FixedPool& p = k.fixed_pools.at(static_cast<int>(pool));
    EXPECT_EQ(p.name, "pool");
    // A request for 10 bytes is rounded up to 12, the next multiple of four.
    EXPECT_EQ(p.block_size, 12u);
    ASSERT_NE(k.find_block(p.memory_block), nullptr);
    EXPECT_EQ(k.find_block(p.memory_block)->address, p.address);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(tm("sceKernelAllocateFpl", {pool, out, 0}), 0u) << i;
        // Blocks are handed out from the bottom up, at offsets 0, 12 and 24.
        EXPECT_EQ(runtime.memory().load32(out), p.address + 12 * i) << i;
    }

    // All taken: the caller waits, here until its time-out.
    runtime.memory().store32(out, 0x11111111);
    runtime.memory().store32(timeout, 500);
    const u64 before = k.now_us();
    EXPECT_EQ(tm("sceKernelAllocateFpl", {pool, out, timeout}), 0x800201A8u);
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_GE(k.now_us(), before + 500);
    EXPECT_EQ(runtime.memory().load32(timeout), 0u);
    // A timed-out call leaves the output word as it was, so the marker is still there.
    EXPECT_EQ(runtime.memory().load32(out), 0x11111111u);

    EXPECT_EQ(tm("sceKernelAllocateFpl", {999, out, 0}), 0x8002019Du);
    // The pool is still full at this point, so the null output address is refused before the
    // caller would start to wait.
    EXPECT_EQ(tm("sceKernelAllocateFpl", {pool, 0, 0}), 0x800200D3u);

    // Attribute 0x4000 takes the pool from the top of user memory.
    const u32 high = tm("sceKernelCreateFpl", {name, 2, 0x4000, 64, 2});
    ASSERT_LT(high, 0x80000000u);
    EXPECT_GT(k.fixed_pools.at(static_cast<int>(high)).address, p.address);
    // The pool is 2 x 64 = 128 bytes long and has to end inside user memory.
    EXPECT_LE(k.fixed_pools.at(static_cast<int>(high)).address + 128, Kernel::user_memory_end);
}

// The same services reached the way translated code reaches them: through the
// game's import stubs under the dispatch loop.
TEST_F(ThreadManagerTest, ThreadsMeetThroughASemaphoreUnderTheDispatcher) {
    // Looks up a stub's address by module and nid. A missing stub records a failure and yields 0,
    // but does not stop the test by itself.
    const auto stub = [&](const std::string& name) {
        const u32 n = nid("ThreadManForUser", name);
        for (const kestle::ImportStub& s : kestle::import_stubs()) {
            if (s.module == "ThreadManForUser" && s.nid == n) {
                return s.address;
            }
        }
        ADD_FAILURE() << "no stub for " << name;
        return 0u;
    };
    // Both threads append to this list, so its order shows how they were interleaved.
    std::vector<std::string> events;
    u32 sema = 0;
    u32 worker = 0;
    constexpr u32 l = 0x08910000;
    constexpr u32 w = 0x08920000;

    // Each piece of guest code ends in a service call whose return address is the next piece, so a
    // thread can be switched out between any two of them. The semaphore starts at 0 with a maximum
    // of 1, which forces the worker to wait.
    code(l, [&](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[a0] = put_string(scratch, "ping");
        ctx.gpr[a1] = 0;
        ctx.gpr[a2] = 0;
        ctx.gpr[a3] = 1;
        call(ctx, stub("sceKernelCreateSema"), l + 0x10);
    });
    code(l + 0x10, [&](Runtime&, AllegrexContext& ctx) {
        sema = ctx.gpr[v0];
        ctx.gpr[a0] = put_string(scratch, "worker");
        ctx.gpr[a1] = w;
        // Priority 20 is better than the loader's 32, so the worker runs as soon as it is started.
        ctx.gpr[a2] = 20;
        ctx.gpr[a3] = 0x1000;
        ctx.gpr[t0] = 0;
        call(ctx, stub("sceKernelCreateThread"), l + 0x20);
    });
    code(l + 0x20, [&](Runtime&, AllegrexContext& ctx) {
        worker = ctx.gpr[v0];
        ctx.gpr[a0] = worker;
        ctx.gpr[a1] = 0;
        ctx.gpr[a2] = 0;
        // The start call returns to l + 0x30 only after the worker has parked on the semaphore.
        call(ctx, stub("sceKernelStartThread"), l + 0x30);
    });
    code(w, [&](Runtime&, AllegrexContext& ctx) {
        events.push_back("worker waits");
        ctx.gpr[a0] = sema;
        ctx.gpr[a1] = 1;
        ctx.gpr[a2] = 0;
        call(ctx, stub("sceKernelWaitSema"), w + 0x10);
    });
    code(l + 0x30, [&](Runtime&, AllegrexContext& ctx) {
        events.push_back("loader signals");
        ctx.gpr[a0] = sema;
        ctx.gpr[a1] = 1;
        // The signal wakes the worker, which runs to its exit before the loader goes on at l +
        // 0x40.
        call(ctx, stub("sceKernelSignalSema"), l + 0x40);
    });
    code(w + 0x10, [&](Runtime&, AllegrexContext& ctx) {
        events.push_back("worker woke with " + kestle::hex32(ctx.gpr[v0]));
        ctx.gpr[a0] = 7;
        // No code is registered at w + 0x20, because the exit call does not return.
        call(ctx, stub("sceKernelExitThread"), w + 0x20);
    });
    code(l + 0x40, [&](Runtime&, AllegrexContext& ctx) {
        events.push_back("loader back with " + kestle::hex32(ctx.gpr[v0]));
        ctx.gpr[a0] = worker;
        call(ctx, stub("sceKernelGetThreadExitStatus"), l + 0x50);
    });
    code(l + 0x50, [&](Runtime& rt, AllegrexContext& ctx) {
        events.push_back("worker exited with " + std::to_string(ctx.gpr[v0]));
        rt.stop("done");
    });

    // The fixture's loader thread runs this code.
    runtime.run(l, 100000);
    // This reason is set by the loader's last piece, so the whole chain has run.
    EXPECT_EQ(runtime.stop_reason(), "done");
    const std::vector<std::string> expected = {"worker waits", "loader signals", "worker woke with 0x00000000",
                                               "loader back with 0x00000000", "worker exited with 7"};
    EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace zorvik::testing
