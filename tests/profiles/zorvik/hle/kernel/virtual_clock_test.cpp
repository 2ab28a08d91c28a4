/*
 * Checks the kernel's virtual clock and what becomes due as it moves: VBlanks every 16683 us and
 * virtual timers with guest handlers. Some tests move the clock directly through the inspector and
 * examine the queues. Others run a small guest program whose delays let time pass, so the handlers
 * are really called and record when and with what arguments.
 */
#include <gtest/gtest.h>

#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

constexpr u32 loader = 0x08900000;
constexpr u32 timer_handler = 0x08940000;

using VirtualClockTest = KernelTest;

TEST_F(VirtualClockTest, AdvancingToThePastOrPresentChangesNothing) {
    inspect.advance_clock(0);
    EXPECT_EQ(k.now_us(), 0u);
    EXPECT_FALSE(inspect.anchored());  // not even paced
    inspect.advance_clock(500);
    // This is the first real step forward, and it is what anchors the clock.
    EXPECT_EQ(k.now_us(), 500u);
    EXPECT_TRUE(inspect.anchored());
    inspect.advance_clock(400);
    EXPECT_EQ(k.now_us(), 500u);
    // 500 us is well short of the first VBlank at 16683.
    EXPECT_EQ(k.last_vblank_us(), 0u);
}

TEST_F(VirtualClockTest, ALongJumpRaisesEveryVBlankItPassesInOrder) {
    k.start_loader_thread(runtime.cpu(), loader);
    std::vector<std::string> seen;
    // Hooks run in the order they were added and before the count goes up, so the first call sees
    // 0 while the total after five VBlanks is 5.
    k.add_vblank_hook([&] { seen.push_back("hook1 vblank " + std::to_string(k.vblank_count())); });
    k.add_vblank_hook([&] { seen.push_back("hook2"); });

    const int waiter = new_thread("vblank waiter", loader, 40);
    k.start_thread(runtime.cpu(), waiter, 0, 0);
    Thread& w = *k.find_thread(waiter);
    // The wait is set up by hand, so the wake-up can be checked without a service call.
    w.status = ThreadStatus::waiting;
    w.wait.type = wait_kind::vblank;
    // A marker: a VBlank makes the thread ready without touching its result register.
    w.context.gpr[v0] = 0x42;

    // Sub-number 2 is registered before 1 on purpose. Of the five entries, number 3 is disabled,
    // number 4 has no address and the last belongs to interrupt 31, so two are left to be queued
    // at each VBlank.
    k.sub_interrupts[30][2] = SubInterruptHandler{0x08960000, 0xA2, true};
    k.sub_interrupts[30][1] = SubInterruptHandler{0x08970000, 0xA1, true};
    k.sub_interrupts[30][3] = SubInterruptHandler{0x08980000, 0xA3, false};
    k.sub_interrupts[30][4] = SubInterruptHandler{0, 0xA4, true};
    k.sub_interrupts[31][1] = SubInterruptHandler{0x08990000, 0xB1, true};

    // 100000 lies between the fifth VBlank at 5 x 16683 = 83415 and the sixth at 100098, so one
    // jump has to raise five.
    inspect.advance_clock(100000);
    inspect.process_timers();

    EXPECT_EQ(seen, (std::vector<std::string>{"hook1 vblank 0", "hook2", "hook1 vblank 1", "hook2", "hook1 vblank 2",
                                              "hook2", "hook1 vblank 3", "hook2", "hook1 vblank 4", "hook2"}));
    EXPECT_EQ(k.vblank_count(), 5u);
    EXPECT_EQ(inspect.next_vblank(), 100098u);
    EXPECT_EQ(k.last_vblank_us(), 83415u);
    // A thread is current, so none of them counted as idle.
    EXPECT_EQ(inspect.idle_vblanks(), 0u);
    EXPECT_EQ(w.status, ThreadStatus::ready);
    EXPECT_EQ(w.context.gpr[v0], 0x42u);
    // Two enabled handlers of interrupt 30, queued at each of the five VBlanks.
    EXPECT_EQ(inspect.pending_interrupts(), 10u);
    EXPECT_EQ(inspect.next_event(), std::optional<u64>(100098));
}

