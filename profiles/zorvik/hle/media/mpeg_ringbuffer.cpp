// The ring buffer functions of the MPEG module: the record in guest memory
// and the fill through the game's callback.

#include <algorithm>
#include <iostream>
#include <string>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/media/mpeg_context.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik::mpeg {

namespace {

using kestle::AllegrexContext;
using kestle::Runtime;
using u32 = std::uint32_t;
using i32 = std::int32_t;

constexpr const char* put_name = "sceMpegRingbufferPut";

// 2152 bytes for each pack asked for: 10 packs need 21520.
void query_mem_size(Runtime&, AllegrexContext& ctx) {
    finish_mpeg(ctx, "sceMpegRingbufferQueryMemSize", arg(ctx, 0) * 2152, {}, 1);
}

void construct(Runtime& runtime, AllegrexContext& ctx) {
    const u32 record = arg(ctx, 0);
    const u32 packs = arg(ctx, 1);
    const u32 data = arg(ctx, 2);
    // Describes an empty ring: the counters start at 0, and the ninth word is the address just
    // past the last slot, data + packs * pack_bytes. The call's fourth argument is traced but not
    // stored.
    const u32 words[11] = {packs, 0, 0, 0, pack_bytes, data, arg(ctx, 4), arg(ctx, 5), data + packs * pack_bytes, 0, 0};
    for (u32 i = 0; i < 11; ++i) runtime.memory().store32(record + 4 * i, words[i]);
    finish_mpeg(ctx, "sceMpegRingbufferConstruct", 0, {}, 6);
}

// The record and its data belong to the game and are left as they are.
void destruct(Runtime&, AllegrexContext& ctx) { finish_mpeg(ctx, "sceMpegRingbufferDestruct", 0, {}, 1); }

void available_size(Runtime& runtime, AllegrexContext& ctx) {
    const u32 record = arg(ctx, 0);
    // Taken as signed because both numbers come from guest memory: 8 slots with 10 marked as
    // filled give -2, which is reported as 0 and not as a huge count.
    const auto free = static_cast<i32>(runtime.memory().load32(record + ring::packets) -
                                       runtime.memory().load32(record + ring::available));
    finish_mpeg(ctx, "sceMpegRingbufferAvailableSize", free > 0 ? static_cast<u32>(free) : 0, {}, 1);
}

// Fills free slots through the game's callback, at most `wanted`; a request
// that wraps past the ring's end calls the callback again from slot 0.
void ringbuffer_put(kestle::GuestMemory& memory, AllegrexContext& ctx, u32 record, u32 wanted, u32 total) {
    const u32 capacity = memory.load32(record + ring::packets);
    const auto free = static_cast<i32>(capacity - memory.load32(record + ring::available));
    // Never more than the free slots, so packs not yet read are not overwritten.
    const u32 n = std::min(free > 0 ? static_cast<u32>(free) : 0u, wanted);
    // Also ends the chain of calls: when a later round finds no room, the total of the earlier
    // rounds is the result.
    if (n == 0 || capacity == 0) {
        finish_mpeg(ctx, put_name, total, "packets=" + std::to_string(total), 0);
        return;
    }
    const u32 callback = memory.load32(record + ring::callback);
    if (callback == 0) {
        // Nothing can fill the ring: calling address 0 would stop the game.
        finish_mpeg(ctx, put_name, total, "no callback", 0);
        return;
    }
    const u32 write = memory.load32(record + ring::write_index) % capacity;
    // One callback gets one contiguous stretch. With 8 slots, write index 6 and 5 packs to add,
    // the first chunk is 2 packs at slot 6, and the next round asks for 3 from slot 0.
    const u32 chunk = std::min(capacity - write, n);
    const u32 buffer = memory.load32(record + ring::data) + write * pack_bytes;
    const u32 argument = memory.load32(record + ring::callback_argument);
    if (tracing()) {
        std::cerr << "[mpeg] ring callback " + kestle::hex32(callback) + "(" + kestle::hex32(buffer) + ", " +
                         std::to_string(chunk) + ", " + kestle::hex32(argument) + ")\n";
    }
    // The rest of the work runs when the guest callback returns. The record address and the counts
    // are captured by value, since this function's locals may be gone by then; only the guest
    // memory, which outlives the call, is held by reference.
    kernel().call_guest(ctx, callback, {buffer, chunk, argument, 0},
                        [&memory, record, n, chunk, total](AllegrexContext& c, u32 r) {
                            // A negative answer becomes the result of the whole put, even if
                            // earlier rounds added packs. Those packs stay counted in the record;
                            // this round adds none.
                            if (static_cast<i32>(r) < 0) {
                                finish_mpeg(c, put_name, r, "callback failed", 0);
                                return;
                            }
                            // The callback may claim more packs than it was asked for; only the
                            // slots offered to it can count.
                            const u32 added = std::min(chunk, r);
                            // The record is read again because guest code has just run and may
                            // have changed it.
                            const u32 capacity_now = memory.load32(record + ring::packets);
                            const u32 written = memory.load32(record + ring::write_index) + added;
                            // In the example above, 6 + 2 wraps to 0. A capacity that has become 0
                            // skips the modulo, which would divide by zero.
                            memory.store32(record + ring::write_index,
                                           capacity_now != 0 ? written % capacity_now : written);
                            memory.store32(record + ring::available, memory.load32(record + ring::available) + added);
                            // Goes on only after a full chunk. A short one means the callback has
                            // no more data for now, so asking again from the next slot would gain
                            // nothing.
                            if (added == chunk && chunk < n) {
                                ringbuffer_put(memory, c, record, n - chunk, total + added);
                                return;
                            }
                            finish_mpeg(c, put_name, total + added, "packets=" + std::to_string(total + added), 0);
                        });
}

// The running total starts at 0 and is passed from round to round, so the game gets one sum for
// the whole request.
void put(Runtime& runtime, AllegrexContext& ctx) { ringbuffer_put(runtime.memory(), ctx, arg(ctx, 0), arg(ctx, 1), 0); }

}  // namespace

void register_ringbuffer(HleRegistrar& registrar) {
    constexpr const char* module = "sceMpeg";
    registrar.add(module, "sceMpegRingbufferQueryMemSize", query_mem_size);
    registrar.add(module, "sceMpegRingbufferConstruct", construct);
    registrar.add(module, "sceMpegRingbufferDestruct", destruct);
    registrar.add(module, "sceMpegRingbufferAvailableSize", available_size);
    registrar.add(module, "sceMpegRingbufferPut", put);
}

}  // namespace zorvik::mpeg
