/*
 * Translates the guest's thread, time and interrupt-switch calls into kernel operations. A handler
 * reads its arguments from the guest registers, refuses bad output pointers before writing, and
 * leaves through a single kernel exit: finish, a block or a thread exit. That exit may load
 * another thread's registers into the context, so guest memory and kernel state are changed before
 * it and the context is not touched after it. register_threadman ties these handlers, and those
 * for semaphores, event flags, mutexes, callbacks, timers and pools, to their import names.
 */
#include "profiles/zorvik/hle/kernel/thread_manager.h"

#include <string>

#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/thread_manager_private.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using namespace threadman_detail;

constexpr u32 reg_gp = 28;
constexpr u64 microseconds_per_second = 1000000;

void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }
// A negative result keeps its bit pattern on the way to v0: -1 becomes 0xffffffff.
void finish(AllegrexContext& ctx, int value) { kernel().finish(ctx, static_cast<u32>(value)); }
int uid_arg(const AllegrexContext& ctx, u32 index) { return static_cast<int>(arg(ctx, index)); }

// The name is copied into a host string, so the guest may reuse its buffer once the call returns.
void create_thread(Runtime& rt, AllegrexContext& ctx) {
    const std::string name = read_cstring(rt.memory(), arg(ctx, 0), max_object_name);
    // The new thread shares the creator's global pointer.
    finish(ctx, kernel().create_thread(name, arg(ctx, 1), arg(ctx, 2), arg(ctx, 3), arg(ctx, 4), ctx.gpr[reg_gp]));
}

// finish looks for a better ready thread after the start, so a new thread that outranks the caller
// can run before the caller goes on.
void start_thread(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    finish(ctx, k.start_thread(ctx, uid_arg(ctx, 0), arg(ctx, 1), arg(ctx, 2)));
}

// No finish follows, because a thread that exits has no call to return to; the kernel takes over
// the context itself.
void exit_thread(Runtime&, AllegrexContext& ctx) {
    kernel().exit_current_thread(ctx, static_cast<int>(arg(ctx, 0)), false);
}

// The last argument is the only difference from exit_thread: true asks for the thread to be
// deleted as well.
void exit_delete_thread(Runtime&, AllegrexContext& ctx) {
    kernel().exit_current_thread(ctx, static_cast<int>(arg(ctx, 0)), true);
}

// The caller is running and so cannot be dormant; its own uid is refused here before the kernel is
// asked. A thread that wants to remove itself uses the exit-and-delete call.
void delete_thread(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    if (uid == k.current_uid()) {
        finish(ctx, Kernel::error_thread_not_dormant);
        return;
    }
    finish(ctx, k.delete_thread(uid));
}

void terminate_thread(Runtime&, AllegrexContext& ctx) {
    finish(ctx, kernel().terminate_thread(ctx, uid_arg(ctx, 0), false));
}

void terminate_delete_thread(Runtime&, AllegrexContext& ctx) {
    finish(ctx, kernel().terminate_thread(ctx, uid_arg(ctx, 0), true));
}

// Inside an interrupt call this is still the interrupted thread.
void get_thread_id(Runtime&, AllegrexContext& ctx) { finish(ctx, kernel().current_uid()); }

void get_thread_current_priority(Runtime&, AllegrexContext& ctx) {
    const Thread* self = kernel().current_thread();
    // 0 is the answer when no thread is current.
    finish(ctx, self != nullptr ? self->priority : 0u);
}

void change_thread_priority(Runtime&, AllegrexContext& ctx) {
    // finish lets a thread that now outranks the caller run at once.
    finish(ctx, kernel().change_priority(ctx, uid_arg(ctx, 0), arg(ctx, 1)));
}

// Argument 0 is the mask to clear and argument 1 the mask to set. Clearing comes first, so a bit
// in both ends up set: attributes 6 with clear 2 and set 3 become 7.
void change_current_thread_attr(Runtime&, AllegrexContext& ctx) {
    if (Thread* self = kernel().current_thread()) {
        self->attributes = (self->attributes & ~arg(ctx, 0)) | arg(ctx, 1);
    }
    finish(ctx, 0u);
}

