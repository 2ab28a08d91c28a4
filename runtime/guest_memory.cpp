/*
 * Turns guest addresses into offsets in two host byte arrays, RAM and VRAM, and serves loads,
 * stores, block copies and string reads on them; an address in neither raises Error. The plain
 * accessors check the address and report writes to the watch, while the aot_ functions serve
 * translated code with fewer steps and fall back on the plain ones for the hard cases. VRAM
 * appears several times in its address window, so a range can be mapped and still not be
 * contiguous in host memory; much of the splitting here exists for that. Where kept calls are
 * built, assembly stubs wrap the six slow paths, and an error travels as a flag plus a per-thread
 * exception until it is raised again.
 */
#include "runtime/guest_memory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "runtime/env_switch.h"
#include "runtime/error.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

constexpr u32 kRam32 = 0x2000000;
constexpr u32 kRam64 = 0x4000000;

[[noreturn]] void throw_unmapped(u32 address) {
    throw Error("Guest memory access outside PSP RAM/EDRAM at " + hex32(address));
}

// One process-wide record, filled from the environment on first use.
struct WriteWatch {
    bool initialised = false;
    // Set only from the environment. set_write_watch can move the range later but cannot arm it,
    // because the constructor of GuestMemory decides from the same variable whether stores take
    // the reporting route.
    bool armed = false;
    u32 address = 0;
    u32 size = 4;
};

// The environment is read on the first call and the same record is returned from then on. A size
// that is absent or zero leaves the default of 4 bytes.
WriteWatch& write_watch() {
    static WriteWatch watch;
    if (!watch.initialised) {
        watch.initialised = true;
        if (const auto address = env_unsigned("KESTLE_WATCH_WRITE", 0xFFFFFFFFu)) {
            watch.armed = true;
            watch.address = static_cast<u32>(*address);
            const auto size = env_unsigned("KESTLE_WATCH_WRITE_SIZE", 0xFFFFFFFFu);
            if (size && *size != 0) {
                watch.size = static_cast<u32>(*size);
            }
        }
    }
    return watch;
}

// Called before the bytes change, so the caller can still read the old value. The block operations
// pass 0 for both old and new, so those two columns carry no information for copy_in and zero.
void report_write(u32 address, u64 size, const char* op, u32 old_value, u32 new_value) {
    const WriteWatch& watch = write_watch();
    if (!watch.armed || size == 0) {
        return;
    }
    // Both sides are compared in canonical form, so a write through another alias of the watched
    // address is still seen. The 64-bit type keeps begin + size from wrapping at the top of the
    // address space.
    const u64 begin = GuestMemory::canonical(address);
    const u64 watch_begin = GuestMemory::canonical(watch.address);
    // Half-open overlap test. With 4 bytes watched from canonical 0x08801000, a 4-byte store at
    // 0x08800FFE ends at 0x08801002 and is reported, while a store at 0x08801004 starts at the end
    // of the range and is not.
    if (begin >= watch_begin + watch.size || watch_begin >= begin + size) {
        return;
    }
    std::cerr << "[watch-write] uid=" << runtime_thread_uid() << " name=" << runtime_thread_name()
              << " pc=" << hex32(runtime_dispatch_pc()) << " op=" << op
              << " address=" << hex32(address) << " size=" << size << " old=0x" << std::hex
              << old_value << " new=0x" << new_value << std::dec << "\n";
}

// Process-wide counters of loads from VRAM, one per 64 KiB bucket.
struct VramReadTrace {
    // The presence of the variable turns the trace on; its value is not looked at.
    bool enabled = std::getenv("KESTLE_TRACE_VRAM_READS") != nullptr;
    u64 counts[32] = {};
    u64 last_report_ns[32] = {};
};

