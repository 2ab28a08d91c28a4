#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/types.h"

#if defined(__x86_64__) && defined(__ELF__)
#define KESTLE_AOT_KEPT_CALLS 1
#else
#define KESTLE_AOT_KEPT_CALLS 0
#endif

namespace kestle {

class GuestMemory;

#if KESTLE_AOT_KEPT_CALLS
// GuestMemory::AotPartView's slow paths on x86-64 go through stubs
// (end of guest_memory.cpp) that keep every register but rax, so the
// values a loop keeps in registers need not survive an ordinary call on its
// cold path: they need neither callee-saved registers nor spills. A stub
// returns the slow path's result in the low word of rax, or 1 << 32 when
// the slow path raised an error, which kestle_aot_rethrow then raises again
// from an ordinary call (an exception must not leave through the asm). The
// stack pointer steps over the caller's red zone first.
extern "C" [[noreturn]] void kestle_aot_rethrow();
#define KESTLE_AOT_KEPT_CALL(stub, result, ram, ...)                                               \
    asm volatile("lea -128(%%rsp), %%rsp\n\tcall *" stub "@GOTPCREL(%%rip)\n\tlea 128(%%rsp), %%rsp" \
                 : "=a"(result), "+m"(ram)                                                         \
                 : __VA_ARGS__                                                                     \
                 : "cc")
#endif

// The test of a translated part's access whose slow way is the part's shared
// call at `label`: goes there unless `off` lies below `bound`, with `slot`
// (set by AotPartView::set_slow_slot) in cl. On x86-64 the jump is `jump`,
// text that the translator writes: "jae %l3" (straight to the label, six
// bytes), or "jae NAME" to the same jump of another access nearby, which
// that access marks with "NAME: jae %l3". Every such test leaves the same
// flags (carry clear on its slow way) and its slot in cl, and nothing else
// differs between them, so the other jump takes the slow way as this one's
// would; the assembler makes a near one two bytes.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTLE_AOT_SLOW_UNLESS(off, bound, slot, jump, label) \
    asm goto("cmpl %k1, %k0\n\t" jump : : "r"(off), "r"(bound), "c"(slot) : "cc" : label)
#else
#define KESTLE_AOT_SLOW_UNLESS(off, bound, slot, jump, label) \
    do {                                                      \
        if ((off) >= (bound)) goto label;                     \
    } while (0)
#endif

// The access forms both views of guest memory offer, over each view's own
// private load<T> and store<T>. `before_slow` runs only on the slow path,
// right before the slow call, and writes back what the context must hold if
// that call raises a guest memory error, so the fast path needs no handler
// and translated code keeps its copies of guest registers in registers. An
// empty base: the views' layouts are their members alone.
template <class View>
class AotAccessForms {
public:
    u8 aot_load8(u32 address) const { return view().template load<u8>(address, [] {}); }
    u16 aot_load16(u32 address) const { return view().template load<u16>(address, [] {}); }
    u32 aot_load32(u32 address) const { return view().template load<u32>(address, [] {}); }
    void aot_store8(u32 address, u8 value) const { view().store(address, value, [] {}); }
    void aot_store16(u32 address, u16 value) const { view().store(address, value, [] {}); }
    void aot_store32(u32 address, u32 value) const { view().store(address, value, [] {}); }

    template <class BeforeSlow>
    [[gnu::always_inline]] u8 aot_load8(u32 address, BeforeSlow&& before_slow) const {
        return view().template load<u8>(address, before_slow);
    }
    template <class BeforeSlow>
    [[gnu::always_inline]] u16 aot_load16(u32 address, BeforeSlow&& before_slow) const {
        return view().template load<u16>(address, before_slow);
    }
    template <class BeforeSlow>
    [[gnu::always_inline]] u32 aot_load32(u32 address, BeforeSlow&& before_slow) const {
        return view().template load<u32>(address, before_slow);
    }
    template <class BeforeSlow>
    [[gnu::always_inline]] void aot_store8(u32 address, u8 value, BeforeSlow&& before_slow) const {
        view().store(address, value, before_slow);
    }
    template <class BeforeSlow>
    [[gnu::always_inline]] void aot_store16(u32 address, u16 value, BeforeSlow&& before_slow) const {
        view().store(address, value, before_slow);
    }
    template <class BeforeSlow>
    [[gnu::always_inline]] void aot_store32(u32 address, u32 value, BeforeSlow&& before_slow) const {
        view().store(address, value, before_slow);
    }

