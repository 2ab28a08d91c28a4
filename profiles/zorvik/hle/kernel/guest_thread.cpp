/*
 * Creates, starts, ends and deletes guest threads, with their state held in the kernel's threads
 * map and their stacks in allocator blocks. create_thread leaves a thread dormant; start_thread
 * builds its registers from base_context and makes it ready. Both lay out the stack with
 * prepare_thread_stack. The loader thread takes a shorter path and becomes the current thread at
 * once. An ending thread goes back to dormant and wakes the threads waiting for its end, and only
 * in that state does delete_thread free its stack and erase it. Refused requests return a kernel
 * error code cast to int.
 */
#include "profiles/zorvik/hle/kernel/guest_thread.h"

#include <iostream>
#include <memory>
#include <utility>

#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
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

constexpr u32 loader_priority = 32;
constexpr u32 loader_stack_size = 0x40000;
constexpr u32 kernel_area_size = 256;
constexpr u32 lowest_priority = 127;
// Twice the kernel area, so that even the smallest stack keeps 256 bytes below that area for the
// entry frame and the thread's own frames.
constexpr u32 smallest_stack = 512;
// The callee's argument save area below the first frame.
constexpr u32 entry_frame = 64;

// Rounds up to a multiple of step: round_up(513, 256) is 768 / 256 * 256 = 768, and 512 stays 512.
// The sum is 32-bit and wraps for values within step - 1 of the top of the range.
constexpr u32 round_up(u32 value, u32 step) { return (value + step - 1) / step * step; }

}  // namespace

// Runs at creation and again at every start, so a restarted thread finds nothing of its last run
// in the kernel area. Needs stack_base, stack_size and uid to be set. Returns the lowest address
// of the kernel area, which is also where the usable stack ends.
u32 Kernel::prepare_thread_stack(Thread& thread) {
    kestle::GuestMemory& memory = runtime().memory();
    if ((thread.attributes & thread_attribute_no_fill) == 0) {
        for (u32 offset = 0; offset < thread.stack_size; offset += 4) {
            memory.store32(thread.stack_base + offset, 0xFFFFFFFF);
        }
    }
    // For the loader's 0x40000 bytes the area begins at stack_base + 0x3FF00. It is cleared even
    // when the no-fill attribute spares the rest of the stack.
    const u32 top = thread.stack_base + thread.stack_size - kernel_area_size;
    for (u32 offset = 0; offset < kernel_area_size; offset += 4) {
        memory.store32(top + offset, 0);
    }
    memory.store32(top + 192, static_cast<u32>(thread.uid));
    memory.store32(top + 200, thread.stack_base);
    memory.store32(top + 248, 0xFFFFFFFF);
    memory.store32(top + 252, 0xFFFFFFFF);
    // The lowest word of the stack also holds the uid. It has to be written after the fill, which
    // would overwrite it.
    memory.store32(thread.stack_base, static_cast<u32>(thread.uid));
    thread.kernel_area = top;
    return top;
}

// Turns the context that is already running into the first thread, without passing through dormant
// or ready.
void Kernel::start_loader_thread(AllegrexContext& ctx, u32 entry) {
    auto thread = std::make_unique<Thread>();
    Thread& t = *thread;
    t.uid = next_uid++;
    t.name = "module_start";
    t.entry = entry;
    t.priority = loader_priority;
    t.initial_priority = loader_priority;
    t.gp = gp;
    t.stack_size = loader_stack_size;

    const int block = allocate_block("module_start stack", 1, loader_stack_size, 0);
    if (const MemoryBlock* stack = block >= 0 ? find_block(block) : nullptr) {
        t.stack_block = block;
        t.stack_base = stack->address;
    }
    t.status = ThreadStatus::running;
    prepare_thread_stack(t);

    // The arguments are in the live registers, which the copy of base_context wipes, so a0 and a1
    // are carried across it.
    const u32 a0 = ctx.gpr[reg_a0];
    const u32 a1 = ctx.gpr[reg_a1];
    ctx = base_context;
    ctx.gpr[reg_a0] = a0;
    ctx.gpr[reg_a1] = a1;
    ctx.gpr[reg_k0] = t.kernel_area;
    ctx.gpr[reg_sp] = t.kernel_area - entry_frame;
    // Returning from entry lands in thread_exit_stub, which takes v0 as the exit status and
    // deletes this thread.
    ctx.gpr[reg_ra] = thread_exit_address;
    ctx.pc = entry;

    current = t.uid;
    kestle::set_runtime_thread_identity(t.uid, t.name);
    // The map takes over the pointer and the Thread itself does not move, so references to it stay
    // valid until delete_thread erases it.
    threads.emplace(t.uid, std::move(thread));
}