// Expects a canonical address inside the VRAM window. It is called from the aot slow loads and not
// from load8, load16 or load32, so reads made through those directly are not counted.
void trace_vram_read(u32 canonical_address) {
    static VramReadTrace trace;
    if (!trace.enabled) {
        return;
    }
    // Bits 16 to 20 pick the bucket: 0x04088000 gives 0x408 & 0x1F = 8, printed as the range
    // 0x4080000-0x4090000. Addresses 2 MiB apart share a bucket.
    const u32 bucket = (canonical_address >> 16) & 0x1F;
    ++trace.counts[bucket];
    const u64 now = static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    // The interval is tested only when a load arrives, so a count stays unprinted if reads of that
    // bucket stop. The last report time starts at 0, so the first load in a bucket normally prints
    // at once with a count of 1.
    if (now - trace.last_report_ns[bucket] >= 1000000000ull) {
        trace.last_report_ns[bucket] = now;
        std::cout << "[vram] guest reads 0x" << std::hex << (0x04000000u + bucket * 0x10000u)
                  << "-0x" << (0x04000000u + (bucket + 1) * 0x10000u) << std::dec << ": "
                  << trace.counts[bucket] << " loads\n";
        trace.counts[bucket] = 0;
    }
}

}  // namespace

GuestMemory::GuestMemory(u32 size) {
    if (size != kRam32 && size != kRam64) {
        throw Error("PSP RAM size must be 32 MiB or 64 MiB");
    }
    vram_.assign(kVramSize, 0);
    ram_.assign(size, 0);
    // This pointer is kept for the fast paths, so ram_ must not be resized or reassigned after
    // this point.
    ram_base_ = ram_.data();
    // Each limit is the highest RAM offset at which an access of that width still fits, so one
    // compare covers the whole access. For 32 MiB, limit32_ is 0x1FFFFFC, and a word there ends
    // exactly at the end of RAM.
    limit8_ = size - 1;
    limit16_ = size - 2;
    limit32_ = size - 4;
    // When set, stores must take the route through store8, store16 or store32, since the direct
    // writes do not call report_write.
    stores_slow_ = std::getenv("KESTLE_WATCH_WRITE") != nullptr;
}

// Tells whether the range is mapped, not whether it is contiguous: a VRAM range may run over a
// mirror edge and still pass, where raw_pointer gives null. An empty range passes even at the
// address just past the end of RAM.
bool GuestMemory::contains(u32 address, u64 length) const {
    const u32 c = canonical(address);
    if (is_vram_window(c)) {
        return length <= u64{kVramBase} + kVramWindowSize - c;
    }
    const u32 off = ram_offset_of(address);
    // Subtracting after the first test avoids an overflow that off + length could have with a huge
    // length.
    return off <= ram_.size() && length <= ram_.size() - off;
}

u8* GuestMemory::raw_pointer(u32 address, u64 length) {
    return const_cast<u8*>(std::as_const(*this).raw_pointer(address, length));
}

// Returns null when the range is not one contiguous host block, which covers both unmapped space
// and a mapped VRAM range that crosses a mirror edge. Callers must therefore not read null as
// unmapped; load16 and load32 retry byte by byte.
const u8* GuestMemory::raw_pointer(u32 address, u64 length) const {
    const u32 c = canonical(address);
    if (is_vram_window(c)) {
        const u32 off = vram_offset(address);
        return length <= kVramSize - off ? vram_.data() + off : nullptr;
    }
    const u32 off = ram_offset_of(address);
    if (off <= ram_.size() && length <= ram_.size() - off) {
        return ram_.data() + off;
    }
    return nullptr;
}

const u8* GuestMemory::byte_pointer(u32 address) const {
    const u32 c = canonical(address);
    if (is_vram_window(c)) {
        return vram_.data() + vram_offset(address);
    }
    const u32 off = ram_offset_of(address);
    // The compare is strict, unlike in raw_pointer, because the result must point at a real byte
    // and not one past the end.
    return off < ram_.size() ? ram_.data() + off : nullptr;
}

u8* GuestMemory::byte_pointer(u32 address) {
    return const_cast<u8*>(std::as_const(*this).byte_pointer(address));
}

// The throwing form of byte_pointer, for callers about to write.
u8* GuestMemory::mapped_byte(u32 address) {
    u8* p = byte_pointer(address);
    if (p == nullptr) {
        throw_unmapped(address);
    }
    return p;
}

u8 GuestMemory::load8(u32 address) const {
    const u8* p = byte_pointer(address);
    if (p == nullptr) {
        throw_unmapped(address);
    }
    return *p;
}

u16 GuestMemory::load16(u32 address) const {
    if (const u8* p = raw_pointer(address, 2)) {
        return read_le16(p);
    }
    // Crosses the VRAM mirror edge (wraps to VRAM offset 0) or leaves mapped
    // space (the error names the first unmapped byte).
    const u16 b0 = load8(address);
    const u16 b1 = load8(address + 1);
    return static_cast<u16>(b0 | (b1 << 8));
}