    // A write-back store of a slow path, kept as one store: the compiler
    // would otherwise pack a slow path's stores into vectors and build
    // those on the fast path.
    [[gnu::always_inline]] static void write_back(u32& to, u32 value) { *static_cast<volatile u32*>(&to) = value; }

private:
    [[gnu::always_inline]] const View& view() const { return static_cast<const View&>(*this); }
};

// The guest's physical memory: main RAM at 0x08000000 and the 2 MiB of VRAM
// seen four times through the 8 MiB window at 0x04000000. The top three
// address bits are dropped first, so the cached, uncached and kernel mirrors
// meet the same byte.
class GuestMemory {
public:
    static constexpr u32 kRamBase = 0x08000000;
    static constexpr u32 kVramBase = 0x04000000;
    static constexpr u32 kVramSize = 0x200000;
    static constexpr u32 kVramWindowSize = 0x800000;

    enum class Region : u32 { vram = 0, ram = 1 };

    struct ResolvedAddress {
        Region region;
        u64 offset;
    };

    // What translated code gets for memory access. Overlay libraries built
    // separately inline these operations, so the layout and the names of the
    // owner's six slow paths are a binary interface.
    class AotFastView : public AotAccessForms<AotFastView> {
    public:
        // Every width is tested against the word limit: a byte or halfword in
        // the last three bytes of RAM takes the slow path, which reads and
        // writes RAM directly there with the same result, and the loop keeps
        // one limit live instead of three.
    private:
        friend class GuestMemory;
        friend class AotPartView;
        friend class AotAccessForms<AotFastView>;

        template <class T, class BeforeSlow>
        [[gnu::always_inline]] T load(u32 address, BeforeSlow&& before_slow) const {
            const u32 off = ram_offset_of_fast(address);
            if (off <= limit32_) [[likely]] {
                T value;
                std::memcpy(&value, ram_base_ + off, sizeof value);
                return value;
            }
            before_slow();
            if constexpr (sizeof(T) == 1) {
                return owner_->aot_load8_slow(address);
            } else if constexpr (sizeof(T) == 2) {
                return owner_->aot_load16_slow(address);
            } else {
                return owner_->aot_load32_slow(address);
            }
        }
        template <class T, class BeforeSlow>
        [[gnu::always_inline]] void store(u32 address, T value, BeforeSlow&& before_slow) const {
            const u32 off = ram_offset_of_fast(address);
            if (!stores_slow_ && off <= limit32_) [[likely]] {
                std::memcpy(ram_base_ + off, &value, sizeof value);
                return;
            }
            before_slow();
            if constexpr (sizeof(T) == 1) {
                owner_->aot_store8_slow(address, value);
            } else if constexpr (sizeof(T) == 2) {
                owner_->aot_store16_slow(address, value);
            } else {
                owner_->aot_store32_slow(address, value);
            }
        }

        AotFastView(GuestMemory* owner, u8* ram_base, u32 limit8, u32 limit16, u32 limit32,
                    bool stores_slow)
            : owner_(owner),
              ram_base_(ram_base),
              limit8_(limit8),
              limit16_(limit16),
              limit32_(limit32),
              stores_slow_(stores_slow) {}

        // The canonical address minus the RAM base, except that an address
        // below RAM (canonically) gives at least 0x18000000, beyond any
        // limit, instead of wrapping: the same accesses are fast, and the
        // subtraction folds into an address offset the caller adds.
        static u32 ram_offset_of_fast(u32 address) { return (address - kRamBase) & 0x1FFFFFFF; }

        static void check_layout();

        GuestMemory* owner_;
        u8* ram_base_;
        // The byte and halfword limits stay in the layout that separately
        // built overlay libraries were compiled against.
        u32 limit8_;
        u32 limit16_;
        u32 limit32_;
        bool stores_slow_;
    };

    // A translated part's own copy of a view, which only translated code
    // builds: the same accesses in fewer host instructions. The offset is
    // the address minus the RAM base without the mirror mask, so only the
    // RAM at 0x08000000 is fast and its mirrors take the slow path, which
    // resolves every address with the same result. Stores compare with one
    // bound that is 0 when they must all be slow, so a fast store costs
    // what a fast load costs.
    class AotPartView : public AotAccessForms<AotPartView> {
    public:
        explicit AotPartView(const AotFastView& view)
            : owner_(view.owner_),
              ram_base_(view.ram_base_),
              limit_(view.limit32_),
              store_bound_(view.stores_slow_ ? 0u : view.limit32_ + 1u),
              near_end_(view.limit32_ + 1u >= kNearReach ? view.limit32_ + 2u - kNearReach : 0u) {
            // Opaque to the optimiser, which would otherwise turn the bound
            // back into a test of the flag at every store.
            asm("" : "+r"(store_bound_));
        }

