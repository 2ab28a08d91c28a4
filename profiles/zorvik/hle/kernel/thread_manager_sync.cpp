// Semaphores, event flags, mutexes, callbacks and VTimers of the thread
// manager. Waiting handlers queue the caller on the object before they block.

#include <cstdint>
#include <string>

#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/thread_manager_private.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace zorvik::threadman_detail {

namespace {

using kestle::AllegrexContext;
using kestle::hex32;
using kestle::Runtime;
using u32 = std::uint32_t;
using s64 = std::int64_t;

// Each path through a handler here ends in exactly one finish or one Kernel::block. A helper that
// has already finished the call must tell its caller so, as event_flag_test does with its return
// value.
void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }
int uid_arg(const AllegrexContext& ctx, u32 index) { return static_cast<int>(arg(ctx, index)); }
// Reads the guest word as signed, so 0xFFFFFFFF arrives as -1 and is caught by range checks such
// as n < 1.
int int_arg(const AllegrexContext& ctx, u32 index) { return static_cast<int>(arg(ctx, index)); }

// Counts are the guest's ints; an absurd request wraps rather than being
// undefined behaviour here.
int wrapping_add(int a, int b) { return static_cast<int>(static_cast<u32>(a) + static_cast<u32>(b)); }

std::string object_name(const Runtime& rt, u32 address) {
    return read_cstring(rt.memory(), address, max_object_name);
}

// The switch is tested here, but callers build the whole line beforehand, so the string work is
// done even while tracing is off.
void sync_trace(const std::string& line) {
    if (trace_sync()) {
        log_sync(line);
    }
}

// Gives nullptr for an unknown uid and, unlike operator[], never inserts an entry. The pointer
// refers into the map node, so it survives insertions of other objects but not the erase of its
// own.
template <typename Object>
Object* find(std::map<int, Object>& objects, int uid) {
    const auto it = objects.find(uid);
    return it != objects.end() ? &it->second : nullptr;
}

// Deleting a waitable object wakes its waiters with the deleted-wait error.
template <typename Object>
void delete_waitable(AllegrexContext& ctx, std::map<int, Object>& objects, u32 no_such_object) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    Object* object = find(objects, uid);
    if (object == nullptr) {
        finish(ctx, no_such_object);
        return;
    }
    // The waiter list lives inside the object, so the waiters must be cancelled before the erase
    // destroys it.
    k.cancel_waiters(object->waiters, error_wait_deleted);
    objects.erase(uid);
    finish(ctx, 0);
}

// Any mode bit outside this mask makes the call fail with the illegal-mode error; mode 0 passes
// that check.
constexpr u32 known_wait_modes = EventFlag::mode_or | EventFlag::mode_clear_all | EventFlag::mode_clear;

// The test that poll and wait share; true when it finished the call.
bool event_flag_test(Runtime& rt, AllegrexContext& ctx, bool waiting) {
    // The checks run in a fixed order, which decides the error when several arguments are bad:
    // unknown flag, then mode, then empty pattern, then addresses. Nothing is written or changed
    // until all of them pass.
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const u32 bits = arg(ctx, 1);
    const u32 mode = arg(ctx, 2);
    const u32 result_address = arg(ctx, 3);
    EventFlag* flag = find(k.event_flags, uid);
    if (flag == nullptr) {
        finish(ctx, error_no_such_event_flag);
        return true;
    }
    // The two clear modes exclude each other: one empties the whole pattern, the other removes
    // just the requested bits.
    const bool both_clears = (mode & EventFlag::mode_clear_all) != 0 && (mode & EventFlag::mode_clear) != 0;
    if ((mode & ~known_wait_modes) != 0 || both_clears) {
        finish(ctx, error_illegal_wait_mode);
        return true;
    }
    if (bits == 0) {
        finish(ctx, error_event_flag_illegal_pattern);
        return true;
    }
    // The fifth argument, the time-out address, is looked at only for a wait; a poll leaves it
    // unread.
    if (!optional_pointer_ok(rt, result_address, 4) || (waiting && !optional_pointer_ok(rt, arg(ctx, 4), 4))) {
        finish(ctx, error_illegal_address);
        return true;
    }
    if (Kernel::event_flag_matches(flag->pattern, bits, mode)) {
        // The pattern is stored before any clearing, so the game sees the bits that satisfied it.
        // With pattern 0x5, bits 0x1 and mode_clear, a match stores 0x5 and leaves 0x4;
        // mode_clear_all would leave 0.
        if (result_address != 0) {
            rt.memory().store32(result_address, flag->pattern);
        }
        if ((mode & EventFlag::mode_clear_all) != 0) {
            flag->pattern = 0;
        } else if ((mode & EventFlag::mode_clear) != 0) {
            flag->pattern &= ~bits;
        }
        finish(ctx, 0);
        return true;
    }
    if (!waiting) {
        // A failed poll still reports the current pattern, and leaves the flag itself untouched.
        if (result_address != 0) {
            rt.memory().store32(result_address, flag->pattern);
        }
        finish(ctx, error_event_flag_poll_failed);
        return true;
    }
    // Reached only when the caller would have to block, so a call that matches at once succeeds
    // even while another thread is queued. Without the multiple-waiters attribute the queue holds
    // one thread at most.
    if ((flag->attributes & EventFlag::attribute_multiple_waiters) == 0 && !flag->waiters.empty()) {
        finish(ctx, error_event_flag_no_multiple_waiters);
        return true;
    }
    return false;
}

}  // namespace

