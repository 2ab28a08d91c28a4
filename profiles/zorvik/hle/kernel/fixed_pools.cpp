// Fixed-size pools of the thread manager: a pool is one memory block of the
// allocator cut into equal blocks, handed out one at a time.

#include <cstdint>
#include <optional>
#include <string>

#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/thread_manager_private.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"

namespace zorvik::threadman_detail {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Attribute bit: the pool is taken from the high end of user memory.
constexpr u32 attribute_high = 0x4000;
constexpr u32 block_type_low = 0;
constexpr u32 block_type_high = 1;
constexpr u32 block_alignment = 4;

void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }

// The address of a free block, now marked used; none when all are taken.
std::optional<u32> take_block(FixedPool& pool) {
    for (std::size_t i = 0; i < pool.used.size(); ++i) {
        if (!pool.used[i]) {
            pool.used[i] = true;
            return pool.address + static_cast<u32>(i) * pool.block_size;
        }
    }
    return std::nullopt;
}

}  // namespace

// a0 name, a1 partition (user memory only here), a2 attributes, a3 block
// size, t0 block count (t1 option ignored).
void create_fpl(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const u32 attributes = arg(ctx, 2);
    const u64 block_size = (u64{arg(ctx, 3)} + block_alignment - 1) / block_alignment * block_alignment;
    const u32 count = arg(ctx, 4);
    const u64 total = block_size * count;
    if (block_size == 0 || count == 0 || total > Kernel::user_memory_end) {
        finish(ctx, Kernel::error_illegal_memory_size);
        return;
    }
    const std::string name = read_guest_text(rt.memory(), arg(ctx, 0), max_object_name);
    const u32 type = (attributes & attribute_high) != 0 ? block_type_high : block_type_low;
    const int block = k.allocate_block(name, type, static_cast<u32>(total), 0);
    if (block < 0) {
        finish(ctx, static_cast<u32>(block));
        return;
    }
    const int uid = k.allocate_uid();
    FixedPool& pool = k.fixed_pools[uid];
    pool.name = name;
    pool.memory_block = block;
    pool.address = k.find_block(block)->address;
    pool.block_size = static_cast<u32>(block_size);
    pool.used.assign(count, false);
    finish(ctx, static_cast<u32>(uid));
}

// a0 pool, a1 address that receives the block, a2 time-out address. With
// every block taken the caller waits until one is free or the time runs out.
void allocate_fpl(Runtime& rt, AllegrexContext& ctx) {
    Kernel& k = kernel();
    const int uid = static_cast<int>(arg(ctx, 0));
    const u32 out = arg(ctx, 1);
    const u32 timeout_address = arg(ctx, 2);
    if (k.fixed_pools.find(uid) == k.fixed_pools.end()) {
        finish(ctx, error_no_such_fixed_pool);
        return;
    }
    if (!required_pointer_ok(rt, out, 4) || !optional_pointer_ok(rt, timeout_address, 4)) {
        finish(ctx, error_illegal_address);
        return;
    }
    std::optional<u64> timeout;
    if (timeout_address != 0) {
        timeout = rt.memory().load32(timeout_address);
    }
    // Asked again at every timer pass while the caller waits; the pool may
    // have been deleted meanwhile.
    k.wait_host(ctx, timeout, [&rt, uid, out, timeout_address](bool timed_out) -> std::optional<u32> {
        Kernel& kk = kernel();
        const auto it = kk.fixed_pools.find(uid);
        if (it == kk.fixed_pools.end()) {
            return error_wait_deleted;
        }
        if (const std::optional<u32> address = take_block(it->second)) {
            rt.memory().store32(out, *address);
            return 0u;
        }
        if (timed_out) {
            if (timeout_address != 0) {
                rt.memory().store32(timeout_address, 0);
            }
            return Kernel::error_wait_timeout;
        }
        return std::nullopt;
    });
}

}  // namespace zorvik::threadman_detail
