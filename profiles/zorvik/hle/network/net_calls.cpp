/*
 * Gives the network handlers their common endings and trace lines. A call that can answer at once
 * goes through finish_traced, while one that must wait goes through block, which hands the kernel
 * a wrapped poll to run until it yields a result. Trace text is built only while Client::tracing()
 * is on, and passes through log_trace, which adds the thread and the time.
 */
#include "profiles/zorvik/hle/network/net_calls.h"

#include <utility>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/network/net_state.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

using adhoc::Client;
using kestle::AllegrexContext;
using std::uint32_t;

std::string format_arguments(const AllegrexContext& ctx, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        text += kestle::hex32(arg(ctx, static_cast<uint32_t>(i)));
    }
    return text;
}

void log_trace(std::string_view text) {
    if (!Client::tracing()) return;
    Kernel& k = kernel();
    // No current thread means the code runs outside one, and the line then names "interrupt"
    // instead.
    const Thread* thread = k.current_thread();
    std::string line = "[adhoc] ";
    line += text;
    line += " thread=";
    line += thread != nullptr ? thread->name : std::string("interrupt");
    line += " t=" + std::to_string(k.now_us() / 1000) + "ms";
    Client::log(line, true);
}

void trace_finish(const AllegrexContext& ctx, std::string_view name, int count, uint32_t result,
                  std::string_view detail) {
    std::string text(name);
    text += "(" + format_arguments(ctx, count) + ") = " + kestle::hex32(result);
    if (!detail.empty()) {
        text += " ";
        text += detail;
    }
    // Register 31 holds the MIPS return address, which shows where in the game the call was made.
    text += " ra=" + kestle::hex32(ctx.gpr[31]);
    log_trace(text);
}

void finish_call(AllegrexContext& ctx, uint32_t result) {
    kernel().finish(ctx, result);
}

void finish_traced(AllegrexContext& ctx, std::string_view name, int count, uint32_t result) {
    if (Client::tracing()) trace_finish(ctx, name, count, result, {});
    kernel().finish(ctx, result);
}

std::optional<std::uint64_t> guest_wait_limit(uint32_t timeout_us) {
    // An absent limit and a limit of zero differ: 0 becomes nullopt, an endless wait, while 1
    // stays a limit of one microsecond.
    if (timeout_us == 0) return std::nullopt;
    return std::uint64_t{timeout_us};
}

void block(AllegrexContext& ctx, std::string_view name, int count, uint32_t timeout_us, NetPoll poll) {
    const std::optional<std::uint64_t> limit = guest_wait_limit(timeout_us);
    if (Client::tracing()) {
        std::string text(name);
        text += "(" + format_arguments(ctx, count) + ") waits";
        if (limit) text += " up to " + std::to_string(*limit / 1000) + "ms";
        text += " ra=" + kestle::hex32(ctx.gpr[31]);
        log_trace(text);
    }
    // The poll runs after this function has returned, so the wrapper owns a copy of the name; the
    // string_view might no longer be valid by then.
    auto wrapper = [name = std::string(name), poll = std::move(poll)](bool timed_out) -> std::optional<uint32_t> {
        const std::optional<uint32_t> result = poll(timed_out);
        // No result keeps the thread waiting, and nothing is traced for that attempt.
        if (!result) return std::nullopt;
        // Counted as a timeout only if the limit passed and the poll answered with a timeout code.
        // A poll that still finds data at the limit returns its own result and is not counted.
        if (timed_out && (*result == net_error::timeout || *result == net_error::kernel_timeout)) {
            Client::get().note_timeout();
        }
        if (Client::tracing()) {
            log_trace(name + " ends = " + kestle::hex32(*result) + (timed_out ? " (timed out)" : ""));
        }
        return result;
    };
    kernel().wait_host(ctx, limit, std::move(wrapper));
}

adhoc::Mac read_guest_mac(const kestle::GuestMemory& memory, uint32_t address) {
    // Goes byte by byte, so the guest address needs no alignment; write_guest_mac does the same.
    adhoc::Mac mac{};
    for (uint32_t i = 0; i < mac.size(); ++i) mac[i] = memory.load8(address + i);
    return mac;
}

void write_guest_mac(kestle::GuestMemory& memory, uint32_t address, const adhoc::Mac& mac) {
    for (uint32_t i = 0; i < mac.size(); ++i) memory.store8(address + i, mac[i]);
}

}  // namespace zorvik