u32 GuestMemory::load32(u32 address) const {
    if (const u8* p = raw_pointer(address, 4)) {
        return read_le32(p);
    }
    // Same two cases as in load16. The byte at the lowest address lands in the low bits, so 78 56
    // 34 12 gives 0x12345678.
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) {
        value |= u32{load8(address + i)} << (8 * i);
    }
    return value;
}

void GuestMemory::store8(u32 address, u8 value) {
    u8* p = mapped_byte(address);
    // Must come after the mapping check and before the assignment: a failing store is then not
    // reported, and *p still holds the old value.
    report_write(address, 1, "store8", *p, value);
    *p = value;
}

void GuestMemory::store16(u32 address, u16 value) {
    // Reading the old value first checks every byte, so a failing store
    // writes nothing.
    const u16 old_value = load16(address);
    report_write(address, 2, "store16", old_value, value);
    *mapped_byte(address) = static_cast<u8>(value);
    *mapped_byte(address + 1) = static_cast<u8>(value >> 8);
}

void GuestMemory::store32(u32 address, u32 value) {
    // This load doubles as the check of all four bytes, as in store16.
    const u32 old_value = load32(address);
    report_write(address, 4, "store32", old_value, value);
    // Resolving byte by byte lets a store across a VRAM mirror edge continue at VRAM offset 0.
    for (u32 i = 0; i < 4; ++i) {
        *mapped_byte(address + i) = static_cast<u8>(value >> (8 * i));
    }
}

namespace {

// In all four merges, word is the aligned word around the address and k the byte position in it, 0
// to 3. The low k + 1 bytes of word go to the top of rt and the rest of rt stays. With word
// 0x44332211, rt 0xAABBCCDD and k = 1 the result is 0x2211CCDD; k = 3 gives the whole word.
u32 merge_load_left(u32 word, u32 rt, u32 k) {
    return (word << (24 - 8 * k)) | (rt & (0x00FFFFFFu >> (8 * k)));
}

// The bytes of word from position k upward go to the bottom of rt. The same inputs with k = 1 give
// 0xAA443322, and k = 0 gives the whole word. A right load at A followed by a left load at A + 3
// yields the unaligned word at A.
u32 merge_load_right(u32 word, u32 rt, u32 k) {
    return (word >> (8 * k)) | (rt & (0xFFFFFF00u << (24 - 8 * k)));
}

// The top k + 1 bytes of rt replace the low bytes of word: with the same inputs and k = 1 the
// result is 0x4433AABB.
u32 merge_store_left(u32 word, u32 rt, u32 k) {
    return (rt >> (24 - 8 * k)) | (word & (0xFFFFFF00u << (8 * k)));
}

// The low 4 - k bytes of rt replace the bytes of word from position k upward: with the same inputs
// and k = 1 the result is 0xBBCCDD11.
u32 merge_store_right(u32 word, u32 rt, u32 k) {
    return (rt << (8 * k)) | (word & (0x00FFFFFFu >> (24 - 8 * k)));
}

}  // namespace

u32 GuestMemory::load_word_left(u32 address, u32 rt) const {
    return merge_load_left(load32(address & ~3u), rt, address & 3);
}

u32 GuestMemory::load_word_right(u32 address, u32 rt) const {
    return merge_load_right(load32(address & ~3u), rt, address & 3);
}

void GuestMemory::store_word_left(u32 address, u32 rt) {
    const u32 aligned = address & ~3u;
    // A read, merge and write of the whole aligned word, so the write watch reports a 4-byte
    // store32 at the aligned address even if a single byte changes.
    store32(aligned, merge_store_left(load32(aligned), rt, address & 3));
}

void GuestMemory::store_word_right(u32 address, u32 rt) {
    const u32 aligned = address & ~3u;
    store32(aligned, merge_store_right(load32(aligned), rt, address & 3));
}

