#pragma once

// The emulated PSP kernel: guest threads switched cooperatively through the
// one live CPU context, their waits, the synchronisation objects, the
// virtual clock with its VBlank, timers and pacing, guest interrupt calls,
// callbacks and guest calls, and the guest memory blocks. One per process,
// used only on the emulation thread; every system-software handler ends its
// call through it.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profiles/zorvik/hle/kernel/guest_thread.h"
#include "profiles/zorvik/hle/kernel/interrupt_calls.h"
#include "profiles/zorvik/hle/kernel/kernel_objects.h"
#include "profiles/zorvik/hle/kernel/real_clock.h"
#include "profiles/zorvik/hle/kernel/wait_state.h"
#include "runtime/cpu_context.h"

namespace kestle {
class Runtime;
}

namespace zorvik {

class Kernel {
public:
    struct FreeRange {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
    };

    struct GuestCall {
        std::uint32_t return_address = 0;  // ra of the HLE call that made it
        std::function<void(kestle::AllegrexContext&, std::uint32_t v0)> done;
    };

    // Host stubs at fixed guest addresses through which guest code re-enters
    // the kernel.
    static constexpr std::uint32_t thread_exit_address = 0x08800000;
    static constexpr std::uint32_t interrupt_return_address = 0x08800004;
    static constexpr std::uint32_t idle_address = 0x08800008;
    static constexpr std::uint32_t guest_call_return_address = 0x0880000C;
    static constexpr std::uint32_t interrupt_stack_pointer = 0x081FFFC0;
    // Handed to a VTimer handler: its schedule and its current value (u64 each).
    static constexpr std::uint32_t vtimer_schedule_scratch = 0x08180000;
    static constexpr std::uint32_t vtimer_value_scratch = 0x08180008;

    static constexpr std::uint64_t vblank_period_us = 16683;
    static constexpr std::uint32_t vblank_interrupt = 30;
    static constexpr std::uint32_t user_memory_end = 0x0A000000;

    // PSP error codes reported by the kernel itself.
    static constexpr std::uint32_t error_no_memory = 0x80020190;
    static constexpr std::uint32_t error_illegal_entry = 0x80020192;
    static constexpr std::uint32_t error_illegal_priority = 0x80020193;
    static constexpr std::uint32_t error_illegal_stack_size = 0x80020194;
    static constexpr std::uint32_t error_illegal_thread = 0x80020197;
    static constexpr std::uint32_t error_no_such_thread = 0x80020198;
    static constexpr std::uint32_t error_thread_dormant = 0x800201A2;
    static constexpr std::uint32_t error_thread_not_dormant = 0x800201A4;
    static constexpr std::uint32_t error_cannot_wait = 0x800201A7;
    static constexpr std::uint32_t error_wait_timeout = 0x800201A8;
    static constexpr std::uint32_t error_thread_terminated = 0x800201AC;
    static constexpr std::uint32_t error_no_such_block = 0x800201B6;
    static constexpr std::uint32_t error_illegal_memory_size = 0x800200D2;
    static constexpr std::uint32_t error_illegal_block_type = 0x800200D8;

    Kernel() = default;
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // ---- Installation and threads ------------------------------------------

    // Once per run, after the executable is loaded and before any module is
    // bound: user memory from the page-aligned image end to 0x0A000000, the
    // four stubs and the starvation tick.
    void install(kestle::Runtime& runtime, std::uint32_t gp, std::uint32_t image_end);
    // The first thread, "module_start", made current in ctx; a0 and a1 keep
    // the start arguments the caller placed there.
    void start_loader_thread(kestle::AllegrexContext& ctx, std::uint32_t entry);

    // The uid, or a PSP error code (as int).
    int create_thread(std::string name, std::uint32_t entry, std::uint32_t priority,
                      std::uint32_t stack_size, std::uint32_t attributes, std::uint32_t gp);
    int start_thread(kestle::AllegrexContext& ctx, int uid, std::uint32_t arg_length,
                     std::uint32_t arg_address);
    // Ends in schedule: the caller's guest code does not continue.
    void exit_current_thread(kestle::AllegrexContext& ctx, int status, bool delete_it);
    int terminate_thread(kestle::AllegrexContext& ctx, int uid, bool delete_it);
    int delete_thread(int uid);
    // uid 0 = the current thread; priority 0 = the current thread's priority.
    int change_priority(kestle::AllegrexContext& ctx, int uid, std::uint32_t priority);

