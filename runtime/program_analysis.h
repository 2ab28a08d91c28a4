#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/types.h"

namespace kestle {

class Elf32Image;
class GuestMemory;

// Guest addresses begin <= a < end that hold code.
struct ExecutableRange {
    u32 begin = 0;
    u32 end = 0;
};

// One function's control-flow walk from its start.
struct FunctionAnalysis {
    u32 entry = 0;
    std::set<u32> instructions;    // visited instructions; delay slots are not visited
    std::set<u32> blocks;          // basic-block starts taken from the work list
    std::set<u32> callees;         // JAL targets in code, and J targets that start another function
    std::set<u32> indirect_calls;  // addresses of JALR instructions
    u64 block_count = 0;
    u64 unknown_instructions = 0;  // visited words the decoder leaves undecoded
    bool truncated = false;        // the walk stopped at the instruction limit
};

struct ProgramAnalysis {
    ProgramAnalysis() = default;
    ProgramAnalysis(ProgramAnalysis&&) = default;
    ProgramAnalysis& operator=(ProgramAnalysis&&) = default;

    std::vector<ExecutableRange> executable_ranges;  // sorted by begin, not merged
    std::map<u32, std::string> function_starts;      // start -> why it was found
    std::vector<FunctionAnalysis> functions;         // one per start, ascending
    std::set<u32> instructions;
    std::set<u32> blocks;
    // How often a function's block start was already a block start of an earlier function.
    u64 shared_blocks = 0;
};

// Discovers the functions of an executable that has been loaded and relocated
// at `base`: code ranges, function starts with their reasons, and a walk of
// each function visiting at most `limit` instructions. Reads guest words with
// GuestMemory::load32, so an address outside guest memory throws kestle::Error.
ProgramAnalysis analyze_program(const Elf32Image& image, const GuestMemory& memory, u32 base,
                                u64 limit);

// The range with the largest begin not above the address must also end above
// it, and the address must be word-aligned. `ranges` is sorted by begin.
bool is_executable_address(const std::vector<ExecutableRange>& ranges, u32 address);

}  // namespace kestle
