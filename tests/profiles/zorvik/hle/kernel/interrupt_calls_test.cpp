/*
 * Tests the calls the kernel makes into guest code: queued interrupt handlers, nested guest calls
 * and callbacks. Host functions stand at guest addresses as loader, handler and callee, and the
 * scripted steps enter the kernel through import stubs bound in each test. A handler queued by a
 * step starts once that step finishes or blocks, runs on its own registers and ends by jumping to
 * the interrupt return address. The shared log records the order of events, and most tests compare
 * it as a whole, so a switch that comes too early or too late shows up as a reordered line.
 */
#include <gtest/gtest.h>

#include "runtime/thread_identity.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_fixture.h"

namespace zorvik::testing {
namespace {

constexpr u32 loader = 0x08900000;
constexpr u32 handler_1 = 0x08940000;
constexpr u32 handler_2 = 0x08941000;
constexpr u32 function = 0x08942000;
constexpr u32 better_code = 0x08950000;

class InterruptCallsTest : public KernelTest {
protected:
    void SetUp() override {
        // The base SetUp comes first, because bind needs the import stubs it registers and the
        // kernel it installs.
        KernelTest::SetUp();
        nothing = bind([this](Runtime&, AllegrexContext& ctx) { k.finish(ctx, 0); });
        sleep = bind([this](Runtime&, AllegrexContext& ctx) {
            WaitState w;
            w.type = wait_kind::sleep;
            k.block(ctx, w, 0);
        });
    }

    // An interrupt handler that logs how it was entered and returns v0.
    void handler(u32 address, const std::string& name, u32 result) {
        code(address, [this, name, result](Runtime&, AllegrexContext& ctx) {
            // Two identities are logged because they differ here: the runtime reports uid -2
            // during an interrupt, while the kernel's current thread stays the interrupted one, or
            // 0 when idle.
            log.push_back(name + " a=" + kestle::hex32(ctx.gpr[a0]) + "," + kestle::hex32(ctx.gpr[a1]) + "," +
                          kestle::hex32(ctx.gpr[a2]) + "," + kestle::hex32(ctx.gpr[a3]) +
                          " uid=" + std::to_string(kestle::runtime_thread_uid()) +
                          " current=" + std::to_string(k.current_uid()));
            EXPECT_EQ(ctx.gpr[sp], Kernel::interrupt_stack_pointer);
            EXPECT_EQ(ctx.gpr[ra], Kernel::interrupt_return_address);
            EXPECT_EQ(ctx.gpr[gp], main_gp);
            // The loader holds 0x1234 in s0, so zero here shows that the handler did not inherit
            // the thread's registers.
            EXPECT_EQ(ctx.gpr[s0], 0u);
            EXPECT_EQ(ctx.vfpu_ctrl[0], 0xE4u);
            EXPECT_STREQ(kestle::runtime_thread_name(), "interrupt");
            // The value left in v0 is what the queued call's completion function receives.
            ctx.gpr[v0] = result;
            ctx.pc = ctx.gpr[ra];
        });
    }

    // Loader code that sets s0 (a register the interrupts must not disturb)
    // and then runs the steps.
    void loader_with_s0(std::vector<Step> steps) {
        // The register is set in a separate piece of code because program only writes the argument
        // registers; it then goes on at the script, 0x100 bytes further.
        code(loader, [](Runtime&, AllegrexContext& ctx) {
            ctx.gpr[s0] = 0x1234;
            ctx.pc = loader + 0x100;
        });
        program("L", loader + 0x100, std::move(steps), true);
    }

    u32 nothing = 0, sleep = 0;
};

TEST_F(InterruptCallsTest, QueuedCallsRunBackToBackBeforeTheThreadResumes) {
    std::vector<u32> results;
    handler(handler_1, "first", 0x11);
    handler(handler_2, "second", 0x22);
    const u32 queue_two = bind([&](Runtime&, AllegrexContext& ctx) {
        // Only this call has a completion function. The second passes an empty one, so results
        // ends up with the single value 0x11.
        k.queue_interrupt({handler_1, {1, 2, 3, 4}, [&](u32 r) { results.push_back(r); }});
        k.queue_interrupt({handler_2, {5, 6, 7, 8}, {}});
        // Nothing starts while queueing.
        EXPECT_EQ(inspect.pending_interrupts(), 2u);
        EXPECT_FALSE(inspect.in_interrupt());
        // 0x99 has to reach the thread as L1 even though two handlers run in between and leave
        // 0x11 and 0x22 in their own v0.
        k.finish(ctx, 0x99);
    });
    const u32 check = bind([&](Runtime&, AllegrexContext& ctx) {
        log.push_back("s0=" + kestle::hex32(ctx.gpr[s0]));
        k.finish(ctx, 0);
    });
    loader_with_s0({{queue_two}, {check}});
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "first a=0x00000001,0x00000002,0x00000003,0x00000004 uid=-2 current=256",
                       "second a=0x00000005,0x00000006,0x00000007,0x00000008 uid=-2 current=256",
                       "L1=0x00000099",
                       "s0=0x00001234",
                       "L2=0x00000000",
                   }));
    EXPECT_EQ(results, (std::vector<u32>{0x11}));
    // The runtime's thread identity goes back from -2 to the loader once the interrupts are over.
    EXPECT_EQ(kestle::runtime_thread_uid(), 256);
}