void GuestMemory::copy_in(u32 address, std::span<const u8> data) {
    // Checking the whole range first means a failing copy writes nothing. Empty data does nothing
    // at a mapped address but still throws at an unmapped one.
    if (!contains(address, data.size())) {
        throw_unmapped(address);
    }
    report_write(address, data.size(), "copy_in", 0, 0);
    u64 done = 0;
    while (done < data.size()) {
        const u32 at = address + static_cast<u32>(done);
        const u32 c = canonical(at);
        u8* p = mapped_byte(at);
        // Bytes left before the host array ends. A copy of 0x20 bytes that starts 0x10 before the
        // end of VRAM takes one chunk of 0x10 there, then a second of 0x10 from VRAM offset 0.
        const u64 room = is_vram_window(c) ? kVramSize - vram_offset(at) : ram_.size() - ram_offset_of(at);
        const u64 chunk = std::min<u64>(room, data.size() - done);
        std::memcpy(p, data.data() + done, chunk);
        done += chunk;
    }
}

void GuestMemory::copy_out(u32 address, std::span<u8> data) const {
    if (!contains(address, data.size())) {
        throw_unmapped(address);
    }
    u64 done = 0;
    while (done < data.size()) {
        const u32 at = address + static_cast<u32>(done);
        const u32 c = canonical(at);
        const u8* p = byte_pointer(at);
        if (p == nullptr) {
            throw_unmapped(at);
        }
        // Splits at the mirror edge in the same way as copy_in.
        const u64 room = is_vram_window(c) ? kVramSize - vram_offset(at) : ram_.size() - ram_offset_of(at);
        const u64 chunk = std::min<u64>(room, data.size() - done);
        std::memcpy(data.data() + done, p, chunk);
        done += chunk;
    }
}

void GuestMemory::zero(u32 address, u64 length) {
    if (!contains(address, length)) {
        throw_unmapped(address);
    }
    // Reported once for the whole range, before the chunks are cleared.
    report_write(address, length, "zero", 0, 0);
    u64 done = 0;
    while (done < length) {
        const u32 at = address + static_cast<u32>(done);
        const u32 c = canonical(at);
        u8* p = mapped_byte(at);
        const u64 room = is_vram_window(c) ? kVramSize - vram_offset(at) : ram_.size() - ram_offset_of(at);
        const u64 chunk = std::min<u64>(room, length - done);
        std::memset(p, 0, chunk);
        done += chunk;
    }
}

// max counts the terminator too, so the longest text returned has max - 1 characters and a max of
// 0 throws. Reading stops at the terminator, so the bytes after it need not be mapped.
std::string GuestMemory::read_c_string(u32 address, u64 max) const {
    std::string text;
    text.reserve(static_cast<std::size_t>(std::min<u64>(max, 64)));
    for (u64 i = 0; i < max; ++i) {
        const u8 c = load8(address + static_cast<u32>(i));
        if (c == 0) {
            return text;
        }
        text.push_back(static_cast<char>(c));
    }
    throw Error("Unterminated guest string at " + hex32(address));
}

