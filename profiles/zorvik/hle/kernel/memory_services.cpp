/*
 * Answers the guest's calls for memory blocks, debug printing, the volatile memory area and DMA
 * copies. A handler reads its arguments from the context, checks the guest pointers it writes
 * through, does its work and ends in finish, after which the context may hold another thread's
 * registers. Block bookkeeping lives in the kernel; the handlers translate arguments and results.
 * register_sysmem ties the handlers to their module and function names, and several names share
 * one handler.
 */
#include "profiles/zorvik/hle/kernel/memory_services.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "profiles/zorvik/gpu/ge/vram_copies.h"
#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// The text limits bound how much is read through a guest pointer, even if no terminator follows.
constexpr u64 max_block_name = 32;
constexpr u64 max_printf_format = 1024;
constexpr u64 max_printf_string = 256;
// Arguments 0 to 7; the format string takes the first, which leaves seven for values.
constexpr u32 printf_value_registers = 8;

// The volatile memory area the suspend module hands out; nothing records
// whether it is locked.
constexpr u32 volatile_memory_address = 0x08400000;
// 4 MiB, so the area ends at 0x08800000, just where the kernel's host stubs begin.
constexpr u32 volatile_memory_size = 0x00400000;

// Copies touching VRAM that the frame-buffer texture trace prints.
constexpr u64 fbtex_line_budget = 400;

void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }
// Error codes come back from the kernel as negative ints; the cast restores the same 32 bits, such
// as 0x80020190.
void finish(AllegrexContext& ctx, int value) { kernel().finish(ctx, static_cast<u32>(value)); }

// The mask ignores the top three address bits, so 0x44000000 counts as VRAM just like 0x04000000.
bool in_vram_window(u32 address) { return (address & 0x1F000000) == 0x04000000; }

// The byte an address finally names, so that two mirrors of one range are
// seen to overlap.
u64 physical(u32 address) {
    // Inside the VRAM window the offset is folded by the VRAM size, which must be a power of two
    // for the mask to work. Other addresses keep their canonical form.
    const u32 c = GuestMemory::canonical(address);
    return in_vram_window(c) ? GuestMemory::kVramBase + (c & (GuestMemory::kVramSize - 1)) : c;
}

// An unreadable name is the game's fault, answered like any bad address.
bool name_readable(const GuestMemory& memory, u32 address) {
    // A null name is let through, since a block may be nameless.
    return address == 0 || guest_range_ok(memory, address, 1);
}

// The name is argument 1, followed by type, size and the address or alignment; argument 0 is not
// looked at. The kernel checks type and size itself.
void alloc_partition_memory(Runtime& rt, AllegrexContext& ctx) {
    if (!name_readable(rt.memory(), arg(ctx, 1))) {
        finish(ctx, error_illegal_address);
        return;
    }
    std::string name = read_guest_text(rt.memory(), arg(ctx, 1), max_block_name);
    finish(ctx, kernel().allocate_block(std::move(name), arg(ctx, 2), arg(ctx, 3), arg(ctx, 4)));
}

void alloc_memory_block(Runtime& rt, AllegrexContext& ctx) {
    const u32 type = arg(ctx, 1);
    // This call has no address or alignment argument, so only low and high placement are possible.
    // The types that need one are refused here, before the name is looked at.
    if (type > 1) {
        finish(ctx, Kernel::error_illegal_block_type);
        return;
    }
    if (!name_readable(rt.memory(), arg(ctx, 0))) {
        finish(ctx, error_illegal_address);
        return;
    }
    std::string name = read_guest_text(rt.memory(), arg(ctx, 0), max_block_name);
    finish(ctx, kernel().allocate_block(std::move(name), type, arg(ctx, 2), 0));
}

// Serves both free calls, because both allocation calls draw their uids from the same block map.
void free_memory_block(Runtime&, AllegrexContext& ctx) {
    finish(ctx, kernel().free_block(static_cast<int>(arg(ctx, 0))));
}

void get_block_head_addr(Runtime&, AllegrexContext& ctx) {
    const MemoryBlock* block = kernel().find_block(static_cast<int>(arg(ctx, 0)));
    // An unknown uid gives address 0, not an error code, unlike get_memory_block_addr.
    finish(ctx, block != nullptr ? block->address : 0u);
}

