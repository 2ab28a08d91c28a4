// The display-list walker: command words out of guest memory, with jumps,
// calls, returns and signals handled here and everything else applied by
// handle_command.
#include <cstring>
#include <iostream>

#include "profiles/zorvik/gpu/ge_state.h"
#include "profiles/zorvik/gpu/ge_trace.h"

namespace zorvik::gpu {

namespace {

void set_identity(Matrix4& matrix) {
    matrix.fill(0.0f);
    matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1.0f;
}

// Reads the word at address into word; false when it is not in guest memory.
bool fetch(const kestle::GuestMemory& memory, u32 address, u32& word) {
    if (const u8* p = memory.raw_pointer(address, 4)) {
        std::memcpy(&word, p, sizeof word);
        return true;
    }
    if (!memory.contains(address, 4)) {
        return false;
    }
    word = memory.load32(address);
    return true;
}

}  // namespace

u32 GeState::execute(const kestle::GuestMemory& memory, u32 start, u32 stall, bool& finished) {
    finished = false;
    // A fresh state has no world matrix yet; once a value has been loaded
    // element 15 is 1.0, so this runs only on the first walk.
    if (world[15] == 0.0f) {
        set_identity(world);
        set_identity(view);
        set_identity(projection);
        set_identity(texgen);
    }
    // Each list has its own calls: a return must never reach an address left
    // on the stack by another list. Only the list that stopped here (stall
    // address, command limit) keeps its stack when it resumes.
    if (resume_pending == 0 || resume_address != start) {
        call_stack.clear();
    }
    resume_pending = 0;

    u32 address = start;
    u64 executed = 0;
    u32 word = 0;
    while ((stall == 0 || address != stall) && fetch(memory, address, word)) {
        const u32 command = word >> 24;
        const u32 parameter = word & 0xFFFFFF;
        u32 next = address + 4;
        switch (command) {
        case 0x04:
            prim_address = address;
            draw_primitive(memory, parameter);
            break;
        case 0x05:
        case 0x06:
            ++unhandled_count;
            trace_unhandled(command, parameter);
            break;
        case 0x08:
            next = ((parameter | base) + offset) & 0x0FFFFFFC;
            break;
        case 0x09:
            break;
        case 0x0A:
            if (call_stack.size() < call_depth_limit) {
                call_stack.push_back(next);
                next = ((parameter | base) + offset) & 0x0FFFFFFC;
            } else {
                static u64 refused = 0;
                if (trace::log_this_time(refused)) {
                    std::cout << "[gpu] display-list call at 0x" << trace::hex(address)
                              << " nests deeper than " << call_depth_limit
                              << " calls; the call is skipped (" << refused << " so far)\n";
                }
            }
            break;
        case 0x0B:
            if (!call_stack.empty()) {
                next = call_stack.back();
                call_stack.pop_back();
            }
            break;
        case 0x0C:
            finished = true;
            return next;
        case 0x0E:
            if (signal_sink) {
                signal_sink(parameter & 0xFFFF, next);
            }
            break;
        case 0x0F:
            if (signal_sink) {
                signal_sink((parameter & 0xFFFF) | 0x10000, next);
            }
            break;
        case 0x14:
            offset = address;
            break;
        case 0x3C:
            view_source = address;
            handle_command(memory, command, parameter);
            break;
        default:
            handle_command(memory, command, parameter);
            break;
        }
        address = next;
        if (++executed >= command_limit) {
            resume_address = address;
            resume_pending = 1;
            return address;
        }
    }
    if (stall != 0 && address == stall) {
        resume_address = address;
        resume_pending = 1;
    }
    return address;
}

}  // namespace zorvik::gpu
