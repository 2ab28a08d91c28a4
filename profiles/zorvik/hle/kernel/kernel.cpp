/*
 * Sets up the one Kernel of the process and connects it to the runtime. install records the
 * runtime, builds the clean register set that threads and interrupt handlers start from, works out
 * the free user memory and registers host functions at fixed guest addresses. Guest code reaches
 * those functions by jumping or returning to such an address, and each forwards to a method of the
 * kernel. install has to run before threads are created, as they depend on all of this. The rest
 * looks up threads, handles their return and describes them for diagnostics.
 */
#include "profiles/zorvik/hle/kernel/kernel.h"

#include <cstdlib>
#include <string>

#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "runtime/env_switch.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using kestle::u32;
using kestle::u64;

constexpr u64 default_starvation_interval = 20000;
constexpr u32 page_size = 4096;

// Plain functions, since the runtime is given their addresses; they carry no state and find the
// kernel through kernel().
void thread_exit_host(Runtime&, AllegrexContext& ctx) { kernel().thread_exit_stub(ctx); }
void interrupt_return_host(Runtime&, AllegrexContext& ctx) { kernel().interrupt_return_stub(ctx); }
void idle_host(Runtime&, AllegrexContext& ctx) { kernel().idle_stub(ctx); }
void guest_call_return_host(Runtime&, AllegrexContext& ctx) { kernel().guest_call_return_stub(ctx); }
void starvation_host(Runtime&, AllegrexContext& ctx) { kernel().on_starvation(ctx); }

// Unset: the default. Set to anything that is not a number: 0, which the
// runtime takes as no tick at all.
u64 starvation_interval() {
    const char* text = std::getenv("ZORVIK_STARVATION_INTERVAL");
    if (text == nullptr) {
        return default_starvation_interval;
    }
    return kestle::parse_unsigned(text).value_or(0);
}

}  // namespace

namespace kernel_detail {

bool trace_on() {
    // Read once at the first call, so later changes to the environment have no effect. Being set
    // is enough: even an empty value or "0" turns it on.
    static const bool on = std::getenv("ZORVIK_TRACE_KERNEL") != nullptr;
    return on;
}

bool no_render() {
    static const bool set = std::getenv("ZORVIK_NO_RENDER") != nullptr;
    return set;
}

}  // namespace kernel_detail

Kernel& kernel() {
    // Built at the first call and shared by everything that calls kernel() after that.
    static Kernel instance;
    return instance;
}

const char* thread_status_name(ThreadStatus status) {
    switch (status) {
        case ThreadStatus::dormant: return "dormant";
        case ThreadStatus::ready: return "ready";
        case ThreadStatus::running: return "running";
        case ThreadStatus::waiting: return "waiting";
        case ThreadStatus::dead: return "dead";
    }
    // Reached only by a value outside the enumeration, such as one cast from a stray number.
    return "?";
}

void Kernel::install(Runtime& runtime, u32 main_gp, u32 image_end) {
    installed_runtime = &runtime;
    gp = main_gp;

    base_context = AllegrexContext{};
    base_context.gpr[kernel_detail::reg_gp] = main_gp;
    // With neutral prefixes the first vector operation of a new thread or handler takes its
    // operands and stores its result unaltered. Both are started from a copy of base_context, so
    // setting them here is enough.
    base_context.vfpu_ctrl[AllegrexContext::vfpu_ctrl_sprefix] = AllegrexContext::vfpu_neutral_source_prefix;
    base_context.vfpu_ctrl[AllegrexContext::vfpu_ctrl_tprefix] = AllegrexContext::vfpu_neutral_source_prefix;
    base_context.vfpu_ctrl[AllegrexContext::vfpu_ctrl_dprefix] = AllegrexContext::vfpu_neutral_destination_prefix;

    // An image reaching past user memory leaves nothing to hand out rather
    // than a wrapped range.
    const u64 start = (u64{image_end} + page_size - 1) / page_size * page_size;
    // An image ending at 0x08A01234 gives a start of 0x08A02000, and one ending exactly on a page
    // keeps that address. In 32 bits an end of 0xFFFFF001 would wrap to 0, hence the 64-bit sum.
    free_ranges.clear();
    if (start < user_memory_end) {
        free_ranges.push_back({static_cast<u32>(start), static_cast<u32>(user_memory_end - start)});
    }

    // start_thread and start_loader_thread put this address in ra, so a thread ends by simply
    // returning from its entry function.
    runtime.register_function(thread_exit_address, &thread_exit_host, "zorvik_thread_exit");
    runtime.register_function(interrupt_return_address, &interrupt_return_host, "zorvik_interrupt_return");
    runtime.register_function(idle_address, &idle_host, "zorvik_idle");
    runtime.register_function(guest_call_return_address, &guest_call_return_host, "zorvik_guest_call_return");

    kestle::set_runtime_starvation_hook(&starvation_host, starvation_interval());
}