// The uid is checked before the pointer, so an unknown block is reported even when the pointer is
// bad too. With a null pointer the call only tells whether the block exists.
void get_memory_block_addr(Runtime& rt, AllegrexContext& ctx) {
    const MemoryBlock* block = kernel().find_block(static_cast<int>(arg(ctx, 0)));
    if (block == nullptr) {
        finish(ctx, Kernel::error_no_such_block);
        return;
    }
    const u32 result = arg(ctx, 1);
    if (result != 0) {
        if (!guest_range_ok(rt.memory(), result, 4)) {
            finish(ctx, error_illegal_address);
            return;
        }
        rt.memory().store32(result, block->address);
    }
    finish(ctx, 0u);
}

// The largest block an allocation could still get, not the sum of all free
// ranges.
void max_free_mem_size(Runtime&, AllegrexContext& ctx) { finish(ctx, kernel().largest_free_range()); }

// The text is formatted before finish, while the argument registers still belong to the caller.
void kernel_printf(Runtime& rt, AllegrexContext& ctx) {
    const std::string format = read_guest_text(rt.memory(), arg(ctx, 0), max_printf_format);
    // The guest's format carries its own line ends.
    std::cerr << "[guest] " << format_guest_printf(rt.memory(), ctx, format);
    std::cerr.flush();
    finish(ctx, 0u);
}

void volatile_mem_lock(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory& memory = rt.memory();
    const u32 address_out = arg(ctx, 1);
    const u32 size_out = arg(ctx, 2);
    // Both pointers are checked before either is written, so a bad one leaves guest memory
    // unchanged. Null means that the caller does not want that value.
    if ((address_out != 0 && !guest_range_ok(memory, address_out, 4)) ||
        (size_out != 0 && !guest_range_ok(memory, size_out, 4))) {
        finish(ctx, error_illegal_address);
        return;
    }
    if (address_out != 0) {
        memory.store32(address_out, volatile_memory_address);
    }
    if (size_out != 0) {
        memory.store32(size_out, volatile_memory_size);
    }
    finish(ctx, 0u);
}

// Does nothing unless the trace variable was set at the first call and one end of the copy lies in
// VRAM.
void trace_vram_copy(u32 dst, u32 src, u32 n) {
    static const bool trace = std::getenv("ZORVIK_TRACE_FB_TEXTURES") != nullptr;
    static u64 traced = 0;
    if (!trace || (!in_vram_window(dst) && !in_vram_window(src))) {
        return;
    }
    // Counting goes on past the budget; only the printing stops, after 400 lines.
    const u64 before = traced++;
    if (before < fbtex_line_budget) {
        std::cout << "[fbtex] sceDmacMemcpy 0x" << std::hex << src << " -> 0x" << dst << std::dec << " (" << n
                  << " bytes)\n";
    }
    // Outside the line budget on purpose of the flow: copies out of VRAM are still noted after the
    // printing has ended.
    if (in_vram_window(src)) {
        gpu::note_vram_copy(dst, src, n);
    }
}

void dmac_memcpy(Runtime& rt, AllegrexContext& ctx) {
    const u32 dst = arg(ctx, 0);
    const u32 src = arg(ctx, 1);
    const u32 n = arg(ctx, 2);
    trace_vram_copy(dst, src, n);
    GuestMemory& memory = rt.memory();
    // An empty copy succeeds whatever its addresses are, because the range checks come later.
    if (n == 0) {
        finish(ctx, 0u);
        return;
    }
    // Checked whole before the first byte moves: a bad range copies nothing.
    if (!guest_range_ok(memory, src, n) || !guest_range_ok(memory, dst, n)) {
        finish(ctx, error_illegal_address);
        return;
    }
    // A move: a destination inside the source range is filled from its end,
    // so no byte is read after it was overwritten.
    const u64 d = physical(dst);
    // Direction is chosen on physical addresses, while the copy itself uses the guest's own. With
    // s = 0x1000 and n = 0x10, d = 0x1004 overlaps and copies backwards; d = 0x1010 only touches
    // the end and copies forwards.
    const u64 s = physical(src);
    if (d < s || d >= s + n) {
        for (u32 i = 0; i < n; ++i) {
            memory.store8(dst + i, memory.load8(src + i));
        }
    } else {
        // Testing before the decrement lets the unsigned index run from n - 1 down to 0 and stop
        // without wrapping.
        for (u32 i = n; i-- > 0;) {
            memory.store8(dst + i, memory.load8(src + i));
        }
    }
    finish(ctx, 0u);
}

