#pragma once

// What every emulated network handler shares: its arguments, its one trace
// line, its end through the kernel, and the wait of a call that may block.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "profiles/zorvik/adhoc/client.h"
#include "profiles/zorvik/adhoc/wire.h"
#include "runtime/cpu_context.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik {

// The first `count` argument words (a0..a3, t0..t3) as hex32, joined by ", ".
std::string format_arguments(const kestle::AllegrexContext& ctx, int count);

// Nothing unless tracing; else "[adhoc] " + text + " thread=<name> t=<ms>ms",
// forced into the network log.
void log_trace(std::string_view text);

// "<name>(<args>) = <result>[ <detail>] ra=<ra>" when tracing.
void trace_finish(const kestle::AllegrexContext& ctx, std::string_view name, int count, std::uint32_t result,
                  std::string_view detail);

// Kernel::finish, without a trace line.
void finish_call(kestle::AllegrexContext& ctx, std::uint32_t result);

// Ends a handler that does not block: its trace line, then Kernel::finish.
void finish_traced(kestle::AllegrexContext& ctx, std::string_view name, int count, std::uint32_t result);

// The same with a detail text, built only while tracing.
template <class Detail>
void finish_traced(kestle::AllegrexContext& ctx, std::string_view name, int count, std::uint32_t result,
                   Detail&& detail) {
    if (adhoc::Client::tracing()) trace_finish(ctx, name, count, result, std::string(detail()));
    finish_call(ctx, result);
}

// A guest wait limit in microseconds: 0 means the guest waits without one.
std::optional<std::uint64_t> guest_wait_limit(std::uint32_t timeout_us);

using NetPoll = std::function<std::optional<std::uint32_t>(bool timed_out)>;

// Makes the calling guest thread wait on the kernel's virtual clock until
// poll gives a result; timeout_us 0 waits without a limit.
void block(kestle::AllegrexContext& ctx, std::string_view name, int count, std::uint32_t timeout_us, NetPoll poll);

adhoc::Mac read_guest_mac(const kestle::GuestMemory& memory, std::uint32_t address);
void write_guest_mac(kestle::GuestMemory& memory, std::uint32_t address, const adhoc::Mac& mac);

}  // namespace zorvik