void GuestMemory::memory_barrier() const { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Throws unless the whole range is mapped. For VRAM the offset is already folded into the array,
// yet offset + length can still pass its end when the range crosses a mirror edge, so callers must
// test that before using it as one block.
GuestMemory::ResolvedAddress GuestMemory::resolve(u32 address, u64 length) const {
    const u32 c = canonical(address);
    if (is_vram_window(c) && length <= u64{kVramBase} + kVramWindowSize - c) {
        return {Region::vram, vram_offset(address)};
    }
    const u32 off = ram_offset_of(address);
    if (off <= ram_.size() && length <= ram_.size() - off) {
        return {Region::ram, off};
    }
    throw_unmapped(address);
}

// The slow paths serve everything the one-compare fast path rejects: VRAM,
// the last bytes of RAM, unmapped space, and every store while the write
// watch needs to see it.

u8 GuestMemory::aot_load8_slow(u32 address) const {
    const u32 c = canonical(address);
    if (is_vram_window(c)) {
        trace_vram_read(c);
        return vram_[vram_offset(address)];
    }
    const u32 off = ram_offset_of(address);
    if (off < ram_.size()) {
        return ram_[off];
    }
    // Both regions have been ruled out by now, so this call is what raises the error.
    return load8(address);
}

u16 GuestMemory::aot_load16_slow(u32 address) const {
    const u32 c = canonical(address);
    if (is_vram_window(c)) {
        trace_vram_read(c);
        const u32 off = vram_offset(address);
        // A load that straddles the mirror edge fails this test and drops to load16, which joins
        // the two bytes.
        if (off + 2 <= kVramSize) {
            return read_le16(vram_.data() + off);
        }
    } else {
        const u32 off = ram_offset_of(address);
        // Widened so that an offset near the top of 32 bits cannot wrap to a small sum and pass.
        if (u64{off} + 2 <= ram_.size()) {
            return read_le16(ram_.data() + off);
        }
    }
    return load16(address);
}

u32 GuestMemory::aot_load32_slow(u32 address) const {
    const u32 c = canonical(address);
    if (is_vram_window(c)) {
        trace_vram_read(c);
        const u32 off = vram_offset(address);
        if (off + 4 <= kVramSize) {
            return read_le32(vram_.data() + off);
        }
    } else {
        const u32 off = ram_offset_of(address);
        if (u64{off} + 4 <= ram_.size()) {
            return read_le32(ram_.data() + off);
        }
    }
    return load32(address);
}

void GuestMemory::aot_store8_slow(u32 address, u8 value) {
    // With no watch the byte is written directly. Otherwise, or when the address is unmapped,
    // store8 reports the write or throws.
    if (!stores_slow_) {
        if (u8* p = byte_pointer(address)) {
            *p = value;
            return;
        }
    }
    store8(address, value);
}

void GuestMemory::aot_store16_slow(u32 address, u16 value) {
    if (!stores_slow_) {
        // Null here means a mirror edge or unmapped space; store16 handles the first byte by byte
        // and throws for the second.
        if (u8* p = raw_pointer(address, 2)) {
            write_le16(p, value);
            return;
        }
    }
    store16(address, value);
}

void GuestMemory::aot_store32_slow(u32 address, u32 value) {
    if (!stores_slow_) {
        if (u8* p = raw_pointer(address, 4)) {
            write_le32(p, value);
            return;
        }
    }
    store32(address, value);
}

// The shared slow access of translated code on the context. Overlay
// libraries call it by name, as they call the six slow paths.
void GuestMemory::AotPartView::slow_access(GuestMemory* owner, u32* gpr, u32 word) {
    // Decodes a MIPS load or store word. For example, 0x8FA40010 has opcode 0x23, rs 29, rt 4 and
    // offset 16, so it loads the word at gpr[29] + 16 into gpr[4]. The offset is signed: 0xFFFC
    // means -4.
    const u32 rs = (word >> 21) & 31u;
    const u32 rt = (word >> 16) & 31u;
    const u32 address = (rs == 0 ? 0u : gpr[rs]) + static_cast<u32>(static_cast<s32>(static_cast<s16>(word & 0xFFFFu)));
    const u32 value = rt == 0 ? 0u : gpr[rt];
    u32 loaded = 0;
    switch (word >> 26) {
    // Opcodes 0x20 and 0x21 sign-extend, where 0x24 and 0x25 zero-extend: the byte 0x80 becomes
    // 0xFFFFFF80 here and 0x00000080 there.
    case 0x20: loaded = static_cast<u32>(static_cast<s32>(static_cast<s8>(owner->aot_load8_slow(address)))); break;
    case 0x21: loaded = static_cast<u32>(static_cast<s32>(static_cast<s16>(owner->aot_load16_slow(address)))); break;
    case 0x23: loaded = owner->aot_load32_slow(address); break;
    case 0x24: loaded = owner->aot_load8_slow(address); break;
    case 0x25: loaded = owner->aot_load16_slow(address); break;
    case 0x28: owner->aot_store8_slow(address, static_cast<u8>(value)); return;
    case 0x29: owner->aot_store16_slow(address, static_cast<u16>(value)); return;
    case 0x2B: owner->aot_store32_slow(address, value); return;
    default: throw Error("translated code: no shared slow access for word " + hex32(word));
    }
    // Register 0 reads as zero and is never written. The load itself has still run, so an unmapped
    // address throws even when the result is dropped.
    if (rt != 0) gpr[rt] = loaded;
}

u32 GuestMemory::aot_read_aligned_word(u32 aligned) const {
    const u32 off = ram_offset_of(aligned);
    // There is no VRAM test before this compare; it relies on ram_offset_of giving a VRAM address
    // an offset above limit32_, which sends it to the slow path.
    if (off <= limit32_) {
        return read_le32(ram_base_ + off);
    }
    return aot_load32_slow(aligned);
}

void GuestMemory::aot_write_aligned_word(u32 aligned, u32 value) {
    const u32 off = ram_offset_of(aligned);
    // The watch flag must be tested here as well, or a watched write to RAM would go unreported.
    if (!stores_slow_ && off <= limit32_) {
        write_le32(ram_base_ + off, value);
        return;
    }
    aot_store32_slow(aligned, value);
}

u32 GuestMemory::aot_load_word_left(u32 address, u32 rt) const {
    return merge_load_left(aot_read_aligned_word(address & ~3u), rt, address & 3);
}

u32 GuestMemory::aot_load_word_right(u32 address, u32 rt) const {
    return merge_load_right(aot_read_aligned_word(address & ~3u), rt, address & 3);
}

void GuestMemory::aot_store_word_left(u32 address, u32 rt) {
    const u32 aligned = address & ~3u;
    // The read runs before the write, so an unmapped address throws with nothing changed.
    aot_write_aligned_word(aligned, merge_store_left(aot_read_aligned_word(aligned), rt, address & 3));
}

void GuestMemory::aot_store_word_right(u32 address, u32 rt) {
    const u32 aligned = address & ~3u;
    aot_write_aligned_word(aligned, merge_store_right(aot_read_aligned_word(aligned), rt, address & 3));
}

void GuestMemory::aot_copy_lz_match(u32 dst, u32 src, u32 length) {
    // An empty match returns before its addresses are looked at.
    if (length == 0) {
        return;
    }
    // The source must lie strictly before the destination. A distance of 0 has no earlier bytes to
    // repeat.
    if (canonical(src) >= canonical(dst)) {
        throw Error("Invalid forward LZ match from " + hex32(src) + " to " + hex32(dst));
    }
    if (!stores_slow_) {
        // resolve throws for an unmapped range before the first byte is written.
        const ResolvedAddress to = resolve(dst, length);
        const ResolvedAddress from = resolve(src, length);
        if (to.region == from.region) {
            std::vector<u8>& bytes = region_bytes(to.region);
            // resolve accepts VRAM ranges that cross a mirror edge, and folding can reverse or
            // equalise offsets whose canonical addresses were in order. Such matches, and those
            // between RAM and VRAM, go to the byte loop.
            if (to.offset + length <= bytes.size() && from.offset + length <= bytes.size() &&
                from.offset < to.offset) {
                // Doubling blocks give the bytes of the byte-by-byte copy: after
                // the first `distance` bytes the destination holds whole periods.
                u8* out = bytes.data() + to.offset;
                const u64 distance = to.offset - from.offset;
                u64 done = std::min<u64>(length, distance);
                std::memcpy(out, bytes.data() + from.offset, done);
                while (done < length) {
                    // A chunk never exceeds what is already written, so source and destination of
                    // memcpy do not overlap. For distance 3 and length 10, done goes 3, 6, 10, and
                    // the source abc becomes abcabcabca.
                    const u64 chunk = std::min<u64>(length - done, done);
                    std::memcpy(out + done, out, chunk);
                    done += chunk;
                }
                return;
            }
        }
    }
    // Must run forward one byte at a time, because a later source byte may be one that this loop
    // has just written.
    for (u32 i = 0; i < length; ++i) {
        const u8 value = aot_load8(src + i);
        if (!stores_slow_) {
            if (u8* p = byte_pointer(dst + i)) {
                *p = value;
                continue;
            }
        }
        store8(dst + i, value);
    }
}

// Moves the watched range while the program runs, and has no effect beyond the message if the
// watch was not armed from the environment.
void set_write_watch(u32 address, u32 size) {
    WriteWatch& watch = write_watch();
    if (!watch.armed) {
        std::cerr << "[watch-write] not armed at start-up, so 0x" << std::hex << address << std::dec
                  << " cannot be watched; set KESTLE_WATCH_WRITE to any address to arm it\n";
        return;
    }
    watch.address = address;
    watch.size = size == 0 ? 4 : size;
    std::cerr << "[watch-write] now watching 0x" << std::hex << address << std::dec << " for "
              << watch.size << " bytes\n";
}

}  // namespace kestle

