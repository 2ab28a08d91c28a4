/*
 * Serves the game's four on-screen keyboard calls from one shared OskDialog. init_start stores the
 * block, then either opens a text box or fills osk.pending at once. get_status moves status 1 to
 * 2, and when pending is filled, get_status or update delivers the text to guest memory and sets
 * 3. shutdown_start takes 3 to 4, and the next get_status takes 4 to 0 and forgets the block, so
 * that a new dialog can start. The steps from 1 to 2 and from 4 to 0 happen only when the game
 * polls.
 */
#include "profiles/zorvik/hle/utility/osk_dialog.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/utility/dialog_traces.h"
#include "profiles/zorvik/hle/utility/guest_utf16.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "profiles/zorvik/ui/text_input.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

using kestle::GuestMemory;
using std::uint32_t;

namespace {

// These offsets count from the start of the parameter block.
constexpr uint32_t kSize = 0;
constexpr uint32_t kResult = 28;
constexpr uint32_t kRecordCount = 48;
constexpr uint32_t kRecord = 52;
constexpr uint32_t kStatusMirror = 56;

// These offsets count from the start of the data record, so 28 here is a different word from the
// block's result at 28.
constexpr uint32_t kDescription = 28;
constexpr uint32_t kInitial = 32;
constexpr uint32_t kCapacity = 36;
constexpr uint32_t kOutput = 40;
constexpr uint32_t kRecordResult = 44;
constexpr uint32_t kMostCharacters = 48;

constexpr uint32_t kMostTextUnits = 512;
// Values for the record's result word. The block's own result word uses 1 for cancelled and 0 for
// entered instead.
constexpr uint32_t kCancelled = 1;
constexpr uint32_t kEntered = 2;

// Keeps the host status and the block's copy in step. It writes through osk.block, so the block
// must be stored before the first call and cleared only after the last one.
void set_status(GuestMemory& memory, uint32_t status) {
    OskDialog& osk = osk_dialog();
    osk.status = status;
    if (osk.block != 0) {
        memory.store32(osk.block + kStatusMirror, status);
    }
}

// The first data record, or 0.
uint32_t data_record(const GuestMemory& memory, uint32_t block) {
    // A count of 0 means the record address is not looked at. When the count is above 1, the first
    // record is still the one used.
    if (block == 0 || memory.load32(block + kRecordCount) == 0) {
        return 0;
    }
    return memory.load32(block + kRecord);
}

std::string hex_word(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, " 0x%08X", value);
    return text;
}

// Words of [address, address + size), four per line. Only what lies in guest
// memory is read: the block and record addresses come from the game.
void dump_words(const GuestMemory& memory, const char* title, uint32_t address, uint32_t size) {
    // A size of 20 prints two lines, the second with the single word at offset 16. A word outside
    // guest memory ends its own line, while later lines are still tried.
    for (uint32_t offset = 0; offset < size; offset += 16) {
        char head[48];
        std::snprintf(head, sizeof head, "[osk-trace]   %s +%x:", title, offset);
        std::string line = head;
        for (uint32_t word = offset; word < offset + 16 && word < size; word += 4) {
            if (!memory.contains(address + word, 4)) {
                break;
            }
            line += hex_word(memory.load32(address + word));
        }
        std::cout << line << '\n';
    }
}