        // A word straight into a float, so the value needs no trip through
        // an integer register.
        float aot_load_float(u32 address) const { return load<float>(address, [] {}); }
        void aot_store_float(u32 address, float value) const { store(address, value, [] {}); }
        template <class BeforeSlow>
        [[gnu::always_inline]] float aot_load_float(u32 address, BeforeSlow&& before_slow) const {
            return load<float>(address, before_slow);
        }
        template <class BeforeSlow>
        [[gnu::always_inline]] void aot_store_float(u32 address, float value, BeforeSlow&& before_slow) const {
            store(address, value, before_slow);
        }

        // A load of base + rest, where the code has just summed the two (a
        // table and an index into it). With the base far enough inside RAM
        // and the rest below kNearReach the sum is in RAM too, and a base
        // that a loop keeps has its test moved out of the loop; an index the
        // code masked and scaled needs none. Any other pair takes the load of
        // the sum, so the result is always that load's.
        static constexpr u32 kNearReach = 0x10000;
        struct NoWriteBack {
            void operator()() const {}
        };
        // Passed as the write-back of an access, it makes the slow path an
        // ordinary call: code that keeps no guest registers in host
        // registers (it works on the context itself) has nothing worth
        // keeping across it, and an ordinary call with its error raised
        // straight through it is less than half the code of a kept one.
        struct PlainSlowCall {
            void operator()() const {}
        };
        template <class BeforeSlow = NoWriteBack>
        [[gnu::always_inline]] u8 aot_load8_near(u32 base, u32 rest, BeforeSlow&& before_slow = {}) const {
            return static_cast<u8>(load_near<u8>(base, rest, before_slow));
        }
        template <class BeforeSlow = NoWriteBack>
        [[gnu::always_inline]] u16 aot_load16_near(u32 base, u32 rest, BeforeSlow&& before_slow = {}) const {
            return static_cast<u16>(load_near<u16>(base, rest, before_slow));
        }
        template <class BeforeSlow = NoWriteBack>
        [[gnu::always_inline]] u32 aot_load32_near(u32 base, u32 rest, BeforeSlow&& before_slow = {}) const {
            return static_cast<u32>(load_near<u32>(base, rest, before_slow));
        }
        template <class BeforeSlow = NoWriteBack>
        [[gnu::always_inline]] float aot_load_float_near(u32 base, u32 rest, BeforeSlow&& before_slow = {}) const {
            return static_cast<float>(load_near<float>(base, rest, before_slow));
        }

        // Accesses of code that works on the context itself (no guest
        // register lives in a host register): each tests its address
        // inline, and every slow one of a part goes to one shared call,
        // aot_slow_access, with the instruction word, instead of a call of
        // its own. A try form sets the low byte of `slow_slot` to `Slot`,
        // the access's index within its part (a part holds fewer than 256
        // words; the other bytes are left undefined), and, on the slow way,
        // gives false; `to` is then not written. T is the
        // guest's width and signedness (u8, s8, u16, s16, u32).
        template <class T, u32 Slot>
        [[gnu::always_inline]] bool aot_try_load(u32 address, u32& to, u32& slow_slot) const {
            set_slow_slot<Slot>(slow_slot);
            const u32 off = address - kRamBase;
            if (off <= limit_) [[likely]] {
                using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
                using Word = std::conditional_t<std::is_signed_v<T>, s32, u32>;
                to = static_cast<u32>(static_cast<Word>(*reinterpret_cast<const Aliasing*>(ram_base_ + off)));
                return true;
            }
            return false;
        }
        template <class T, u32 Slot>
        [[gnu::always_inline]] bool aot_try_store(u32 address, u32 value, u32& slow_slot) const {
            set_slow_slot<Slot>(slow_slot);
            const u32 off = address - kRamBase;
            if (off < store_bound_) [[likely]] {
                using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
                *reinterpret_cast<Aliasing*>(ram_base_ + off) = static_cast<T>(value);
                return true;
            }
            return false;
        }
        // The slot is set on the fast way too, as a value the compiler
        // cannot see through: every slow way of the part then reaches the
        // shared call with it in one register, by the test's own jump,
        // instead of through a stub of its own that sets it (several times
        // the bytes of the move, with the stub's alignment). On x86-64 it is
        // a byte move into cl (two bytes), which leaves eax to the address
        // arithmetic and its shorter forms.
        template <u32 Slot>
        [[gnu::always_inline]] static void set_slow_slot(u32& slow_slot) {
            static_assert(Slot < 256);
#if defined(__x86_64__)
            asm volatile("movb %1, %b0" : "=c"(slow_slot) : "i"(Slot));
#else
            asm volatile("" : "=r"(slow_slot) : "0"(Slot));
#endif
        }
        // The load or store of instruction word `word` (LB, LBU, LH, LHU,
        // LW, SB, SH or SW) on the registers `gpr`, by the guest memory's
        // slow paths; an error they raise leaves the registers unchanged.
        [[gnu::always_inline]] void aot_slow_access(u32* gpr, u32 word) const { slow_access(owner_, gpr, word); }

