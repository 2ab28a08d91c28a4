/*
 * Connects translated overlay code to the guest modules that the game swaps in and out of fixed
 * memory slots. At start-up each candidate library is checked against a table and its own record,
 * then added to the corpus list. When execution reaches an address without code, a hook finds the
 * slot, hashes the guest bytes and registers the functions of the library whose hash agrees.
 * Revalidation later removes registrations whose bytes have changed. The state lives in
 * function-local statics keyed by slot base and has no locking.
 */
#include "profiles/zorvik/hle/overlays/overlay_libraries.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <iostream>
#include <span>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/dynamic_library.h"
#include "platform/executable_folders.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/overlays/overlay_libraries_private.h"
#include "profiles/zorvik/hle/overlays/tesk_gather_hook.h"
#include "platform/text_helpers.h"
#include "runtime/error.h"
#include "runtime/guest_memory.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/runtime_hooks.h"
#include "runtime/thread_identity.h"

namespace zorvik {

namespace fs = std::filesystem;
using kestle::GuestMemory;
using kestle::hex32;
using kestle::Runtime;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

namespace {

// The header's magic and the offsets of the fields read from it.
constexpr u8 kOverlayMagic[4] = {'M', 'W', 'o', '3'};
constexpr u32 kLoadAddressOffset = 8;
// The two sizes leave out the header, so the whole image is their sum plus 64 bytes.
constexpr u32 kSizeAOffset = 12;
constexpr u32 kSizeBOffset = 16;
constexpr u32 kNameOffset = 32;
// The name field runs from offset 32 to 64, which is exactly the end of the header.
constexpr u32 kNameLength = 32;

// Libraries bind these by name when they are loaded, against the program's
// exported symbols. A static program only holds what something in it refers
// to; referring to them here keeps them in every program that loads
// libraries, including one whose own code never calls them.
struct OverlayImports {
    bool (*follow_hook)(Runtime&, kestle::AllegrexContext&, GuestMemory::AotFastView&, u32);
    void (*prepare_overlay)(Runtime&, const kestle::AllegrexContext&);
    kestle::InterpreterExit (*interpret)(Runtime&, kestle::AllegrexContext&, u64);
    bool (Runtime::*chained_call)(kestle::AllegrexContext&, GuestMemory::AotFastView*);
    void (Runtime::*unsupported)(u32, u32, const std::string&);
    void (Runtime::*register_function)(u32, kestle::RecompiledFunction, std::string);
};
// Nothing reads this table, so the attribute is what stops the compiler from dropping it along
// with the references it holds.
[[gnu::used]] const OverlayImports overlay_imports = {
    &follow_tesk_gather_hook,
    &prepare_tesk_overlay,
    &kestle::interpret_allegrex,
    &Runtime::invoke_chained_call,
    &Runtime::unsupported,
    &Runtime::register_function,
};

// Loading a library runs its code: only the game's own libraries are
// loaded, and only from a folder (and a file) no other user can write to.
bool writable_by_others(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    // A path whose permissions cannot be read counts as writable and is refused. For example, mode
    // 0775 is refused for its group write bit, while 0755 passes.
    return ec || (perms & (fs::perms::group_write | fs::perms::others_write)) != fs::perms::none;
}

const OverlayLibraryRow* table_row(const std::string& library) {
    for (const OverlayLibraryRow& row : overlay_library_table()) {
        // The file stem has to equal the row's library name exactly, including case.
        if (row.library == library) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<OverlayCorpus>& corpus_list() {
    static std::vector<OverlayCorpus> list;
    return list;
}

// Messages name paths as UTF-8; bytes that are not, and control characters,
// are shown escaped rather than ending the start-up or reaching the terminal.
std::string display(const fs::path& path) {
    return printable_path(path);
}

u32 read_le32(const std::vector<u8>& bytes, u32 offset) {
    // Bytes are widened before shifting so that the top one cannot run into a sign bit. The bytes
    // 80 A5 A5 09 give 0x09A5A580. The caller guarantees that offset + 3 lies inside the vector.
    return u32{bytes[offset]} | (u32{bytes[offset + 1]} << 8) | (u32{bytes[offset + 2]} << 16) |
           (u32{bytes[offset + 3]} << 24);
}

// 64-bit FNV-1a, the hash a library's generator took of the guest bytes.
constexpr u64 fnv1a_offset_basis = 0xcbf29ce484222325ull;
constexpr u64 fnv1a_prime = 0x100000001b3ull;

// In place when the span is one piece of guest memory; otherwise byte by
// byte, so the error names the first byte outside it.
u64 hash_guest_span(const GuestMemory& memory, u32 address, u64 length) {
    // Both paths below fold the bytes in the same order, so the result does not depend on how
    // guest memory is laid out. A length of zero returns the offset basis.
    u64 hash = fnv1a_offset_basis;
    if (const u8* p = memory.raw_pointer(address, length)) {
        for (const u8 b : std::span<const u8>(p, static_cast<std::size_t>(length))) {
            hash ^= b;
            hash *= fnv1a_prime;
        }
        return hash;
    }
    for (u64 i = 0; i < length; ++i) {
        hash ^= memory.load8(address + static_cast<u32>(i));
        hash *= fnv1a_prime;
    }
    return hash;
}

// A library is native code run inside the program, so its record must
// describe a module that lies wholly inside one slot before anything of it
// is used: matching hashes that span and installing clears that slot.
bool fits_a_slot(const OverlayInfo& info) {
    // The last bound is an end and not a base, so the loop stops one short of it. A module based
    // anywhere but at the start of a slot is refused.
    for (std::size_t i = 0; i + 1 < overlay_slot_bounds.size(); ++i) {
        if (info.guest_base != overlay_slot_bounds[i]) {
            continue;
        }
        const u64 room = overlay_slot_bounds[i + 1] - overlay_slot_bounds[i];
        // The sum is made in 64 bits so that a huge code size cannot wrap round and appear to fit.
        // For game_sub the room is 0x100E80, the image takes 0xE2480, and header plus code take
        // 0xB5E78.
        return info.image_size <= room && u64{overlay_header_size} + info.code_size <= room;
    }
    return false;
}

std::optional<fs::path> overlay_folder() {
    fs::path configured;
    try {
        configured = environment_path("ZORVIK_OVERLAY_DIR");
    } catch (const std::system_error&) {
        // A bad setting gives no folder at all rather than falling back to the bundled one, so the
        // user sees that the chosen folder was not used.
        std::cerr << "[overlay] ZORVIK_OVERLAY_DIR is not a valid path, no overlay libraries loaded\n";
        return std::nullopt;
    }
    // Libraries are loaded as code: never from a folder that depends on the
    // directory the program happens to be started in.
    if (!configured.empty()) {
        if (!configured.is_absolute()) {
            std::cerr << "[overlay] ZORVIK_OVERLAY_DIR must name an absolute folder, no overlay libraries loaded from "
                      << display(configured) << "\n";
            return std::nullopt;
        }
        return configured;
    }
    fs::path bundled = bundled_overlay_directory();
    if (bundled.empty()) {
        std::cerr << "[overlay] no overlay libraries: the program's own folder is unknown\n";
        return std::nullopt;
    }
    return bundled;
}

}  // namespace

std::optional<OverlaySlot> overlay_slot_of(u32 pc) {
    for (std::size_t i = 0; i + 1 < overlay_slot_bounds.size(); ++i) {
        // Ends are exclusive: 0x09C14280 belongs to the second slot, not the first. Addresses
        // below the first bound or from 0x09D5FF00 on belong to none.
        if (pc >= overlay_slot_bounds[i] && pc < overlay_slot_bounds[i + 1]) {
            return OverlaySlot{overlay_slot_bounds[i], overlay_slot_bounds[i + 1]};
        }
    }
    return std::nullopt;
}

const std::vector<OverlayCorpus>& overlay_corpora() { return corpus_list(); }

// Columns are the file stem, module name, guest base, image size and code size, and a library's
// record must agree with the last four. Eight of these rows share the base 0x09A5A580, so their
// modules replace one another in the first slot and the code hash has to tell them apart.
std::vector<OverlayLibraryRow>& overlay_library_table() {
    static std::vector<OverlayLibraryRow> table = {
        {"quenmark", "game_sub", 0x09C14280, 0xE2480, 0xB5E38},
        {"dovrel", "lobby_task", 0x09A5A580, 0xB0680, 0xA2318},
        {"piskett", "arcade_task", 0x09A5A580, 0xFC00, 0xF0D4},
        {"lunhaw", "edit_task", 0x09A5A580, 0x8E00, 0x795C},
        {"brevik", "install_task", 0x09A5A580, 0x3200, 0x2FC4},
        {"totwell", "gallery_task", 0x09A5A580, 0x2300, 0x1D14},
        {"sarnby", "option_task", 0x09A5A580, 0x1900, 0x1798},
        {"melkin", "demo_task", 0x09A5A580, 0x1980, 0x1744},
        {"ardwick", "cont_task", 0x09A5A580, 0xB00, 0x81C},
    };
    return table;
}

std::map<u32, u64>& installed_overlays() {
    static std::map<u32, u64> map;
    return map;
}

std::map<u32, u64>& installed_headers() {
    static std::map<u32, u64> map;
    return map;
}

std::map<u32, u64>& unmatched_overlays() {
    static std::map<u32, u64> map;
    return map;
}

std::vector<u8> copy_guest_bytes(const GuestMemory& memory, u32 address, u32 size) {
    std::vector<u8> bytes;
    // A size that leaves guest memory ends at the first bad byte, so only a
    // size that fits is worth reserving.
    if (memory.contains(address, size)) {
        bytes.reserve(size);
    }
    for (u32 i = 0; i < size; ++i) {
        bytes.push_back(memory.load8(address + i));
    }
    return bytes;
}

bool is_overlay_library_file(const fs::path& path) {
    // All three suffixes are accepted on every platform, and the comparison is case-sensitive.
    const fs::path extension = path.extension();
    return extension == ".so" || extension == ".dylib" || extension == ".dll";
}

u64 overlay_header_hash(const Runtime& runtime, u32 slot_base) {
    return hash_guest_span(runtime.memory(), slot_base, overlay_header_size);
}

u64 overlay_code_hash(const GuestMemory& memory, const OverlayCorpus& record) {
    // Covers the header and the code but nothing behind them, so data that changes later in the
    // image does not spoil the match. For lobby_task that is 0xA2358 bytes of an image of 0xB0680.
    return hash_guest_span(memory, record.guest_base, u64{overlay_header_size} + record.code_size);
}

std::optional<OverlayImageInfo> describe_overlay_image(const GuestMemory& memory, u32 slot_base) {
    const std::vector<u8> header = copy_guest_bytes(memory, slot_base, overlay_header_size);
    // The copy above either holds all 64 bytes or has thrown, so the fixed offsets here stay in
    // range. The load address must name this very slot; a header meant for another base is not
    // accepted as describing the image.
    if (!std::equal(std::begin(kOverlayMagic), std::end(kOverlayMagic), header.begin()) ||
        read_le32(header, kLoadAddressOffset) != slot_base) {
        return std::nullopt;
    }
    OverlayImageInfo info;
    info.total_size = read_le32(header, kSizeAOffset) + read_le32(header, kSizeBOffset) + overlay_header_size;
    const auto name_begin = header.begin() + kNameOffset;
    // A name that fills all 32 bytes needs no terminator; the search then stops at the end of the
    // field.
    const auto name_end = std::find(name_begin, name_begin + kNameLength, u8{0});
    info.module_name.assign(name_begin, name_end);
    return info;
}

void dump_overlay_image(const GuestMemory& memory, u32 begin, u32 end) {
    const std::optional<std::string> dir = environment_utf8("ZORVIK_DUMP_OVERLAYS");
    // An empty value names no folder; the dump would land in whatever folder
    // the program was started from.
    if (!dir.has_value() || dir->empty()) {
        log_once("overlay-dump-hint",
                 "[overlay] set ZORVIK_DUMP_OVERLAYS=<dir> to dump the loaded overlay for recompilation");
        return;
    }
    std::vector<u8> bytes;
    // A valid header gives the exact length to dump. Without one the whole slot is copied and its
    // trailing zeros are cut off.
    const std::optional<OverlayImageInfo> image = describe_overlay_image(memory, begin);
    if (image.has_value() && image->total_size != 0) {
        bytes = copy_guest_bytes(memory, begin, image->total_size);
    } else {
        bytes = copy_guest_bytes(memory, begin, end - begin);
        const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](u8 b) { return b != 0; });
        // The base of a reverse iterator points one past the element it refers to, so the last
        // non-zero byte is kept: if it has index 9, erasing starts at 10. In a slot of zeros the
        // search reaches the end, everything is erased, and the slot is reported as empty below.
        bytes.erase(last.base(), bytes.end());
    }
    if (bytes.empty()) {
        std::cerr << "[overlay] slot " << hex32(begin) << " is empty\n";
        return;
    }
    const fs::path folder = path_from_utf8(*dir);
    std::error_code ignored;
    // The error is dropped here because a folder that could not be made shows up as a failed
    // write, which throws.
    fs::create_directories(folder, ignored);
    // The name depends on the slot base alone, so a dump of another module from the same slot
    // replaces the earlier one.
    const fs::path file = folder / ("overlay_" + hex32(begin).substr(2) + ".bin");
    // Written beside the target, synced and moved over it, so an old dump is
    // never left half overwritten.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!vosk::platform::write_file_atomic(file, text, nullptr, ".tmp")) {
        throw kestle::Error("Cannot write overlay dump: " + display(file));
    }
    std::cout << "[overlay] dumped " << bytes.size() / 1024 << " KiB to " << display(file) << "\n";
    std::cout << "[overlay] recompile it with: aotgen overlay " << display(file) << " --out <dir> --base "
              << hex32(begin) << " --library <name> --code-size <bytes>\n";
}

