/*
 * Tests the life of a guest thread: creation with its uid and stack, start, exit, termination,
 * priority changes, and the text that describes or traces it. Most tests call the kernel directly
 * and inspect the thread record, the guest registers and guest memory; only one runs entry code,
 * bound as host functions. A thread is created dormant, becomes ready when started and is dormant
 * again after it ends, and the error codes depend on that state. Some tests set a waiting or
 * running state by hand to avoid running a whole program.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/thread_identity.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

// An aligned address that passes the entry check. Most tests never execute anything there.
constexpr u32 entry = 0x08900000;

using GuestThreadTest = KernelTest;

TEST_F(GuestThreadTest, UidsStartAt256AndThreadsTakeTwoFromTheSharedCounter) {
    EXPECT_EQ(k.allocate_uid(), 256);
    const int thread = new_thread("worker", entry, 32);
    EXPECT_EQ(thread, 257);
    // The stack block took the uid after the thread's.
    EXPECT_EQ(k.find_thread(thread)->stack_block, 258);
    // The counter ran 256, 257 for the thread and 258 for its stack, so the next uid is 259.
    EXPECT_EQ(k.allocate_uid(), thread + 2);
}

TEST_F(GuestThreadTest, CreationErrorsComeInTheirOrderWithPspCodes) {
    struct Case {
        u32 entry, priority, stack_size;
        u32 expected;
    };
    // Entry is checked before priority and priority before stack size: the row of zeros fails on
    // its entry, and the last row, wrong in priority and size, fails on its priority. 0x08900002
    // is refused because it is not on a 4-byte boundary; 0, 128 and 511 lie just outside their
    // ranges.
    const Case cases[] = {
        {0, 32, 0x1000, 0x80020192},           {0x08900002, 32, 0x1000, 0x80020192},
        {entry, 0, 0x1000, 0x80020193},        {entry, 128, 0x1000, 0x80020193},
        {entry, 32, 511, 0x80020194},          {0, 0, 0, 0x80020192},
        {entry, 200, 100, 0x80020193},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<u32>(k.create_thread("t", c.entry, c.priority, c.stack_size, 0, main_gp)), c.expected)
            << kestle::hex32(c.entry) << " prio " << c.priority << " stack " << c.stack_size;
    }
    // Refused arguments consume no uid.
    EXPECT_EQ(inspect.next_uid(), 256);
}

TEST_F(GuestThreadTest, StackSizeRoundsUpTo256AndIsPreparedFromTheTop) {
    // 513 bytes need three units of 256, hence 768. Priority 1 is accepted.
    const int uid = k.create_thread("round", entry, 1, 513, 0, 0x1234);
    ASSERT_GT(uid, 0);
    const Thread& t = *k.find_thread(uid);
    EXPECT_EQ(t.stack_size, 768u);
    EXPECT_EQ(k.find_block(t.stack_block)->size, 768u);
    // Stacks are taken from the top of user memory downwards, so the first one ends at 0x0A000000.
    EXPECT_EQ(t.stack_base, 0x0A000000u - 768);
    // The kernel area is the top 256 bytes of the block, so it takes its space out of the thread's
    // own stack size.
    EXPECT_EQ(t.kernel_area, t.stack_base + 768 - 256);
    EXPECT_EQ(t.status, ThreadStatus::dormant);

    const kestle::GuestMemory& m = runtime.memory();
    // The uid overwrites the lowest word of the stack. From there up to the kernel area the fill
    // is 0xFF, while the kernel area is cleared and then given the uid, the stack base and two
    // words of ones.
    EXPECT_EQ(m.load32(t.stack_base), static_cast<u32>(uid));
    EXPECT_EQ(m.load32(t.stack_base + 4), 0xFFFFFFFFu);
    EXPECT_EQ(m.load32(t.kernel_area - 4), 0xFFFFFFFFu);
    EXPECT_EQ(m.load32(t.kernel_area), 0u);
    EXPECT_EQ(m.load32(t.kernel_area + 192), static_cast<u32>(uid));
    EXPECT_EQ(m.load32(t.kernel_area + 200), t.stack_base);
    EXPECT_EQ(m.load32(t.kernel_area + 248), 0xFFFFFFFFu);
    EXPECT_EQ(m.load32(t.kernel_area + 252), 0xFFFFFFFFu);
}

TEST_F(GuestThreadTest, NoFillAttributeKeepsOldStackContents) {
    // The high end is where the stack will land; mark it first.
    const u32 base = 0x0A000000 - 0x1000;
    for (u32 a = base; a < 0x0A000000; a += 4) {
        runtime.memory().store32(a, 0x5A5A5A5A);
    }
    const int uid = k.create_thread("keep", entry, 32, 0x1000, thread_attribute_no_fill, main_gp);
    const Thread& t = *k.find_thread(uid);
    // If the stack landed elsewhere the marks would prove nothing, so the test stops here.
    ASSERT_EQ(t.stack_base, base);
    // The attribute skips the fill only: the uid is still written at the base and the kernel area
    // is still cleared.
    EXPECT_EQ(runtime.memory().load32(base), static_cast<u32>(uid));
    EXPECT_EQ(runtime.memory().load32(base + 4), 0x5A5A5A5Au);
    EXPECT_EQ(runtime.memory().load32(t.kernel_area - 4), 0x5A5A5A5Au);
    EXPECT_EQ(runtime.memory().load32(t.kernel_area + 4), 0u);
}

TEST_F(GuestThreadTest, FailedStackAllocationStillConsumesTheUid) {
    // One block takes all the free memory, so that the stack allocation must fail while the
    // arguments are valid.
    ASSERT_GE(k.allocate_block("all", 0, k.free_memory(), 0), 0);
    const int before = inspect.next_uid();
    EXPECT_EQ(static_cast<u32>(k.create_thread("big", entry, 32, 0x1000, 0, main_gp)), 0x80020190u);
    // Up by one and not two: the thread's uid is gone, but the stack block never got one.
    EXPECT_EQ(inspect.next_uid(), before + 1);
    EXPECT_EQ(k.find_thread(before), nullptr);
}

TEST_F(GuestThreadTest, StartCopiesArgumentsBelowTheKernelArea) {
    const u32 args = 0x08A40000;
    for (u32 i = 0; i < 8; ++i) {
        runtime.memory().store8(args + i, static_cast<kestle::u8>(0x10 + i));
    }
    // The gp given here differs from the usual main_gp, to show that the thread keeps the value it
    // was created with.
    const int uid = k.create_thread("args", entry, 40, 0x1000, 0, 0x0ABCDEF0);
    EXPECT_EQ(k.start_thread(runtime.cpu(), uid, 5, args), 0);
    const Thread& t = *k.find_thread(uid);
    const u32 top = t.kernel_area;
    EXPECT_EQ(t.status, ThreadStatus::ready);
    EXPECT_EQ(t.context.gpr[a0], 5u);
    // The 5 argument bytes take up 16 to keep the stack aligned, so the copy starts at top - 16.
    // The stack pointer goes another 64 below that.
    EXPECT_EQ(t.context.gpr[a1], top - 16);
    EXPECT_EQ(t.context.gpr[sp], top - 16 - 64);
    // The return address leads to the exit routine, so an entry function that simply returns ends
    // its thread.
    EXPECT_EQ(t.context.gpr[ra], Kernel::thread_exit_address);
    EXPECT_EQ(t.context.gpr[26], top);
    EXPECT_EQ(t.context.gpr[gp], 0x0ABCDEF0u);
    EXPECT_EQ(t.context.pc, entry);
    EXPECT_EQ(t.context.vfpu_ctrl[0], 0xE4u);
    EXPECT_EQ(t.context.vfpu_ctrl[1], 0xE4u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(runtime.memory().load8(top - 16 + i), 0x10 + i);
    }
    // Only the argument bytes were copied; the rest of the 16 is fill.
    EXPECT_EQ(runtime.memory().load8(top - 16 + 5), 0xFFu);

    // The thread is ready by now, and only a dormant one may be started. The next line shows that
    // an unknown uid has its own code.
    EXPECT_EQ(static_cast<u32>(k.start_thread(runtime.cpu(), uid, 0, 0)), 0x800201A4u);
    EXPECT_EQ(static_cast<u32>(k.start_thread(runtime.cpu(), 999, 0, 0)), 0x80020198u);
}

TEST_F(GuestThreadTest, StartWithoutArgumentsPassesTheLength) {
    const int uid = new_thread("noargs", entry, 40);
    ASSERT_EQ(k.start_thread(runtime.cpu(), uid, 12, 0), 0);
    const Thread& t = *k.find_thread(uid);
    // With a null argument pointer nothing is copied: the length arrives in a0 unchanged, a1 is 0,
    // and the stack pointer sits 64 below the kernel area with no room set aside.
    EXPECT_EQ(t.context.gpr[a0], 12u);
    EXPECT_EQ(t.context.gpr[a1], 0u);
    EXPECT_EQ(t.context.gpr[sp], t.kernel_area - 64);
}

TEST_F(GuestThreadTest, LoaderThreadIsCurrentWithTheStartArguments) {
    AllegrexContext& ctx = runtime.cpu();
    ctx.gpr[a0] = 0x11;
    ctx.gpr[a1] = 0x22;
    // A third argument, set to show that it is not handed on: a2 is 0 once the loader thread has
    // started.
    ctx.gpr[a2] = 0x33;
    k.start_loader_thread(ctx, 0x08804000);

    Thread* t = k.current_thread();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->uid, 256);
    EXPECT_EQ(t->name, "module_start");
    EXPECT_EQ(t->priority, 32u);
    EXPECT_EQ(t->status, ThreadStatus::running);
    EXPECT_EQ(t->stack_base, 0x0A000000u - 0x40000);
    EXPECT_EQ(k.find_block(t->stack_block)->name, "module_start stack");
    EXPECT_EQ(ctx.gpr[a0], 0x11u);
    EXPECT_EQ(ctx.gpr[a1], 0x22u);
    EXPECT_EQ(ctx.gpr[a2], 0u);
    EXPECT_EQ(ctx.gpr[gp], main_gp);
    EXPECT_EQ(ctx.gpr[sp], t->kernel_area - 64);
    EXPECT_EQ(ctx.gpr[ra], Kernel::thread_exit_address);
    EXPECT_EQ(ctx.pc, 0x08804000u);
    // The runtime's own record of the current thread has to follow the kernel's.
    EXPECT_EQ(kestle::runtime_thread_uid(), 256);
    EXPECT_STREQ(kestle::runtime_thread_name(), "module_start");
}

TEST_F(GuestThreadTest, ReturningEntryExitsWithV0AndTheLoaderIsDeleted) {
    const u32 worker_entry = 0x08900100;
    int worker = 0;
    code(entry, [&](Runtime&, AllegrexContext& ctx) {
        // The worker has the better priority, 20 against the loader's 32, but starting it does not
        // cut this function short: the loader goes on to its return.
        worker = new_thread("worker", worker_entry, 20);
        EXPECT_EQ(k.start_thread(ctx, worker, 0, 0), 0);
        ctx.gpr[v0] = 7;
        ctx.pc = ctx.gpr[ra];  // return from the entry function
    });
    code(worker_entry, [&](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[v0] = 0x1234;
        ctx.pc = ctx.gpr[ra];
    });
    const u32 free_before = k.free_memory();
    run_from_loader(entry);

    // Both exited; nothing was left to run.
    EXPECT_NE(runtime.stop_reason().find("PSP scheduler deadlock"), std::string::npos) << runtime.stop_reason();
    // The loader's record disappears on exit, while the worker only turns dormant and keeps its
    // exit status for others to read.
    EXPECT_EQ(k.find_thread(256), nullptr);
    ASSERT_NE(k.find_thread(worker), nullptr);
    EXPECT_EQ(k.find_thread(worker)->status, ThreadStatus::dormant);
    EXPECT_EQ(k.find_thread(worker)->exit_status, 0x1234);
    // The loader's stack went back; the worker's is still held.
    EXPECT_EQ(k.free_memory(), free_before - 0x1000);
}

TEST_F(GuestThreadTest, ExitWakesThreadEndWaitersInUidOrder) {
    const int target = new_thread("target", entry, 30);
    const int w1 = new_thread("w1", entry, 30);
    const int w2 = new_thread("w2", entry, 30);
    for (int uid : {target, w1, w2}) {
        k.start_thread(runtime.cpu(), uid, 0, 0);
    }
    // Put to wait in reverse order, w2 before w1, so that waking by uid can be told from waking by
    // the order of the loop.
    for (int uid : {w2, w1}) {
        Thread& t = *k.find_thread(uid);
        t.status = ThreadStatus::waiting;
        t.wait.type = wait_kind::thread_end;
        t.wait.object = target;
    }
    // Exit acts on the current thread, so the target is made running and current by hand first.
    k.find_thread(target)->status = ThreadStatus::running;
    inspect.set_current(target);
    k.exit_current_thread(runtime.cpu(), 77, false);

    EXPECT_EQ(k.find_thread(target)->status, ThreadStatus::dormant);
    EXPECT_EQ(k.find_thread(target)->exit_status, 77);
    // The waiters get the exit status as the result of their own wait call.
    EXPECT_EQ(k.find_thread(w1)->context.gpr[v0], 77u);
    EXPECT_EQ(k.find_thread(w2)->context.gpr[v0], 77u);
    // w1 was woken first, so it is ahead of w2 and is the one now running.
    EXPECT_EQ(k.current_uid(), w1);
    EXPECT_EQ(k.find_thread(w2)->status, ThreadStatus::ready);
}

TEST_F(GuestThreadTest, TerminateAndDeleteRules) {
    k.start_loader_thread(runtime.cpu(), entry);
    const int self = k.current_uid();
    // A thread can't terminate itself this way, and the code differs from the one for an unknown
    // uid.
    EXPECT_EQ(static_cast<u32>(k.terminate_thread(runtime.cpu(), self, false)), 0x80020197u);
    EXPECT_EQ(static_cast<u32>(k.terminate_thread(runtime.cpu(), 4242, false)), 0x80020198u);
    EXPECT_EQ(static_cast<u32>(k.delete_thread(4242)), 0x80020198u);

    const int waiter = new_thread("waiter", entry, 30);
    const int other = new_thread("other", entry, 30);
    // The other thread is listed on both sides of the waiter, to show that termination removes
    // only the waiter's entry and keeps the rest in order.
    k.semaphores[600] = Semaphore{"sema", 0, 0, 5, {other, waiter, other}};
    k.start_thread(runtime.cpu(), waiter, 0, 0);
    Thread& w = *k.find_thread(waiter);
    w.status = ThreadStatus::waiting;
    w.wait.type = wait_kind::sema;
    w.wait.object = 600;
    // Waiting is not dormant, so the delete is refused; the thread has to be terminated first.
    EXPECT_EQ(static_cast<u32>(k.delete_thread(waiter)), 0x800201A4u);

    EXPECT_EQ(k.terminate_thread(runtime.cpu(), waiter, false), 0);
    // The reference is still good here because terminating without the delete flag keeps the
    // thread record.
    EXPECT_EQ(w.status, ThreadStatus::dormant);
    EXPECT_EQ(static_cast<u32>(w.exit_status), 0x800201ACu);
    EXPECT_EQ(k.semaphores[600].waiters, (WaiterQueue{other, other}));

    const u32 free_before = k.free_memory();
    // This thread was never started. Termination with the delete flag still succeeds and returns
    // its 0x1000 stack.
    EXPECT_EQ(k.terminate_thread(runtime.cpu(), other, true), 0);
    EXPECT_EQ(k.find_thread(other), nullptr);
    EXPECT_EQ(k.free_memory(), free_before + 0x1000);
}

TEST_F(GuestThreadTest, ChangePriorityRules) {
    k.start_loader_thread(runtime.cpu(), entry);
    const int a = new_thread("a", entry, 40);
    const int b = new_thread("b", entry, 40);
    // A dormant thread has no place among the ready ones, so its priority can't be changed. Both
    // threads are started before the range check for that reason.
    EXPECT_EQ(static_cast<u32>(k.change_priority(runtime.cpu(), a, 10)), 0x800201A2u);
    EXPECT_EQ(static_cast<u32>(k.change_priority(runtime.cpu(), 999, 10)), 0x80020198u);
    k.start_thread(runtime.cpu(), a, 0, 0);
    k.start_thread(runtime.cpu(), b, 0, 0);
    EXPECT_EQ(static_cast<u32>(k.change_priority(runtime.cpu(), a, 128)), 0x80020193u);

    // 0 takes the caller's priority; a goes behind b, which shares it now.
    EXPECT_EQ(k.change_priority(runtime.cpu(), b, 32), 0);
    // Thread a was started first and was ahead of b at priority 40. Moving to 32 after b puts it
    // at the back, so b is now the best ready thread.
    EXPECT_EQ(k.change_priority(runtime.cpu(), a, 0), 0);
    EXPECT_EQ(k.find_thread(a)->priority, 32u);
    EXPECT_EQ(k.best_ready_thread()->uid, b);
    // uid 0 is the caller.
    EXPECT_EQ(k.change_priority(runtime.cpu(), 0, 50), 0);
    EXPECT_EQ(k.current_thread()->priority, 50u);
    // No switch happens here.
    EXPECT_EQ(k.current_uid(), 256);
}

TEST_F(GuestThreadTest, DescribeThreadsNamesWaitsAndObjects) {
    k.start_loader_thread(runtime.cpu(), entry);
    const int sleeper = new_thread("sleeper", 0x08900040, 0x20);
    const int flagger = new_thread("flagger", 0x08900080, 0x21);
    k.start_thread(runtime.cpu(), sleeper, 0, 0);
    k.start_thread(runtime.cpu(), flagger, 0, 0);
    // The three earlier threads used 256 to 261, two uids each, so the semaphore gets 262, the
    // event flag 263 and the idle thread 264.
    const int sema = k.allocate_uid();
    k.semaphores[sema] = Semaphore{"gate", 0, 1, 4, {}};
    const int flag = k.allocate_uid();
    k.event_flags[flag] = EventFlag{"flag", 0, 0x5, {}};

    Thread& s = *k.find_thread(sleeper);
    s.status = ThreadStatus::waiting;
    s.wait.type = wait_kind::sema;
    s.wait.object = sema;
    s.wait.bits = 2;
    // In microseconds, printed as 25ms. The other waiting thread sets no deadline, and its line
    // shows none.
    s.wait.deadline = 25000;
    Thread& f = *k.find_thread(flagger);
    f.status = ThreadStatus::waiting;
    f.wait.type = wait_kind::eventflag;
    f.wait.object = flag;
    f.wait.bits = 0x3;
    f.wait.mode = 0x20;
    const int dormant = new_thread("idle one", entry, 99);

    // The details follow the kind of wait: a semaphore shows units wanted and its count, an event
    // flag its bits, mode and current pattern. A dormant thread shows neither a wait nor a pc. The
    // running loader prints pc 0 because the listing does not take the pc from the CPU, where
    // start_loader_thread put it.
    const std::string expected =
        "threads (virtual time 0 ms, vblanks 0):"
        "\n  uid=256 module_start prio=0x00000020 running pc=0x00000000"
        "\n  uid=258 sleeper prio=0x00000020 waiting wait=sema object=262 want=2 count=1 name=gate deadline=25ms"
        " pc=0x08900040"
        "\n  uid=260 flagger prio=0x00000021 waiting wait=eventflag object=263 bits=0x00000003 mode=0x00000020"
        " pattern=0x00000005 pc=0x08900080"
        "\n  uid=264 idle one prio=0x00000063 dormant";
    EXPECT_EQ(dormant, 264);
    EXPECT_EQ(k.describe_threads(), expected);
}

class KernelTraceTest : public KernelTest {
protected:
    void SetUp() override {
        // Goes in before the base SetUp, so that tracing is already asked for when the kernel
        // fixture is built.
        setenv("ZORVIK_TRACE_KERNEL", "", 1);
        KernelTest::SetUp();
    }
};

TEST_F(KernelTraceTest, LifeCycleEventsAreTracedOnTheErrorStream) {
    // Called before the capture starts, which keeps the loader's own events out of the expected
    // text.
    k.start_loader_thread(runtime.cpu(), entry);
    ::testing::internal::CaptureStderr();
    // The stack lies below the loader's 0x40000 block: 0x0A000000 - 0x40000 - 0x800 = 0x09FBF800.
    // It is allocated during creation, so its line comes before the one for the thread.
    const int uid = k.create_thread("worker", 0x08900100, 0x30, 0x800, 0, main_gp);
    k.start_thread(runtime.cpu(), uid, 0, 0);
    WaitState w;
    w.type = wait_kind::delay;
    w.deadline = 10;
    // Blocking the loader makes the worker current, as the only ready thread, so the exit that
    // follows is traced for uid 258 and not for 256.
    k.block(runtime.cpu(), w, 0);
    k.exit_current_thread(runtime.cpu(), -5, false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[kernel] alloc stack:worker size=0x00000800 -> 0x09FBF800 uid=259\n"
              "[kernel] create thread uid=258 name=worker entry=0x08900100 prio=0x00000030\n"
              "[kernel] start thread uid=258 name=worker\n"
              "[kernel] block uid=256 name=module_start wait=delay object=0\n"
              "[kernel] exit thread uid=258 name=worker status=-5\n");
}

}  // namespace
}  // namespace zorvik::testing
