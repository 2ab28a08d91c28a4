/*
 * Carries a slow memory access from a caller that expects its registers untouched into ordinary
 * C++ and back. A stub calls its caught function, which runs the slow path inside a catch-all and
 * packs the outcome into one u64: the loaded value (0 for a store) in the low 32 bits, or bit 32
 * alone for a failure. The exception itself waits in a per-thread slot, so nothing unwinds through
 * the stub. The caller has to test bit 32 when a stub returns and, if it is set, call
 * kestle_aot_rethrow on the same thread before another failing access replaces the waiting error.
 */
#include "runtime/guest_memory.h"

// The stubs behind GuestMemory::AotPartView's slow paths on x86-64: each
// saves every register the slow path may change except rax (the general
// ones, the flags aside, and xmm0-15), aligns the stack, calls the slow path
// with the arguments where they came and restores them. No exception leaves
// a stub; its frame still says where the return address (128 bytes below
// the caller's stack pointer, past its red zone) and rbx are, for debuggers.
#if KESTLE_AOT_KEPT_CALLS

#include <exception>
#include <utility>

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

// The naked attribute leaves out prologue and epilogue, so the assembly, its ret included, is the
// whole function; arguments and result pass in registers that the void() signature does not show.
// Frame offsets count from the caller's original stack pointer: 128 bytes of red zone and the
// 8-byte return address give 136, and nine pushes add 72, which puts rbx at 208. Adding a push
// means changing that number and the pops. rbx keeps the old stack pointer, since a callee
// preserves it and the rounding to 16 that movaps needs cannot be undone.
#define KESTLE_STUB(name, target) \
    extern "C" [[gnu::naked]] void name() { asm(KESTLE_KEPT_STUB(target)); }

namespace kestle {
namespace {

// The error a slow path raised, until kestle_aot_rethrow raises it again.
thread_local std::exception_ptr pending_error;

// Bit 32 lies just above the largest loaded value, 0xFFFFFFFF, so no successful load can look like
// a failure, and both fit in rax.
constexpr u64 kFailed = u64{1} << 32;

// The callable has to return a u64 with bit 32 clear on success; the callers below return either a
// widened load or 0.
template <class Slow>
u64 caught(Slow&& slow) noexcept {
    try {
        return slow();
    } catch (...) {
        // The exception_ptr keeps the exception object alive after this handler ends. An earlier
        // error that was not raised again is replaced here.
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
// GCC knows externally_visible and Clang does not, hence the two forms. It keeps whole-program
// optimisation from making the function local, where the stubs' reference by name would not
// resolve.
#define KESTLE_CALLED_FROM_ASM [[gnu::used, gnu::externally_visible]]
#endif

// The braces in u64{...} refuse a signed source, so a loaded byte 0x80 arrives as 0x80 with the
// upper bits zero; any sign extension is left to the caller.
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_load8(const GuestMemory* memory, u32 address) noexcept {
    return caught([&] { return u64{memory->aot_load8_slow(address)}; });
}
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_load16(const GuestMemory* memory, u32 address) noexcept {
    return caught([&] { return u64{memory->aot_load16_slow(address)}; });
}
KESTLE_CALLED_FROM_ASM u64 GuestMemory::AotPartView::caught_load32(const GuestMemory* memory, u32 address) noexcept {
    return caught([&] { return u64{memory->aot_load32_slow(address)}; });
}
// A store has no value to hand back, so 0 means success and the caller tests the same bit as after
// a load.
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

// Precondition: a caught call has failed on this thread and its error is still waiting, because
// std::rethrow_exception may not be given a null pointer.
extern "C" [[noreturn]] void kestle_aot_rethrow() {
    // Emptying the slot first lets the exception object go once it has been handled, instead of
    // staying until the next failure or the thread's end.
    std::exception_ptr error = std::exchange(pending_error, nullptr);
    std::rethrow_exception(error);
}

// The target is pasted into the assembly as text, so the compiler cannot check it: an unknown
// symbol shows up only when linking, and the name of another width's function not at all.
KESTLE_STUB(kestle_aot_load8_kept, "kestle_aot_load8_caught")
KESTLE_STUB(kestle_aot_load16_kept, "kestle_aot_load16_caught")
KESTLE_STUB(kestle_aot_load32_kept, "kestle_aot_load32_caught")
KESTLE_STUB(kestle_aot_store8_kept, "kestle_aot_store8_caught")
KESTLE_STUB(kestle_aot_store16_kept, "kestle_aot_store16_caught")
KESTLE_STUB(kestle_aot_store32_kept, "kestle_aot_store32_caught")

}  // namespace kestle

#endif