// Checks run from the cheapest to the most detailed, and a library joins the corpus list after
// passing all of them. A refusal is logged and returns, so the scan carries on with the next file.
void load_overlay_library(const fs::path& path) {
    const std::string name = display(path.filename());
    // The name and the permissions are checked before loading, because loading a shared library
    // already runs its initialisers.
    const OverlayLibraryRow* row = table_row(display(path.stem()));
    if (row == nullptr) {
        std::cerr << "[overlay] " << name << " is not one of the game's overlay libraries\n";
        return;
    }
    if (writable_by_others(path)) {
        std::cerr << "[overlay] " << name << " is writable by other users, not loaded\n";
        return;
    }
    vosk::platform::LibraryLoadError error;
    // The library is not unloaded again, which keeps the registration function stored in the
    // corpus list callable for the rest of the process.
    void* library = vosk::platform::load_library(path, &error);
    if (library == nullptr) {
        std::cerr << "[overlay] cannot load " << name << ": error " << error.code;
        if (!error.detail.empty()) {
            std::cerr << " (" << error.detail << ")";
        }
        std::cerr << "\n";
        return;
    }
    const auto info_export =
        reinterpret_cast<OverlayInfoExport>(vosk::platform::library_symbol(library, "zorvik_overlay_info"));
    const auto register_export = reinterpret_cast<RegisterOverlayExport>(
        vosk::platform::library_symbol(library, "zorvik_register_overlay"));
    if (info_export == nullptr || register_export == nullptr) {
        std::cerr << "[overlay] " << name << " is not an overlay library\n";
        return;
    }
    const OverlayInfo* info = info_export();
    // The version is compared before any other field is read, since the layout of the record
    // depends on it.
    if (info == nullptr || info->version != kOverlayInterfaceVersion) {
        std::cerr << "[overlay] " << name << " was built for a different host\n";
        return;
    }
    // Must come before the comparison with the table row, because comparing a std::string with a
    // null pointer is undefined.
    if (info->module_name == nullptr) {
        std::cerr << "[overlay] " << name << " names no guest module\n";
        return;
    }
    // The record must describe the very module the library is named for,
    // before any of its functions can be registered.
    if (info->module_name != row->module_name || info->guest_base != row->guest_base ||
        info->image_size != row->image_size || info->code_size != row->code_size) {
        std::cerr << "[overlay] " << name << " is not the library of " << row->module_name << ": it describes "
                  << info->module_name << " at " << hex32(info->guest_base) << ", image size "
                  << hex32(info->image_size) << ", code size " << hex32(info->code_size) << "\n";
        return;
    }
    // Agreeing with the table is not enough, as rows can be added to it; the slot bounds are
    // checked separately.
    if (!fits_a_slot(*info)) {
        std::cerr << "[overlay] " << name << " does not fit the overlay slots: base " << hex32(info->guest_base)
                  << ", image size " << hex32(info->image_size) << ", code size " << hex32(info->code_size) << "\n";
        return;
    }
    // The record's fields are copied, including the text of the module name, so matching does not
    // go back to the library's own record.
    corpus_list().push_back(OverlayCorpus{info->module_name, info->guest_base, info->image_size, info->code_size,
                                          info->code_hash, register_export});
}