void dump_parameters(const GuestMemory& memory, uint32_t block) {
    if (block == 0 || !memory.contains(block, 4)) {
        return;
    }
    // The size word comes from the game, so the dump stops at 256 bytes however large it claims to
    // be.
    dump_words(memory, "params", block, std::min<uint32_t>(memory.load32(block + kSize), 256));
    // The 8 bytes checked cover the record count at 48 and the record address at 52.
    if (!memory.contains(block + kRecordCount, 8) || memory.load32(block + kRecordCount) == 0 ||
        memory.load32(block + kRecord) == 0) {
        return;
    }
    const uint32_t record = memory.load32(block + kRecord);
    dump_words(memory, "field", record, 64);
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        if (!memory.contains(record + offset, 4)) {
            break;
        }
        const uint32_t word = memory.load32(record + offset);
        // Treats any word that looks like a RAM address as a possible string. 0x08A01234 passes
        // because the low half of its top byte is 8; a small number such as 48 does not.
        if (((word >> 24) & 0xF) != 8) {
            continue;
        }
        std::string line = "[osk-trace]   field+" + std::to_string(offset) + " -> @" + kestle::hex32(word) + ":";
        // Bits 24 to 27 only say "RAM"; the RAM may be smaller than the window.
        for (uint32_t i = 0; i < 40 && memory.contains(word + 2 * i, 2); ++i) {
            const uint32_t unit = memory.load16(word + 2 * i);
            char text[8];
            std::snprintf(text, sizeof text, " %x", unit);
            line += text;
            if (unit == 0) {
                break;
            }
        }
        std::cout << line << '\n';
    }
}

// Hands the answer to the game. The text and both result words are written before status 3 is set,
// so a game that sees the dialog finished finds them in place.
void deliver(GuestMemory& memory) {
    OskDialog& osk = osk_dialog();
    // Copied out before the reset below, which makes sure that one answer is delivered once.
    const std::string text = osk.pending.value_or(std::string());
    const bool cancelled = osk.cancelled;
    osk.pending.reset();
    osk.cancelled = false;
    if (const uint32_t record = data_record(memory, osk.block); record != 0) {
        if (!cancelled) {
            // Room for the limit and the terminator, but never past the
            // record's own capacity: a buffer of capacity 0 gets nothing.
            const uint32_t capacity = std::min(osk_limit(memory, record) + 1, memory.load32(record + kCapacity));
            const uint32_t output = memory.load32(record + kOutput);
            if (!write_guest_utf16(memory, output, text, capacity)) {
                std::cout << "[osk] the output buffer at " << kestle::hex32(output)
                          << " lies outside guest memory; nothing was written\n";
            }
        }
        // On cancel the output buffer keeps its old content, and this word alone tells the game's
        // record what happened.
        memory.store32(record + kRecordResult, cancelled ? kCancelled : kEntered);
    }
    if (osk.block != 0) {
        memory.store32(osk.block + kResult, cancelled ? 1 : 0);
    }
    set_status(memory, 3);
    if (cancelled) {
        std::cout << "[osk] cancelled\n";
    } else {
        std::cout << "[osk] entered \"" << text << "\"\n";
    }
}

// Chooses between the keyboard and an immediate answer. While the keyboard is open, pending stays
// empty, which holds the dialog at status 2.
void open_request(const GuestMemory& memory, uint32_t record) {
    OskDialog& osk = osk_dialog();
    const std::string initial = record != 0 ? read_guest_utf16(memory, memory.load32(record + kInitial), kMostTextUnits)
                                            : std::string();
    const uint32_t n = record != 0 ? osk_limit(memory, record) : 0;
    const settings::Settings& live = settings::current();
    // Without a record, or with a limit of 0, there is nothing to type into, so the request is
    // answered at once.
    if (live.name_entry == settings::NameEntry::keyboard && record != 0 && n != 0) {
        ui::TextInputRequest request;
        request.title = read_guest_utf16(memory, memory.load32(record + kDescription), kMostTextUnits);
        if (request.title.empty()) {
            request.title = "Enter a name";
        }
        request.initial = initial;
        request.limit = n;
        request.accepts = ui::hunter_name_character;
        // Looks the dialog up again instead of capturing locals, since it may run after this
        // function has returned. A cancel also fills pending, with an empty text, because a filled
        // pending is what triggers delivery.
        auto answer = [](std::optional<std::string> text) {
            OskDialog& state = osk_dialog();
            state.cancelled = !text.has_value();
            state.pending = text.value_or(std::string());
        };
        if (ui::open_game_text_input(std::move(request), answer)) {
            std::cout << "[osk] on-screen keyboard open, up to " << n << " characters\n";
            return;
        }
    }
    // Reached when the keyboard is not wanted or did not open. The game's initial text wins over
    // the name from the settings; without a record the text is kept but deliver has nowhere to
    // write it.
    osk.cancelled = false;
    osk.pending = initial.empty() ? live.name : initial;
}