    Thread* current_thread();
    Thread* find_thread(int uid);
    const Thread* find_thread(int uid) const;
    int current_uid() const { return current; }
    int allocate_uid() { return next_uid++; }
    std::string describe_threads() const;

    std::uint64_t now_us() const { return now; }
    std::uint64_t vblank_count() const { return vblanks; }
    // Virtual time of the latest VBlank; 0 before the first.
    std::uint64_t last_vblank_us() const { return next_vblank - vblank_period_us; }
    bool dispatch_enabled() const { return dispatch_on; }
    bool interrupts_enabled() const { return interrupts_on; }
    void set_dispatch_enabled(bool on) { dispatch_on = on; }
    void set_interrupts_enabled(bool on) { interrupts_on = on; }
    kestle::Runtime& runtime() const { return *installed_runtime; }

    // ---- Scheduler and waits -----------------------------------------------
    // A handler ends with exactly one of finish, finish64, block,
    // delay_current, wait_host, exit_current_thread or a guest call and then
    // leaves ctx alone: after a switch it holds another thread's registers.

    // v0 := value; a pending interrupt call or a strictly better ready
    // thread may take over.
    void finish(kestle::AllegrexContext& ctx, std::uint32_t value);
    void finish64(kestle::AllegrexContext& ctx, std::uint64_t value);
    // Parks the current thread; it resumes at its return address with v0 =
    // resume_value unless the release sets another. Inside an interrupt call
    // or without a current thread nothing is parked and v0 = 0x800201A7.
    // For a semaphore, event-flag or mutex wait the handler queues the
    // caller first.
    void block(kestle::AllegrexContext& ctx, const WaitState& wait, std::uint32_t resume_value);
    void delay_current(kestle::AllegrexContext& ctx, std::uint64_t microseconds, std::uint32_t resume_value);
    // The predicate must not block or switch threads; it is called with true
    // exactly when the deadline has passed.
    void wait_host(kestle::AllegrexContext& ctx, std::optional<std::uint64_t> timeout_us,
                   std::function<std::optional<std::uint32_t>(bool timed_out)> predicate);
    void wake(Thread& thread, std::uint32_t value);
    void schedule(kestle::AllegrexContext& ctx);
    void on_starvation(kestle::AllegrexContext& ctx);
    Thread* best_ready_thread();

    // Readies every queued waiting thread with v0 := code, then empties the queue.
    void cancel_waiters(WaiterQueue& queue, std::uint32_t code);
    // Hand the object to its queued waiters as far as it now allows.
    void release_semaphore_waiters(int uid);
    void release_event_flag_waiters(int uid);
    void release_mutex_waiters(int uid);
    static bool event_flag_matches(std::uint32_t pattern, std::uint32_t bits, std::uint32_t mode);
    void set_poll_hook(std::function<void()> hook);

    // ---- Virtual clock and timers ------------------------------------------

    void on_vblank();
    // Wall-clock instant of a virtual one; only while anchored at speed 1.
    std::optional<RealTime> real_time_of(std::uint64_t virtual_us) const;
    // Drops the pacing anchor, so time spent outside the guest is not caught up.
    void resync_real_time() { anchored = false; }
    void set_idle_hook(std::function<void(RealTime deadline)> hook);
    void add_vblank_hook(std::function<void()> hook);
    std::uint64_t vtimer_value(const VTimer& timer) const;

    // ---- Interrupt calls, callbacks and guest calls ------------------------

