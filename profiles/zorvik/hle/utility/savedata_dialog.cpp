/*
 * Carries out each save-data request inside InitStart and leaves the polling afterwards to the
 * shared dialog lifecycle. init_start logs the block, run_request chooses a load, save, delete or
 * sizes request by the mode word, and the outcome is stored in the block before the lifecycle
 * starts. The helpers here turn block fields into names, keys and a chosen save for those
 * requests. The memory stick path sits in the one SavedataDialog, and register_savedata has to set
 * it before a request runs.
 */
#include "profiles/zorvik/hle/utility/savedata_dialog.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/utility/dialog_traces.h"
#include "profiles/zorvik/hle/utility/savedata_block.h"
#include "profiles/zorvik/savedata/save_protection.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "profiles/zorvik/savedata/save_switch.h"
#include "runtime/guest_memory.h"
#include "runtime/thread_identity.h"

namespace zorvik {

using kestle::GuestMemory;
using std::uint32_t;
using namespace savedata_block;

namespace {

// The index is the mode number. The names serve the log alone: modes 11 to 22 have names here, but
// run_request turns them down.
constexpr std::array<std::string_view, 23> kModeNames = {
    "AUTOLOAD",       "AUTOSAVE",  "LOAD",          "SAVE",   "LISTLOAD",        "LISTSAVE",
    "LISTDELETE",     "DELETE",    "SIZES",         "AUTODELETE", "SINGLEDELETE", "LIST",
    "FILES",          "MAKEDATASECURE", "MAKEDATA", "READDATASECURE", "READDATA", "WRITEDATASECURE",
    "WRITEDATA",      "ERASESECURE", "ERASE",       "DELETEDATA", "GETSIZE"};

// Ends the walk through a list that has no closing empty entry.
constexpr std::size_t kMostListedNames = 64;

// Entries lie 20 bytes apart, so the third starts at list + 40. The first entry that begins with a
// zero byte ends the list, and a list address of 0 gives no names.
std::vector<std::string> save_name_list(const GuestMemory& memory, uint32_t block) {
    std::vector<std::string> names;
    const uint32_t list = memory.load32(block + kNameList);
    if (list == 0) {
        return names;
    }
    for (std::size_t i = 0; i < kMostListedNames; ++i) {
        const uint32_t at = list + static_cast<uint32_t>(i * kSaveNameSize);
        if (memory.load8(at) == 0) {
            break;
        }
        names.push_back(read_cstring(memory, at, kSaveNameSize));
    }
    return names;
}

// Checks the block's size first: in a shorter block, the key's offsets would hold unrelated
// memory. An all-zero key is still returned, so callers test for it themselves.
std::optional<savedata::Block> block_key(const GuestMemory& memory, uint32_t block) {
    if (memory.load32(block + kSize) <= kKeyedSize) {
        return std::nullopt;
    }
    savedata::Block key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = memory.load8(block + kKey + static_cast<uint32_t>(i));
    }
    return key;
}

// Writes one line per request, with the mode and names; tracing adds sizes, the state of the key
// and the name list to the same line.
void log_request(const GuestMemory& memory, uint32_t block) {
    const uint32_t mode = memory.load32(block + kMode);
    std::string line = "[savedata] " + std::string(savedata_mode_name(mode)) + " (" + std::to_string(mode) + ")" +
                       " game=\"" + read_cstring(memory, block + kGameName, kGameNameSize) + "\"" + " save=\"" +
                       read_cstring(memory, block + kSaveName, kSaveNameSize) + "\"" + " file=\"" +
                       read_cstring(memory, block + kFileName, kFileNameSize) + "\"";
    if (trace_savedata()) {
        auto word = [&](uint32_t offset) { return memory.load32(block + offset); };
        line += " size=" + kestle::hex32(word(kSize)) + " buf=" + kestle::hex32(word(kBuffer)) +
                " bufSize=" + kestle::hex32(word(kBufferSize)) + " dataSize=" + kestle::hex32(word(kDataSize)) +
                " overwrite=" + std::to_string(word(kOverwrite)) + " focus=" + std::to_string(word(kFocus)) +
                " icon0=" + std::to_string(word(kIcon0 + kFileRecordFileSize)) +
                " icon1=" + std::to_string(word(kIcon1 + kFileRecordFileSize)) +
                " pic1=" + std::to_string(word(kPic1 + kFileRecordFileSize)) +
                " snd0=" + std::to_string(word(kSnd0 + kFileRecordFileSize));
        if (const auto key = block_key(memory, block)) {
            // Traces never carry a key: only whether the game passed one.
            line += std::string(" key=") + (savedata::is_zero(*key) ? "none" : "hidden") +
                    " secureVersion=" + std::to_string(word(kSecureVersion));
        }
        const std::vector<std::string> names = save_name_list(memory, block);
        if (!names.empty()) {
            line += " list=[";
            for (std::size_t i = 0; i < names.size(); ++i) {
                line += (i ? ",\"" : "\"") + names[i] + "\"";
            }
            line += "]";
        }
    }
    // The names are the save folders' on the memory stick.
    std::cerr << printable(line) << '\n';
}

// Uses the steady clock, so a change of the system time cannot distort the measured span.
std::string milliseconds_since(std::chrono::steady_clock::time_point start) {
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", spent.count());
    return text;
}

void init_start(kestle::Runtime& runtime, kestle::AllegrexContext& ctx) {
    GuestMemory& memory = runtime.memory();
    const uint32_t block = arg(ctx, 0);
    SavedataDialog& dialog = savedata_dialog();
    if (dialog.lifecycle.status() != 0) {
        std::cerr << "[savedata] InitStart while a dialog is active (status " << dialog.lifecycle.status() << ")\n";
    }
    log_request(memory, block);
    const auto start = std::chrono::steady_clock::now();
    // The whole request, file work included, runs before this call returns to the game, which is
    // why its duration is logged.
    const uint32_t result = run_request(memory, block);
    std::cerr << "[savedata-perf] run_request=" << milliseconds_since(start)
              << " ms, outcome=" << kestle::hex32(result) << '\n';
    // Stored before the lifecycle starts, so the outcome is in place by the time the game polls.
    memory.store32(block + kResult, result);
    if (result != 0 || trace_savedata()) {
        std::cerr << "[savedata] result " << kestle::hex32(result) << '\n';
    }
    dialog.lifecycle.start();
    // The call itself reports success even when the request failed; the game learns of the failure
    // from the block's result word.
    kernel().finish(ctx, 0);
}

}  // namespace