// Arguments are checked before a uid is taken or memory is allocated, so a refused call leaves no
// trace. Returns the new uid, or an error code.
int Kernel::create_thread(std::string name, u32 entry, u32 priority, u32 stack_size, u32 attributes,
                          u32 thread_gp) {
    // Allegrex instructions are four bytes long and aligned, so an entry such as 0x08804002 cannot
    // be one.
    if (entry == 0 || entry % 4 != 0) {
        return static_cast<int>(error_illegal_entry);
    }
    if (priority < 1 || priority > lowest_priority) {
        return static_cast<int>(error_illegal_priority);
    }
    if (stack_size < smallest_stack) {
        return static_cast<int>(error_illegal_stack_size);
    }

    auto thread = std::make_unique<Thread>();
    Thread& t = *thread;
    // Taken even when the stack cannot be had: uids are never given back.
    t.uid = next_uid++;
    t.name = std::move(name);
    t.entry = entry;
    t.priority = priority;
    t.initial_priority = priority;
    t.attributes = attributes;
    t.gp = thread_gp;
    // A size that wraps to 0 here is refused by the allocator like any other
    // request that cannot fit.
    t.stack_size = round_up(stack_size, 256);

    const int block = allocate_block("stack:" + t.name, 1, t.stack_size, 0);
    if (block < 0) {
        return static_cast<int>(error_no_memory);
    }
    t.stack_block = block;
    t.stack_base = find_block(block)->address;
    prepare_thread_stack(t);
    t.status = ThreadStatus::dormant;

    if (trace_on()) {
        std::cerr << "[kernel] create thread uid=" << t.uid << " name=" << t.name
                  << " entry=" << kestle::hex32(entry) << " prio=" << kestle::hex32(priority) << "\n";
    }
    const int uid = t.uid;
    threads.emplace(uid, std::move(thread));
    return uid;
}

int Kernel::start_thread(AllegrexContext&, int uid, u32 arg_length, u32 arg_address) {
    Thread* thread = find_thread(uid);
    if (thread == nullptr) {
        return static_cast<int>(error_no_such_thread);
    }
    Thread& t = *thread;
    // Ended threads are dormant as well, which is what allows a second start; a ready, running or
    // waiting one is refused.
    if (t.status != ThreadStatus::dormant) {
        return static_cast<int>(error_thread_not_dormant);
    }

    const bool copies = arg_address != 0 && arg_length != 0;
    if (copies) {
        // The block is the caller's: it must lie in guest memory and fit on
        // the new stack below the kernel area with the entry frame, checked
        // before anything of the thread changes.
        const u64 room = u64{t.stack_size} - kernel_area_size;
        // Worked out in 64 bits so that a huge length cannot wrap to a small one. On a 512-byte
        // stack room is 256: 192 argument bytes need 192 + 64 = 256 and fit, while 193 round up to
        // 208, need 272 and are refused.
        const u64 needed = (u64{arg_length} + 15) / 16 * 16 + entry_frame;
        if (!guest_range_ok(runtime().memory(), arg_address, arg_length) || needed > room) {
            return static_cast<int>(error_illegal_address);
        }
    }

    t.context = base_context;
    t.context.gpr[reg_gp] = t.gp;
    // Must come before the argument copy, since filling the stack would wipe the copied block.
    u32 top = prepare_thread_stack(t);
    if (copies) {
        kestle::GuestMemory& memory = runtime().memory();
        // The copy sits right below the kernel area, at a size rounded to 16: 100 bytes take 112.
        // The stack pointer then starts 64 bytes below the copy, so the first frames do not run
        // over it.
        const u32 dest = top - round_up(arg_length, 16);
        for (u32 i = 0; i < arg_length; ++i) {
            memory.store8(dest + i, memory.load8(arg_address + i));
        }
        top = dest;
        t.context.gpr[reg_a1] = dest;
    } else {
        t.context.gpr[reg_a1] = 0;
    }
    t.context.gpr[reg_a0] = arg_length;
    t.context.gpr[reg_k0] = t.kernel_area;
    t.context.gpr[reg_sp] = top - entry_frame;
    t.context.gpr[reg_ra] = thread_exit_address;
    t.context.pc = t.entry;
    // A priority set through change_priority lasts until the thread's next start.
    t.priority = t.initial_priority;
    t.exit_status = 0;
    t.wakeup_count = 0;
    // The caller keeps running; a better thread takes over in finish.
    make_ready(t);

    if (trace_on()) {
        std::cerr << "[kernel] start thread uid=" << t.uid << " name=" << t.name << "\n";
    }
    return 0;
}