// The exit status is given only for a dormant thread, so a guest that has to wait for it uses
// wait_thread_end instead.
void get_thread_exit_status(Runtime&, AllegrexContext& ctx) {
    const Thread* t = kernel().find_thread(uid_arg(ctx, 0));
    if (t == nullptr) {
        finish(ctx, Kernel::error_no_such_thread);
    } else if (t->status != ThreadStatus::dormant) {
        finish(ctx, Kernel::error_thread_not_dormant);
    } else {
        finish(ctx, t->exit_status);
    }
}

// Waits until the thread has ended, with its exit status as the result; a
// thread that has already ended answers at once.
void wait_thread_end(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const u32 timeout_address = arg(ctx, 1);
    const Thread* t = k.find_thread(uid);
    if (t == nullptr) {
        finish(ctx, Kernel::error_no_such_thread);
        return;
    }
    if (uid == k.current_uid()) {
        // Waiting for oneself would never end.
        finish(ctx, Kernel::error_illegal_thread);
        return;
    }
    // Tested before the status, so a bad pointer is refused even when the thread has already
    // ended. block reads the timeout through this address, and the end of the wait writes the
    // remaining time back to it.
    if (!optional_pointer_ok(rt, timeout_address, 4)) {
        finish(ctx, error_illegal_address);
        return;
    }
    if (t->status == ThreadStatus::dormant || t->status == ThreadStatus::dead) {
        finish(ctx, static_cast<u32>(t->exit_status));
        return;
    }
    // object carries the uid of the awaited thread. The 0 given to block is only preset in v0; the
    // value passed to wake replaces it.
    WaitState wait;
    wait.type = wait_kind::thread_end;
    wait.object = uid;
    wait.timeout_address = timeout_address;
    k.block(ctx, wait, 0);
}

// Wake-ups are counted, not just flagged: after two that came early, the next two sleeps return at
// once and the third blocks. The wait has no deadline, so it cannot time out.
void sleep_current(AllegrexContext& ctx) {
    Kernel& k = kernel();
    Thread* self = k.current_thread();
    if (self != nullptr && self->wakeup_count > 0) {
        // A wake-up that came while the thread was busy is used up here.
        --self->wakeup_count;
        k.finish(ctx, 0);
        return;
    }
    WaitState wait;
    wait.type = wait_kind::sleep;
    k.block(ctx, wait, 0);
}

void sleep_thread(Runtime&, AllegrexContext& ctx) { sleep_current(ctx); }

// Callbacks are delivered first, while the caller is still the current thread; after sleep_current
// the live registers may be another's.
void sleep_thread_cb(Runtime&, AllegrexContext& ctx) {
    kernel().deliver_callbacks();
    sleep_current(ctx);
}

void wakeup_thread(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    Thread* t = k.find_thread(uid);
    if (trace_sync()) {
        log_sync("WakeupThread " + std::to_string(uid) + " " + (t != nullptr ? t->name : std::string()));
    }
    if (t == nullptr) {
        k.finish(ctx, Kernel::error_no_such_thread);
        return;
    }
    // Only a thread in a sleep wait is woken. One that is running, ready or waiting for something
    // else has its count raised instead, which its next sleep uses up; without that, a wake-up
    // arriving just before the sleep would be lost.
    if (t->status == ThreadStatus::waiting && t->wait.type == wait_kind::sleep) {
        k.wake(*t, 0);
    } else {
        ++t->wakeup_count;
    }
    k.finish(ctx, 0);
}

// The argument is a 32-bit number of microseconds, so the longest delay is about 4295 seconds.
void delay_thread(Runtime&, AllegrexContext& ctx) { kernel().delay_current(ctx, arg(ctx, 0), 0); }

void delay_thread_cb(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    k.deliver_callbacks();
    k.delay_current(ctx, arg(ctx, 0), 0);
}

// Answers the former state, read before it is cleared, for the guest to pass to
// resume_dispatch_thread. This makes pairs nest: an inner suspend gets 0 and its resume leaves
// dispatch off, and the outer one, which got 1, turns it on again.
void suspend_dispatch_thread(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const u32 was = k.dispatch_enabled() ? 1 : 0;
    k.set_dispatch_enabled(false);
    k.finish(ctx, was);
}

