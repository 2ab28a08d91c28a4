#pragma once

// The kernel's synchronisation objects, timers and memory blocks. Each is
// owned by its map in the kernel under a uid from the kernel's one counter.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace zorvik {

// Waiter queues hold thread uids in arrival order.
using WaiterQueue = std::deque<int>;

struct Semaphore {
    std::string name;
    std::uint32_t attributes = 0;
    int count = 0;
    int max_count = 0;
    WaiterQueue waiters;
};

struct EventFlag {
    // Attribute bit: several threads may wait at once.
    static constexpr std::uint32_t attribute_multiple_waiters = 0x200;
    // Wait mode bits.
    static constexpr std::uint32_t mode_or = 0x01;
    static constexpr std::uint32_t mode_clear_all = 0x10;
    static constexpr std::uint32_t mode_clear = 0x20;

    std::string name;
    std::uint32_t attributes = 0;
    std::uint32_t pattern = 0;
    WaiterQueue waiters;
};

struct Mutex {
    // Attribute bit: the owner may lock again.
    static constexpr std::uint32_t attribute_recursive = 0x200;

    std::string name;
    std::uint32_t attributes = 0;
    int owner = 0;  // thread uid, 0 = none
    int lock_count = 0;
    WaiterQueue waiters;
};

struct Callback {
    std::string name;
    std::uint32_t handler = 0;
    std::uint32_t argument = 0;  // the creator's common argument
    int thread = 0;              // the creating thread
    std::uint32_t notify_count = 0;
    std::uint32_t notify_argument = 0;
    bool notified = false;
};

struct VTimer {
    std::string name;
    bool active = false;
    std::uint64_t start_us = 0;     // virtual time of the last start
    std::uint64_t base_us = 0;      // time accumulated before it
    std::uint64_t schedule_us = 0;  // timer value at which the handler fires
    std::uint32_t handler = 0;
    std::uint32_t common = 0;
};

struct SubInterruptHandler {
    std::uint32_t handler = 0;
    std::uint32_t argument = 0;
    bool enabled = false;
};

// A pool of equal blocks carved from one memory block of the allocator.
struct FixedPool {
    std::string name;
    int memory_block = 0;          // uid of the memory block that holds the pool
    std::uint32_t address = 0;     // first block
    std::uint32_t block_size = 0;  // bytes, a multiple of 4
    std::vector<bool> used;        // one flag per block
};

struct MemoryBlock {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t size = 0;  // rounded up to 256
};

}  // namespace zorvik