void Kernel::exit_current_thread(AllegrexContext& ctx, int status, bool delete_it) {
    Thread* thread = current_thread();
    if (trace_on()) {
        std::cerr << "[kernel] exit thread uid=" << current << " name=" << (thread ? thread->name : "?")
                  << " status=" << status << "\n";
    }
    if (thread != nullptr) {
        const int uid = thread->uid;
        thread->exit_status = status;
        // Dormant has to be set before delete_thread is called below, because that refuses a
        // thread in the running state.
        thread->status = ThreadStatus::dormant;
        for (auto& [other_uid, other] : threads) {
            if (other->status == ThreadStatus::waiting && other->wait.type == wait_kind::thread_end &&
                other->wait.object == uid) {
                // A waiter receives the exit status as the result of its wait.
                wake(*other, static_cast<u32>(status));
            }
        }
        if (delete_it) {
            delete_thread(uid);
        }
    }
    // The Thread may be gone by now, so current must stop naming it before the scheduler looks for
    // the next one.
    current = 0;
    schedule(ctx);
}

int Kernel::terminate_thread(AllegrexContext&, int uid, bool delete_it) {
    Thread* thread = find_thread(uid);
    if (thread == nullptr) {
        return static_cast<int>(error_no_such_thread);
    }
    // The running thread cannot end itself here: this path does not switch to another thread, as
    // exit_current_thread does.
    if (uid == current) {
        return static_cast<int>(error_illegal_thread);
    }
    // Tested before the status is overwritten, since afterwards nothing would tell that there is a
    // wait to undo.
    if (thread->status == ThreadStatus::waiting) {
        remove_waiter(*thread);
    }
    thread->status = ThreadStatus::dormant;
    thread->exit_status = static_cast<int>(error_thread_terminated);
    // A terminated thread has ended too: its waiters must not wait forever.
    for (auto& [other_uid, other] : threads) {
        if (other->status == ThreadStatus::waiting && other->wait.type == wait_kind::thread_end &&
            other->wait.object == uid) {
            wake(*other, error_thread_terminated);
        }
    }
    return delete_it ? delete_thread(uid) : 0;
}

int Kernel::delete_thread(int uid) {
    const auto it = threads.find(uid);
    if (it == threads.end()) {
        return static_cast<int>(error_no_such_thread);
    }
    const ThreadStatus status = it->second->status;
    if (status != ThreadStatus::dormant && status != ThreadStatus::dead) {
        return static_cast<int>(error_thread_not_dormant);
    }
    // The block number 0 means that the thread owns no stack block, so there is nothing to free.
    if (it->second->stack_block != 0) {
        free_block(it->second->stack_block);
    }
    // Destroys the Thread, and pointers or references to it dangle from here on. Callers that need
    // the uid later keep a copy.
    threads.erase(it);
    return 0;
}

// A uid of 0 means the calling thread. The call changes the number and the queue position but does
// not switch threads itself.
int Kernel::change_priority(AllegrexContext&, int uid, u32 priority) {
    Thread* target = find_thread(uid == 0 ? current : uid);
    if (target == nullptr) {
        return static_cast<int>(error_no_such_thread);
    }
    if (target->status == ThreadStatus::dormant) {
        return static_cast<int>(error_thread_dormant);
    }
    // Priority 0 asks for the caller's current priority, or leaves the target's own when no thread
    // is current. After this step only the upper bound needs a check.
    if (priority == 0) {
        const Thread* self = current_thread();
        priority = self != nullptr ? self->priority : target->priority;
    }
    if (priority > lowest_priority) {
        return static_cast<int>(error_illegal_priority);
    }
    target->priority = priority;
    if (target->status == ThreadStatus::ready) {
        // Behind the threads of its new priority.
        target->ready_sequence = ready_counter++;
    }
    return 0;
}

}  // namespace zorvik