    // Starts later: in finish, schedule, on_starvation or after another
    // interrupt call returns, and only while interrupts are enabled.
    void queue_interrupt(InterruptCall call);
    void interrupt_return_stub(kestle::AllegrexContext& ctx);
    // Runs function on the current thread in the middle of an HLE call; done
    // (callable) continues the call when the function returns.
    void call_guest(kestle::AllegrexContext& ctx, std::uint32_t function,
                    const std::array<std::uint32_t, 4>& args,
                    std::function<void(kestle::AllegrexContext&, std::uint32_t)> done);
    void guest_call_return_stub(kestle::AllegrexContext& ctx);
    void notify_callback(int uid, std::uint32_t argument);
    // Queues the current thread's notified callbacks; true when any was.
    bool deliver_callbacks();

    // ---- Guest memory blocks -----------------------------------------------

    // Types: 0 low, 1 high, 2 at address, 3 low aligned, 4 high aligned.
    // The uid, or a PSP error code (as int).
    int allocate_block(std::string name, std::uint32_t type, std::uint32_t size,
                       std::uint32_t address_or_alignment);
    int free_block(int uid);
    MemoryBlock* find_block(int uid);
    std::uint32_t free_memory() const;
    // The size of the largest free range of user memory.
    std::uint32_t largest_free_range() const;

    // ---- Kernel stubs --------------------------------------------------------

    void thread_exit_stub(kestle::AllegrexContext& ctx);
    void idle_stub(kestle::AllegrexContext& ctx);

    // ---- Kernel objects, read and changed by the system-software services --

    std::map<int, Semaphore> semaphores;
    std::map<int, EventFlag> event_flags;
    std::map<int, Mutex> mutexes;
    std::map<int, Callback> callbacks;
    std::map<int, VTimer> vtimers;
    std::map<int, FixedPool> fixed_pools;
    // By interrupt number, then sub number.
    std::map<std::uint32_t, std::map<std::uint32_t, SubInterruptHandler>> sub_interrupts;

private:
    // Lets the kernel's tests reach the private operations.
    friend struct KernelInspector;

    void switch_to(kestle::AllegrexContext& ctx, Thread& thread);
    void save_current(const kestle::AllegrexContext& ctx, ThreadStatus status);
    void make_ready(Thread& thread);
    void remove_waiter(Thread& thread);
    // Takes uid out of the waiter queue of the object a wait of this kind names.
    void remove_from_queue(std::uint32_t kind, int object, int uid);
    void finish_wait_timeout(Thread& thread);
    void report_remaining_time(Thread& thread);
    [[gnu::cold]] void stop_deadlocked(kestle::AllegrexContext& ctx);

    std::uint32_t prepare_thread_stack(Thread& thread);

    void advance_clock(std::uint64_t target);
    std::optional<std::uint64_t> next_event_us() const;
    void process_timers();
    bool pace_to_real_time();

    bool begin_pending_interrupt(kestle::AllegrexContext& ctx);

    kestle::Runtime* installed_runtime = nullptr;
    std::uint32_t gp = 0;
    kestle::AllegrexContext base_context;
    std::uint64_t idle_vblanks = 0;
    int next_uid = 256;
    int current = 0;
    std::uint64_t ready_counter = 1;
    std::map<int, std::unique_ptr<Thread>> threads;
    std::uint64_t now = 0;
    bool anchored = false;
    double anchor_speed = 1.0;
    RealTime anchor_real{};
    std::uint64_t anchor_virtual = 0;
    std::function<void(RealTime)> idle_hook;
    std::function<void()> poll_hook;
    std::uint64_t next_vblank = vblank_period_us;
    std::uint64_t vblanks = 0;
    bool dispatch_on = true;
    bool interrupts_on = true;
    std::map<int, MemoryBlock> blocks;
    std::vector<FreeRange> free_ranges;
    std::map<int, std::vector<GuestCall>> guest_calls;
    std::vector<std::function<void()>> vblank_hooks;
    std::deque<InterruptCall> pending_interrupts;
    bool in_interrupt = false;
    bool interrupt_from_idle = false;
    kestle::AllegrexContext interrupted_context;
    std::function<void(std::uint32_t)> interrupt_done;
};

// The process-wide kernel, created on first use.
Kernel& kernel();

}  // namespace zorvik