TEST_F(InterruptCallsTest, DisabledInterruptsWaitForTheNextStartingPoint) {
    handler(handler_1, "irq", 0);
    const u32 disable_and_queue = bind([&](Runtime&, AllegrexContext& ctx) {
        k.set_interrupts_enabled(false);
        // The call stays queued across the rest of this step and the whole next one, so L1 and L2
        // are logged before it.
        k.queue_interrupt({handler_1, {}, {}});
        k.finish(ctx, 0);
    });
    const u32 enable = bind([&](Runtime&, AllegrexContext& ctx) {
        k.set_interrupts_enabled(true);
        k.finish(ctx, 0);
    });
    // The handler's line comes before L3: the pending call runs before the enabling step returns
    // to the thread.
    loader_with_s0({{disable_and_queue}, {nothing}, {enable}, {nothing}});
    run_from_loader(loader);
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "L2=0x00000000",
                                             "irq a=0x00000000,0x00000000,0x00000000,0x00000000 uid=-2 current=256",
                                             "L3=0x00000000", "L4=0x00000000"}));
}

TEST_F(InterruptCallsTest, InterruptFromIdleReturnsToTheScheduler) {
    // The loader is the first thread created in this test and gets uid 256.
    const int loader_uid = 256;
    const u32 wake_loader = bind([&](Runtime&, AllegrexContext& ctx) {
        // The loader is parked in its sleep at this point. 0x77 becomes the result of that blocked
        // call, as L1 shows.
        k.wake(*k.find_thread(loader_uid), 0x77);
        // Inside an interrupt call this returns without any switch.
        k.finish(ctx, 0);
    });
    code(handler_1, [&](Runtime&, AllegrexContext& ctx) {
        log.push_back("irq current=" + std::to_string(k.current_uid()));
        // This call overwrites ra, so the second half of the handler has to jump to the interrupt
        // return address by its constant instead of through ra.
        call(ctx, wake_loader, handler_1 + 8);
    });
    code(handler_1 + 8, [&](Runtime&, AllegrexContext& ctx) {
        log.push_back("irq after wake v0=" + kestle::hex32(ctx.gpr[v0]));
        ctx.pc = Kernel::interrupt_return_address;
    });
    const u32 queue_and_sleep = bind([&](Runtime&, AllegrexContext& ctx) {
        // Queued just before the thread parks itself. The handler therefore finds no current
        // thread, logs current=0, and has no thread to return to when it ends.
        k.queue_interrupt({handler_1, {}, {}});
        WaitState w;
        w.type = wait_kind::sleep;
        k.block(ctx, w, 0);
    });
    program("L", loader, {{queue_and_sleep}}, true);
    run_from_loader(loader);
    EXPECT_EQ(log, (std::vector<std::string>{"irq current=0", "irq after wake v0=0x00000000", "L1=0x00000077"}));
}

TEST_F(InterruptCallsTest, ABetterThreadReadiedByTheHandlerRunsFirst) {
    // Priority 10 is better than the loader's, so this thread is preferred as soon as it is ready.
    // It is created here but started only from inside the interrupt.
    const int better = new_thread("better", better_code, 10);
    const u32 start_better = bind([&](Runtime&, AllegrexContext& ctx) {
        k.start_thread(ctx, better, 0, 0);
        k.finish(ctx, 0);
    });
    code(handler_1, [&](Runtime&, AllegrexContext& ctx) { call(ctx, start_better, handler_1 + 8); });
    code(handler_1 + 8, [&](Runtime&, AllegrexContext& ctx) { ctx.pc = Kernel::interrupt_return_address; });
    const u32 queue = bind([&](Runtime&, AllegrexContext& ctx) {
        k.queue_interrupt({handler_1, {}, {}});
        k.finish(ctx, 0);
    });
    program("B", better_code, {{nothing}});
    loader_with_s0({{queue}, {nothing}});
    run_from_loader(loader);
    // B1 comes before L1: the switch happens when the interrupt returns, before the interrupted
    // loader gets the result of its queue call.
    EXPECT_EQ(log, (std::vector<std::string>{"B1=0x00000000", "L1=0x00000000", "L2=0x00000000"}));
}

