#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "runtime/cpu_context.h"
#include "runtime/dispatch_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/types.h"

namespace kestle {

// Dumps of the game's own heap, request allocator, world stream and file
// objects at chosen guest functions, for the diagnostic dispatch loop of one
// run. Every guest range is tested before it is read.
class GameStructureDiagnostics {
public:
    GameStructureDiagnostics(const DispatchSwitches& switches, const GuestMemory& memory);

    // Before the function at pc runs. A reason means the run stops here and
    // the function is not called.
    std::optional<std::string> before_call(std::ostream& out, const AllegrexContext& ctx, u32 pc);
    // After the function dispatched at pc returned.
    void after_call(std::ostream& out, const AllegrexContext& ctx, u32 pc, int uid_before);

private:
    void heap(std::ostream& out);
    void request_allocator(std::ostream& out, const AllegrexContext& ctx, u32 pc);
    std::optional<std::string> world_stream_before(std::ostream& out, const AllegrexContext& ctx, u32 pc);
    void world_stream_after(std::ostream& out, const AllegrexContext& ctx, u32 pc, int uid_before);
    std::optional<std::string> file_object(std::ostream& out, const AllegrexContext& ctx, u32 pc);

    const DispatchSwitches& switches_;
    const GuestMemory& memory_;
    // The world-stream manager's active request as last seen.
    std::optional<u32> world_active_;
};

}  // namespace kestle