void init_start(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    GuestMemory& memory = runtime.memory();
    const uint32_t block = arg(ctx, 0);
    OskDialog& osk = osk_dialog();
    if (trace_osk()) {
        std::cout << "[osk-trace] InitStart " << kestle::hex32(block) << ", status " << osk.status << '\n';
        dump_parameters(memory, block);
    }
    // A second start is refused until get_status has brought the status back to 0, so a running
    // request keeps its block.
    if (osk.status != 0) {
        kernel().finish(ctx, kDialogBusy);
        return;
    }
    osk.block = block;
    osk.pending.reset();
    osk.cancelled = false;
    set_status(memory, 1);
    // Must follow the resets above, since it may already fill pending.
    open_request(memory, data_record(memory, block));
    kernel().finish(ctx, 0);
}

void update(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    OskDialog& osk = osk_dialog();
    if (trace_osk()) {
        std::cout << "[osk-trace] Update(" << arg(ctx, 0) << "), status " << osk.status << '\n';
    }
    // An immediate answer is pending while the status is still 1. Waiting for 2 lets the game see
    // the dialog open before it finishes.
    if (osk.status == 2 && osk.pending) {
        deliver(runtime.memory());
    }
    kernel().finish(ctx, 0);
}

// Returns the status from before the step it takes. With an immediate answer and no update calls,
// polling gives 1, 2, 3, and after shutdown 4, then 0.
void get_status(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    GuestMemory& memory = runtime.memory();
    OskDialog& osk = osk_dialog();
    const uint32_t s = osk.status;
    if (s == 1) {
        set_status(memory, 2);
    } else if (s == 2) {
        if (osk.pending) {
            deliver(memory);
        }
    } else if (s == 4) {
        // The 0 is mirrored first; with the block already cleared, the game's copy would stay at
        // 4.
        set_status(memory, 0);
        osk.block = 0;
    }
    if (trace_osk()) {
        std::cout << "[osk-trace] GetStatus -> " << s << '\n';
    }
    kernel().finish(ctx, s);
}

void shutdown_start(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    GuestMemory& memory = runtime.memory();
    OskDialog& osk = osk_dialog();
    if (trace_osk()) {
        std::cout << "[osk-trace] ShutdownStart, status " << osk.status << '\n';
        dump_parameters(memory, osk.block);
    }
    // Only a finished dialog can be shut down, so an answer is delivered before the block is let
    // go.
    if (osk.status != 3) {
        kernel().finish(ctx, kDialogBusy);
        return;
    }
    set_status(memory, 4);
    kernel().finish(ctx, 0);
}

}  // namespace

// One dialog for the whole program, created on first use and shared by the handlers and the
// keyboard's answer.
OskDialog& osk_dialog() {
    static OskDialog state;
    return state;
}

uint32_t osk_limit(const GuestMemory& memory, uint32_t record) {
    const uint32_t capacity = memory.load32(record + kCapacity);
    // Guards the subtraction: capacity 0 gives 0 instead of wrapping round. Capacity 17 gives 16;
    // an own limit of 8 lowers that to 8, while an own limit of 20 leaves 16.
    uint32_t n = capacity == 0 ? 0 : capacity - 1;
    const uint32_t own = memory.load32(record + kMostCharacters);
    if (own != 0 && n >= own) {
        n = own;
    }
    return n;
}

// The entries go by position and the four functions share one signature, so a swapped pair would
// still compile.
UtilityDialogHandlers osk_handlers() { return {init_start, update, get_status, shutdown_start}; }

}  // namespace zorvik
