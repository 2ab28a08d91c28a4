/*
 * Formats the register lines that the diagnostic loop prints around a dispatch. Each writer builds
 * its whole line in a string and hands it to the stream in one insertion. Guest memory is read
 * only by the trace-pc line, through helpers that test the address first.
 */
#include "runtime/dispatch_trace.h"

#include <ostream>
#include <string>

#include "runtime/diagnostic_text.h"

namespace kestle {

namespace {

constexpr u32 kMemoryWords = 8;

void append_memory_words(std::string& line, const GuestMemory& memory, const char* key, u32 address) {
    // All 32 bytes must be mapped; a range that runs off the end of memory adds nothing, not even
    // the key.
    if (!guest_valid(memory, address, kMemoryWords * 4)) {
        return;
    }
    line += ' ';
    line += key;
    line += '=';
    for (u32 i = 0; i < kMemoryWords; ++i) {
        if (i != 0) {
            line += ',';
        }
        // Words are 4 bytes apart: from 0x08800000 the last of the eight is read at 0x0880001C.
        line += hex32(guest_word(memory, address + 4 * i));
    }
}

}  // namespace

// Called before the function runs, so a0 to a3 still hold its arguments, while v0 is left over
// from earlier code.
void write_trace_pc_line(std::ostream& out, const GuestMemory& memory, const AllegrexContext& ctx, u32 pc,
                         std::string_view name, bool with_memory) {
    std::string line = "[trace-pc] " + hex32(pc) + " ";
    line += name;
    append_registers(line, ctx,
                     {{"v0", reg::v0}, {"a0", reg::a0}, {"a1", reg::a1}, {"a2", reg::a2}, {"a3", reg::a3},
                      {"s0", reg::s0}, {"s1", reg::s1}, {"s2", reg::s2}, {"s3", reg::s3}, {"sp", reg::sp},
                      {"ra", reg::ra}});
    // Any argument is tried as a string pointer: one that is not mapped adds nothing, and one that
    // points at other data prints its bytes up to a zero or 256 characters.
    append_guest_string(line, memory, "a0str", ctx.gpr[reg::a0], 256);
    append_guest_string(line, memory, "a1str", ctx.gpr[reg::a1], 256);
    if (with_memory) {
        append_memory_words(line, memory, "a0mem", ctx.gpr[reg::a0]);
        append_memory_words(line, memory, "a1mem", ctx.gpr[reg::a1]);
    }
    line += '\n';
    out << line;
}

void write_trace_line(std::ostream& out, const AllegrexContext& ctx, u32 pc, std::string_view name) {
    std::string line = "[dispatch] " + hex32(pc) + " ";
    line += name;
    append_registers(line, ctx,
                     {{"a0", reg::a0}, {"a1", reg::a1}, {"a2", reg::a2}, {"a3", reg::a3}, {"sp", reg::sp},
                      {"ra", reg::ra}});
    line += '\n';
    out << line;
}

// Written after the call, so the registers show what the function left behind, not its arguments.
void write_unchanged_pc_line(std::ostream& out, const AllegrexContext& ctx, u32 pc, std::string_view name) {
    std::string line = "[unchanged-pc] pc=" + hex32(pc) + " function=";
    line += name;
    append_registers(line, ctx,
                     {{"v0", reg::v0}, {"a0", reg::a0}, {"a1", reg::a1}, {"a2", reg::a2}, {"a3", reg::a3},
                      {"t0", reg::t0}, {"t1", reg::t1}, {"t2", reg::t2}, {"t3", reg::t3}, {"sp", reg::sp},
                      {"ra", reg::ra}});
    line += '\n';
    out << line;
}

}  // namespace kestle
