#include "runtime/game_structure_diagnostics.h"

#include <algorithm>
#include <ostream>

#include "runtime/diagnostic_text.h"
#include "runtime/thread_identity.h"

namespace kestle {

namespace {

// Guest functions and data of the game that the diagnostics know.
constexpr u32 kHeapCallback = 0x089345B0;
constexpr u32 kHeapManager = 0x08BC6500;
constexpr u32 kHeapManagerEnd = 0x08BC6640;
constexpr u32 kHeapFreeHead = 0x08BC6508;
constexpr u32 kHeapGlobal = 0x08BADEF8;
constexpr u32 kHeapFreeWalkLimit = 64;

constexpr u32 kRequestAllocPcs[] = {0x089390AC, 0x08939114, 0x08939590, 0x089395D4,
                                    0x0893961C, 0x089396D8, 0x089397CC, 0x08956258};
constexpr u32 kRequestManagerGpOffset = 0x1714;
constexpr u32 kRequestManagerSize = 0x1B00;
constexpr u32 kRequestSize = 52;

constexpr u32 kWorldStreamPcs[] = {0x08953990, 0x08955134, 0x08955E7C, 0x08956258,
                                   0x089563C0, 0x08956408, 0x089569C0, 0x089569E0};
constexpr u32 kWorldStreamAfterPcs[] = {0x08955E7C, 0x08956258, 0x089563C0, 0x08956408};
constexpr u32 kWorldStreamCallback = 0x089563C0;
constexpr u32 kWorldStreamObjectSize = 1040;
// The manager's active request word.
constexpr u32 kActiveOffset = 628;

constexpr u32 kFileObjectPcs[] = {0x08938F04, 0x08938F7C, 0x089394A4, 0x08955DCC,
                                  0x08955DFC, 0x08955E58, 0x08955E7C};
constexpr u32 kFileOpen = 0x08938F04;
constexpr u32 kFileSeekA0 = 0x08938F7C;
constexpr u32 kFileSeekA1 = 0x089394A4;
constexpr u32 kFileManagerA0 = 0x08955DCC;
constexpr u32 kFileManagerSize = 652;

template <std::size_t N>
bool listed(u32 pc, const u32 (&pcs)[N]) {
    return std::find(pcs, pcs + N, pc) != pcs + N;
}

// What the file-object diagnostic saw last, kept for the whole process so
// that only changes are reported.
struct FileObjectMemory {
    u32 manager = 0;
    u32 file_object = 0xFFFFFFFFu;
    u32 active = 0xFFFFFFFFu;
    u32 mode = 0xFFFFFFFFu;
};
FileObjectMemory g_file_object_memory;

}  // namespace

GameStructureDiagnostics::GameStructureDiagnostics(const DispatchSwitches& switches, const GuestMemory& memory)
    : switches_(switches), memory_(memory) {}

std::optional<std::string> GameStructureDiagnostics::before_call(std::ostream& out, const AllegrexContext& ctx,
                                                                 u32 pc) {
    if (switches_.heap && pc == kHeapCallback) {
        heap(out);
    }
    if (switches_.request_alloc && listed(pc, kRequestAllocPcs)) {
        request_allocator(out, ctx, pc);
    }
    if (auto reason = world_stream_before(out, ctx, pc)) {
        return reason;
    }
    return file_object(out, ctx, pc);
}

void GameStructureDiagnostics::after_call(std::ostream& out, const AllegrexContext& ctx, u32 pc, int uid_before) {
    if (switches_.world_stream) {
        world_stream_after(out, ctx, pc, uid_before);
    }
}

void GameStructureDiagnostics::heap(std::ostream& out) {
    std::string text = "[heapdiag] callback entered manager=" + hex32(kHeapManager) +
                       " global=" + hex32(guest_word(memory_, kHeapGlobal)) + "\n";
    for (u32 row = kHeapManager; row < kHeapManagerEnd; row += 16) {
        text += "[heapdiag] " + hex32(row);
        for (u32 i = 0; i < 4; ++i) {
            text += ' ';
            text += hex32(guest_word(memory_, row + 4 * i));
        }
        text += "\n";
    }
    u32 p = guest_word(memory_, kHeapFreeHead);
    for (u32 index = 0; index < kHeapFreeWalkLimit && p != 0; ++index) {
        if (!guest_valid(memory_, p, 16)) {
            text += "[heapdiag-free] invalid=" + hex32(p) + "\n";
            break;
        }
        const u32 size = guest_word(memory_, p);
        const u32 next = guest_word(memory_, p + 12);
        text += "[heapdiag-free] index=" + std::to_string(index) + " block=" + hex32(p) + " size=" + hex32(size) +
                " prev=" + hex32(guest_word(memory_, p + 8)) + " next=" + hex32(next) + " end=" + hex32(p + size) +
                "\n";
        p = next;
    }
    out << text;
}

void GameStructureDiagnostics::request_allocator(std::ostream& out, const AllegrexContext& ctx, u32 pc) {
    const u32* r = ctx.gpr;
    u32 manager = 0;
    if (pc == 0x089390AC || pc == 0x08939114) {
        manager = guest_word(memory_, r[reg::gp] + kRequestManagerGpOffset);
    } else if (pc == 0x08939590 || pc == 0x089397CC) {
        manager = r[reg::a0];
    } else if (pc == 0x089395D4 || pc == 0x0893961C || pc == 0x089396D8) {
        manager = r[reg::s0];
    }
    u32 request = 0;
    if (pc == 0x08939114 || pc == 0x08956258) {
        request = r[reg::v0];
    } else if (pc == 0x089396D8) {
        request = r[reg::s2];
    } else if (pc == 0x089397CC) {
        request = r[reg::a1];
    }

    std::string line = "[reqalloc] pc=" + hex32(pc) + " uid=" + std::to_string(runtime_thread_uid()) +
                       " gen=" + std::to_string(runtime_thread_switch_generation());
    append_registers(line, ctx,
                     {{"v0", reg::v0}, {"a0", reg::a0}, {"a1", reg::a1}, {"a2", reg::a2}, {"a3", reg::a3},
                      {"t0", reg::t0}, {"t1", reg::t1}, {"s0", reg::s0}, {"s1", reg::s1}, {"s2", reg::s2},
                      {"sp", reg::sp}, {"ra", reg::ra}});
    if (manager != 0 && guest_valid(memory_, manager, kRequestManagerSize)) {
        line += " manager=" + hex32(manager) + " free_head=" + hex32(guest_word(memory_, manager + 0x1AF4)) +
                " active_head=" + hex32(guest_word(memory_, manager + 0x1AFC));
    }
    if (request != 0 && guest_valid(memory_, request, kRequestSize)) {
        line += " req=" + hex32(request) + " prev=" + hex32(guest_word(memory_, request)) +
                " next=" + hex32(guest_word(memory_, request + 4)) +
                " size=" + std::to_string(guest_word(memory_, request + 8)) +
                " source=" + hex32(guest_word(memory_, request + 16)) +
                " offset=" + std::to_string(guest_word(memory_, request + 20)) +
                " remaining=" + std::to_string(guest_word(memory_, request + 24)) +
                " progressed=" + std::to_string(guest_word(memory_, request + 28)) +
                " callback=" + hex32(guest_word(memory_, request + 48));
    }
    line += '\n';
    out << line;
}

std::optional<std::string> GameStructureDiagnostics::world_stream_before(std::ostream& out,
                                                                          const AllegrexContext& ctx, u32 pc) {
    if (switches_.world_stream && listed(pc, kWorldStreamPcs)) {
        const u32* r = ctx.gpr;
        std::string line = "[worlddiag] pc=" + hex32(pc) + " uid=" + std::to_string(runtime_thread_uid());
        append_registers(line, ctx, {{"a0", reg::a0}, {"a1", reg::a1}, {"ra", reg::ra}});
        u32 manager = switches_.world_stream_manager;
        if (pc == kWorldStreamCallback && guest_valid(memory_, r[reg::a0], kWorldStreamObjectSize)) {
            const u32 o = r[reg::a0];
            line += " req=" + hex32(r[reg::a1]) + " f596=" + hex32(guest_word(memory_, o + 596)) +
                    " f600=" + hex32(guest_word(memory_, o + 600)) +
                    " event=" + std::to_string(guest_word(memory_, o + 616)) +
                    " active=" + hex32(guest_word(memory_, o + 628)) +
                    " mode=" + std::to_string(guest_word(memory_, o + 636)) +
                    " work=" + hex32(guest_word(memory_, o + 640)) +
                    " limit=" + std::to_string(guest_word(memory_, o + 648)) +
                    " stack=" + std::to_string(guest_word(memory_, o + 1036));
            manager = o;
        } else if (pc == 0x08955E7C || pc == 0x08956258) {
            manager = r[reg::s1];
        } else if (pc == 0x08956408) {
            manager = r[reg::s0];
        } else if (pc == kWorldStreamCallback) {
            manager = r[reg::a0];
        }
        if (manager != 0 && guest_valid(memory_, manager, kActiveOffset + 4)) {
            line += " manager=" + hex32(manager) +
                    " active_before=" + hex32(guest_word(memory_, manager + kActiveOffset)) +
                    " pending_v0=" + hex32(r[reg::v0]);
        }
        line += '\n';
        out << line;
    }
    // The stop acts on its own switch, with or without the lines above.
    if (switches_.world_stream_stop_at_callback && pc == kWorldStreamCallback) {
        return "World-stream diagnostic stop at callback " + hex32(pc);
    }
    return std::nullopt;
}

void GameStructureDiagnostics::world_stream_after(std::ostream& out, const AllegrexContext& ctx, u32 pc,
                                                  int uid_before) {
    const u32 manager = switches_.world_stream_manager;
    if (manager == 0 || !guest_valid(memory_, manager, kActiveOffset + 4)) {
        return;
    }
    const u32 active = guest_word(memory_, manager + kActiveOffset);
    const std::string uids =
        " uid_before=" + std::to_string(uid_before) + " uid_after=" + std::to_string(runtime_thread_uid());
    std::string text;
    if (world_active_.has_value() && *world_active_ != active) {
        text += "[worlddiag-transition] dispatch_pc=" + hex32(pc) + uids + " manager=" + hex32(manager) +
                " active=" + hex32(*world_active_) + "->" + hex32(active) + " next_pc=" + hex32(ctx.pc);
        if (active != 0 && guest_valid(memory_, active, kRequestSize)) {
            text += " source=" + hex32(guest_word(memory_, active + 16)) +
                    " offset=" + std::to_string(guest_word(memory_, active + 20)) +
                    " remaining=" + std::to_string(guest_word(memory_, active + 24)) +
                    " progressed=" + std::to_string(guest_word(memory_, active + 28)) +
                    " callback=" + hex32(guest_word(memory_, active + 48));
        }
        text += "\n";
    }
    world_active_ = active;
    if (listed(pc, kWorldStreamAfterPcs)) {
        text += "[worlddiag-after] dispatch_pc=" + hex32(pc) + uids + " manager=" + hex32(manager) +
                " active_after=" + hex32(active) + " next_pc=" + hex32(ctx.pc) + "\n";
    }
    out << text;
}

std::optional<std::string> GameStructureDiagnostics::file_object(std::ostream& out, const AllegrexContext& ctx,
                                                                 u32 pc) {
    if (!switches_.file_object && !switches_.file_object_stop_on_null) {
        return std::nullopt;
    }
    const u32* r = ctx.gpr;
    // The two seeks take the object in a0 and a1.
    const bool seek = pc == kFileSeekA0 || pc == kFileSeekA1;
    const u32 object = pc == kFileSeekA0 ? r[reg::a0] : pc == kFileSeekA1 ? r[reg::a1] : 0;

    if (switches_.file_object && listed(pc, kFileObjectPcs)) {
        u32 manager = 0;
        if (pc == kFileManagerA0) {
            manager = r[reg::a0];
        } else if (pc != kFileOpen && !seek) {
            manager = r[reg::s1];
        }
        const bool manager_valid = manager != 0 && guest_valid(memory_, manager, kFileManagerSize);
        bool changed = false;
        u32 file = 0;
        u32 active = 0;
        u32 mode = 0;
        if (manager_valid) {
            file = guest_word(memory_, manager + 624);
            active = guest_word(memory_, manager + 628);
            mode = guest_word(memory_, manager + 636);
            FileObjectMemory& seen = g_file_object_memory;
            changed = manager != seen.manager || file != seen.file_object || active != seen.active || mode != seen.mode;
            seen = {manager, file, active, mode};
        }
        if (pc == kFileOpen || (seek && object == 0) || changed) {
            std::string line = "[fileobj] pc=" + hex32(pc) + " uid=" + std::to_string(runtime_thread_uid()) +
                               " name=" + runtime_thread_name();
            append_registers(line, ctx,
                             {{"v0", reg::v0}, {"a0", reg::a0}, {"a1", reg::a1}, {"a2", reg::a2}, {"a3", reg::a3},
                              {"s0", reg::s0}, {"s1", reg::s1}, {"sp", reg::sp}, {"ra", reg::ra}});
            if (pc == kFileOpen) {
                append_guest_string(line, memory_, "path", r[reg::a0], 512);
            }
            if (manager_valid) {
                line += " manager=" + hex32(manager) + " f596=" + hex32(guest_word(memory_, manager + 596)) +
                        " f600=" + hex32(guest_word(memory_, manager + 600)) +
                        " event=" + std::to_string(guest_word(memory_, manager + 616)) + " fileobj=" + hex32(file) +
                        " active=" + hex32(active) + " mode=" + std::to_string(mode) +
                        " work=" + hex32(guest_word(memory_, manager + 640)) +
                        " offset=" + std::to_string(guest_word(memory_, manager + 644)) +
                        " length=" + std::to_string(guest_word(memory_, manager + 648));
            }
            if (object != 0 && guest_valid(memory_, object, 16)) {
                line += " object=" + hex32(object) + " words=";
                for (u32 i = 0; i < 4; ++i) {
                    if (i != 0) line += ',';
                    line += hex32(guest_word(memory_, object + 4 * i));
                }
            }
            line += '\n';
            out << line;
        }
    }
    // The stop acts on its own switch, with or without the line above.
    if (switches_.file_object_stop_on_null && seek && object == 0) {
        return "File-object diagnostic stop before null seek at " + hex32(pc);
    }
    return std::nullopt;
}

}  // namespace kestle