        // The try forms in pieces, for code that makes the test's jump
        // itself (KESTLE_AOT_SLOW_UNLESS above): the offset of gpr[Base] +
        // imm, the bounds an offset must lie below, and the access at an
        // offset that passed. The offset takes the constant first and adds
        // the base from the context: a five-byte move and a three-byte add,
        // where the base's load and a subtract of the constant are nine. The
        // asm reads the registers' array as a whole, so no address of one
        // register is kept in a host register (each entry would make it).
        template <u32 Base>
        [[gnu::always_inline]] static u64 aot_offset_at(const u32* gpr, u32 imm) {
            static_assert(Base > 0 && Base < 32);
            u64 off = u64{imm - kRamBase};
#if defined(__x86_64__) && defined(__GNUC__)
            asm("addl %c[at](%[gpr]), %k[off]"
                : [off] "+r"(off)
                : [gpr] "r"(gpr), [at] "i"(4 * Base), "m"(*reinterpret_cast<const u32(*)[32]>(gpr)));
#else
            off = u32(off + gpr[Base]);
#endif
            return off;
        }
        [[gnu::always_inline]] static constexpr u64 aot_offset_of(u32 address) { return address - kRamBase; }
        [[gnu::always_inline]] u32 aot_load_bound() const { return limit_ + 1u; }
        [[gnu::always_inline]] u32 aot_store_bound() const { return store_bound_; }
        template <class T>
        [[gnu::always_inline]] u32 aot_read_at(u64 off) const {
            using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
            using Word = std::conditional_t<std::is_signed_v<T>, s32, u32>;
            return static_cast<u32>(static_cast<Word>(*reinterpret_cast<const Aliasing*>(ram_base_ + off)));
        }
        template <class T>
        [[gnu::always_inline]] void aot_write_at(u64 off, u32 value) const {
            using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
            *reinterpret_cast<Aliasing*>(ram_base_ + off) = static_cast<T>(value);
        }
        // A left shift in place: compilers make a shift by 1 to 3 into another
        // register a scaled lea, whose absent base costs a four-byte
        // displacement (seven bytes where the shift is three).
        template <u32 Sa>
        [[gnu::always_inline]] static u32 aot_shift_left(u32 value) {
            static_assert(Sa > 0 && Sa < 32);
#if defined(__x86_64__) && defined(__GNUC__)
            asm("shll %1, %0" : "+r"(value) : "i"(Sa) : "cc");
            return value;
#else
            return value << Sa;
#endif
        }

        // Counted loops. A loop that runs straight through its passes, whose
        // count is known at its head and whose accesses each step by a fixed
        // amount a pass, runs a copy whose accesses have no tests once the
        // head has found that every access of every pass is a fast one.