// The stubs behind GuestMemory::AotPartView's slow paths on x86-64: each
// saves every register the slow path may change except rax (the general
// ones, the flags aside, and xmm0-15), aligns the stack, calls the slow path
// with the arguments where they came and restores them. No exception leaves
// a stub; its frame still says where the return address (128 bytes below
// the caller's stack pointer, past its red zone) and rbx are, for debuggers.
#if KESTLE_AOT_KEPT_CALLS

// The body of a stub (a naked function, so that the linker and link-time
// optimisation see an ordinary function definition).
#define KESTLE_KEPT_STUB(target)                                \
    ".cfi_def_cfa_offset 136\n"                                \
    ".cfi_offset 16, -136\n"                                   \
    "push %rcx\n.cfi_adjust_cfa_offset 8\n"                    \
    "push %rdx\n.cfi_adjust_cfa_offset 8\n"                    \
    "push %rsi\n.cfi_adjust_cfa_offset 8\n"                    \
    "push %rdi\n.cfi_adjust_cfa_offset 8\n"                    \
    "push %r8\n.cfi_adjust_cfa_offset 8\n"                     \
    "push %r9\n.cfi_adjust_cfa_offset 8\n"                     \
    "push %r10\n.cfi_adjust_cfa_offset 8\n"                    \
    "push %r11\n.cfi_adjust_cfa_offset 8\n"                    \
    "push %rbx\n.cfi_adjust_cfa_offset 8\n"                    \
    ".cfi_offset %rbx, -208\n"                                 \
    "mov %rsp, %rbx\n"                                         \
    ".cfi_def_cfa_register %rbx\n"                             \
    "and $-16, %rsp\n"                                         \
    "sub $256, %rsp\n"                                         \
    "movaps %xmm0, 0(%rsp)\n"                                  \
    "movaps %xmm1, 16(%rsp)\n"                                 \
    "movaps %xmm2, 32(%rsp)\n"                                 \
    "movaps %xmm3, 48(%rsp)\n"                                 \
    "movaps %xmm4, 64(%rsp)\n"                                 \
    "movaps %xmm5, 80(%rsp)\n"                                 \
    "movaps %xmm6, 96(%rsp)\n"                                 \
    "movaps %xmm7, 112(%rsp)\n"                                \
    "movaps %xmm8, 128(%rsp)\n"                                \
    "movaps %xmm9, 144(%rsp)\n"                                \
    "movaps %xmm10, 160(%rsp)\n"                               \
    "movaps %xmm11, 176(%rsp)\n"                               \
    "movaps %xmm12, 192(%rsp)\n"                               \
    "movaps %xmm13, 208(%rsp)\n"                               \
    "movaps %xmm14, 224(%rsp)\n"                               \
    "movaps %xmm15, 240(%rsp)\n"                               \
    "call " target "@PLT\n"                                    \
    "movaps 0(%rsp), %xmm0\n"                                  \
    "movaps 16(%rsp), %xmm1\n"                                 \
    "movaps 32(%rsp), %xmm2\n"                                 \
    "movaps 48(%rsp), %xmm3\n"                                 \
    "movaps 64(%rsp), %xmm4\n"                                 \
    "movaps 80(%rsp), %xmm5\n"                                 \
    "movaps 96(%rsp), %xmm6\n"                                 \
    "movaps 112(%rsp), %xmm7\n"                                \
    "movaps 128(%rsp), %xmm8\n"                                \
    "movaps 144(%rsp), %xmm9\n"                                \
    "movaps 160(%rsp), %xmm10\n"                               \
    "movaps 176(%rsp), %xmm11\n"                               \
    "movaps 192(%rsp), %xmm12\n"                               \
    "movaps 208(%rsp), %xmm13\n"                               \
    "movaps 224(%rsp), %xmm14\n"                               \
    "movaps 240(%rsp), %xmm15\n"                               \
    "mov %rbx, %rsp\n"                                         \
    ".cfi_def_cfa_register %rsp\n"                             \
    "pop %rbx\n.cfi_adjust_cfa_offset -8\n.cfi_restore %rbx\n" \
    "pop %r11\n.cfi_adjust_cfa_offset -8\n"                    \
    "pop %r10\n.cfi_adjust_cfa_offset -8\n"                    \
    "pop %r9\n.cfi_adjust_cfa_offset -8\n"                     \
    "pop %r8\n.cfi_adjust_cfa_offset -8\n"                     \
    "pop %rdi\n.cfi_adjust_cfa_offset -8\n"                    \
    "pop %rsi\n.cfi_adjust_cfa_offset -8\n"                    \
    "pop %rdx\n.cfi_adjust_cfa_offset -8\n"                    \
    "pop %rcx\n.cfi_adjust_cfa_offset -8\n"                    \
    "ret\n"