// ---- Semaphores --------------------------------------------------------------

void create_sema(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int initial = int_arg(ctx, 2);
    const int maximum = int_arg(ctx, 3);
    // Checked before a uid is allocated, so a refused call leaves no object behind. An initial
    // count of 0 is allowed; an initial 2 with a maximum of 1 is not.
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        finish(ctx, error_illegal_count);
        return;
    }
    const int uid = k.allocate_uid();
    Semaphore& s = k.semaphores[uid];
    s.name = object_name(rt, arg(ctx, 0));
    s.attributes = arg(ctx, 1);
    s.count = initial;
    s.max_count = maximum;
    finish(ctx, static_cast<u32>(uid));
}

void delete_sema(Runtime&, AllegrexContext& ctx) { delete_waitable(ctx, kernel().semaphores, error_no_such_semaphore); }

// Raises the count first and then lets the kernel hand units to the queue. The overflow test comes
// before both, so a refused signal changes nothing. With count 0, maximum 1 and two waiters, a
// signal of 3 passes because 0 + 3 - 2 = 1, while a signal of 4 gives 2 and is refused.
void signal_sema(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const int n = int_arg(ctx, 1);
    Semaphore* s = find(k.semaphores, uid);
    if (s == nullptr) {
        finish(ctx, error_no_such_semaphore);
        return;
    }
    // Queued waiters take their units from the count at once, so the count
    // may pass the maximum by as many units as threads wait.
    const s64 after = s64{s->count} + n - static_cast<s64>(s->waiters.size());
    if (after > s->max_count) {
        finish(ctx, error_semaphore_overflow);
        return;
    }
    s->count = wrapping_add(s->count, n);
    k.release_semaphore_waiters(uid);
    finish(ctx, 0);
}

void wait_sema(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const int n = int_arg(ctx, 1);
    Semaphore* s = find(k.semaphores, uid);
    if (s == nullptr) {
        finish(ctx, error_no_such_semaphore);
        return;
    }
    // A request larger than the maximum is refused here instead of being queued.
    if (n < 1 || n > s->max_count) {
        finish(ctx, error_illegal_count);
        return;
    }
    if (!optional_pointer_ok(rt, arg(ctx, 2), 4)) {
        finish(ctx, error_illegal_address);
        return;
    }
    // Strict arrival order: a newcomer never overtakes a queued waiter.
    if (!s->waiters.empty() || s->count < n) {
        s->waiters.push_back(k.current_uid());
        WaitState wait;
        wait.type = wait_kind::sema;
        wait.object = uid;
        // The units wanted travel in bits, the field that semaphore and mutex waits use for a
        // count.
        wait.bits = static_cast<u32>(n);
        wait.timeout_address = arg(ctx, 2);
        k.block(ctx, wait, 0);
        return;
    }
    // The test above guarantees count >= n here, so the count cannot go below zero.
    s->count -= n;
    finish(ctx, 0);
}

