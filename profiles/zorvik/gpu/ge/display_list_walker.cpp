// The display-list walker: command words out of guest memory, with jumps,
// calls, returns and signals handled here and everything else applied by
// handle_command.
#include <algorithm>
#include <cstring>
#include <iostream>

#include "profiles/zorvik/gpu/ge/ge_state.h"
#include "profiles/zorvik/gpu/ge/ge_trace.h"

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

void GeState::begin_list(u32 start) {
    const auto resumed = std::find_if(suspended_lists.begin(), suspended_lists.end(),
                                      [start](const SuspendedList& list) { return list.address == start; });
    walk_vertices = 0;
    if (resumed == suspended_lists.end()) {
        call_stack.clear();
        depth_logged = 0;
        vertex_limit_logged = 0;
        after_signal = 0;
        return;
    }
    call_stack = std::move(resumed->call_stack);
    depth_logged = resumed->depth_logged;
    vertex_limit_logged = resumed->vertex_limit_logged;
    after_signal = resumed->after_signal;
    suspended_lists.erase(resumed);
}

void GeState::suspend_list(u32 address) {
    // Two lists stopped at one address cannot be told apart; the later one
    // is the one a resume there continues.
    std::erase_if(suspended_lists, [address](const SuspendedList& list) { return list.address == address; });
    if (suspended_lists.size() >= suspended_list_limit) {
        suspended_lists.erase(suspended_lists.begin());
    }
    suspended_lists.push_back({address, call_stack, depth_logged, vertex_limit_logged, after_signal});
}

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
    // on the stack by another list.
    begin_list(start);

    u32 address = start;
    u64 executed = 0;
    u32 word = 0;
    while ((stall == 0 || address != stall) && fetch(memory, address, word)) {
        const u32 command = word >> 24;
        const u32 parameter = word & 0xFFFFFF;
        u32 next = address + 4;
        const bool signal_end = after_signal != 0 && command == 0x0C;
        after_signal = command == 0x0E ? 1 : 0;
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
            } else if (depth_logged == 0) {
                depth_logged = 1;
                std::cout << "[gpu] display-list call at 0x" << trace::hex(address) << " nests deeper than "
                          << call_depth_limit << " calls; this list's deeper calls are skipped\n";
            }
            break;
        case 0x0B:
            if (!call_stack.empty()) {
                next = call_stack.back();
                call_stack.pop_back();
            }
            break;
        case 0x0C:
            if (signal_end) {
                break;  // the SIGNAL's second word; the list goes on
            }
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
        if (++executed >= limits.commands) {
            suspend_list(address);
            return address;
        }
        if (walk_vertices >= limits.walk_vertices) {
            if (vertex_limit_logged == 0) {
                vertex_limit_logged = 1;
                std::cout << "[gpu] display list stopped at 0x" << trace::hex(address) << " after " << walk_vertices
                          << " vertices in one walk; it goes on at its next walk\n";
            }
            suspend_list(address);
            return address;
        }
    }
    if (stall != 0 && address == stall) {
        suspend_list(address);
    }
    return address;
}

}  // namespace zorvik::gpu