TEST_F(InterruptCallsTest, GuestCallRunsOnTheCallersRegistersAndNests) {
    std::vector<std::string> steps;
    code(function, [&](Runtime&, AllegrexContext& ctx) {
        steps.push_back("function a0=" + kestle::hex32(ctx.gpr[a0]) + " a3=" + kestle::hex32(ctx.gpr[a3]) +
                        " s0=" + kestle::hex32(ctx.gpr[s0]) + " uid=" + std::to_string(kestle::runtime_thread_uid()));
        // Returning to this address is how the kernel learns that the callee is done and runs the
        // matching continuation.
        EXPECT_EQ(ctx.gpr[ra], Kernel::guest_call_return_address);
        ctx.gpr[v0] = ctx.gpr[a0] * 2;
        ctx.pc = ctx.gpr[ra];
    });
    const u32 twice = bind([&](Runtime&, AllegrexContext& ctx) {
        // The continuations run after this handler has returned. They must work on the context
        // passed to them and capture nothing local to the handler, such as ctx.
        k.call_guest(ctx, function, {ctx.gpr[a0], 0, 0, 0xA3}, [&](AllegrexContext& c, u32 r1) {
            steps.push_back("first done " + kestle::hex32(r1));
            // The finished call is removed before its continuation runs, so the depth is 0 here
            // and rises to 1 only with the next call_guest.
            EXPECT_EQ(inspect.guest_call_depth(256), 0u);
            k.call_guest(c, function, {r1, 0, 0, 0xB3}, [&](AllegrexContext& c2, u32 r2) {
                steps.push_back("second done " + kestle::hex32(r2));
                // The guest step ends only here. From a0 = 0x10 the first call gives 0x20, the
                // second 0x40, and the step returns 0x41.
                k.finish(c2, r2 + 1);
            });
            EXPECT_EQ(inspect.guest_call_depth(256), 1u);
        });
    });
    loader_with_s0({{twice, {0x10}}, {nothing}});
    run_from_loader(loader);

    EXPECT_EQ(runtime.stop_reason(), "done: L");
    EXPECT_EQ(steps, (std::vector<std::string>{"function a0=0x00000010 a3=0x000000A3 s0=0x00001234 uid=256",
                                               "first done 0x00000020",
                                               "function a0=0x00000020 a3=0x000000B3 s0=0x00001234 uid=256",
                                               "second done 0x00000040"}));
    // The call continued at its own return address with the last result.
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000041", "L2=0x00000000"}));
}

TEST_F(InterruptCallsTest, StrayGuestCallReturnStopsTheRun) {
    // Jumps to the return address with no guest call outstanding, which must end the run with a
    // reason.
    code(loader, [](Runtime&, AllegrexContext& ctx) { ctx.pc = Kernel::guest_call_return_address; });
    run_from_loader(loader);
    EXPECT_EQ(runtime.stop_reason(), "guest call returned in a thread that made none");
}

TEST_F(InterruptCallsTest, CallbacksAreDeliveredOnceWithTheCountAndLastArgument) {
    const int loader_uid = 256;
    code(handler_1, [&](Runtime&, AllegrexContext& ctx) {
        log.push_back("callback " + kestle::hex32(ctx.gpr[a0]) + " " + kestle::hex32(ctx.gpr[a1]) + " " +
                      kestle::hex32(ctx.gpr[a2]) + " current=" + std::to_string(k.current_uid()));
        ctx.gpr[v0] = 1;  // ignored: the callback stays
        ctx.pc = ctx.gpr[ra];
    });
    const u32 sleep_cb = bind([&](Runtime&, AllegrexContext& ctx) {
        // deliver_callbacks only queues the call and reports whether there was one. The handler
        // itself runs after the thread has blocked, hence current=0 in its line.
        log.push_back(k.deliver_callbacks() ? "queued" : "none");
        WaitState w;
        w.type = wait_kind::sleep;
        // Nothing in this test wakes the thread, so the deadline ends each sleep, with 0x800201A8
        // as the result. The callback in between does not cut the sleep short.
        w.deadline = k.now_us() + 100;
        k.block(ctx, w, 0);
    });
    const u32 notify = bind([&](Runtime&, AllegrexContext& ctx) {
        const int mine = k.allocate_uid();
        k.callbacks[mine] = Callback{"mine", handler_1, 0xC0, loader_uid, 0, 0, false};
        const int other = k.allocate_uid();
        // Its owner, 9999, is no thread of this test, so the notification stays pending and is
        // still set at the end.
        k.callbacks[other] = Callback{"other", handler_1, 0xD0, 9999, 0, 0, false};
        // Three notifications merge into one delivery: a0 is the count 3, a1 the last argument,
        // also 3, and a2 the callback's own 0xC0.
        k.notify_callback(mine, 1);
        k.notify_callback(mine, 2);
        k.notify_callback(mine, 3);
        k.notify_callback(other, 4);
        // A notification for an unknown uid has no effect.
        k.notify_callback(12345, 5);
        k.finish(ctx, 0);
    });
    program("L", loader, {{notify}, {sleep_cb}, {sleep_cb}}, true);
    run_from_loader(loader);

    // Run from the scheduler once the thread is parked; not again without a new notification.
    EXPECT_EQ(log, (std::vector<std::string>{"L1=0x00000000", "queued",
                                             "callback 0x00000003 0x00000003 0x000000C0 current=0",
                                             "L2=0x800201A8", "none", "L3=0x800201A8"}));
    // This one was allocated first, and the checks rely on its coming first in the container.
    // Delivery has cleared its flag and its count.
    const Callback& mine = k.callbacks.begin()->second;
    EXPECT_FALSE(mine.notified);
    EXPECT_EQ(mine.notify_count, 0u);
    EXPECT_TRUE(std::next(k.callbacks.begin())->second.notified);
}

}  // namespace
}  // namespace zorvik::testing