TEST_F(VirtualClockTest, VBlankSubInterruptsArriveInSubNumberOrder) {
    std::vector<std::string> calls;
    for (u32 sub : {1u, 2u}) {
        const u32 address = 0x08960000 + sub * 0x100;
        k.sub_interrupts[30][sub] = SubInterruptHandler{address, 0xA0 + sub, true};
        // The sub-number is captured by value, because the handler runs long after this loop
        // variable is gone.
        code(address, [&, sub](Runtime&, AllegrexContext& ctx) {
            calls.push_back(std::to_string(sub) + ":" + kestle::hex32(ctx.gpr[a0]) + "," + kestle::hex32(ctx.gpr[a1]) +
                            " at " + std::to_string(k.now_us()));
            // The handler returns like any guest function, by jumping to the address in ra.
            ctx.pc = ctx.gpr[ra];
        });
    }
    const u32 delay = bind([this](Runtime&, AllegrexContext& ctx) { k.delay_current(ctx, ctx.gpr[a0], 0); });
    // A delay of 20000 us passes the VBlank at 16683 but not the next one at 33366, so each
    // handler runs once.
    program("L", loader, {{delay, {20000}}}, true);
    run_from_loader(loader);
    EXPECT_EQ(calls, (std::vector<std::string>{"1:0x00000001,0x000000A1 at 16683", "2:0x00000002,0x000000A2 at 16683"}));
}

TEST_F(VirtualClockTest, VTimerFiresAtItsScheduleAndIsRearmedByItsHandler) {
    // The handler's return values in turn: 500 asks for another firing 500 us later, 0 asks for
    // none.
    std::vector<u32> answers = {500, 0};
    std::vector<std::string> fired;
    int timer = 0;
    code(timer_handler, [&](Runtime&, AllegrexContext& ctx) {
        const kestle::GuestMemory& m = runtime.memory();
        fired.push_back("at " + std::to_string(k.now_us()) + " uid=" + std::to_string(ctx.gpr[a0]) +
                        " schedule=" + std::to_string(m.load32(ctx.gpr[a1])) + "/" +
                        std::to_string(m.load32(ctx.gpr[a1] + 4)) + " value=" + std::to_string(m.load32(ctx.gpr[a2])) +
                        " common=" + kestle::hex32(ctx.gpr[a3]));
        // The handler gets the addresses of two 64-bit values, the schedule and, eight bytes on,
        // the current timer value.
        EXPECT_EQ(ctx.gpr[a1], 0x08180000u);
        EXPECT_EQ(ctx.gpr[a2], 0x08180008u);
        ctx.gpr[v0] = answers.front();
        answers.erase(answers.begin());
        ctx.pc = ctx.gpr[ra];
    });
    const u32 delay = bind([this](Runtime&, AllegrexContext& ctx) { k.delay_current(ctx, ctx.gpr[a0], 0); });
    const u32 start_timer = bind([&](Runtime&, AllegrexContext& ctx) {
        timer = k.allocate_uid();
        VTimer& t = k.vtimers[timer];
        t.active = true;
        t.start_us = k.now_us();
        // The schedule counts from the timer's start. Started at 5000, it is due at 7000; the
        // answer 500 moves the schedule to 2500, which is 7500 on the clock.
        t.schedule_us = 2000;
        t.handler = timer_handler;
        t.common = 0xC0;
        k.finish(ctx, 0);
    });
    program("L", loader, {{delay, {5000}}, {start_timer}, {delay, {10000}}}, true);
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    EXPECT_EQ(fired, (std::vector<std::string>{"at 7000 uid=258 schedule=2000/0 value=2000 common=0x000000C0",
                                               "at 7500 uid=258 schedule=2500/0 value=2500 common=0x000000C0"}));
    const VTimer& t = k.vtimers[timer];
    // The second answer, 0, ended the firing; the timer itself runs on.
    EXPECT_EQ(t.handler, 0u);
    EXPECT_EQ(t.schedule_us, 0xFFFFFFFFFFFFFFFFull);
    // The program ends after its second delay, at 5000 + 10000 = 15000, and the timer has counted
    // from its start at 5000.
    EXPECT_EQ(k.vtimer_value(t), 15000u - 5000u);
}

TEST_F(VirtualClockTest, TimerWhoseHandlerIsPendingIsNoEvent) {
    const int timer = k.allocate_uid();
    VTimer& t = k.vtimers[timer];
    t.active = true;
    t.handler = timer_handler;
    // All ones means that nothing is scheduled, so the next event is the first VBlank although the
    // timer is active and has a handler.
    t.schedule_us = 0xFFFFFFFFFFFFFFFFull;
    inspect.advance_clock(3000);
    EXPECT_EQ(inspect.next_event(), std::optional<u64>(16683));
    // A real schedule before 16683 makes the timer the nearest event.
    t.schedule_us = 4000;
    EXPECT_EQ(inspect.next_event(), std::optional<u64>(4000));
    t.active = false;
    EXPECT_EQ(k.vtimer_value(t), 0u);
}

}  // namespace
}  // namespace zorvik::testing
