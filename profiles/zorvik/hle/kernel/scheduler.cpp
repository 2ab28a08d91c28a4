// Which guest thread's registers are in the live context: the switch points
// (HLE returns, blocking, exits, the starvation tick), the ready order and
// the waits of every kind.

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::u32;
using kestle::u64;
using namespace kernel_detail;

// About 300 s of virtual time in which no thread became current.
constexpr u64 deadlock_idle_vblanks = 18000;
// A busy-waiting thread costs this much virtual time per starvation tick.
constexpr u64 starvation_cost_us = 1000;

// Thread identity reported once the scheduler has stopped on a deadlock, when no guest thread is
// current.
constexpr int idle_identity = -3;

// Keeps the order of the remaining uids, which is the order they are served in; an absent uid
// changes nothing.
void erase_uid(WaiterQueue& queue, int uid) {
    queue.erase(std::remove(queue.begin(), queue.end(), uid), queue.end());
}

}  // namespace

// Scans all threads: the lowest priority number wins, and among equals the smallest
// ready_sequence, the one that became ready first. Priorities 32, 20 and 20 with sequences 5, 9
// and 7 pick the third. Null means nothing is ready; the running thread is no candidate.
Thread* Kernel::best_ready_thread() {
    Thread* best = nullptr;
    for (auto& [uid, thread] : threads) {
        Thread& t = *thread;
        if (t.status != ThreadStatus::ready) {
            continue;
        }
        if (best == nullptr || t.priority < best->priority ||
            (t.priority == best->priority && t.ready_sequence < best->ready_sequence)) {
            best = &t;
        }
    }
    return best;
}

// Overwrites the live registers without saving them, so the outgoing thread's context must be
// stored first. Any switch counts as progress and restarts the idle count that schedule checks.
void Kernel::switch_to(AllegrexContext& ctx, Thread& thread) {
    thread.status = ThreadStatus::running;
    current = thread.uid;
    ctx = thread.context;
    kestle::set_runtime_thread_identity(thread.uid, thread.name);
    load_trace::run_as(thread.name);
    idle_vblanks = 0;
}

// Status ready goes through make_ready, which queues the thread behind its equals; any other
// status is just written. current still names the old thread afterwards.
void Kernel::save_current(const AllegrexContext& ctx, ThreadStatus status) {
    Thread* thread = current_thread();
    if (thread == nullptr) {
        return;
    }
    thread->context = ctx;
    if (status == ThreadStatus::ready) {
        make_ready(*thread);
    } else {
        thread->status = status;
    }
}

// Clears the wait, so a caller that needs its deadline, addresses or bits must read them before.
// The rising counter is what orders threads of equal priority.
void Kernel::make_ready(Thread& thread) {
    thread.status = ThreadStatus::ready;
    thread.wait = WaitState{};
    thread.ready_sequence = ready_counter++;
}

// Writes back what is left of a timed wait that ended early: a deadline of 5000 at time 3200
// stores 1800, and one already passed stores 0. Must run before make_ready clears the wait.
void Kernel::report_remaining_time(Thread& thread) {
    const WaitState& w = thread.wait;
    if (w.timeout_address == 0 || !w.deadline) {
        return;
    }
    const u64 left = *w.deadline > now ? *w.deadline - now : 0;
    runtime().memory().store32(w.timeout_address, static_cast<u32>(left));
}

// Ends a call that does not wait. The result goes into v0 first, because the paths below copy the
// context and would otherwise save it without the result.
void Kernel::finish(AllegrexContext& ctx, u32 value) {
    ctx.gpr[reg_v0] = value;
    // A call made inside an interrupt only returns its value; it starts neither a thread switch
    // nor another interrupt.
    if (in_interrupt) {
        return;
    }
    Thread* self = current_thread();
    if (self == nullptr) {
        return;
    }
    if (interrupts_on && !pending_interrupts.empty()) {
        interrupted_context = ctx;
        // Resuming at the return address makes the interrupted thread go on after its call instead
        // of repeating it.
        interrupted_context.pc = ctx.gpr[reg_ra];
        interrupt_from_idle = false;
        begin_pending_interrupt(ctx);
        return;
    }
    // With dispatch suspended the caller keeps running whatever the priorities, though pending
    // interrupts were still taken above.
    if (!dispatch_on) {
        return;
    }
    Thread* best = best_ready_thread();
    // Only a strictly lower number preempts: a caller at 32 gives way to 31, but not to another
    // 32.
    if (best == nullptr || best->priority >= self->priority) {
        return;
    }
    // The preempted thread resumes after its call, behind its equals.
    ctx.pc = ctx.gpr[reg_ra];
    save_current(ctx, ThreadStatus::ready);
    switch_to(ctx, *best);
}

