#include "profiles/zorvik/hle/overlays/tesk_gather_hook.h"

#include <iostream>

#include "profiles/zorvik/hle/overlays/overlay_libraries.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries_private.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"

namespace zorvik {

using u32 = std::uint32_t;

namespace {

constexpr u32 kPatchAreaBegin = 0x08A35910;
constexpr u32 kPatchAreaLast = 0x08A3FFFF;
// The word where the patch keeps the number of the file it handles.
constexpr u32 kPatchFileNumber = 0x08A35890;
// The one site where the patch calls instead of jumping.
constexpr u32 kCallSite = 0x09AAA0F8;
constexpr u32 kPrepareSite = 0x0884E730;
constexpr u32 kSlot0 = 0x09A5A580;
// The caller's word at sp + 4 with this value marks a call the patch does
// not rewrite.
constexpr u32 kUntouchedCaller = 0x00020000;

constexpr u32 kOpcodeMask = 0xFC000000;
constexpr u32 kJ = 0x08000000;
constexpr u32 kJal = 0x0C000000;

bool is_rewritten_file(u32 file) { return file == 46 || file == 50 || file == 51 || file == 53; }

}  // namespace

bool follow_tesk_gather_hook(kestle::Runtime& rt, kestle::AllegrexContext& ctx, kestle::GuestMemory::AotFastView& view,
                             u32 pc) {
    const u32 word = view.aot_load32(pc);
    if (pc == kCallSite && (word & kOpcodeMask) == kJal) {
        if (view.aot_load32(pc + 4) != 0) {
            return false;
        }
    } else {
        if ((word & kOpcodeMask) != kJ) {
            return false;
        }
        const u32 target = ((pc + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2);
        if (target - kPatchAreaBegin > kPatchAreaLast - kPatchAreaBegin) {
            return false;
        }
        if (pc == kPrepareSite) {
            prepare_tesk_overlay(rt, ctx);
        }
    }
    // One step carries out the jump with its delay slot and leaves pc at the
    // target; whatever the step meets is the interpreter's to handle.
    ctx.pc = pc;
    (void)kestle::interpret_allegrex(rt, ctx, 1);
    return true;
}

void prepare_tesk_overlay(kestle::Runtime& rt, const kestle::AllegrexContext& ctx) {
    const kestle::GuestMemory& memory = rt.memory();
    if (memory.load32(ctx.gpr[29] + 4) == kUntouchedCaller) {
        return;
    }
    const u32 file = memory.load32(kPatchFileNumber);
    if (!is_rewritten_file(file)) {
        return;
    }
    revalidate_overlays(rt);
    if (const auto known = installed_headers().find(kSlot0);
        known != installed_headers().end() && known->second == overlay_header_hash(rt, kSlot0)) {
        return;
    }
    if (install_overlay_matching(rt, kSlot0)) {
        std::cout << "[tesk] prepared AOT overlay before runtime patches, file " << file << "\n";
    }
}

}  // namespace zorvik