void resume_dispatch_thread(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    // Set before finish, which can then switch at once to a better thread that became ready while
    // dispatch was off.
    k.set_dispatch_enabled(arg(ctx, 0) != 0);
    k.finish(ctx, 0);
}

// The time is stored as 64 bits, so all 8 bytes must lie in guest memory.
void get_system_time(Runtime& rt, AllegrexContext& ctx) {
    if (!required_pointer_ok(rt, arg(ctx, 0), 8)) {
        finish(ctx, error_illegal_address);
        return;
    }
    store64(rt.memory(), arg(ctx, 0), kernel().now_us());
    finish(ctx, 0u);
}

void get_system_time_wide(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    k.finish64(ctx, k.now_us());
}

// Only the low half is given, which wraps after about 71.6 minutes of virtual time; differences of
// two readings stay right across one wrap if taken in 32 bits.
void get_system_time_low(Runtime&, AllegrexContext& ctx) { finish(ctx, static_cast<u32>(kernel().now_us())); }

// The 64-bit clock fills arguments 0 and 1, so the addresses start at argument 2. A clock of
// 2500000 gives 2 seconds and 500000 microseconds.
void sys_clock_to_usec_wide(Runtime& rt, AllegrexContext& ctx) {
    const u64 clock = arg64(ctx, 0);
    const u32 seconds_address = arg(ctx, 2);
    const u32 micros_address = arg(ctx, 3);
    // Both addresses are tested before either store, so a refused call writes nothing. A null
    // address means that part is not wanted.
    if (!optional_pointer_ok(rt, seconds_address, 4) || !optional_pointer_ok(rt, micros_address, 4)) {
        finish(ctx, error_illegal_address);
        return;
    }
    if (seconds_address != 0) {
        rt.memory().store32(seconds_address, static_cast<u32>(clock / microseconds_per_second));
    }
    if (micros_address != 0) {
        rt.memory().store32(micros_address, static_cast<u32>(clock % microseconds_per_second));
    }
    finish(ctx, 0u);
}

// Answers the former state for cpu_resume_intr, so pairs nest as with dispatch. While interrupts
// are off, pending ones stay queued: finish, schedule and on_starvation all test the switch first.
void cpu_suspend_intr(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const u32 was = k.interrupts_enabled() ? 1 : 0;
    k.set_interrupts_enabled(false);
    k.finish(ctx, was);
}

void cpu_resume_intr(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    // Restored before finish, so an interrupt that became pending meanwhile is taken on the way
    // out of this very call.
    k.set_interrupts_enabled(arg(ctx, 0) != 0);
    k.finish(ctx, 0);
}

// Only the low byte of the value is used: 0x1234 fills with 0x34. The answer is the start address,
// as with the C function.
void kernel_memset(Runtime& rt, AllegrexContext& ctx) {
    const u32 address = arg(ctx, 0);
    const auto value = static_cast<std::uint8_t>(arg(ctx, 1));
    const u32 count = arg(ctx, 2);
    // The whole range is tested up front, so a refused call leaves memory as it was. A count of 0
    // skips the test, writes nothing and still answers the address.
    if (count != 0 && !required_pointer_ok(rt, address, count)) {
        finish(ctx, error_illegal_address);
        return;
    }
    kestle::GuestMemory& memory = rt.memory();
    for (u32 i = 0; i < count; ++i) {
        memory.store8(address + i, value);
    }
    finish(ctx, address);
}

}  // namespace

namespace threadman_detail {

// Null passes as an output that is not wanted, so a caller must still test for 0 before it stores.
bool optional_pointer_ok(const Runtime& runtime, u32 address, u64 length) {
    return address == 0 || guest_range_ok(runtime.memory(), address, length);
}

// Gives null no exception: address 0 goes through the range test like any other.
bool required_pointer_ok(const Runtime& runtime, u32 address, u64 length) {
    return guest_range_ok(runtime.memory(), address, length);
}

}  // namespace threadman_detail