void poll_sema(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int n = int_arg(ctx, 1);
    Semaphore* s = find(k.semaphores, uid_arg(ctx, 0));
    if (s == nullptr) {
        finish(ctx, error_no_such_semaphore);
        return;
    }
    if (n <= 0) {
        finish(ctx, error_illegal_count);
        return;
    }
    // A poll respects the queue as well: with count 3 and a thread already waiting for 5, a poll
    // for 1 fails instead of taking the unit ahead of it.
    if (s->waiters.empty() && s->count >= n) {
        s->count -= n;
        finish(ctx, 0);
        return;
    }
    finish(ctx, error_semaphore_zero);
}

// ---- Event flags ---------------------------------------------------------------

void create_event_flag(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = k.allocate_uid();
    EventFlag& f = k.event_flags[uid];
    f.name = object_name(rt, arg(ctx, 0));
    f.attributes = arg(ctx, 1);
    f.pattern = arg(ctx, 2);
    sync_trace("CreateEventFlag " + std::to_string(uid) + " " + f.name);
    finish(ctx, static_cast<u32>(uid));
}

void delete_event_flag(Runtime&, AllegrexContext& ctx) { delete_waitable(ctx, kernel().event_flags, error_no_such_event_flag); }

void set_event_flag(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const u32 bits = arg(ctx, 1);
    EventFlag* f = find(k.event_flags, uid);
    if (f == nullptr) {
        finish(ctx, error_no_such_event_flag);
        return;
    }
    // Bits are only added here; the release that follows works on the merged pattern. The trace
    // line is written before that release, so it shows the pattern as the set left it.
    f->pattern |= bits;
    sync_trace("SetEventFlag " + std::to_string(uid) + " " + f->name + " bits=" + hex32(bits) + " -> " +
               hex32(f->pattern));
    k.release_event_flag_waiters(uid);
    finish(ctx, 0);
}

void clear_event_flag(Runtime&, AllegrexContext& ctx) {
    EventFlag* f = find(kernel().event_flags, uid_arg(ctx, 0));
    if (f == nullptr) {
        finish(ctx, error_no_such_event_flag);
        return;
    }
    // The argument is a mask of the bits to keep, not of those to clear: pattern 0x7 with argument
    // 0x5 leaves 0x5, and argument 0 empties the flag. No waiter is released here.
    f->pattern &= arg(ctx, 1);
    finish(ctx, 0);
}

void poll_event_flag(Runtime& rt, AllegrexContext& ctx) { event_flag_test(rt, ctx, false); }

void wait_event_flag(Runtime& rt, AllegrexContext& ctx) {
    if (event_flag_test(rt, ctx, true)) {
        return;
    }
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    // The lookup cannot throw: event_flag_test returns false only after it has found this uid, and
    // nothing in between erases the flag.
    EventFlag& f = k.event_flags.at(uid);
    sync_trace("WaitEventFlag " + std::to_string(uid) + " " + f.name + " bits=" + hex32(arg(ctx, 1)) +
               " pattern=" + hex32(f.pattern));
    f.waiters.push_back(k.current_uid());
    WaitState wait;
    wait.type = wait_kind::eventflag;
    wait.object = uid;
    // Bits, mode and result address are kept with the wait because the match is completed later,
    // when some other thread sets the flag.
    wait.bits = arg(ctx, 1);
    wait.mode = arg(ctx, 2);
    wait.result_address = arg(ctx, 3);
    wait.timeout_address = arg(ctx, 4);
    k.block(ctx, wait, 0);
}

// ---- Mutexes -------------------------------------------------------------------

void create_mutex(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int count = int_arg(ctx, 2);
    const int uid = k.allocate_uid();
    Mutex& m = k.mutexes[uid];
    m.name = object_name(rt, arg(ctx, 0));
    m.attributes = arg(ctx, 1);
    // A positive initial count creates the mutex already locked by its creator, which must then
    // unlock that many times over. Owner 0 stands for no owner.
    m.owner = count > 0 ? k.current_uid() : 0;
    m.lock_count = count;
    finish(ctx, static_cast<u32>(uid));
}

void delete_mutex(Runtime&, AllegrexContext& ctx) { delete_waitable(ctx, kernel().mutexes, error_no_such_mutex); }