// The single instance, created on first use. The request functions take the memory stick path from
// it.
SavedataDialog& savedata_dialog() {
    static SavedataDialog dialog;
    return dialog;
}

// A mode past the table gives "UNKNOWN", so any number from the game can be logged.
std::string_view savedata_mode_name(uint32_t mode) {
    return mode < kModeNames.size() ? kModeNames[mode] : std::string_view("UNKNOWN");
}

// InitStart is the one handler written here; the others come from the shared lifecycle. The last
// argument logs statuses when tracing is on.
UtilityDialogHandlers savedata_handlers() {
    return lifecycle_handlers(savedata_dialog().lifecycle, init_start,
                              "[savedata] ShutdownStart before the dialog finished", [](uint32_t status) {
                                  if (trace_savedata()) {
                                      std::cerr << "[savedata] status " << status << '\n';
                                  }
                              });
}

void register_savedata(HleRegistrar& registrar, const std::filesystem::path& stick) {
    SavedataDialog& dialog = savedata_dialog();
    if (dialog.stick != stick) {
        dialog.stick = stick;
    }
    savedata::set_memory_stick(stick);
    // A save a crash interrupted is settled before anything (cloud sync's
    // start-up check included) reads the memory stick.
    savedata::finish_pending_saves(stick);
    // Bound last, so no game call can arrive through these handlers before interrupted saves are
    // settled.
    bind_utility_dialog(registrar, "Savedata", savedata_handlers());
}

std::string read_save_name(const GuestMemory& memory, uint32_t address) {
    std::string name = read_cstring(memory, address, kSaveNameSize);
    return name == "<>" ? std::string() : name;
}

// Collects what identifies a save on the stick. The key is set only when the block carries one
// that is not all zero, so an empty files.key means that the game gave none. Such a key is also
// remembered for the game, even when the call only probes whether a save exists.
savedata::SaveFiles request_files(const GuestMemory& memory, uint32_t block, const std::string& save) {
    savedata::SaveFiles files;
    files.game = read_cstring(memory, block + kGameName, kGameNameSize);
    files.save = save;
    files.file = read_cstring(memory, block + kFileName, kFileNameSize);
    if (const auto key = block_key(memory, block); key && !savedata::is_zero(*key)) {
        files.key = *key;
        savedata::remember_game_key(files.game, *key);
    }
    return files;
}

// The first match in list order wins. With A and B listed and only B on the stick, must_exist
// gives B, and without it the answer is A.
std::optional<std::string> pick_save_name(const GuestMemory& memory, uint32_t block, bool must_exist) {
    for (const std::string& name : save_name_list(memory, block)) {
        if (!must_exist || savedata::save_exists(savedata_dialog().stick, request_files(memory, block, name))) {
            return name;
        }
    }
    // With must_exist, no match means no answer. Otherwise the block's own save name stands in,
    // which may be empty.
    if (must_exist) {
        return std::nullopt;
    }
    return read_save_name(memory, block + kSaveName);
}

uint32_t run_request(GuestMemory& memory, uint32_t block) {
    const uint32_t mode = memory.load32(block + kMode);
    const std::string name = read_save_name(memory, block + kSaveName);
    // Turned down before the switch, so its default case sees 7, 9 and 10 alone. Mode 12, for
    // example, is logged as FILES and ends with kLoadParameters.
    if (mode > 10) {
        std::cerr << "[savedata] mode " << mode << " (" << savedata_mode_name(mode) << ") is not implemented\n";
        return savedata_result::kLoadParameters;
    }
    switch (mode) {
    // The automatic modes share the path of the plain ones, since no prompt is shown for either.
    case 0:
    case 2:
        return load_request(memory, block, name);
    case 1:
    case 3:
        return save_request(memory, block, name);
    case 4: {
        const auto picked = pick_save_name(memory, block, true);
        if (!picked) {
            return savedata_result::kNoSave;
        }
        // Written back so that the game can read from its block which save was chosen.
        write_cstring(memory, block + kSaveName, *picked, kSaveNameSize);
        return load_request(memory, block, *picked);
    }
    case 5: {
        // Without must_exist a name is always returned, so the empty fallback is never used.
        const std::string picked = pick_save_name(memory, block, false).value_or(std::string());
        write_cstring(memory, block + kSaveName, picked, kSaveNameSize);
        return save_request(memory, block, picked);
    }
    case 6: {
        const auto picked = pick_save_name(memory, block, true);
        // Nothing to delete gives the same code as a deletion that fails in delete_request.
        if (!picked) {
            return savedata_result::kNotDeleted;
        }
        write_cstring(memory, block + kSaveName, *picked, kSaveNameSize);
        return delete_request(memory, block, *picked);
    }
    case 8:
        // The block's save name plays no part here: sizes_request reads names from a record of its
        // own.
        return sizes_request(memory, block);
    default:  // 7, 9 and 10
        return delete_request(memory, block, name);
    }
}

}  // namespace zorvik