        // How the loop's branch tests the counter: it goes on while the
        // counter is not the bound, or lies below, at or above it.
        enum class LoopTest : u32 { not_equal, below, at_most, above, at_least };
        // The passes from the head on, the one starting included, when the
        // branch first compares `compared` (the counter at the head plus the
        // steps made before the branch) and the counter steps by `step` a
        // pass; 0 when the loop never ends by its count. `is_signed` compares
        // as signed words.
        static u64 further_passes(u32 compared, u32 bound, u32 step, LoopTest test, bool is_signed) {
            if (is_signed) {
                compared ^= 0x80000000u;
                bound ^= 0x80000000u;
            }
            switch (test) {
            case LoopTest::not_equal: return passes_until_equal(compared, bound, step);
            case LoopTest::below: return passes_while_below(compared, bound, step);
            case LoopTest::at_most: return bound == 0xFFFFFFFFu ? 0 : passes_while_below(compared, bound + 1u, step);
            case LoopTest::above: return passes_while_below(~compared, ~bound, 0u - step);
            case LoopTest::at_least: return bound == 0 ? 0 : passes_while_below(~compared, ~bound + 1u, 0u - step);
            }
            return 0;
        }
        // Whether the access at `first` in the first pass, stepping by
        // `step` a pass, is a fast one in each of `passes` passes.
        bool loads_stay_in_ram(u32 first, u32 step, u64 passes) const { return spans_within(first, step, passes); }
        bool stores_stay_in_ram(u32 first, u32 step, u64 passes) const {
            return store_bound_ != 0 && spans_within(first, step, passes);
        }
        // The accesses of such a copy; a write-back passed along is never
        // needed.
        template <class... Unused>
        [[gnu::always_inline]] u8 aot_load8_in_ram(u32 address, Unused&&...) const {
            return read_in_ram<u8>(address);
        }
        template <class... Unused>
        [[gnu::always_inline]] u16 aot_load16_in_ram(u32 address, Unused&&...) const {
            return read_in_ram<u16>(address);
        }
        template <class... Unused>
        [[gnu::always_inline]] u32 aot_load32_in_ram(u32 address, Unused&&...) const {
            return read_in_ram<u32>(address);
        }
        template <class... Unused>
        [[gnu::always_inline]] float aot_load_float_in_ram(u32 address, Unused&&...) const {
            return read_in_ram<float>(address);
        }
        template <class... Unused>
        [[gnu::always_inline]] void aot_store8_in_ram(u32 address, u8 value, Unused&&...) const {
            write_in_ram<u8>(address, value);
        }
        template <class... Unused>
        [[gnu::always_inline]] void aot_store16_in_ram(u32 address, u16 value, Unused&&...) const {
            write_in_ram<u16>(address, value);
        }
        template <class... Unused>
        [[gnu::always_inline]] void aot_store32_in_ram(u32 address, u32 value, Unused&&...) const {
            write_in_ram<u32>(address, value);
        }
        template <class... Unused>
        [[gnu::always_inline]] void aot_store_float_in_ram(u32 address, float value, Unused&&...) const {
            write_in_ram<float>(address, value);
        }

    private:
        friend class AotAccessForms<AotPartView>;

        // Static, so that the view's fields stay in registers.
        [[gnu::cold]] static void slow_access(GuestMemory* owner, u32* gpr, u32 word);

        template <class T>
        [[gnu::always_inline]] T read_in_ram(u32 address) const {
            using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
            return *reinterpret_cast<const Aliasing*>(ram_base_ + (address - kRamBase));
        }
        template <class T>
        [[gnu::always_inline]] void write_in_ram(u32 address, T value) const {
            using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
            *reinterpret_cast<Aliasing*>(ram_base_ + (address - kRamBase)) = value;
        }
        bool spans_within(u32 first, u32 step, u64 passes) const {
            const u32 off = first - kRamBase;
            if (passes == 0 || off > limit_) return false;
            const s64 last = s64{off} + s64{static_cast<s32>(step)} * static_cast<s64>(passes - 1);
            return last >= 0 && last <= s64{limit_};
        }
        // The passes of a counter that goes on while below `bound` (an
        // unsigned order); 0 when it wraps first or never gets there.
        static u64 passes_while_below(u32 compared, u32 bound, u32 step) {
            if (compared >= bound) return 1;
            const s32 by = static_cast<s32>(step);
            if (by <= 0) return 0;
            const u64 steps = (u64{bound} - compared + static_cast<u64>(by) - 1) / static_cast<u64>(by);
            if (u64{compared} + steps * static_cast<u64>(by) > 0xFFFFFFFFu) return 0;
            return steps + 1;
        }
        // The passes until the counter meets `bound`: the least k with
        // compared + k * step == bound (mod 2^32), plus one; 0 when none.
        static u64 passes_until_equal(u32 compared, u32 bound, u32 step) {
            const u32 distance = bound - compared;
            if (distance == 0) return 1;
            if (step == 0) return 0;
            const int zeros = std::countr_zero(step);
            if ((distance & ((1u << zeros) - 1u)) != 0) return 0;
            // The inverse of the odd part modulo 2^32, by Newton's steps.
            const u32 odd = step >> zeros;
            u32 inverse = odd;
            for (int i = 0; i < 5; ++i) inverse *= 2u - odd * inverse;
            const u32 mask = zeros == 0 ? 0xFFFFFFFFu : (1u << (32 - zeros)) - 1u;
            return u64{((distance >> zeros) * inverse) & mask} + 1;
        }