void lock_mutex(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const int count = int_arg(ctx, 1);
    Mutex* m = find(k.mutexes, uid);
    if (m == nullptr) {
        finish(ctx, error_no_such_mutex);
        return;
    }
    if (count <= 0) {
        finish(ctx, error_illegal_count);
        return;
    }
    if (!optional_pointer_ok(rt, arg(ctx, 2), 4)) {
        finish(ctx, error_illegal_address);
        return;
    }
    // Whether the mutex is free is decided by lock_count alone; the owner matters only while the
    // count is not 0.
    if (m->lock_count == 0) {
        m->owner = k.current_uid();
        m->lock_count = count;
        finish(ctx, 0);
        return;
    }
    if (m->owner == k.current_uid()) {
        // A second lock by the owner is an error unless the mutex was created recursive; it is
        // answered at once, since queuing the owner behind itself would leave it waiting for its
        // own unlock.
        if ((m->attributes & Mutex::attribute_recursive) == 0) {
            finish(ctx, error_mutex_recursive_not_allowed);
            return;
        }
        m->lock_count = wrapping_add(m->lock_count, count);
        finish(ctx, 0);
        return;
    }
    m->waiters.push_back(k.current_uid());
    WaitState wait;
    wait.type = wait_kind::mutex;
    wait.object = uid;
    // The count goes along with the wait, so that the lock can later be granted with the number
    // asked for.
    wait.bits = static_cast<u32>(count);
    wait.timeout_address = arg(ctx, 2);
    k.block(ctx, wait, 0);
}

void unlock_mutex(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = uid_arg(ctx, 0);
    const int count = int_arg(ctx, 1);
    Mutex* m = find(k.mutexes, uid);
    if (m == nullptr) {
        finish(ctx, error_no_such_mutex);
        return;
    }
    if (count <= 0) {
        finish(ctx, error_illegal_count);
        return;
    }
    if (m->lock_count == 0 || m->owner != k.current_uid()) {
        finish(ctx, error_mutex_not_owned);
        return;
    }
    // Unlocking more than is held changes nothing: with lock_count 2, an unlock of 3 fails and the
    // count stays 2.
    if (count > m->lock_count) {
        finish(ctx, error_mutex_unlock_underflow);
        return;
    }
    m->lock_count -= count;
    // Waiters are considered only once the last lock is gone: from 3, an unlock of 1 leaves 2 and
    // the same owner. The owner is reset before the release, which may pass the mutex on.
    if (m->lock_count == 0) {
        m->owner = 0;
        k.release_mutex_waiters(uid);
    }
    finish(ctx, 0);
}

// ---- Callbacks and VTimers -----------------------------------------------------

void create_callback(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = k.allocate_uid();
    Callback& c = k.callbacks[uid];
    c.name = object_name(rt, arg(ctx, 0));
    c.handler = arg(ctx, 1);
    c.argument = arg(ctx, 2);
    // The callback is tied to the thread that creates it.
    c.thread = k.current_uid();
    finish(ctx, static_cast<u32>(uid));
}

void delete_callback(Runtime&, AllegrexContext& ctx) {
    const bool removed = kernel().callbacks.erase(uid_arg(ctx, 0)) != 0;
    finish(ctx, removed ? 0 : error_no_such_callback);
}

void create_vtimer(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = k.allocate_uid();
    k.vtimers[uid].name = object_name(rt, arg(ctx, 0));
    finish(ctx, static_cast<u32>(uid));
}

void start_vtimer(Runtime&, AllegrexContext& ctx) {
    Kernel& k = kernel();
    VTimer* t = find(k.vtimers, uid_arg(ctx, 0));
    if (t == nullptr) {
        finish(ctx, error_no_such_vtimer);
        return;
    }
    // Starting a running timer answers 1 and leaves start_us alone; moving it would discard the
    // time elapsed since the first start.
    if (t->active) {
        finish(ctx, 1);
        return;
    }
    t->active = true;
    t->start_us = k.now_us();
    finish(ctx, 0);
}

// Only stores the settings; the kernel's timer pass does the firing. The schedule is compared with
// the timer's own value, not with the kernel clock: a timer with base 0 started at 1000 and
// scheduled for 500 falls due at clock 1500. Handler 0 keeps the timer from firing.
void set_vtimer_handler_wide(Runtime&, AllegrexContext& ctx) {
    VTimer* t = find(kernel().vtimers, uid_arg(ctx, 0));
    if (t == nullptr) {
        finish(ctx, error_no_such_vtimer);
        return;
    }
    // The 64-bit schedule sits in the aligned pair a2:a3.
    t->schedule_us = arg64(ctx, 2);
    t->handler = arg(ctx, 4);
    t->common = arg(ctx, 5);
    finish(ctx, 0);
}

}  // namespace zorvik::threadman_detail