// v1 has to be set before finish, which may save this context and load another thread's. The value
// 0x100000002 gives v1 = 1 and v0 = 2.
void Kernel::finish64(AllegrexContext& ctx, u64 value) {
    ctx.gpr[reg_v1] = static_cast<u32>(value >> 32);
    finish(ctx, static_cast<u32>(value));
}

// Parks the current thread and hands the processor on. On return ctx may hold another thread's
// registers, so a handler must not write its result afterwards. resume_value stays in v0 unless
// wake or a timeout replaces it.
void Kernel::block(AllegrexContext& ctx, const WaitState& wait, u32 resume_value) {
    Thread* self = in_interrupt ? nullptr : current_thread();
    if (self == nullptr) {
        // The handler has already queued the caller on the object; leaving it
        // there would hand the object to a thread that never waited.
        remove_from_queue(wait.type, wait.object, current);
        ctx.gpr[reg_v0] = error_cannot_wait;
        return;
    }
    self->wait = wait;
    // The guest word holds a relative time, which replaces any deadline the caller set: 2000 at
    // time 10000 gives 12000.
    if (wait.timeout_address != 0) {
        // A stored 0 times out at the next timer pass.
        self->wait.deadline = now + runtime().memory().load32(wait.timeout_address);
    }
    self->context = ctx;
    self->context.gpr[reg_v0] = resume_value;
    self->context.pc = ctx.gpr[reg_ra];
    self->status = ThreadStatus::waiting;
    if (trace_on()) {
        std::cerr << "[kernel] block uid=" << self->uid << " name=" << self->name
                  << " wait=" << wait_kind_name(wait.type) << " object=" << wait.object << "\n";
    }
    // The live registers belong to no thread from here until switch_to names a new one.
    current = 0;
    schedule(ctx);
}

// A delay of 0 is raised to 1 microsecond, so that its deadline still lies after the present time.
void Kernel::delay_current(AllegrexContext& ctx, u64 microseconds, u32 resume_value) {
    WaitState wait;
    wait.type = wait_kind::delay;
    wait.deadline = now + (microseconds == 0 ? 1 : microseconds);
    block(ctx, wait, resume_value);
}

// Waits for a condition outside the guest. An empty answer from the predicate means not yet; a
// value ends the wait and becomes the call's result.
void Kernel::wait_host(AllegrexContext& ctx, std::optional<u64> timeout_us,
                       std::function<std::optional<u32>(bool timed_out)> predicate) {
    if (const std::optional<u32> r = predicate(false)) {
        finish(ctx, *r);
        return;
    }
    // A timeout of 0 is a poll: the predicate is asked once more with timed_out set, and without
    // an answer the result is error_wait_timeout.
    if (timeout_us && *timeout_us == 0) {
        finish(ctx, predicate(true).value_or(error_wait_timeout));
        return;
    }
    WaitState wait;
    wait.type = wait_kind::host;
    if (timeout_us) {
        wait.deadline = now + *timeout_us;
    }
    // The predicate now lives in the thread's wait, so whatever it captures must stay valid until
    // the wait ends.
    wait.resume = std::move(predicate);
    block(ctx, wait, 0);
}

// Puts the result into the saved registers and makes the thread ready, without switching to it.
// The waiter queue is not touched, so the caller has to take the uid out.
void Kernel::wake(Thread& thread, u32 value) {
    report_remaining_time(thread);
    thread.context.gpr[reg_v0] = value;
    make_ready(thread);
}

