/*
 * Drives semaphores, event flags, mutexes and virtual timers through the guest-facing calls and
 * checks results, wait queues and scheduling. Whichever thread is current makes the next call, so
 * a test follows the thread switches to know who is calling. When a call blocks or wakes a better
 * thread, the live registers belong to another thread afterwards; the caller's result is then read
 * from its saved context. A lower priority number wins, and spawned threads outrank the loader.
 * Time is virtual and jumps to the next deadline when no thread can run.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/profiles/zorvik/hle/kernel/thread_manager_fixture.h"

namespace zorvik::testing {
namespace {

// The argument list refers to storage that lasts no longer than the braces it was written in, so
// steps are passed directly to run_steps and not kept for later.
struct ObjectCall {
    const char* function;
    std::initializer_list<u32> args;
    u32 expected;
};

class SyncObjectTest : public ThreadManagerTest {
protected:
    // Steps run in order on shared state, so a later one may depend on an earlier one. They must
    // not switch threads, because tm would then return the register of another thread. The index
    // tells apart repeated calls to one function.
    void run_steps(std::initializer_list<ObjectCall> steps) {
        int i = 0;
        for (const ObjectCall& s : steps) {
            EXPECT_EQ(tm(s.function, s.args), s.expected) << "step " << i << ": " << s.function;
            ++i;
        }
    }

    u32 create_flag(u32 attributes, u32 pattern) {
        return tm("sceKernelCreateEventFlag", {put_string(scratch, "flag"), attributes, pattern});
    }
    u32 create_mutex(u32 attributes, u32 count) {
        return tm("sceKernelCreateMutex", {put_string(scratch, "mutex"), attributes, count});
    }
};

// A uid far above those handed out in these tests, so lookups with it fail.
constexpr u32 missing = 999;
// Both words sit away from scratch itself, where spawn and the create helpers write names. A
// timeout stored there would be overwritten by the next object created.
constexpr u32 timeout_word = scratch + 0x100;
constexpr u32 result_word = scratch + 0x104;

// ---- Semaphores --------------------------------------------------------------

TEST_F(SyncObjectTest, SemaphoreCallsReportTheirErrorCodes) {
    const int before = inspect.next_uid();
    run_steps({
        {"sceKernelCreateSema", {0, 0, 0, 0}, 0x800201BD},           // maximum 0
        {"sceKernelCreateSema", {0, 0, 2, 1}, 0x800201BD},           // initial above maximum
        {"sceKernelCreateSema", {0, 0, 0xFFFFFFFF, 1}, 0x800201BD},  // negative initial
    });
    EXPECT_EQ(inspect.next_uid(), before) << "a refused semaphore takes no uid";

    const u32 s = create_sema(1, 1);
    // The new semaphore gets the very uid predicted before the three refusals, which confirms that
    // they used none up.
    ASSERT_EQ(s, as_u32(before));
    EXPECT_EQ(k.semaphores.at(before).name, "sema");
    // The count starts at 1, which is also the maximum. The first valid poll takes it to 0, the
    // next finds nothing, the signal restores 1 and the wait takes it without blocking. Asking for
    // zero units or more than the maximum is a bad count, not a reason to wait.
    run_steps({
        {"sceKernelDeleteSema", {missing}, 0x80020199},
        {"sceKernelSignalSema", {missing, 1}, 0x80020199},
        {"sceKernelSignalSema", {s, 1}, 0x800201AE},  // 1 + 1 > 1
        {"sceKernelWaitSema", {missing, 1, 0}, 0x80020199},
        {"sceKernelWaitSema", {s, 0, 0}, 0x800201BD},
        {"sceKernelWaitSema", {s, 2, 0}, 0x800201BD},  // more than the maximum
        {"sceKernelPollSema", {missing, 1}, 0x80020199},
        {"sceKernelPollSema", {s, 0}, 0x800201BD},
        {"sceKernelPollSema", {s, 1}, 0},
        {"sceKernelPollSema", {s, 1}, 0x800201AD},
        {"sceKernelSignalSema", {s, 1}, 0},
        {"sceKernelWaitSema", {s, 1, 0}, 0},  // available: no wait
        {"sceKernelDeleteSema", {s}, 0},
        {"sceKernelDeleteSema", {s}, 0x80020199},
    });
    EXPECT_EQ(k.semaphores.count(before), 0u);
}

TEST_F(SyncObjectTest, SemaphoreWaitersQueueInArrivalOrderAndSignalsMayCoverThem) {
    const u32 s = create_sema(0, 1);
    const int a = spawn("a", 20);
    // Priority 20 outranks the loader, so a is already running when spawn returns and the next
    // call is made by a. Once it blocks, the loader becomes current again.
    ASSERT_EQ(k.current_uid(), a);
    tm("sceKernelWaitSema", {s, 1, 0});
    ASSERT_EQ(k.current_uid(), loader);
    const int b = spawn("b", 21);
    ASSERT_EQ(k.current_uid(), b);
    tm("sceKernelWaitSema", {s, 1, 0});
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(k.semaphores.at(static_cast<int>(s)).waiters, (WaiterQueue{a, b}));

    // Polling never overtakes queued waiters.
    EXPECT_EQ(tm("sceKernelPollSema", {s, 1}), 0x800201ADu);
    // 0 + 3 - 2 queued <= 1: accepted, and both waiters take their unit.
    tm("sceKernelSignalSema", {s, 3});
    // Three units come in, a and b take one each, and 0 + 3 - 1 - 1 leaves 1, which is the
    // maximum. Without counting the waiters, 3 would have been refused.
    EXPECT_EQ(k.current_uid(), a);
    // The loader was displaced during its own signal call, so its result lies in the saved
    // context. The result of b is likewise stored before b gets to run.
    EXPECT_EQ(saved_v0(loader), 0u);
    EXPECT_EQ(thread(b).status, ThreadStatus::ready);
    EXPECT_EQ(saved_v0(b), 0u);
    EXPECT_EQ(k.semaphores.at(static_cast<int>(s)).count, 1);
    EXPECT_TRUE(k.semaphores.at(static_cast<int>(s)).waiters.empty());
}

TEST_F(SyncObjectTest, SemaphoreWaitQueuesBehindAWaiterEvenWhenUnitsAreFree) {
    const u32 s = create_sema(0, 5);
    const int a = spawn("a", 20);
    tm("sceKernelWaitSema", {s, 5, 0});  // a holds the front with a large request
    ASSERT_EQ(k.current_uid(), loader);
    tm("sceKernelSignalSema", {s, 4});   // not enough for a
    ASSERT_EQ(k.current_uid(), loader);
    // Units too few for the front waiter stay in the count; they are not set aside for it.
    EXPECT_EQ(k.semaphores.at(static_cast<int>(s)).count, 4);
    const int b = spawn("b", 20);
    ASSERT_EQ(k.current_uid(), b);
    tm("sceKernelWaitSema", {s, 1, 0});
    EXPECT_EQ(k.current_uid(), loader) << "b queued behind a although four units are free";
    EXPECT_EQ(k.semaphores.at(static_cast<int>(s)).waiters, (WaiterQueue{a, b}));
    // For a semaphore wait this field holds the number of units asked for, here 1.
    EXPECT_EQ(thread(b).wait.bits, 1u);
}

TEST_F(SyncObjectTest, SemaphoreWaitTimesOutAndDeletionReleasesWaiters) {
    const u32 s = create_sema(0, 1);
    // The timeout is passed by address, in microseconds, and the word is written back when the
    // wait ends: zero after a time-out, the remainder after an earlier release.
    runtime.memory().store32(timeout_word, 500);
    tm("sceKernelWaitSema", {s, 1, timeout_word});
    // Nothing else could run, so the clock jumped to the deadline.
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201A8u);
    EXPECT_EQ(k.now_us(), 500u);
    EXPECT_EQ(runtime.memory().load32(timeout_word), 0u);
    // A thread that timed out must leave the queue, or a later signal would count a waiter that is
    // no longer there.
    EXPECT_TRUE(k.semaphores.at(static_cast<int>(s)).waiters.empty());

    const int a = spawn("a", 20);
    runtime.memory().store32(timeout_word, 100000);
    tm("sceKernelWaitSema", {s, 1, timeout_word});
    ASSERT_EQ(k.current_uid(), loader);
    tm("sceKernelDeleteSema", {s});
    // Deletion wakes a, which outranks the loader and runs at once, so the live v0 is the result
    // of its wait. The code differs from the one for a time-out. No virtual time passed, so the
    // full 100000 is left.
    EXPECT_EQ(k.current_uid(), a);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201B5u);
    EXPECT_EQ(runtime.memory().load32(timeout_word), 100000u) << "the time left is reported";
}

// ---- Event flags ---------------------------------------------------------------

TEST_F(SyncObjectTest, EventFlagCallsReportTheirErrorCodes) {
    const u32 f = create_flag(0, 0x1);
    EXPECT_EQ(k.event_flags.at(static_cast<int>(f)).name, "flag");
    // The marker is neither zero nor the pattern, so reading 0x1 afterwards proves that the failed
    // poll stored something. Only the last step passes this address.
    runtime.memory().store32(result_word, 0xAAAAAAAA);
    // The mode is checked as well as the bits: an unknown mode bit or both clear bits together is
    // an error, and so is waiting for no bits. The last step is valid but unmatched, since 0x1 and
    // 0x6 share no bit.
    run_steps({
        {"sceKernelDeleteEventFlag", {missing}, 0x8002019A},
        {"sceKernelSetEventFlag", {missing, 1}, 0x8002019A},
        {"sceKernelClearEventFlag", {missing, 0}, 0x8002019A},
        {"sceKernelPollEventFlag", {missing, 1, 0, 0}, 0x8002019A},
        {"sceKernelWaitEventFlag", {missing, 1, 0, 0, 0}, 0x8002019A},
        {"sceKernelPollEventFlag", {f, 1, 0x30, 0}, 0x80020195},  // both clear modes
        {"sceKernelPollEventFlag", {f, 1, 0x02, 0}, 0x80020195},  // unknown mode bit
        {"sceKernelWaitEventFlag", {f, 1, 0x40, 0, 0}, 0x80020195},
        {"sceKernelPollEventFlag", {f, 0, 0, 0}, 0x800201B1},
        {"sceKernelWaitEventFlag", {f, 0, 1, 0, 0}, 0x800201B1},
        {"sceKernelPollEventFlag", {f, 0x6, 0x01, result_word}, 0x800201AF},
    });
    EXPECT_EQ(runtime.memory().load32(result_word), 0x1u) << "a failed poll still reports the pattern";
}

TEST_F(SyncObjectTest, EventFlagPollsMatchAndClearByMode) {
    struct Case {
        u32 pattern, bits, mode;
        u32 result, pattern_after;
    };
    // Mode bit 0x01 asks for any of the bits instead of all. Bit 0x10 empties the whole pattern on
    // a match, and 0x20 removes the bits asked for, matched or not: 0x5 with bits 0x3 matches on
    // bit 0 and leaves 0x5 & ~0x3 = 0x4. A failed poll changes nothing.
    const Case cases[] = {
        {0x3, 0x3, 0x00, 0, 0x3},           {0x1, 0x3, 0x00, 0x800201AF, 0x1},  // AND
        {0x1, 0x3, 0x01, 0, 0x1},           {0x4, 0x3, 0x01, 0x800201AF, 0x4},  // OR
        {0x7, 0x3, 0x10, 0, 0x0},                                              // clear all
        {0x7, 0x3, 0x20, 0, 0x4},           {0x5, 0x3, 0x21, 0, 0x4},           // clear the bits asked
    };
    for (const Case& c : cases) {
        // A new flag for each row keeps the clearing done by one case out of the next.
        const u32 f = create_flag(0, c.pattern);
        runtime.memory().store32(result_word, 0);
        EXPECT_EQ(tm("sceKernelPollEventFlag", {f, c.bits, c.mode, result_word}), c.result)
            << kestle::hex32(c.pattern) << " " << kestle::hex32(c.bits) << " " << kestle::hex32(c.mode);
        EXPECT_EQ(k.event_flags.at(static_cast<int>(f)).pattern, c.pattern_after);
        EXPECT_EQ(runtime.memory().load32(result_word), c.pattern) << "the pattern before clearing";
    }
}

TEST_F(SyncObjectTest, EventFlagWaitAllowsOneWaiterUnlessTheFlagSaysMany) {
    const u32 single = create_flag(0, 0);
    const u32 many = create_flag(0x200, 0);
    const int a = spawn("a", 20);
    tm("sceKernelWaitEventFlag", {single, 1, 0, 0, 0});
    ASSERT_EQ(k.current_uid(), loader);
    // The refusal comes at once, without blocking, so the loader is still current and the value is
    // its own. Waiting for a different bit makes no difference.
    EXPECT_EQ(tm("sceKernelWaitEventFlag", {single, 2, 0, 0, 0}), 0x800201B0u);

    const int b = spawn("b", 20);
    tm("sceKernelWaitEventFlag", {many, 1, 0, 0, 0});
    const int c = spawn("c", 20);
    tm("sceKernelWaitEventFlag", {many, 1, 0, 0, 0});
    // Back at the loader, which shows that both b and c really blocked and neither was refused.
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(k.event_flags.at(static_cast<int>(many)).waiters, (WaiterQueue{b, c}));
    EXPECT_EQ(k.event_flags.at(static_cast<int>(single)).waiters, (WaiterQueue{a}));
}

TEST_F(SyncObjectTest, EventFlagSetReleasesWaitersAndHandsThemThePattern) {
    const u32 f = create_flag(0x200, 0);
    const u32 a_result = scratch + 0x200;
    const u32 b_result = scratch + 0x204;
    const int a = spawn("a", 20);
    tm("sceKernelWaitEventFlag", {f, 0x3, 0x10, a_result, 0});  // AND, clear all
    const int b = spawn("b", 21);
    tm("sceKernelWaitEventFlag", {f, 0x1, 0x01, b_result, 0});  // OR
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(thread(a).wait.type, wait_kind::eventflag);
    // The mode is stored with the wait, because the match and the clearing are worked out later,
    // when another thread sets bits.
    EXPECT_EQ(thread(a).wait.mode, 0x10u);

    // Clearing keeps the given bits and releases nobody.
    EXPECT_EQ(tm("sceKernelClearEventFlag", {f, 0}), 0u);
    tm("sceKernelSetEventFlag", {f, 0x3});
    // The queue is tested from the front. Thread a matches 0x3, receives that value and empties
    // the pattern, so b is then tested against 0 and stays asleep.
    EXPECT_EQ(k.current_uid(), a);
    EXPECT_EQ(runtime.memory().load32(a_result), 0x3u);
    EXPECT_EQ(k.event_flags.at(static_cast<int>(f)).pattern, 0u);
    EXPECT_EQ(thread(b).status, ThreadStatus::waiting) << "the pattern was cleared before b was tested";

    // This call is made by a, which is now current. The pattern becomes 0x5, which has the bit b
    // wants, and since b asked for no clearing it remains 0x5.
    tm("sceKernelSetEventFlag", {f, 0x5});
    EXPECT_EQ(k.current_uid(), a) << "b is worse than a";
    EXPECT_EQ(thread(b).status, ThreadStatus::ready);
    EXPECT_EQ(runtime.memory().load32(b_result), 0x5u);
    // The argument is a mask of bits to keep, not to remove: 0x5 & 0x4 leaves 0x4.
    EXPECT_EQ(tm("sceKernelClearEventFlag", {f, 0x4}), 0u);
    EXPECT_EQ(k.event_flags.at(static_cast<int>(f)).pattern, 0x4u);
}

// The wake path of a clearing wait: the woken waiter clears only its own
// bits, and what it leaves still wakes the next waiter in the same pass.
TEST_F(SyncObjectTest, AWaiterWokenWithClearLeavesTheOtherBitsForTheNextWaiter) {
    const u32 f = create_flag(0x200, 0);
    const int a = spawn("a", 20);
    tm("sceKernelWaitEventFlag", {f, 0x1, 0x20, 0, 0});  // AND, clear the bits waited for
    ASSERT_EQ(k.current_uid(), loader);
    const int b = spawn("b", 21);
    tm("sceKernelWaitEventFlag", {f, 0x2, 0x00, 0, 0});  // AND
    ASSERT_EQ(k.current_uid(), loader);
    // Both must be asleep before the set, otherwise the checks after it would say nothing about
    // the wake path.
    EXPECT_EQ(thread(a).status, ThreadStatus::waiting);
    EXPECT_EQ(thread(b).status, ThreadStatus::waiting);

    tm("sceKernelSetEventFlag", {f, 0x3});
    // Thread a takes bit 0x1 out of 0x3 and leaves 0x2, which satisfies b. Thread b clears
    // nothing, so 0x2 is still there at the end.
    EXPECT_EQ(k.event_flags.at(static_cast<int>(f)).pattern, 0x2u);
    EXPECT_TRUE(k.event_flags.at(static_cast<int>(f)).waiters.empty());
    EXPECT_NE(thread(b).status, ThreadStatus::waiting) << "b's bit survived a's clear";
    EXPECT_NE(thread(a).status, ThreadStatus::waiting);
    EXPECT_EQ(k.current_uid(), a) << "the best woken thread runs";
}

TEST_F(SyncObjectTest, EventFlagDeletionAndTimeOutEndTheWait) {
    const u32 f = create_flag(0, 0);
    runtime.memory().store32(timeout_word, 2000);
    tm("sceKernelWaitEventFlag", {f, 1, 0, 0, timeout_word});
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201A8u);
    EXPECT_EQ(k.now_us(), 2000u);
    // The queue has to be empty here, because this flag allows a single waiter: a leftover entry
    // would have the wait of a below refused.
    EXPECT_TRUE(k.event_flags.at(static_cast<int>(f)).waiters.empty());

    const int a = spawn("a", 20);
    tm("sceKernelWaitEventFlag", {f, 1, 0, 0, 0});
    ASSERT_EQ(k.current_uid(), loader);
    tm("sceKernelDeleteEventFlag", {f});
    EXPECT_EQ(k.current_uid(), a);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201B5u);
    // The loader's delete succeeded, but a displaced it before it could go on, so its zero is in
    // the saved context. The second delete is then made by a.
    EXPECT_EQ(saved_v0(loader), 0u);
    EXPECT_EQ(tm("sceKernelDeleteEventFlag", {f}), 0x8002019Au);
}

// ZORVIK_TRACE_SYNC is read once per process; every test runs in its own.
TEST_F(SyncObjectTest, TheSyncTraceFollowsEventFlagsAndWakeUps) {
    // This has to be set before the first traced call, since the first reading is kept. The limit
    // is removed so that a value inherited from the environment cannot cut the log short.
    setenv("ZORVIK_TRACE_SYNC", "1", 1);
    unsetenv("ZORVIK_TRACE_SYNC_LIMIT");
    ::testing::internal::CaptureStderr();
    const u32 f = create_flag(0x200, 0x10);
    const int a = spawn("sleeper", 20);
    tm("sceKernelWaitEventFlag", {f, 0x3, 0x01, 0, 0});
    // The loader makes this call, and 0x10 | 0x2 = 0x12 satisfies the sleeper, which takes over.
    // That is why the two wake-ups below are logged under its name.
    tm("sceKernelSetEventFlag", {f, 0x2});
    tm("sceKernelWakeupThread", {as_u32(loader)});
    tm("sceKernelWakeupThread", {missing});
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string uid = std::to_string(f);
    // A line starts with the name of the calling thread; the loader thread is called module_start.
    // For an unknown target the name is empty, which leaves a space before the line end.
    EXPECT_EQ(log, "[sync] module_start CreateEventFlag " + uid + " flag\n"
                   "[sync] sleeper WaitEventFlag " + uid + " flag bits=0x00000003 pattern=0x00000010\n"
                   "[sync] module_start SetEventFlag " + uid + " flag bits=0x00000002 -> 0x00000012\n"
                   "[sync] sleeper WakeupThread " + std::to_string(loader) + " module_start\n"
                   "[sync] sleeper WakeupThread 999 \n");
    (void)a;
}

// ---- Mutexes -------------------------------------------------------------------

TEST_F(SyncObjectTest, MutexCallsReportTheirErrorCodes) {
    const u32 m = create_mutex(0, 0);
    // Attribute 0x200 lets the owner lock again. Without it, a second lock by the owner is an
    // error and does not block the thread on itself.
    const u32 r = create_mutex(0x200, 0);
    // For r the count goes 2, then 5, then 1 after unlocking 4. Unlocking 2 more is refused and
    // leaves 1, so the final unlock of 1 frees it.
    run_steps({
        {"sceKernelDeleteMutex", {missing}, 0x800201C3},
        {"sceKernelLockMutex", {missing, 1, 0}, 0x800201C3},
        {"sceKernelUnlockMutex", {missing, 1}, 0x800201C3},
        {"sceKernelLockMutex", {m, 0, 0}, 0x800201BD},
        {"sceKernelUnlockMutex", {m, 0}, 0x800201BD},
        {"sceKernelUnlockMutex", {m, 1}, 0x800201C5},  // not locked
        {"sceKernelLockMutex", {m, 1, 0}, 0},
        {"sceKernelLockMutex", {m, 1, 0}, 0x800201C8},  // not recursive
        {"sceKernelUnlockMutex", {m, 2}, 0x800201C7},
        {"sceKernelUnlockMutex", {m, 1}, 0},
        {"sceKernelLockMutex", {r, 2, 0}, 0},
        {"sceKernelLockMutex", {r, 3, 0}, 0},  // recursive
        {"sceKernelUnlockMutex", {r, 4}, 0},
        {"sceKernelUnlockMutex", {r, 2}, 0x800201C7},
        {"sceKernelUnlockMutex", {r, 1}, 0},
        {"sceKernelDeleteMutex", {m}, 0},
        {"sceKernelDeleteMutex", {m}, 0x800201C3},
    });
    // Owner 0 stands for a free mutex.
    EXPECT_EQ(k.mutexes.at(static_cast<int>(r)).owner, 0);

    // Unlocking someone else's mutex.
    tm("sceKernelLockMutex", {r, 1, 0});
    const int a = spawn("a", 20);
    ASSERT_EQ(k.current_uid(), a);
    // A thread that is not the owner gets the same code as for a mutex nobody holds.
    EXPECT_EQ(tm("sceKernelUnlockMutex", {r, 1}), 0x800201C5u);
}

TEST_F(SyncObjectTest, MutexCreatedLockedBelongsToItsCreator) {
    // An initial count above zero locks the mutex for the calling thread from the start. The count
    // of 2 is kept even without the recursive attribute.
    const u32 held = create_mutex(0, 2);
    const u32 free = create_mutex(0, 0);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(held)).owner, loader);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(held)).lock_count, 2);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(free)).owner, 0);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(held)).name, "mutex");
}

TEST_F(SyncObjectTest, MutexPassesToTheFirstWaiterWithItsCount) {
    const u32 m = create_mutex(0, 0);
    tm("sceKernelLockMutex", {m, 1, 0});
    const int a = spawn("a", 20);
    tm("sceKernelLockMutex", {m, 2, 0});
    ASSERT_EQ(k.current_uid(), loader);
    EXPECT_EQ(thread(a).wait.type, wait_kind::mutex);

    tm("sceKernelUnlockMutex", {m, 1});
    // Unlocking hands the mutex straight to a with the count it asked for, 2, so no other thread
    // can slip in between. The zero in v0 is the result of the lock call made by a, not of the
    // unlock.
    EXPECT_EQ(k.current_uid(), a);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0u);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(m)).owner, a);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(m)).lock_count, 2);
    EXPECT_EQ(tm("sceKernelUnlockMutex", {m, 2}), 0u);
    EXPECT_EQ(k.mutexes.at(static_cast<int>(m)).owner, 0);
}

TEST_F(SyncObjectTest, MutexWaitTimesOutAndDeletionReleasesWaiters) {
    const u32 m = create_mutex(0, 0);
    const int a = spawn("a", 20);
    tm("sceKernelLockMutex", {m, 1, 0});  // a owns it
    // The delay puts a to sleep while it holds the mutex, which lets the loader run into a locked
    // one.
    tm("sceKernelDelayThread", {100000});
    ASSERT_EQ(k.current_uid(), loader);
    runtime.memory().store32(timeout_word, 3000);
    tm("sceKernelLockMutex", {m, 1, timeout_word});
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x800201A8u);
    // The deadline at 3000 comes before a wakes at 100000, so the clock stops there first and the
    // lock fails while a still owns the mutex.
    EXPECT_EQ(k.now_us(), 3000u);
    EXPECT_TRUE(k.mutexes.at(static_cast<int>(m)).waiters.empty());

    // This wait has no limit, so the next event is the end of the delay of a. The clock jumps
    // there and a continues as owner.
    tm("sceKernelLockMutex", {m, 1, 0});
    ASSERT_EQ(k.current_uid(), a) << "a woke from its delay";
    tm("sceKernelDeleteMutex", {m});
    EXPECT_EQ(k.current_uid(), a);
    // The loader is released with the deletion code but stays ready, because a outranks it and
    // keeps running. The code is therefore read from the saved context.
    EXPECT_EQ(saved_v0(loader), 0x800201B5u);
}

// ---- VTimers -------------------------------------------------------------------

TEST_F(SyncObjectTest, VTimerStartsOnceAndFiresItsHandlerAtTheSchedule) {
    constexpr u32 handler = 0x08900400;
    const u32 t = tm("sceKernelCreateVTimer", {put_string(scratch, "timer"), 0});
    ASSERT_LT(t, 0x80000000u);
    EXPECT_EQ(k.vtimers.at(static_cast<int>(t)).name, "timer");
    // Creating a timer does not start it.
    EXPECT_FALSE(k.vtimers.at(static_cast<int>(t)).active);
    run_steps({
        {"sceKernelStartVTimer", {missing}, 0x800201BE},
        {"sceKernelSetVTimerHandlerWide", {missing, 0, 0, 0, handler, 0}, 0x800201BE},
    });

    // Moves the clock off zero first, so that a start time of 5000 can be told from a field that
    // was never set.
    tm("sceKernelDelayThread", {5000});
    EXPECT_EQ(tm("sceKernelStartVTimer", {t}), 0u);
    tm("sceKernelDelayThread", {100});
    // A result of 1 means that the timer was already running. The clock reads 5100 here, so a
    // restart would show up in start_us.
    EXPECT_EQ(tm("sceKernelStartVTimer", {t}), 1u);
    EXPECT_EQ(k.vtimers.at(static_cast<int>(t)).start_us, 5000u) << "a running timer is not restarted";

    // The schedule is the aligned pair a2:a3; a1 is not read.
    EXPECT_EQ(tm("sceKernelSetVTimerHandlerWide", {t, 0xFFFF, 2000, 0, handler, 0xC0FFEE}), 0u);
    const VTimer& timer = k.vtimers.at(static_cast<int>(t));
    // The pair is stored low word first: 2000 in a2 and 0 in a3 give the 64-bit value 2000. The
    // handler and its argument follow as the fifth and sixth values.
    EXPECT_EQ(timer.schedule_us, 2000u);
    EXPECT_EQ(timer.handler, handler);
    EXPECT_EQ(timer.common, 0xC0FFEEu);

    // The schedule counts from the start of the timer, so it is due at 5000 + 2000 = 7000. This
    // delay would last until 15100, so the timer interrupts it.
    tm("sceKernelDelayThread", {10000});
    ASSERT_TRUE(inspect.in_interrupt());
    const AllegrexContext& ctx = runtime.cpu();
    EXPECT_EQ(k.now_us(), 7000u);
    // The handler has been entered but has not run: pc is at its first instruction and the
    // argument registers are as the kernel set them.
    EXPECT_EQ(ctx.pc, handler);
    EXPECT_EQ(ctx.gpr[a0], t);
    // The schedule and the timer value are passed by address, through fixed scratch places in
    // guest memory, so the handler reads them from there. The uid and the common value go directly
    // in registers.
    EXPECT_EQ(ctx.gpr[a1], Kernel::vtimer_schedule_scratch);
    EXPECT_EQ(ctx.gpr[a2], Kernel::vtimer_value_scratch);
    EXPECT_EQ(ctx.gpr[a3], 0xC0FFEEu);
    EXPECT_EQ(runtime.memory().load32(Kernel::vtimer_schedule_scratch), 2000u);
}

}  // namespace
}  // namespace zorvik::testing