// Flags, width, precision and length letters are stepped over and have no effect, so %08x prints
// the same as %x.
bool is_printf_skip(char c) {
    switch (c) {
    case '-': case '+': case ' ': case '#': case '.': case 'l': case 'h': case 'z':
        return true;
    default:
        return c >= '0' && c <= '9';
    }
}

}  // namespace

// Stands in for calls whose only visible effect is a successful result; the arguments are not
// read.
void finish_with_zero(Runtime&, AllegrexContext& ctx) { finish(ctx, 0u); }

// Walks the format once, copying plain text and replacing each conversion with the next argument
// register, starting at argument 1. For "%d/%u" the values come from arguments 1 and 2.
std::string format_guest_printf(const GuestMemory& memory, const AllegrexContext& ctx, std::string_view format) {
    std::string out;
    u32 next = 1;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        // A lone percent sign at the very end is copied as it stands.
        if (c != '%' || i + 1 == format.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::size_t j = i + 1;
        while (j < format.size() && is_printf_skip(format[j])) {
            ++j;
        }
        if (j == format.size()) {
            break;  // an unfinished conversion produces nothing
        }
        const char conversion = format[j];
        // Values past argument 7 are not fetched from the guest stack; they read as 0.
        const u32 v = next < printf_value_registers ? arg(ctx, next) : 0;
        bool consumed = true;
        switch (conversion) {
        case '%':
            out.push_back('%');
            // A literal percent sign takes no argument, so the next conversion still gets the
            // current one.
            consumed = false;
            break;
        case 'd':
        case 'i':
            // The register is read as signed here: 0xFFFFFFFF prints -1, but 4294967295 under %u.
            out += std::to_string(static_cast<std::int32_t>(v));
            break;
        case 'u':
            out += std::to_string(v);
            break;
        case 'x':
        case 'X':
        case 'p':
            out += kestle::hex32(v);
            break;
        case 'c':
            out.push_back(static_cast<char>(v & 0xFF));
            break;
        case 's':
            // The value is a guest pointer, and at most 256 characters are taken from it.
            out += read_guest_text(memory, v, max_printf_string);
            break;
        default:
            // An unknown conversion is echoed whole, modifiers included, and still uses up an
            // argument.
            out.append(format.substr(start, j - start + 1));
            break;
        }
        if (consumed) {
            ++next;
        }
        i = j + 1;
    }
    return out;
}

// Names the calls for the registrar; a handler listed under two names behaves the same for both.
void register_sysmem(HleRegistrar& registrar) {
    constexpr std::string_view sysmem = "SysMemUserForUser";
    constexpr std::string_view suspend = "sceSuspendForUser";
    registrar.add(sysmem, "sceKernelAllocPartitionMemory", alloc_partition_memory);
    registrar.add(sysmem, "sceKernelFreePartitionMemory", free_memory_block);
    registrar.add(sysmem, "sceKernelGetBlockHeadAddr", get_block_head_addr);
    registrar.add(sysmem, "sceKernelAllocMemoryBlock", alloc_memory_block);
    registrar.add(sysmem, "sceKernelGetMemoryBlockAddr", get_memory_block_addr);
    registrar.add(sysmem, "sceKernelFreeMemoryBlock", free_memory_block);
    registrar.add(sysmem, "sceKernelSetCompilerVersion", finish_with_zero);
    // The SDK version a game was built with changes nothing this kernel does.
    registrar.add(sysmem, "sceKernelSetCompiledSdkVersion", finish_with_zero);
    registrar.add(sysmem, "sceKernelSetCompiledSdkVersion603_605", finish_with_zero);
    registrar.add(sysmem, "sceKernelMaxFreeMemSize", max_free_mem_size);
    registrar.add(sysmem, "sceKernelPrintf", kernel_printf);
    registrar.add(suspend, "sceKernelPowerTick", finish_with_zero);
    registrar.add(suspend, "sceKernelVolatileMemLock", volatile_mem_lock);
    // The lock keeps no state, so there is nothing to release.
    registrar.add(suspend, "sceKernelVolatileMemUnlock", finish_with_zero);
    registrar.add("sceDmac", "sceDmacMemcpy", dmac_memcpy);
}

}  // namespace zorvik