// Loops until a thread or an interrupt handler owns the live registers, jumping virtual time from
// event to event while nothing is ready.
void Kernel::schedule(AllegrexContext& ctx) {
    if (poll_hook) {
        poll_hook();
    }
    load_trace::run_as("idle");
    for (;;) {
        // A stop asked by a signal is taken here too: with every thread
        // waiting, the dispatch loop would not see it until one woke.
        if (runtime().stopped() || runtime().stop_if_signalled()) {
            return;
        }
        // Timers run before the search, so a thread whose deadline has just come is found in the
        // same round.
        process_timers();
        if (interrupts_on && !pending_interrupts.empty()) {
            // Nothing was running, so there is no interrupted context to save. If no handler
            // starts, the loop goes on to look for a thread.
            interrupt_from_idle = true;
            if (begin_pending_interrupt(ctx)) {
                return;
            }
        }
        if (Thread* next = best_ready_thread()) {
            switch_to(ctx, *next);
            return;
        }
        // The next VBlank is always an event, so a deadlock shows as a long
        // stretch of idle VBlanks rather than as the absence of events.
        const std::optional<u64> next_event = next_event_us();
        if (!next_event || idle_vblanks > deadlock_idle_vblanks) {
            break;
        }
        advance_clock(*next_event);
    }
    stop_deadlocked(ctx);
}

// Stops the runtime with a message that lists every thread and, for waiting ones, the object and
// the resume address. The live pc is moved to the idle address, away from guest thread code.
void Kernel::stop_deadlocked(AllegrexContext& ctx) {
    std::string message = "PSP scheduler deadlock: no runnable thread";
    for (const auto& [uid, thread] : threads) {
        const Thread& t = *thread;
        message += "\n  uid=" + std::to_string(uid) + " name=" + t.name + " status=" + thread_status_name(t.status);
        if (t.status == ThreadStatus::waiting) {
            message += " wait=";
            message += wait_kind_name(t.wait.type);
            message += " object=" + std::to_string(t.wait.object) + " resume=" + kestle::hex32(t.context.pc);
        }
    }
    kestle::set_runtime_thread_identity(idle_identity, "idle");
    ctx.pc = idle_address;
    runtime().stop(std::move(message));
}

// Charges the running thread 1000 microseconds, so that a loop polling the clock or a flag sees
// time pass, then serves the timers and interrupts that came due. Calls inside an interrupt are
// left alone.
void Kernel::on_starvation(AllegrexContext& ctx) {
    Thread* self = in_interrupt ? nullptr : current_thread();
    if (self == nullptr) {
        return;
    }
    advance_clock(now + starvation_cost_us);
    process_timers();
    if (interrupts_on && !pending_interrupts.empty()) {
        // The thread resumes exactly where it was stopped.
        interrupted_context = ctx;
        interrupt_from_idle = false;
        begin_pending_interrupt(ctx);
        return;
    }
    if (!dispatch_on) {
        return;
    }
    Thread* best = best_ready_thread();
    // The only place where threads of equal priority take turns.
    if (best != nullptr && best->priority <= self->priority) {
        // pc stays as it is, unlike in finish, because the thread was stopped in its own code and
        // not at a call.
        save_current(ctx, ThreadStatus::ready);
        switch_to(ctx, *best);
    }
}

// Semaphores, event flags and mutexes are the kinds with a queue to clean here; other kinds, and
// objects already deleted, change nothing.
void Kernel::remove_from_queue(u32 kind, int object, int uid) {
    switch (kind) {
        case wait_kind::sema:
            if (const auto it = semaphores.find(object); it != semaphores.end()) {
                erase_uid(it->second.waiters, uid);
            }
            break;
        case wait_kind::eventflag:
            if (const auto it = event_flags.find(object); it != event_flags.end()) {
                erase_uid(it->second.waiters, uid);
            }
            break;
        case wait_kind::mutex:
            if (const auto it = mutexes.find(object); it != mutexes.end()) {
                erase_uid(it->second.waiters, uid);
            }
            break;
        default:
            break;
    }
}

void Kernel::remove_waiter(Thread& thread) { remove_from_queue(thread.wait.type, thread.wait.object, thread.uid); }

void Kernel::finish_wait_timeout(Thread& thread) {
    // A delay ends with the value it was blocked with: running out is its point.
    if (thread.wait.type != wait_kind::delay) {
        // Done while the wait still names the object. A uid left in the queue could be served
        // later, when the thread waits for something else.
        remove_waiter(thread);
        if (thread.wait.timeout_address != 0) {
            runtime().memory().store32(thread.wait.timeout_address, 0);
        }
        thread.context.gpr[reg_v0] = error_wait_timeout;
    }
    make_ready(thread);
}