// The strings are lookup keys, not labels: module and function name must both be spelled as games
// import them, or the handler is not found.
void register_threadman(HleRegistrar& registrar) {
    constexpr std::string_view tm = "ThreadManForUser";
    constexpr std::string_view kl = "Kernel_Library";
    registrar.add(tm, "sceKernelCreateThread", create_thread);
    registrar.add(tm, "sceKernelStartThread", start_thread);
    registrar.add(tm, "sceKernelExitThread", exit_thread);
    registrar.add(tm, "sceKernelExitDeleteThread", exit_delete_thread);
    registrar.add(tm, "sceKernelDeleteThread", delete_thread);
    registrar.add(tm, "sceKernelTerminateThread", terminate_thread);
    registrar.add(tm, "sceKernelTerminateDeleteThread", terminate_delete_thread);
    registrar.add(tm, "sceKernelGetThreadId", get_thread_id);
    // The same handler under the second module, so a game may import the call from either.
    registrar.add(kl, "sceKernelGetThreadId", get_thread_id);
    registrar.add(tm, "sceKernelGetThreadCurrentPriority", get_thread_current_priority);
    registrar.add(tm, "sceKernelChangeThreadPriority", change_thread_priority);
    registrar.add(tm, "sceKernelChangeCurrentThreadAttr", change_current_thread_attr);
    registrar.add(tm, "sceKernelGetThreadExitStatus", get_thread_exit_status);
    registrar.add(tm, "sceKernelWaitThreadEnd", wait_thread_end);
    registrar.add(tm, "sceKernelSleepThread", sleep_thread);
    registrar.add(tm, "sceKernelSleepThreadCB", sleep_thread_cb);
    registrar.add(tm, "sceKernelWakeupThread", wakeup_thread);
    registrar.add(tm, "sceKernelDelayThread", delay_thread);
    registrar.add(tm, "sceKernelDelayThreadCB", delay_thread_cb);
    registrar.add(tm, "sceKernelSuspendDispatchThread", suspend_dispatch_thread);
    registrar.add(tm, "sceKernelResumeDispatchThread", resume_dispatch_thread);
    registrar.add(tm, "sceKernelGetSystemTime", get_system_time);
    registrar.add(tm, "sceKernelGetSystemTimeWide", get_system_time_wide);
    registrar.add(tm, "sceKernelGetSystemTimeLow", get_system_time_low);
    registrar.add(tm, "sceKernelSysClock2USecWide", sys_clock_to_usec_wide);
    registrar.add(tm, "sceKernelCreateSema", create_sema);
    registrar.add(tm, "sceKernelDeleteSema", delete_sema);
    registrar.add(tm, "sceKernelSignalSema", signal_sema);
    registrar.add(tm, "sceKernelWaitSema", wait_sema);
    registrar.add(tm, "sceKernelPollSema", poll_sema);
    registrar.add(tm, "sceKernelCreateEventFlag", create_event_flag);
    registrar.add(tm, "sceKernelDeleteEventFlag", delete_event_flag);
    registrar.add(tm, "sceKernelSetEventFlag", set_event_flag);
    registrar.add(tm, "sceKernelClearEventFlag", clear_event_flag);
    registrar.add(tm, "sceKernelPollEventFlag", poll_event_flag);
    registrar.add(tm, "sceKernelWaitEventFlag", wait_event_flag);
    registrar.add(tm, "sceKernelCreateMutex", create_mutex);
    registrar.add(tm, "sceKernelDeleteMutex", delete_mutex);
    registrar.add(tm, "sceKernelLockMutex", lock_mutex);
    registrar.add(tm, "sceKernelUnlockMutex", unlock_mutex);
    registrar.add(tm, "sceKernelCreateCallback", create_callback);
    registrar.add(tm, "sceKernelDeleteCallback", delete_callback);
    registrar.add(tm, "sceKernelCreateVTimer", create_vtimer);
    registrar.add(tm, "sceKernelStartVTimer", start_vtimer);
    registrar.add(tm, "sceKernelSetVTimerHandlerWide", set_vtimer_handler_wide);
    registrar.add(tm, "sceKernelCreateFpl", create_fpl);
    registrar.add(tm, "sceKernelAllocateFpl", allocate_fpl);
    // The interrupt switches and the memory fill belong to Kernel_Library alone, unlike the thread
    // id call, which is under both modules.
    registrar.add(kl, "sceKernelCpuSuspendIntr", cpu_suspend_intr);
    registrar.add(kl, "sceKernelCpuResumeIntr", cpu_resume_intr);
    registrar.add(kl, "sceKernelMemset", kernel_memset);
}

}  // namespace zorvik