        template <class T, class BeforeSlow>
        [[gnu::always_inline]] std::conditional_t<(sizeof(T) < 4), u32, T> load_near(u32 base, u32 rest,
                                                                                  BeforeSlow&& before_slow) const {
            const u32 off = base - kRamBase;
            if (off < near_end_ && rest < kNearReach) [[likely]] {
                using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
                // The base's host address as one value, which a loop keeps:
                // each load then adds only the rest.
                const u8* near = ram_base_ + off;
                asm("" : "+r"(near));
                return Widened<T>{*reinterpret_cast<const Aliasing*>(near + rest)};
            }
            return load_widened<T>(base + rest, before_slow);
        }

        template <class T, class BeforeSlow>
        [[gnu::always_inline]] T load(u32 address, BeforeSlow&& before_slow) const {
            return static_cast<T>(load_widened<T>(address, before_slow));
        }
        // A byte or halfword comes back zero-extended to a word on both
        // ways, so where they meet the value is a word the compiler knows to
        // be small, and the caller's own widening needs no instruction.
        template <class T>
        using Widened = std::conditional_t<(sizeof(T) < 4), u32, T>;
        template <class T, class BeforeSlow>
        [[gnu::always_inline]] Widened<T> load_widened(u32 address, BeforeSlow&& before_slow) const {
            const u32 off = address - kRamBase;
            if (off <= limit_) [[likely]] {
                // A typed load that may alias anything: a float then loads
                // straight into a float register.
                using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
                return *reinterpret_cast<const Aliasing*>(ram_base_ + off);
            }
            before_slow();
#if KESTLE_AOT_KEPT_CALLS
            if constexpr (std::is_same_v<std::remove_cvref_t<BeforeSlow>, PlainSlowCall>) {
                if constexpr (sizeof(T) == 1) {
                    return owner_->aot_load8_slow(address);
                } else if constexpr (sizeof(T) == 2) {
                    return owner_->aot_load16_slow(address);
                } else {
                    return std::bit_cast<T>(owner_->aot_load32_slow(address));
                }
            } else if constexpr (sizeof(T) == 1) {
                u64 result;
                KESTLE_AOT_KEPT_CALL("kestle_aot_load8_kept", result, ram(), "D"(owner_), "S"(address));
                if (result >> 32) [[unlikely]] kestle_aot_rethrow();
                return static_cast<u8>(result);
            } else if constexpr (sizeof(T) == 2) {
                u64 result;
                KESTLE_AOT_KEPT_CALL("kestle_aot_load16_kept", result, ram(), "D"(owner_), "S"(address));
                if (result >> 32) [[unlikely]] kestle_aot_rethrow();
                return static_cast<u16>(result);
            } else {
                u64 result;
                KESTLE_AOT_KEPT_CALL("kestle_aot_load32_kept", result, ram(), "D"(owner_), "S"(address));
                if (result >> 32) [[unlikely]] kestle_aot_rethrow();
                return std::bit_cast<T>(static_cast<u32>(result));
            }
#else
            if constexpr (sizeof(T) == 1) {
                return owner_->aot_load8_slow(address);
            } else if constexpr (sizeof(T) == 2) {
                return owner_->aot_load16_slow(address);
            } else {
                return std::bit_cast<T>(owner_->aot_load32_slow(address));
            }
#endif
        }
        template <class T, class BeforeSlow>
        [[gnu::always_inline]] void store(u32 address, T value, BeforeSlow&& before_slow) const {
            const u32 off = address - kRamBase;
            if (off < store_bound_) [[likely]] {
                using Aliasing [[gnu::may_alias, gnu::aligned(1)]] = T;
                *reinterpret_cast<Aliasing*>(ram_base_ + off) = value;
                return;
            }
            before_slow();
#if KESTLE_AOT_KEPT_CALLS
            if constexpr (std::is_same_v<std::remove_cvref_t<BeforeSlow>, PlainSlowCall>) {
                if constexpr (sizeof(T) == 1) {
                    owner_->aot_store8_slow(address, value);
                } else if constexpr (sizeof(T) == 2) {
                    owner_->aot_store16_slow(address, value);
                } else {
                    owner_->aot_store32_slow(address, std::bit_cast<u32>(value));
                }
            } else if constexpr (sizeof(T) == 1) {
                u64 result;
                KESTLE_AOT_KEPT_CALL("kestle_aot_store8_kept", result, ram(), "D"(owner_), "S"(address), "d"(u32{value}));
                if (result >> 32) [[unlikely]] kestle_aot_rethrow();
            } else if constexpr (sizeof(T) == 2) {
                u64 result;
                KESTLE_AOT_KEPT_CALL("kestle_aot_store16_kept", result, ram(), "D"(owner_), "S"(address), "d"(u32{value}));
                if (result >> 32) [[unlikely]] kestle_aot_rethrow();
            } else {
                u64 result;
                KESTLE_AOT_KEPT_CALL("kestle_aot_store32_kept", result, ram(), "D"(owner_), "S"(address), "d"(std::bit_cast<u32>(value)));
                if (result >> 32) [[unlikely]] kestle_aot_rethrow();
            }
#else
            if constexpr (sizeof(T) == 1) {
                owner_->aot_store8_slow(address, value);
            } else if constexpr (sizeof(T) == 2) {
                owner_->aot_store16_slow(address, value);
            } else {
                owner_->aot_store32_slow(address, std::bit_cast<u32>(value));
            }
#endif
        }

#if KESTLE_AOT_KEPT_CALLS
        // What the stubs call: the slow paths with their error kept for
        // kestle_aot_rethrow (the result as the stubs return it).
        static u64 caught_load8(const GuestMemory* memory, u32 address) noexcept asm("kestle_aot_load8_caught");
        static u64 caught_load16(const GuestMemory* memory, u32 address) noexcept asm("kestle_aot_load16_caught");
        static u64 caught_load32(const GuestMemory* memory, u32 address) noexcept asm("kestle_aot_load32_caught");
        static u64 caught_store8(GuestMemory* memory, u32 address, u8 value) noexcept asm("kestle_aot_store8_caught");
        static u64 caught_store16(GuestMemory* memory, u32 address, u16 value) noexcept
            asm("kestle_aot_store16_caught");
        static u64 caught_store32(GuestMemory* memory, u32 address, u32 value) noexcept
            asm("kestle_aot_store32_caught");

