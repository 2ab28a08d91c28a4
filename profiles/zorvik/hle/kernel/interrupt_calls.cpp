/*
 * Runs guest code on behalf of the kernel in two ways. Interrupt calls wait in a queue, start on a
 * clean context and their own stack, and come back through interrupt_return_stub, which starts the
 * next one or resumes what was interrupted. Guest calls run at once in the current thread, on its
 * stack, and come back through guest_call_return_stub. Thread callbacks are only marked by
 * notify_callback; deliver_callbacks later turns them into queued interrupt calls.
 */
#include "profiles/zorvik/hle/kernel/interrupt_calls.h"

#include <iostream>
#include <utility>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::u32;
using namespace kernel_detail;

constexpr int interrupt_identity = -2;

}  // namespace

void Kernel::queue_interrupt(InterruptCall call) { pending_interrupts.push_back(std::move(call)); }

// Overwrites ctx without saving it. Before the first call of a series, the interrupted thread's
// registers must already be in interrupted_context, or interrupt_from_idle must be set.
bool Kernel::begin_pending_interrupt(AllegrexContext& ctx) {
    if (pending_interrupts.empty()) {
        return false;
    }
    InterruptCall call = std::move(pending_interrupts.front());
    pending_interrupts.pop_front();
    in_interrupt = true;
    interrupt_done = std::move(call.done);

    // A clean context on the interrupt stack; current stays the interrupted
    // thread, so handlers made inside still know who was running.
    ctx = base_context;
    for (u32 i = 0; i < 4; ++i) {
        ctx.gpr[reg_a0 + i] = call.args[i];
    }
    ctx.gpr[reg_sp] = interrupt_stack_pointer;
    // The handler's ordinary return leads to this address, where install has registered
    // interrupt_return_stub.
    ctx.gpr[reg_ra] = interrupt_return_address;
    ctx.pc = call.handler;

    kestle::set_runtime_thread_identity(interrupt_identity, "interrupt");
    load_trace::run_as("interrupt");
    return true;
}

void Kernel::interrupt_return_stub(AllegrexContext& ctx) {
    const u32 value = ctx.gpr[reg_v0];
    in_interrupt = false;
    if (interrupt_done) {
        // Moved to a local and cleared first, so the slot is already empty while the function
        // runs; a moved-from std::function has no specified content.
        std::function<void(u32)> done = std::move(interrupt_done);
        interrupt_done = nullptr;
        done(value);
    }
    // Queued calls run back to back; the context saved for the first one
    // stays in place for the last.
    if (interrupts_on && begin_pending_interrupt(ctx)) {
        return;
    }
    Thread* self = current_thread();
    if (!interrupt_from_idle && self != nullptr) {
        ctx = interrupted_context;
        kestle::set_runtime_thread_identity(self->uid, self->name);
        load_trace::run_as(self->name);
        if (dispatch_on) {
            Thread* best = best_ready_thread();
            // Lower numbers win and a tie does not preempt: against a thread of priority 32, a
            // ready one of 31 takes over and one of 32 waits. The context was restored above, so
            // save_current stores the thread's registers and not the handler's.
            if (best != nullptr && best->priority < self->priority) {
                save_current(ctx, ThreadStatus::ready);
                switch_to(ctx, *best);
            }
        }
        return;
    }
    interrupt_from_idle = false;
    current = 0;
    schedule(ctx);
}

// Only ra is kept for the way back. a0 to a3 are overwritten and not restored, and the stack
// pointer stays that of the caller.
void Kernel::call_guest(AllegrexContext& ctx, u32 function, const std::array<u32, 4>& args,
                        std::function<void(AllegrexContext&, u32)> done) {
    // Keyed by current even when it is 0: the return is matched to the same key.
    guest_calls[current].push_back({ctx.gpr[reg_ra], std::move(done)});
    for (u32 i = 0; i < 4; ++i) {
        ctx.gpr[reg_a0 + i] = args[i];
    }
    ctx.gpr[reg_ra] = guest_call_return_address;
    ctx.pc = function;
}

void Kernel::guest_call_return_stub(AllegrexContext& ctx) {
    const auto it = guest_calls.find(current);
    if (it == guest_calls.end() || it->second.empty()) {
        runtime().stop("guest call returned in a thread that made none");
        return;
    }
    // The newest call returns first, so calls nested within one thread unwind in order. The record
    // is removed before done runs, since done may add a new one for the same thread.
    GuestCall call = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) {
        guest_calls.erase(it);
    }
    // Set before done runs, so that done can make another call_guest: that call then saves the
    // original return address, not the address of this stub.
    ctx.gpr[reg_ra] = call.return_address;
    ctx.pc = call.return_address;
    call.done(ctx, ctx.gpr[reg_v0]);
}

void Kernel::notify_callback(int uid, u32 argument) {
    const auto it = callbacks.find(uid);
    if (it == callbacks.end()) {
        return;
    }
    Callback& cb = it->second;
    // Notifications add up until delivery, but only the last argument survives: notifying with 5
    // and then 7 leads to one handler call with count 2 and argument 7.
    ++cb.notify_count;
    cb.notify_argument = argument;
    cb.notified = true;
    if (trace_on()) {
        std::cerr << "[kernel] notify callback " << uid << " " << cb.name << " arg=" << kestle::hex32(argument)
                  << "\n";
    }
}

bool Kernel::deliver_callbacks() {
    if (in_interrupt || current_thread() == nullptr) {
        return false;
    }
    bool queued = false;
    for (auto& [uid, cb] : callbacks) {
        // Callbacks of other threads stay marked until their own thread is current.
        if (!cb.notified || cb.thread != current || cb.handler == 0) {
            continue;
        }
        cb.notified = false;
        // The handler gets the count, the last notify argument and the callback's own argument in
        // a0 to a2. The count is copied here, so it can be reset right after.
        queue_interrupt({cb.handler, {cb.notify_count, cb.notify_argument, cb.argument, 0}, {}});
        cb.notify_count = 0;
        queued = true;
        if (trace_on()) {
            std::cerr << "[kernel] deliver callback " << uid << " " << cb.name << "\n";
        }
    }
    return queued;
}

}  // namespace zorvik