void scan_overlay_directory() {
    const std::optional<fs::path> folder = overlay_folder();
    if (!folder.has_value()) {
        return;
    }
    std::error_code ec;
    // Opening the folder with an error code turns a missing or unreadable folder into a message
    // instead of an exception.
    fs::directory_iterator it(*folder, ec);
    if (ec) {
        std::cerr << "[overlay] no overlay libraries in " << display(*folder) << "\n";
        return;
    }
    if (writable_by_others(*folder)) {
        std::cerr << "[overlay] " << display(*folder) << " is writable by other users, no overlay libraries loaded\n";
        return;
    }
    std::vector<fs::path> paths;
    for (; it != fs::directory_iterator(); ++it) {
        if (it->is_regular_file() && is_overlay_library_file(it->path())) {
            paths.push_back(it->path());
        }
    }
    // Directory order is unspecified. Sorting makes the load order, and with it the order in which
    // records are tried, the same on each run.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        load_overlay_library(path);
    }
    std::cout << "Overlay corpora: " << corpus_list().size() << " from " << display(*folder) << "\n";
}

// Returns false in four cases: pc is outside the slots, the image is already known to have no
// library, the right library is already installed, or none matches. In the last case the image is
// reported, offered for dumping and remembered.
bool install_overlay_matching(Runtime& runtime, u32 pc) {
    const std::optional<OverlaySlot> slot = overlay_slot_of(pc);
    if (!slot.has_value()) {
        return false;
    }
    const GuestMemory& memory = runtime.memory();
    // A remembered miss costs one 64-byte hash instead of hashing the code span for each library
    // again. It holds until the header in the slot changes or forget_unmatched_overlays is called.
    if (const auto known = unmatched_overlays().find(slot->base);
        known != unmatched_overlays().end() && known->second == overlay_header_hash(runtime, slot->base)) {
        return false;
    }
    for (const OverlayCorpus& record : corpus_list()) {
        // The base is compared first, so the long hash is taken just for records that belong to
        // this slot.
        if (record.guest_base != slot->base || overlay_code_hash(memory, record) != record.code_hash) {
            continue;
        }
        // Already installed: pc is a word the library has no code for, and
        // the interpreter takes it.
        if (const auto current = installed_overlays().find(slot->base);
            current != installed_overlays().end() && current->second == record.code_hash) {
            return false;
        }
        // The whole slot, so nothing of a larger module that held it before
        // survives past this one's end.
        runtime.unregister_functions(slot->base, slot->end);
        // Registration has to follow the clearing above; the other way round, the new functions
        // would be removed again.
        record.register_overlay(&runtime);
        installed_overlays()[slot->base] = record.code_hash;
        // Kept so that revalidate_overlays can confirm the installation from the header alone.
        installed_headers()[slot->base] = overlay_header_hash(runtime, slot->base);
        std::cout << "[overlay] installed " << record.module_name << " (" << record.image_size / 1024 << " KiB) at "
                  << hex32(slot->base) << "\n";
        return true;
    }
    const std::optional<OverlayImageInfo> image = describe_overlay_image(memory, slot->base);
    const std::string name = image.has_value() ? image->module_name : std::string("the overlay");
    log_once("overlay-miss:" + hex32(slot->base),
             "[overlay] no recompiled corpus for " + name + " loaded at " + hex32(slot->base));
    dump_overlay_image(memory, slot->base, slot->end);
    // Recorded after the dump, so if writing the dump throws, the image is not marked as unmatched
    // and the next miss tries again.
    unmatched_overlays()[slot->base] = overlay_header_hash(runtime, slot->base);
    return false;
}

