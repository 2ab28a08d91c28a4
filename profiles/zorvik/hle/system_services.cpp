/*
 * Answers small PSP system calls: a handler reads its arguments with arg(), works on guest memory
 * or kernel state, and gives its result to the kernel through finish(). exit_game and
 * stop_unload_self_module differ, since one ends the run and the other the calling thread.
 * Handlers that write through a guest pointer check the range first and answer
 * error_illegal_address when it is bad. The time handlers build on the kernel's virtual time, and
 * the sub-interrupt handlers share the kernel's sub_interrupts table. register_system binds
 * everything in four groups.
 */
#include "profiles/zorvik/hle/system_services.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/kernel/guest_date_time.h"
#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/memory_services.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"

namespace zorvik {

namespace {

using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::Runtime;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 microseconds_per_second = 1000000;
constexpr u32 main_module_id = 0x01000001;
constexpr u32 error_no_such_sub_interrupt = 0x800200D2;
// What a power callback is told once, when it is registered.
constexpr u32 power_callback_argument = 0x00001084;
// The system parameter that reads 1; every other one reads 0.
constexpr u32 param_with_value_one = 2;

// The PSP module header inside the first bytes of a module file.
constexpr std::size_t module_probe_size = 256;
// Bytes that must follow the start of the marker. The name begins at 10 and takes up to 28 bytes,
// so it ends by 38 and lies wholly inside this span.
constexpr std::size_t module_header_span = 42;
constexpr std::size_t module_name_offset = 10;
constexpr std::size_t module_name_length = 28;

void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }
// Takes signed results such as uids; the cast keeps the bit pattern, so a negative value reaches
// the guest unchanged as a 32-bit word.
void finish(AllegrexContext& ctx, int value) { kernel().finish(ctx, static_cast<u32>(value)); }

// Descriptors 1 and 2 for standard output and standard error; standard input gets its 0 from
// finish_with_zero.
void return_one(Runtime&, AllegrexContext& ctx) { finish(ctx, 1u); }
void return_two(Runtime&, AllegrexContext& ctx) { finish(ctx, 2u); }
// Ignores its arguments, so the lookup by address names the main module for any address.
void return_main_module_id(Runtime&, AllegrexContext& ctx) { finish(ctx, main_module_id); }

// Overlay images without a library are tried again, and installed overlay
// code whose guest bytes changed is dropped; every slot, whatever the range.
void invalidate_instruction_cache(Runtime& rt, AllegrexContext& ctx) {
    forget_unmatched_overlays();
    revalidate_overlays(rt);
    finish(ctx, 0u);
}

// The result goes into the return register and, when the pointer is not 0, into guest memory too.
// A null pointer is a valid call; a bad one gets the error in place of the time.
void libc_time(Runtime& rt, AllegrexContext& ctx) {
    const u32 seconds = static_cast<u32>(guest_wall_clock_us() / microseconds_per_second);
    const u32 out = arg(ctx, 0);
    if (out != 0) {
        if (!guest_range_ok(rt.memory(), out, 4)) {
            finish(ctx, error_illegal_address);
            return;
        }
        rt.memory().store32(out, seconds);
    }
    finish(ctx, seconds);
}

void libc_gettimeofday(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory& memory = rt.memory();
    const u32 time_value = arg(ctx, 0);
    const u32 time_zone = arg(ctx, 1);
    // Both pointers are checked before either record is written, so a failing call leaves guest
    // memory untouched. Each may be 0 on its own, and each record is two 32-bit words.
    if ((time_value != 0 && !guest_range_ok(memory, time_value, 8)) ||
        (time_zone != 0 && !guest_range_ok(memory, time_zone, 8))) {
        finish(ctx, error_illegal_address);
        return;
    }
    // One reading supplies both words; with two readings a second could pass in between and the
    // parts would not belong together.
    const u64 now = guest_wall_clock_us();
    if (time_value != 0) {
        // Splits the clock into whole seconds and the remaining microseconds: 1700000000250000 is
        // stored as 1700000000 and 250000.
        memory.store32(time_value, static_cast<u32>(now / microseconds_per_second));
        memory.store32(time_value + 4, static_cast<u32>(now % microseconds_per_second));
    }
    if (time_zone != 0) {
        memory.store32(time_zone, 0);
        memory.store32(time_zone + 4, 0);
    }
    finish(ctx, 0u);
}

// Virtual time alone, without the host's base. The result is the low 32 bits of a microsecond
// count, so it wraps after about 71 minutes.
void libc_clock(Runtime&, AllegrexContext& ctx) { finish(ctx, static_cast<u32>(kernel().now_us())); }

void exit_game(Runtime& rt, AllegrexContext&) {
    // No result: the dispatch loop ends once this returns. The game leaving
    // by itself is the run's normal end, not a failure.
    rt.end_normally("guest called sceKernelExitGame");
}

// Looks for the "~PSP" marker at every byte position, since the header need not start at the first
// byte read. With 256 bytes the last position tried is 213, because 213 + 42 is still below 256.
// Input that is too short or has no marker gives "unknown".
std::string module_name_in(const std::array<u8, module_probe_size>& bytes, std::size_t count) {
    if (count <= module_header_span) {
        return "unknown";
    }
    for (std::size_t p = 0; p + module_header_span < count; ++p) {
        if (std::memcmp(bytes.data() + p, "~PSP", 4) != 0) {
            continue;
        }
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(p + module_name_offset);
        // The name stops at its first zero byte; a name that fills the field has no terminator and
        // is taken with all 28 bytes.
        const auto end = std::find(begin, begin + module_name_length, u8{0});
        return std::string(begin, end);
    }
    return "unknown";
}

// Names the module it is asked to load without loading it: the game's
// modules are part of the emulated system software.
void load_module_by_id(Runtime&, AllegrexContext& ctx) {
    std::array<u8, module_probe_size> bytes{};
    const u64 count = read_open_file(arg(ctx, 0), 0, bytes.data(), bytes.size());
    // The count is capped at the buffer size, so no returned value can lead the search past the
    // array.
    const std::string name = module_name_in(bytes, static_cast<std::size_t>(std::min<u64>(count, bytes.size())));
    // A uid is allocated on every call, even for a module seen before; only the log line is
    // limited to one per name.
    const int uid = kernel().allocate_uid();
    log_once("module:" + name, "[module] loaded stock module " + name + " (HLE)");
    finish(ctx, uid);
}

// Serves the start, stop and unload calls, which differ only in the name they log. The answer is
// the first argument, the module id the guest passed in, and no module state is kept.
template <const char* Name>
void module_operation(Runtime&, AllegrexContext& ctx) {
    log_once(std::string("module-op:") + Name, std::string("[module] ") + Name);
    finish(ctx, arg(ctx, 0));
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char start_module_name[] = "sceKernelStartModule";
constexpr char stop_module_name[] = "sceKernelStopModule";
constexpr char unload_module_name[] = "sceKernelUnloadModule";

// Ends the calling thread with argument 1 as its exit status, so there is no finish() to give a
// result to.
void stop_unload_self_module(Runtime&, AllegrexContext& ctx) {
    kernel().exit_current_thread(ctx, static_cast<int>(arg(ctx, 1)), true);
}

void register_sub_interrupt(Runtime&, AllegrexContext& ctx) {
    // Indexing creates the entry when the pair of numbers is new. Registering the same pair again
    // replaces handler and argument but leaves the enabled flag as it was.
    SubInterruptHandler& record = kernel().sub_interrupts[arg(ctx, 0)][arg(ctx, 1)];
    record.handler = arg(ctx, 2);
    record.argument = arg(ctx, 3);
    finish(ctx, 0u);
}

void release_sub_interrupt(Runtime&, AllegrexContext& ctx) {
    auto& handlers = kernel().sub_interrupts;
    const auto outer = handlers.find(arg(ctx, 0));
    // erase returns how many records it removed, so 0 means this pair was not registered. An outer
    // entry that has become empty may stay: a later lookup in it ends in the same error.
    if (outer == handlers.end() || outer->second.erase(arg(ctx, 1)) == 0) {
        finish(ctx, error_no_such_sub_interrupt);
        return;
    }
    finish(ctx, 0u);
}

// Looks both numbers up with find, not by indexing, so a call for an unregistered pair fails
// without leaving an empty record behind.
void enable_sub_interrupt(Runtime&, AllegrexContext& ctx) {
    auto& handlers = kernel().sub_interrupts;
    const auto outer = handlers.find(arg(ctx, 0));
    if (outer == handlers.end()) {
        finish(ctx, error_no_such_sub_interrupt);
        return;
    }
    const auto record = outer->second.find(arg(ctx, 1));
    if (record == outer->second.end()) {
        finish(ctx, error_no_such_sub_interrupt);
        return;
    }
    record->second.enabled = true;
    finish(ctx, 0u);
}

// Argument 1 is the callback to notify; argument 0 is not used. The guest gets 0 whatever the
// notification did.
void power_register_callback(Runtime&, AllegrexContext& ctx) {
    kernel().notify_callback(static_cast<int>(arg(ctx, 1)), power_callback_argument);
    finish(ctx, 0u);
}

void rtc_current_clock_local_time(Runtime& rt, AllegrexContext& ctx) {
    const u32 record = arg(ctx, 0);
    if (!guest_range_ok(rt.memory(), record, guest_date_time_size)) {
        finish(ctx, error_illegal_address);
        return;
    }
    // The tick length of system_clock differs between standard libraries, so the microseconds are
    // converted explicitly.
    const std::chrono::system_clock::time_point instant{
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::microseconds(guest_wall_clock_us()))};
    write_guest_date_time(rt.memory(), record, local_date_time(instant));
    finish(ctx, 0u);
}

void open_psid(Runtime& rt, AllegrexContext& ctx) {
    const u32 out = arg(ctx, 0);
    if (!guest_range_ok(rt.memory(), out, 16)) {
        finish(ctx, error_illegal_address);
        return;
    }
    // A fixed id, the bytes 0x10 up to 0x1F, so the guest sees the same console on every run.
    for (u32 i = 0; i < 16; ++i) {
        rt.memory().store8(out + i, static_cast<u8>(0x10 + i));
    }
    finish(ctx, 0u);
}

void utility_system_param_int(Runtime& rt, AllegrexContext& ctx) {
    const u32 out = arg(ctx, 1);
    if (!guest_range_ok(rt.memory(), out, 4)) {
        finish(ctx, error_illegal_address);
        return;
    }
    // An id that is not known here still succeeds and reads 0.
    rt.memory().store32(out, arg(ctx, 0) == param_with_value_one ? 1u : 0u);
    finish(ctx, 0u);
}

// The data-cache calls have nothing to do and answer 0. Both instruction-cache calls share one
// handler, because they are the guest's signal that code in memory may have changed.
void register_utils(HleRegistrar& registrar) {
    constexpr std::string_view utils = "UtilsForUser";
    registrar.add(utils, "sceKernelDcacheWritebackAll", finish_with_zero);
    registrar.add(utils, "sceKernelDcacheWritebackInvalidateAll", finish_with_zero);
    registrar.add(utils, "sceKernelDcacheInvalidateRange", finish_with_zero);
    registrar.add(utils, "sceKernelDcacheWritebackRange", finish_with_zero);
    registrar.add(utils, "sceKernelSetGPO", finish_with_zero);
    registrar.add(utils, "sceKernelIcacheInvalidateAll", invalidate_instruction_cache);
    registrar.add(utils, "sceKernelIcacheInvalidateRange", invalidate_instruction_cache);
    registrar.add(utils, "sceKernelLibcTime", libc_time);
    registrar.add(utils, "sceKernelLibcGettimeofday", libc_gettimeofday);
    registrar.add(utils, "sceKernelLibcClock", libc_clock);
}

void register_process(HleRegistrar& registrar) {
    constexpr std::string_view load_exec = "LoadExecForUser";
    constexpr std::string_view stdio = "StdioForUser";
    constexpr std::string_view modules = "ModuleMgrForUser";
    registrar.add(load_exec, "sceKernelRegisterExitCallback", finish_with_zero);
    registrar.add(load_exec, "sceKernelExitGame", exit_game);
    registrar.add(stdio, "sceKernelStdin", finish_with_zero);
    registrar.add(stdio, "sceKernelStdout", return_one);
    registrar.add(stdio, "sceKernelStderr", return_two);
    registrar.add(modules, "sceKernelGetModuleId", return_main_module_id);
    registrar.add(modules, "sceKernelGetModuleIdByAddress", return_main_module_id);
    registrar.add(modules, "sceKernelLoadModuleByID", load_module_by_id);
    registrar.add(modules, "sceKernelStartModule", module_operation<start_module_name>);
    registrar.add(modules, "sceKernelStopModule", module_operation<stop_module_name>);
    registrar.add(modules, "sceKernelUnloadModule", module_operation<unload_module_name>);
    registrar.add(modules, "sceKernelStopUnloadSelfModuleWithStatus", stop_unload_self_module);
}

// The three handlers work on one table: a pair has to be registered before it can be enabled or
// released.
void register_interrupts(HleRegistrar& registrar) {
    constexpr std::string_view interrupts = "InterruptManager";
    registrar.add(interrupts, "sceKernelRegisterSubIntrHandler", register_sub_interrupt);
    registrar.add(interrupts, "sceKernelReleaseSubIntrHandler", release_sub_interrupt);
    registrar.add(interrupts, "sceKernelEnableSubIntr", enable_sub_interrupt);
}

// Loading or unloading a utility module reports success without doing anything.
void register_platform(HleRegistrar& registrar) {
    registrar.add("scePower", "scePowerRegisterCallback", power_register_callback);
    registrar.add("scePower", "scePowerSetClockFrequency630", finish_with_zero);
    registrar.add("scePower", "scePowerCheckWlanCoexistenceClock", finish_with_zero);
    registrar.add("sceRtc", "sceRtcGetCurrentClockLocalTime", rtc_current_clock_local_time);
    registrar.add("sceImpose", "sceImposeSetLanguageMode", finish_with_zero);
    registrar.add("sceOpenPSID", "sceOpenPSIDGetOpenPSID", open_psid);
    registrar.add("sceUtility", "sceUtilityGetSystemParamInt", utility_system_param_int);
    registrar.add("sceUtility", "sceUtilityLoadModule", finish_with_zero);
    registrar.add("sceUtility", "sceUtilityUnloadModule", finish_with_zero);
}

}  // namespace

// Two calls with no virtual time between them return the same value, however long the host took.
// If the first call comes at virtual time 3000000, the result is the host's time plus three
// seconds.
u64 guest_wall_clock_us() {
    // Taken once: from then on the guest's clock moves with virtual time.
    static const u64 host_base = static_cast<u64>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    return host_base + kernel().now_us();
}

void register_system(HleRegistrar& registrar) {
    register_utils(registrar);
    register_process(registrar);
    register_interrupts(registrar);
    register_platform(registrar);
}

}  // namespace zorvik
