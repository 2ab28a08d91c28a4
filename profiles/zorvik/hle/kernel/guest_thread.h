#pragma once

// One guest thread: a saved register set and the kernel's bookkeeping. The
// kernel owns every thread; guest threads are never host threads.

#include <cstdint>
#include <string>

#include "profiles/zorvik/hle/kernel/wait_state.h"
#include "runtime/cpu_context.h"

namespace zorvik {

enum class ThreadStatus : std::uint32_t {
    dormant = 0,
    ready = 1,
    running = 2,
    waiting = 3,
    // No kernel operation enters it; delete_thread accepts it and the
    // diagnostics name it.
    dead = 4,
};

// "dormant", "ready", "running", "waiting", "dead", or "?".
const char* thread_status_name(ThreadStatus status);

// Attribute bit: leave the stack as it is instead of filling it.
inline constexpr std::uint32_t thread_attribute_no_fill = 0x00100000;

struct Thread {
    int uid = 0;
    std::string name;
    std::uint32_t entry = 0;
    std::uint32_t priority = 0;          // lower number wins
    std::uint32_t initial_priority = 0;  // restored at every start
    std::uint32_t attributes = 0;
    std::uint32_t stack_size = 0;        // multiple of 256
    std::uint32_t stack_base = 0;
    std::uint32_t kernel_area = 0;       // 256-byte area at the top of the stack
    std::uint32_t gp = 0;
    int stack_block = 0;                 // 0 = none
    ThreadStatus status = ThreadStatus::dormant;
    kestle::AllegrexContext context;     // valid while not running
    WaitState wait;
    int exit_status = 0;
    int wakeup_count = 0;
    std::uint64_t ready_sequence = 0;    // tie-break among equal priorities
};

}  // namespace zorvik