// Compares each installed slot with guest memory in two stages, first the short header hash and
// then the full code hash if needed. Entries leave the installed and header maps together, so the
// two keep the same slots.
void revalidate_overlays(Runtime& runtime) {
    std::map<u32, u64>& installed = installed_overlays();
    std::map<u32, u64>& headers = installed_headers();
    // No increment in the loop header: erasing already returns the next entry, and each path that
    // keeps an entry advances by itself.
    for (auto it = installed.begin(); it != installed.end();) {
        const u32 base = it->first;
        const u64 hash = it->second;
        const OverlayCorpus* record = nullptr;
        for (const OverlayCorpus& candidate : corpus_list()) {
            if (candidate.guest_base == base && candidate.code_hash == hash) {
                record = &candidate;
            }
        }
        if (record == nullptr) {
            headers.erase(base);
            it = installed.erase(it);
            continue;
        }
        const u64 header = overlay_header_hash(runtime, base);
        // An equal header is taken to mean the same module is still there, which avoids hashing up
        // to several hundred KiB for each slot.
        if (const auto known = headers.find(base); known != headers.end() && known->second == header) {
            ++it;
            continue;
        }
        if (overlay_code_hash(runtime.memory(), *record) == hash) {
            // The full hash confirmed the module, so its present header hash is stored and the
            // next call can take the short path.
            headers[base] = header;
            ++it;
            continue;
        }
        const std::optional<OverlaySlot> slot = overlay_slot_of(base);
        // Clears to the end of the slot, the same range that installing cleared. The image size is
        // used if the base lies in no slot.
        runtime.unregister_functions(base, slot.has_value() ? slot->end : base + record->image_size);
        std::cout << "[overlay] " << record->module_name << " was replaced in " << hex32(base) << "\n";
        headers.erase(base);
        it = installed.erase(it);
    }
}

