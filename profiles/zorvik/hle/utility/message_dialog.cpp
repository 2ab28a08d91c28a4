/*
 * Answers a guest message dialog at once instead of showing it. init_start logs the text or error
 * code, writes the answer into the guest's parameter block and starts the lifecycle object that
 * message_dialog() shares with the other handlers.
 */
#include "profiles/zorvik/hle/utility/message_dialog.h"

#include <iostream>
#include <string>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

namespace {

// Byte offsets into the parameter block: the text at 60 takes 512 bytes and ends at 572, where the
// options begin, and the button word at 576 ends at 580.
constexpr std::uint32_t kSize = 0;
constexpr std::uint32_t kResult = 28;
constexpr std::uint32_t kMode = 52;
constexpr std::uint32_t kErrorCode = 56;
constexpr std::uint32_t kText = 60;
constexpr std::uint32_t kTextSize = 512;
constexpr std::uint32_t kOptions = 572;
constexpr std::uint32_t kButton = 576;
// Older blocks end before the options and the answer.
constexpr std::uint32_t kAnswerSize = 580;

constexpr std::uint32_t kYesNo = 0x10;
constexpr std::uint32_t kDefaultNo = 0x100;

void init_start(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    kestle::GuestMemory& memory = runtime.memory();
    const std::uint32_t block = arg(ctx, 0);
    const std::uint32_t size = memory.load32(block + kSize);
    // A block too short to hold options counts as having none, so it is logged as a plain "ok".
    const std::uint32_t options = size >= kAnswerSize ? (memory.load32(block + kOptions) & 0xFFFF) : 0;
    if (memory.load32(block + kMode) != 0) {
        std::string line = "[msgdialog] \"" + read_cstring(memory, block + kText, kTextSize) + "\"";
        if (options & kYesNo) {
            line += " [yes/no]";
        }
        if (options & kDefaultNo) {
            line += " [default no]";
        }
        line += " -> ";
        line += (options & kYesNo) ? "yes" : "ok";
        std::cerr << line << '\n';
    } else {
        std::cerr << "[msgdialog] error " << kestle::hex32(memory.load32(block + kErrorCode)) << '\n';
    }
    // In a shorter block this store would land in guest memory behind it. The value is 1 for both
    // "yes" and "ok", even when the default is no.
    if (size >= kAnswerSize) {
        memory.store32(block + kButton, 1);
    }
    memory.store32(block + kResult, 0);
    message_dialog().start();
    kernel().finish(ctx, 0);
}

}  // namespace

DialogLifecycle& message_dialog() {
    static DialogLifecycle lifecycle;
    return lifecycle;
}

UtilityDialogHandlers message_dialog_handlers() {
    return lifecycle_handlers(message_dialog(), init_start, "[msgdialog] ShutdownStart before the dialog finished");
}

}  // namespace zorvik
