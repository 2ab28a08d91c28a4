#pragma once

#include <iosfwd>
#include <string_view>

#include "runtime/cpu_context.h"
#include "runtime/guest_memory.h"
#include "runtime/types.h"

namespace kestle {

// "[trace-pc] " line of one dispatch: registers, the C strings at a0 and a1
// and, with `with_memory`, the eight words at each.
void write_trace_pc_line(std::ostream& out, const GuestMemory& memory, const AllegrexContext& ctx, u32 pc,
                         std::string_view name, bool with_memory);

// "[dispatch] " line of one dispatch.
void write_trace_line(std::ostream& out, const AllegrexContext& ctx, u32 pc, std::string_view name);

// "[unchanged-pc] " line written before the strict pc-progress stop.
void write_unchanged_pc_line(std::ostream& out, const AllegrexContext& ctx, u32 pc, std::string_view name);

}  // namespace kestle