// Ends the wait of each queued thread with the given code. wake leaves the queue alone, so the
// loop may walk it and empty it at the end.
void Kernel::cancel_waiters(WaiterQueue& queue, u32 code) {
    for (const int uid : queue) {
        Thread* thread = find_thread(uid);
        if (thread != nullptr && thread->status == ThreadStatus::waiting) {
            wake(*thread, code);
        }
    }
    queue.clear();
}

// The count a waiter asked for is in wait.bits. With a count of 3 and requests of 2, 2 and 1, the
// first is served and leaves 1; the second then stops the loop, although the third would fit.
void Kernel::release_semaphore_waiters(int uid) {
    const auto it = semaphores.find(uid);
    if (it == semaphores.end()) {
        return;
    }
    Semaphore& sema = it->second;
    while (!sema.waiters.empty()) {
        Thread* waiter = find_thread(sema.waiters.front());
        if (waiter == nullptr || waiter->status != ThreadStatus::waiting) {
            sema.waiters.pop_front();
            continue;
        }
        const int need = static_cast<int>(waiter->wait.bits);
        // Strict FIFO: a large request at the front holds back the rest.
        if (sema.count < need) {
            break;
        }
        sema.waiters.pop_front();
        sema.count -= need;
        wake(*waiter, 0);
    }
}

// Tests waiters in queue order against the pattern as earlier ones left it. With pattern 3, a
// waiter for bit 1 that clears it leaves 2, so a second waiter for bit 1 stays queued. One that
// does not match holds nobody back.
void Kernel::release_event_flag_waiters(int uid) {
    const auto it = event_flags.find(uid);
    if (it == event_flags.end()) {
        return;
    }
    EventFlag& flag = it->second;
    for (auto w = flag.waiters.begin(); w != flag.waiters.end();) {
        Thread* waiter = find_thread(*w);
        if (waiter == nullptr || waiter->status != ThreadStatus::waiting) {
            w = flag.waiters.erase(w);
            continue;
        }
        const WaitState& wait = waiter->wait;
        if (!event_flag_matches(flag.pattern, wait.bits, wait.mode)) {
            ++w;
            continue;
        }
        // Stored before the clearing below, so the waiter sees the pattern that released it.
        if (wait.result_address != 0) {
            runtime().memory().store32(wait.result_address, flag.pattern);
        }
        if ((wait.mode & EventFlag::mode_clear_all) != 0) {
            flag.pattern = 0;
        } else if ((wait.mode & EventFlag::mode_clear) != 0) {
            flag.pattern &= ~wait.bits;
        }
        w = flag.waiters.erase(w);
        // wait refers to the thread's own record, which wake resets, so its bits and mode must be
        // used before this.
        wake(*waiter, 0);
    }
}

// Without mode_or all the bits must be set: pattern 5 matches bits 5 but not 7. With it one common
// bit is enough, so 5 matches 6. Bits of 0 never match with mode_or and always match without it.
bool Kernel::event_flag_matches(u32 pattern, u32 bits, u32 mode) {
    if ((mode & EventFlag::mode_or) != 0) {
        return (pattern & bits) != 0;
    }
    return (pattern & bits) == bits;
}

// Hands a free mutex straight to the first thread still waiting, so no other can lock it before
// that thread runs. wait.bits is the lock count it asked for; once that is non-zero the loop ends.
void Kernel::release_mutex_waiters(int uid) {
    const auto it = mutexes.find(uid);
    if (it == mutexes.end()) {
        return;
    }
    Mutex& mutex = it->second;
    while (mutex.lock_count == 0 && !mutex.waiters.empty()) {
        const int next = mutex.waiters.front();
        mutex.waiters.pop_front();
        Thread* waiter = find_thread(next);
        if (waiter == nullptr || waiter->status != ThreadStatus::waiting) {
            continue;
        }
        mutex.owner = next;
        mutex.lock_count = static_cast<int>(waiter->wait.bits);
        wake(*waiter, 0);
    }
}

// The hook runs at the start of each schedule call, before timers and the choice of a thread; an
// empty function turns it off.
void Kernel::set_poll_hook(std::function<void()> hook) { poll_hook = std::move(hook); }

}  // namespace zorvik