// A naked function has no prologue, so the assembly finds the registers as the caller left them.
// The nine pushes take 72 bytes, which with the initial 136 gives rbx its offset of 208. rbx then
// holds the unaligned stack pointer, and the callee must preserve it. The stack is aligned because
// movaps and the call need 16 bytes, and 256 is room for sixteen xmm registers.
#define KESTLE_STUB(name, target) \
    extern "C" [[gnu::naked]] void name() { asm(KESTLE_KEPT_STUB(target)); }

namespace kestle {
namespace {

// The error a slow path raised, until kestle_aot_rethrow raises it again.
thread_local std::exception_ptr pending_error;

// Bit 32 lies above any loaded value, so a load of 0xFFFFFFFF stays distinct from a failure. The
// stub leaves rax alone, so its caller can test this bit.
constexpr u64 kFailed = u64{1} << 32;

// Turns an exception into kFailed, since none may unwind through a stub. The error is kept per
// thread, so it has to be raised again on the thread that failed.
template <class Slow>
u64 caught(Slow&& slow) noexcept {
    try {
        return slow();
    } catch (...) {
        pending_error = std::current_exception();
        return kFailed;
    }
}

}  // namespace

// Called only from the stubs' assembly, so kept and visible under link-time
// optimisation.
#if defined(__clang__)
#define KESTLE_CALLED_FROM_ASM [[gnu::used]]
#else
// externally_visible is a GCC attribute that clang does not provide, hence the two forms.
#define KESTLE_CALLED_FROM_ASM [[gnu::used, gnu::externally_visible]]
#endif

// The stub passes the argument registers through unchanged, so the order and types of the
// parameters here are also what callers of the stub must supply.
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_load8(const GuestMemory* memory, u32 address) noexcept {
    return caught([&] { return u64{memory->aot_load8_slow(address)}; });
}
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_load16(const GuestMemory* memory, u32 address) noexcept {
    return caught([&] { return u64{memory->aot_load16_slow(address)}; });
}
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_load32(const GuestMemory* memory, u32 address) noexcept {
    return caught([&] { return u64{memory->aot_load32_slow(address)}; });
}
// A store has no value to give, so it returns 0 on success and leaves bit 32 as the sign of
// failure.
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_store8(GuestMemory* memory, u32 address, u8 value) noexcept {
    return caught([&] {
        memory->aot_store8_slow(address, value);
        return u64{0};
    });
}
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_store16(GuestMemory* memory, u32 address,
                                                                    u16 value) noexcept {
    return caught([&] {
        memory->aot_store16_slow(address, value);
        return u64{0};
    });
}
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_store32(GuestMemory* memory, u32 address,
                                                                    u32 value) noexcept {
    return caught([&] {
        memory->aot_store32_slow(address, value);
        return u64{0};
    });
}

// Call only after a stub on this thread has returned kFailed: std::rethrow_exception needs a
// non-null pointer. The exchange clears the slot, so one failure can be raised once.
extern "C" [[noreturn]] void kestle_aot_rethrow() {
    std::exception_ptr error = std::exchange(pending_error, nullptr);
    std::rethrow_exception(error);
}

// The targets are plain text to the compiler, so a name that does not match its function shows up
// only when linking.
KESTLE_STUB(kestle_aot_load8_kept, "kestle_aot_load8_caught")
KESTLE_STUB(kestle_aot_load16_kept, "kestle_aot_load16_caught")
KESTLE_STUB(kestle_aot_load32_kept, "kestle_aot_load32_caught")
KESTLE_STUB(kestle_aot_store8_kept, "kestle_aot_store8_caught")
KESTLE_STUB(kestle_aot_store16_kept, "kestle_aot_store16_caught")
KESTLE_STUB(kestle_aot_store32_kept, "kestle_aot_store32_caught")

}  // namespace kestle

#endif