Thread* Kernel::current_thread() { return find_thread(current); }

// Returns null for a uid that is not in the map. The pointer holds until delete_thread erases that
// thread.
Thread* Kernel::find_thread(int uid) {
    const auto it = threads.find(uid);
    return it != threads.end() ? it->second.get() : nullptr;
}

const Thread* Kernel::find_thread(int uid) const {
    const auto it = threads.find(uid);
    return it != threads.end() ? it->second.get() : nullptr;
}

void Kernel::thread_exit_stub(AllegrexContext& ctx) {
    const u32 status = ctx.gpr[kernel_detail::reg_v0];
    // The loader thread goes away with its stack; every other thread stays
    // dormant so that it can be started again.
    const Thread* thread = current_thread();
    // The loader is told apart by its name alone, so this text must match the one set in
    // start_loader_thread. It is read before the exit, which may destroy the thread.
    const bool delete_it = thread != nullptr && thread->name == "module_start";
    exit_current_thread(ctx, static_cast<int>(status), delete_it);
}

void Kernel::idle_stub(AllegrexContext& ctx) {
    // Nothing is saved here because no thread was running; the scheduler starts from an empty
    // current.
    current = 0;
    schedule(ctx);
}

// Only reads the kernel, so it can be called in any state. Times are kept in microseconds and cut
// to whole milliseconds: a deadline of 2500999 prints as 2500ms.
std::string Kernel::describe_threads() const {
    std::string text = "threads (virtual time " + std::to_string(now / 1000) + " ms, vblanks " +
                       std::to_string(vblanks) + "):";
    for (const auto& [uid, thread] : threads) {
        const Thread& t = *thread;
        text += "\n  uid=" + std::to_string(uid) + " " + t.name + " prio=" + kestle::hex32(t.priority) + " " +
                thread_status_name(t.status);
        if (t.status == ThreadStatus::waiting) {
            const WaitState& w = t.wait;
            text += " wait=";
            text += wait_kind_name(w.type);
            text += " object=" + std::to_string(w.object);
            if (w.type == wait_kind::eventflag) {
                text += " bits=" + kestle::hex32(w.bits) + " mode=" + kestle::hex32(w.mode);
                // Looked up afresh, so a wait whose object no longer exists still prints, just
                // without the pattern. The semaphore branch does the same.
                if (const auto flag = event_flags.find(w.object); flag != event_flags.end()) {
                    text += " pattern=" + kestle::hex32(flag->second.pattern);
                }
            } else if (w.type == wait_kind::sema) {
                // For a semaphore the bits field holds the count the thread wants, so it is
                // printed in decimal and not as a mask.
                text += " want=" + std::to_string(w.bits);
                if (const auto sema = semaphores.find(w.object); sema != semaphores.end()) {
                    text += " count=" + std::to_string(sema->second.count) + " name=" + sema->second.name;
                }
            }
        }
        if (t.wait.deadline) {
            text += " deadline=" + std::to_string(*t.wait.deadline / 1000) + "ms";
        }
        if (t.status != ThreadStatus::dormant) {
            // This is the saved context, so for the running thread it shows where it was last
            // saved or started, not where it is now.
            text += " pc=" + kestle::hex32(t.context.pc);
        }
    }
    return text;
}

}  // namespace zorvik