void forget_unmatched_overlays() { unmatched_overlays().clear(); }

bool overlay_missing_function_hook(Runtime& runtime, kestle::AllegrexContext&, u32 pc) {
    return install_overlay_matching(runtime, pc);
}

// Handles an instruction the runtime does not support at pc. Inside a slot this can mean that the
// module was swapped while the functions of the old one were still registered.
bool overlay_unsupported_hook(Runtime& runtime, kestle::AllegrexContext&, u32 pc, u32) {
    const std::optional<OverlaySlot> slot = overlay_slot_of(pc);
    if (!slot.has_value()) {
        return false;
    }
    // Must run before the test below, which would otherwise find the outdated installation and
    // give up.
    revalidate_overlays(runtime);
    if (installed_overlays().contains(slot->base)) {
        // The installed library still agrees with memory, so replacing it would not help and the
        // instruction is left to the runtime's own handling.
        return false;
    }
    return install_overlay_matching(runtime, pc);
}

void install_overlay_support(Runtime&) {
    // The corpus list is filled before the hooks are set, so the first miss already sees every
    // accepted library.
    scan_overlay_directory();
    kestle::set_runtime_missing_function_hook(&overlay_missing_function_hook);
    kestle::set_runtime_unsupported_hook(&overlay_unsupported_hook);
}

}  // namespace zorvik