        // What a slow path may read and write, as the compiler sees it: the
        // RAM (at most 64 MiB). Nothing else that translated code keeps in
        // registers changes there.
        u8 (&ram() const)[0x4000000] { return *reinterpret_cast<u8(*)[0x4000000]>(ram_base_); }
#endif

        GuestMemory* owner_;
        u8* ram_base_;
        u32 limit_;
        u32 store_bound_;
        // Bases below this offset are at least kNearReach bytes inside the
        // word limit.
        u32 near_end_;
    };

    explicit GuestMemory(u32 size);
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    u32 size() const { return static_cast<u32>(ram_.size()); }
    u32 vram_size() const { return kVramSize; }
    const std::vector<u8>& bytes() const { return ram_; }
    const std::vector<u8>& vram_bytes() const { return vram_; }

    static u32 canonical(u32 address) { return address & 0x1FFFFFFF; }

    bool contains(u32 address, u64 length) const;
    u8* raw_pointer(u32 address, u64 length);
    const u8* raw_pointer(u32 address, u64 length) const;

    u8 load8(u32 address) const;
    u16 load16(u32 address) const;
    u32 load32(u32 address) const;
    void store8(u32 address, u8 value);
    void store16(u32 address, u16 value);
    void store32(u32 address, u32 value);

    u32 load_word_left(u32 address, u32 rt) const;
    u32 load_word_right(u32 address, u32 rt) const;
    void store_word_left(u32 address, u32 rt);
    void store_word_right(u32 address, u32 rt);

    void copy_in(u32 address, std::span<const u8> data);
    void copy_out(u32 address, std::span<u8> data) const;
    void zero(u32 address, u64 length);
    std::string read_c_string(u32 address, u64 max) const;

    // The guest's SYNC: a full sequentially consistent fence.
    void memory_barrier() const;

    AotFastView aot_fast_view() {
        return AotFastView(this, ram_base_, limit8_, limit16_, limit32_, stores_slow_);
    }

