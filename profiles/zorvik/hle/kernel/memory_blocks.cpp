// Guest user memory handed out in named blocks, the way the PSP's system
// memory manager does: a sorted list of free ranges carved from the low end,
// the high end or a given address, and merged again on free.

#include <algorithm>
#include <iostream>
#include <optional>
#include <utility>

#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/kernel_private.h"
#include "runtime/thread_identity.h"
#include "runtime/types.h"

namespace zorvik {

namespace {

using kestle::u32;
using kestle::u64;

// Only the aligned types read x as an alignment and only type 2 reads it as an address; types 0
// and 1 ignore it.
constexpr u32 type_low = 0;
constexpr u32 type_high = 1;
constexpr u32 type_at_address = 2;
constexpr u32 type_low_aligned = 3;
constexpr u32 type_high_aligned = 4;
// Block addresses and sizes are multiples of this, so splitting and merging leave the free ranges
// on the same grid.
constexpr u64 block_granule = 256;

// In 64 bits throughout: a request near 4 GiB must not wrap into a small
// one that fits.
constexpr u64 round_up(u64 value, u64 step) { return (value + step - 1) / step * step; }
// Division rather than a mask, so the step need not be a power of two.
constexpr u64 round_down(u64 value, u64 step) { return value / step * step; }

// Clearing the lowest set bit leaves nothing for a power of two: 0x1000 & 0xFFF is 0, but 0x300 &
// 0x2FF is 0x200. Zero would pass that test and is excluded first.
constexpr bool power_of_two(u32 x) { return x != 0 && (x & (x - 1)) == 0; }

}  // namespace

// Works in two steps: choose an address by type without changing anything, then cut the block out
// of the free range that holds it. Each error return lies before the cut, so a failed request
// leaves the ranges, the blocks and the uid counter as they were.
int Kernel::allocate_block(std::string name, u32 type, u32 size, u32 x) {
    if (size == 0) {
        return static_cast<int>(error_illegal_memory_size);
    }
    u64 align = block_granule;
    // An alignment of 0 means the plain 256-byte grid. Smaller powers of two are raised to it, so
    // 16 acts as 256, while 0x300 is refused.
    if ((type == type_low_aligned || type == type_high_aligned) && x != 0) {
        if (!power_of_two(x)) {
            return static_cast<int>(error_illegal_memory_size);
        }
        align = std::max<u64>(x, block_granule);
    }
    // A size of 0x101 takes 0x200 bytes; 0xFFFFFFFF becomes 0x100000000, which no range can hold.
    const u64 need = round_up(size, block_granule);

    std::optional<u64> address;
    switch (type) {
        case type_low:
        case type_low_aligned:
            // First fit from the low end. Aligning can skip bytes at the front of a range, so the
            // fit is tested from the aligned address; the skipped bytes stay free.
            for (const FreeRange& r : free_ranges) {
                const u64 a = round_up(r.start, align);
                if (a + need <= u64{r.start} + r.size) {
                    address = a;
                    break;
                }
            }
            break;
        case type_high:
        case type_high_aligned:
            for (auto r = free_ranges.rbegin(); r != free_ranges.rend(); ++r) {
                const u64 end = u64{r->start} + r->size;
                // Keeps end - need from wrapping below zero in unsigned arithmetic.
                if (end < need) {
                    continue;
                }
                // Aligning downwards can leave a free gap above the block: with end 0x0A000000,
                // need 0x300 and alignment 0x1000, 0x09FFFD00 becomes 0x09FFF000.
                const u64 a = round_down(end - need, align);
                if (a >= r->start) {
                    address = a;
                    break;
                }
            }
            break;
        case type_at_address: {
            // 0x08A01234 becomes 0x08A01200, and the block must then fit whole into one free
            // range.
            const u64 a = round_down(x, block_granule);
            for (const FreeRange& r : free_ranges) {
                if (r.start <= a && a + need <= u64{r.start} + r.size) {
                    address = a;
                    break;
                }
            }
            break;
        }
        default:
            return static_cast<int>(error_illegal_block_type);
    }
    if (!address) {
        return static_cast<int>(error_no_memory);
    }

    // Both values fit 32 bits, because the block lies inside a range whose start and size are
    // 32-bit.
    const u32 a = static_cast<u32>(*address);
    const u32 length = static_cast<u32>(need);
    for (auto r = free_ranges.begin(); r != free_ranges.end(); ++r) {
        if (r->start > a || u64{a} + length > u64{r->start} + r->size) {
            continue;
        }
        // Both remainders are computed before the erase invalidates r. Taking 0x200 bytes at
        // 0x08900400 from a range at 0x08900000 of size 0x1000 leaves 0x400 bytes at 0x08900000
        // and 0xA00 at 0x08900600.
        const FreeRange before{r->start, a - r->start};
        const FreeRange after{a + length, r->start + r->size - (a + length)};
        r = free_ranges.erase(r);
        // The upper part goes in first and the lower part is then inserted in front of it, which
        // keeps the list sorted by address. Empty parts are dropped.
        if (after.size != 0) {
            r = free_ranges.insert(r, after);
        }
        if (before.size != 0) {
            free_ranges.insert(r, before);
        }
        // The loop must end here, since the last insert may have invalidated r.
        break;
    }

    const int uid = next_uid++;
    if (kernel_detail::trace_on()) {
        std::cerr << "[kernel] alloc " << name << " size=" << kestle::hex32(size) << " -> " << kestle::hex32(a)
                  << " uid=" << uid << "\n";
    }
    blocks.emplace(uid, MemoryBlock{std::move(name), a, length});
    return uid;
}

// Returns 0, or an error for a uid without a block, which includes one already freed.
int Kernel::free_block(int uid) {
    const auto it = blocks.find(uid);
    if (it == blocks.end()) {
        return static_cast<int>(error_no_such_block);
    }
    // Copied out, because the erase destroys the record.
    const FreeRange freed{it->second.address, it->second.size};
    blocks.erase(it);

    auto next = free_ranges.begin();
    while (next != free_ranges.end() && next->start < freed.start) {
        ++next;
    }
    auto placed = free_ranges.insert(next, freed);
    // The upper neighbour is merged first: erasing it leaves placed valid, which the merge with
    // the lower neighbour still needs. Freeing 0x100 bytes between two free ranges thus leaves a
    // single range.
    if (auto following = placed + 1;
        following != free_ranges.end() && u64{placed->start} + placed->size == following->start) {
        placed->size += following->size;
        free_ranges.erase(following);
    }
    if (placed != free_ranges.begin()) {
        auto previous = placed - 1;
        if (u64{previous->start} + previous->size == placed->start) {
            previous->size += placed->size;
            free_ranges.erase(placed);
        }
    }
    return 0;
}

// The pointer, null for an unknown uid, stays valid while other blocks come and go, because map
// entries do not move; freeing this block ends it.
MemoryBlock* Kernel::find_block(int uid) {
    const auto it = blocks.find(uid);
    return it != blocks.end() ? &it->second : nullptr;
}

// The sum may be spread over many ranges, so a single request of this size can still fail.
std::uint32_t Kernel::free_memory() const {
    u64 total = 0;
    for (const FreeRange& r : free_ranges) {
        total += r.size;
    }
    return static_cast<u32>(total);
}

// Gives 0 when nothing is free.
std::uint32_t Kernel::largest_free_range() const {
    u32 largest = 0;
    for (const FreeRange& r : free_ranges) {
        largest = std::max(largest, r.size);
    }
    return largest;
}

}  // namespace zorvik