    u8 aot_load8(u32 address) const {
        const u32 off = ram_offset_of(address);
        return off <= limit8_ ? ram_base_[off] : aot_load8_slow(address);
    }
    u16 aot_load16(u32 address) const {
        const u32 off = ram_offset_of(address);
        return off <= limit16_ ? read_le16(ram_base_ + off) : aot_load16_slow(address);
    }
    u32 aot_load32(u32 address) const {
        const u32 off = ram_offset_of(address);
        return off <= limit32_ ? read_le32(ram_base_ + off) : aot_load32_slow(address);
    }
    void aot_store8(u32 address, u8 value) {
        const u32 off = ram_offset_of(address);
        if (!stores_slow_ && off <= limit8_) {
            ram_base_[off] = value;
        } else {
            aot_store8_slow(address, value);
        }
    }
    void aot_store16(u32 address, u16 value) {
        const u32 off = ram_offset_of(address);
        if (!stores_slow_ && off <= limit16_) {
            write_le16(ram_base_ + off, value);
        } else {
            aot_store16_slow(address, value);
        }
    }
    void aot_store32(u32 address, u32 value) {
        const u32 off = ram_offset_of(address);
        if (!stores_slow_ && off <= limit32_) {
            write_le32(ram_base_ + off, value);
        } else {
            aot_store32_slow(address, value);
        }
    }

    u32 aot_load_word_left(u32 address, u32 rt) const;
    u32 aot_load_word_right(u32 address, u32 rt) const;
    void aot_store_word_left(u32 address, u32 rt);
    void aot_store_word_right(u32 address, u32 rt);

    // Forward copy of an LZ77 back-reference: byte i takes source byte i in
    // increasing order, so overlapping ranges repeat the pattern.
    void aot_copy_lz_match(u32 dst, u32 src, u32 length);

private:
    // Exported to overlay libraries by name: keep names, arguments and behaviour.
    // Cold, so that translated code lays the calls out of the way and its
    // register allocation weighs them as rare.
    [[gnu::cold]] u8 aot_load8_slow(u32 address) const;
    [[gnu::cold]] u16 aot_load16_slow(u32 address) const;
    [[gnu::cold]] u32 aot_load32_slow(u32 address) const;
    [[gnu::cold]] void aot_store8_slow(u32 address, u8 value);
    [[gnu::cold]] void aot_store16_slow(u32 address, u16 value);
    [[gnu::cold]] void aot_store32_slow(u32 address, u32 value);

    ResolvedAddress resolve(u32 address, u64 length) const;
    std::vector<u8>& region_bytes(Region region) { return region == Region::vram ? vram_ : ram_; }
    const std::vector<u8>& region_bytes(Region region) const {
        return region == Region::vram ? vram_ : ram_;
    }
    static bool is_vram_window(u32 canonical_address) {
        return canonical_address - kVramBase < kVramWindowSize;
    }
    static u32 vram_offset(u32 address) { return address & (kVramSize - 1); }
    static u32 ram_offset_of(u32 address) { return canonical(address) - kRamBase; }

    static u16 read_le16(const u8* p) {
        u16 value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    static u32 read_le32(const u8* p) {
        u32 value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    static void write_le16(u8* p, u16 value) { std::memcpy(p, &value, sizeof value); }
    static void write_le32(u8* p, u32 value) { std::memcpy(p, &value, sizeof value); }

    // Host pointer of one mapped byte, or null.
    u8* byte_pointer(u32 address);
    const u8* byte_pointer(u32 address) const;
    u8* mapped_byte(u32 address);
    u32 aot_read_aligned_word(u32 aligned) const;
    void aot_write_aligned_word(u32 aligned, u32 value);

    std::vector<u8> vram_;
    std::vector<u8> ram_;
    u8* ram_base_;
    u32 limit8_;
    u32 limit16_;
    u32 limit32_;
    bool stores_slow_;
};

// Re-aims the write watch; only a watch armed by KESTLE_WATCH_WRITE at its
// first use can be re-aimed.
void set_write_watch(u32 address, u32 size);

static_assert(std::endian::native == std::endian::little,
              "guest memory is little-endian and is accessed with host loads");

inline void GuestMemory::AotFastView::check_layout() {
    // Pinned: overlay libraries built separately contain these accesses.
    static_assert(sizeof(AotFastView) == 32);
    static_assert(offsetof(AotFastView, owner_) == 0);
    static_assert(offsetof(AotFastView, ram_base_) == 8);
    static_assert(offsetof(AotFastView, limit8_) == 16);
    static_assert(offsetof(AotFastView, limit16_) == 20);
    static_assert(offsetof(AotFastView, limit32_) == 24);
    static_assert(offsetof(AotFastView, stores_slow_) == 28);
}

}  // namespace kestle
