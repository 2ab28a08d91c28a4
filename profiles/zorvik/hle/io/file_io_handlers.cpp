// The handlers of "IoFileMgrForUser" and "sceUmdUser".

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text_helpers.h"
#include "profiles/zorvik/hle/kernel/fast_loading.h"
#include "profiles/zorvik/hle/io/file_io.h"
#include "profiles/zorvik/hle/io/file_io_private.h"
#include "profiles/zorvik/hle/kernel/guest_date_time.h"
#include "profiles/zorvik/hle/kernel/guest_pointers.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/kernel/kernel.h"
#include "profiles/zorvik/hle/kernel/load_trace.h"
#include "profiles/zorvik/hle/io/mods_hooks.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace zorvik::file_io_detail {

namespace {

namespace fs = std::filesystem;
using kestle::AllegrexContext;
using kestle::GuestMemory;
using kestle::hex32;
using kestle::Runtime;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 max_path = 256;
constexpr u64 max_device_name = 64;
constexpr u32 stdout_fd = 1;
constexpr u32 stderr_fd = 2;

constexpr u32 mode_folder = 0x11FF;
constexpr u32 mode_file = 0x21FF;
constexpr u32 attributes_folder = 0x17;
constexpr u32 attributes_file = 0x27;

constexpr u64 all_ones = std::numeric_limits<u64>::max();
// A 64-bit failure of sceIoLseek: the code sign-extended.
constexpr u64 wide_error(u32 code) { return 0xFFFFFFFF00000000ull | code; }

// Ends a handler with a 32-bit result. The handlers here reach exactly one finish on each path, so
// an early exit finishes with its code and returns at once.
void finish(AllegrexContext& ctx, u32 value) { kernel().finish(ctx, value); }

std::string guest_path(const Runtime& rt, u32 address) { return read_cstring(rt.memory(), address, max_path); }

// Whether a guest buffer holds the bytes that are to be copied, checked
// before a host buffer is sized for them. Nothing to copy needs no buffer: a
// read at the end of a file into a null pointer is the game's normal case.
bool buffer_ok(const GuestMemory& memory, u32 address, u64 length) {
    return length == 0 || guest_range_ok(memory, address, length);
}

// Reused across reads: the emulation thread is the only caller.
std::vector<std::uint8_t>& scratch(u64 size) {
    static std::vector<std::uint8_t> buffer;
    // Resizing does not clear bytes left by an earlier call, so after a short read the tail of the
    // buffer is stale and must not go to the guest. The returned reference is to the one shared
    // buffer, and the next call changes it.
    buffer.resize(static_cast<std::size_t>(size));
    return buffer;
}

OpenFile* find_file(IoState& io, u32 fd) {
    // The pointer leads into a std::map, so adding or closing other descriptors leaves it valid;
    // closing this one ends it. Null means an unknown descriptor.
    const auto it = io.files.find(fd);
    return it != io.files.end() ? &it->second : nullptr;
}

void io_open(Runtime& rt, AllegrexContext& ctx) {
    const std::string path = guest_path(rt, arg(ctx, 0));
    const u32 flags = arg(ctx, 1);
    const std::int32_t result = open_file(path, static_cast<int>(flags));
    // The error codes have their top bit set, so as a signed number they are negative: 0x80010002
    // is a failure, while a descriptor such as 3 is not. Failures are logged even with tracing
    // off.
    if (trace_io() || result < 0) {
        std::cerr << "[io] open " << printable(path) << " flags=" << hex32(flags) << " -> "
                  << hex32(static_cast<u32>(result)) << "\n";
    }
    finish(ctx, static_cast<u32>(result));
}

void io_close(Runtime&, AllegrexContext& ctx) {
    // Erasing the entry also destroys its stream and folder listing. Descriptors are not reused,
    // so a second close of the same number finds nothing and reports a bad descriptor instead of
    // closing a newer file.
    const bool removed = io_state().files.erase(arg(ctx, 0)) != 0;
    finish(ctx, removed ? 0 : io_error::bad_descriptor);
}

void io_read(Runtime& rt, AllegrexContext& ctx) {
    IoState& io = io_state();
    const u32 fd = arg(ctx, 0);
    const u32 buffer = arg(ctx, 1);
    const u32 length = arg(ctx, 2);
    OpenFile* file = find_file(io, fd);
    if (file == nullptr || file->kind == OpenFileKind::folder) {
        finish(ctx, io_error::bad_descriptor);
        return;
    }
    const bool on_stick = file->kind == OpenFileKind::memory_stick_file;
    // A disc file ends at the size recorded for it. A memory-stick file is asked for its length at
    // each read, since writes can make it grow; a length that cannot be had counts as 0, and the
    // read then returns 0 bytes as at the end of the file.
    u64 end = file->size;
    if (on_stick) {
        end = file->stream ? file->stream->size().value_or(0) : 0;
    }
    // The position is compared first because a seek may have put it beyond the end, where the
    // unsigned subtraction would wrap to a huge count. With an end of 1000 and a length of 256,
    // position 900 gives 100 bytes and position 1200 gives 0.
    const u64 wanted = file->position < end ? std::min<u64>(length, end - file->position) : 0;
    // The check covers the bytes that can really arrive, not the length asked for: a request for
    // 65536 bytes with 100 left in the file needs 100 valid bytes of guest memory.
    if (!buffer_ok(rt.memory(), buffer, wanted)) {
        finish(ctx, error_illegal_address);
        return;
    }

    std::vector<std::uint8_t>& bytes = scratch(wanted);
    u64 n = 0;
    if (on_stick) {
        n = file->stream ? file->stream->read_at(file->position, bytes) : 0;
    } else {
        n = read_disc(io, *file, file->position, bytes);
    }
    // The source may deliver fewer bytes than wanted, so n and not the buffer's size decides how
    // much is copied.
    if (n != 0) {
        rt.memory().copy_in(buffer, std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
    }
    if (!on_stick && file->in_archive && n != 0) {
        // The bytes are in guest memory now: an overlay image that was just
        // read to its end may carry memory writes of its patches.
        mods::code_loaded(rt);
    }

    if (on_stick) {
        load_trace::note_memory_stick_read(n);
    } else {
        load_trace::note_disc_read(n);
        fast_loading::note_disc_read();
    }
    // Traced before the position moves, so the offset shown is where this read began.
    if (trace_io()) {
        std::cerr << "[io] read fd=" << fd << " " << printable(file->path) << " offset=" << file->position
                  << " size=" << n << " -> " << hex32(buffer) << "\n";
    }
    // Advancing by the count delivered leaves the position right behind the last byte the game
    // received, so a short read can be continued by another one.
    file->position += n;
    finish(ctx, static_cast<u32>(n));
}

void io_write(Runtime& rt, AllegrexContext& ctx) {
    IoState& io = io_state();
    const u32 fd = arg(ctx, 0);
    const u32 data = arg(ctx, 1);
    const u32 length = arg(ctx, 2);
    // These two descriptors have no entry in the file table, whose numbering starts at 3, so they
    // must be handled before the lookup. Their text goes to the host's error stream, and the whole
    // length is reported as written.
    if (fd == stdout_fd || fd == stderr_fd) {
        if (!buffer_ok(rt.memory(), data, length)) {
            finish(ctx, error_illegal_address);
            return;
        }
        std::string text(length, '\0');
        if (length != 0) {
            rt.memory().copy_out(data, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
        }
        std::cerr << "[guest] " << text << std::flush;
        finish(ctx, length);
        return;
    }
    OpenFile* file = find_file(io, fd);
    // Disc files and folders are refused here as bad descriptors, which keeps the disc read-only
    // whatever flags the file was opened with.
    if (file == nullptr || file->kind != OpenFileKind::memory_stick_file || !file->stream) {
        finish(ctx, io_error::bad_descriptor);
        return;
    }
    if (!buffer_ok(rt.memory(), data, length)) {
        finish(ctx, error_illegal_address);
        return;
    }
    std::vector<std::uint8_t>& bytes = scratch(length);
    if (length != 0) {
        rt.memory().copy_out(data, bytes);
    }
    const MemoryStickFile::WriteResult written = file->stream->write_at(file->position, bytes);
    if (written.error != 0) {
        // A save that did not reach the host must not look written to the game.
        file->position += written.written;
        // Bytes that landed before the failure still count. If 1000 of 4096 bytes were written
        // from position 100, the position becomes 1100 and the size at least 1100, while the game
        // receives the error code and not a count.
        file->size = std::max(file->size, file->position);
        const u32 code = host_error_code(written.error);
        std::cerr << "[io] write fd=" << fd << " " << printable(file->path) << " failed: "
                  << std::error_code(written.error, std::generic_category()).message() << " -> " << hex32(code)
                  << "\n";
        finish(ctx, code);
        return;
    }
    file->position += length;
    // The size grows but never shrinks here: 10 bytes written at the start of a 50-byte file leave
    // it at 50, and 10 bytes written at position 45 make it 55.
    file->size = std::max(file->size, file->position);
    finish(ctx, length);
}

// The new position, or the error code; positions beyond the end are allowed.
struct SeekResult {
    // Tells a position from an error code, which the value alone cannot do: 0x80010009 is also a
    // legal position in a large file. The 64-bit caller needs this to decide whether to widen the
    // value as an error.
    bool ok = false;
    u64 value = 0;
};

// Shared by both seek handlers, which differ in how they read the offset and return the result. A
// failed seek leaves the position as it was. A folder's descriptor is accepted too, but its
// position has no effect on the listing, which advances by next_entry.
SeekResult seek(IoState& io, u32 fd, std::int64_t offset, u32 whence) {
    OpenFile* file = find_file(io, fd);
    if (file == nullptr) {
        return {false, io_error::bad_descriptor};
    }
    u64 base = 0;
    // The base is the start, the current position or the recorded size. With a size of 1000,
    // whence 2 and offset -16 give 984, while offset -1001 gives a negative target and is refused
    // below.
    switch (whence) {
    case 0:
        base = 0;
        break;
    case 1:
        base = file->position;
        break;
    case 2:
        base = file->size;
        break;
    default:
        return {false, io_error::invalid_argument};
    }
    // Wide enough that no base and offset can wrap around.
    const __int128 target = static_cast<__int128>(base) + offset;
    // The upper limit is the largest signed 64-bit number, because a greater position would look
    // negative, and so like an error, to a caller of the 64-bit form.
    if (target < 0 || target > std::numeric_limits<std::int64_t>::max()) {
        return {false, io_error::invalid_argument};
    }
    file->position = static_cast<u64>(target);
    if (trace_io()) {
        std::cerr << "[io] lseek fd=" << fd << " " << printable(file->path) << " -> " << file->position << "\n";
    }
    return {true, file->position};
}

void io_lseek(Runtime&, AllegrexContext& ctx) {
    // The offset fills arguments 2 and 3, since the MIPS calling convention puts a 64-bit value in
    // an aligned register pair. Argument 1 is skipped for that reason, and whence follows as
    // argument 4.
    const SeekResult r = seek(io_state(), arg(ctx, 0), static_cast<std::int64_t>(arg64(ctx, 2)), arg(ctx, 4));
    // An error must be negative in 64 bits as well: 0x80010009 is returned as 0xFFFFFFFF80010009.
    // Without the upper half it would read as a valid position of about 2 GiB.
    kernel().finish64(ctx, r.ok ? r.value : wide_error(static_cast<u32>(r.value)));
}

// The 32-bit form: a signed 32-bit offset, and the position's low word or
// the error code as the result.
void io_lseek32(Runtime&, AllegrexContext& ctx) {
    // The cast to a signed 32-bit number has to come before the widening: 0xFFFFFFFC must mean 4
    // bytes back, not 4294967292 bytes forward.
    const SeekResult r = seek(io_state(), arg(ctx, 0), static_cast<std::int32_t>(arg(ctx, 1)), arg(ctx, 2));
    finish(ctx, static_cast<u32>(r.value));
}

// No IO runs asynchronously here, so there is no priority to change; the
// descriptor is still checked as the console does.
void io_change_async_priority(Runtime&, AllegrexContext& ctx) {
    const u32 fd = arg(ctx, 0);
    const bool any = fd == 0xFFFFFFFFu;  // -1: the default for new descriptors
    finish(ctx, any || find_file(io_state(), fd) != nullptr ? 0u : io_error::bad_descriptor);
}

// Writes the record only on success and returns the code for the guest. The caller has already
// made sure that a disc is present.
u32 stat_disc(IoState& io, GuestMemory& memory, const PspPath& p, u32 stat) {
    const auto entry = io.disc->find(p.path);
    if (!entry) {
        return io_error::no_such_file;
    }
    u64 size = entry->size;
    if (!entry->directory) {
        const auto archive = mods::data_bin_on_disc();
        // The data archive is recognised by where it starts in the image, not by its name, and is
        // then reported with the size the mods service gives. The product is taken in 64 bits
        // because a 32-bit one would wrap from 4 GiB on.
        if (archive && u64{entry->sector} * IsoImage::sector_size == archive->offset) {
            size = mods::data_bin_size();
        }
    }
    write_stat(memory, stat, entry->directory, size, entry->sector);
    return 0;
}

u32 stat_memory_stick(GuestMemory& memory, const PspPath& p, u32 stat) {
    const auto host = memory_stick_path(p.path);
    // A path that would lead outside the memory-stick folder gets the same answer as a missing
    // file.
    if (!host) {
        return io_error::no_such_file;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(*host, ec);
    if (ec || !fs::exists(status)) {
        return io_error::no_such_file;
    }
    const bool folder = fs::is_directory(status);
    u64 size = 0;
    if (!folder) {
        const auto bytes = fs::file_size(*host, ec);
        // An unreadable size is reported as all ones, so the file does not pass for an empty one;
        // the folder listing does the same.
        size = ec ? all_ones : static_cast<u64>(bytes);
    }
    write_stat(memory, stat, folder, size, 0);
    return 0;
}

void io_getstat(Runtime& rt, AllegrexContext& ctx) {
    IoState& io = io_state();
    const std::string path = guest_path(rt, arg(ctx, 0));
    const u32 stat = arg(ctx, 1);
    const PspPath p = parse_psp_path(path);
    // This answer stands for devices that are not emulated and for disc paths when no disc is
    // attached.
    u32 result = io_error::no_such_file;
    if (p.device == psp_device::disc && io.disc) {
        result = stat_disc(io, rt.memory(), p, stat);
    } else if (p.device == psp_device::memory_stick) {
        result = stat_memory_stick(rt.memory(), p, stat);
    }
    if (trace_io() || result != 0) {
        std::cerr << "[io] getstat " << printable(path) << " -> " << hex32(result) << "\n";
    }
    finish(ctx, result);
}

void io_dopen(Runtime& rt, AllegrexContext& ctx) {
    IoState& io = io_state();
    const std::string path = guest_path(rt, arg(ctx, 0));
    // The whole listing is taken now and io_dread hands out one entry per call, so later changes
    // on the host do not disturb a listing in progress. A path that names no folder gives no
    // listing at all, which differs from an empty folder: that one still lists its two dot
    // entries.
    std::optional<std::vector<FolderEntry>> listing = list_folder(io, parse_psp_path(path));
    if (!listing) {
        std::cerr << "[io] dopen " << printable(path) << " -> not found\n";
        finish(ctx, io_error::no_such_file);
        return;
    }
    OpenFile folder;
    folder.kind = OpenFileKind::folder;
    folder.path = path;
    folder.listing = std::move(*listing);
    // Folders live in the same table as files, which is why io_read refuses this kind and io_dread
    // insists on it.
    const u32 descriptor = io.next_fd++;
    io.files.emplace(descriptor, std::move(folder));
    finish(ctx, descriptor);
}

void io_rename(Runtime& rt, AllegrexContext& ctx) {
    const PspPath from = parse_psp_path(guest_path(rt, arg(ctx, 0)));
    const PspPath to = parse_psp_path(guest_path(rt, arg(ctx, 1)));
    // Both ends must be on the memory stick, so nothing can be moved to or from another device.
    if (from.device != psp_device::memory_stick || to.device != psp_device::memory_stick) {
        finish(ctx, io_error::read_only);
        return;
    }
    // The device root itself is neither renamed nor replaced.
    const auto host_from = from.path.empty() ? std::nullopt : memory_stick_path(from.path);
    const auto host_to = to.path.empty() ? std::nullopt : memory_stick_path(to.path);
    if (!host_from || !host_to) {
        finish(ctx, io_error::no_such_file);
        return;
    }
    std::error_code ec;
    // On the host a rename replaces an existing target file. Whatever the reason for a failure,
    // the game is told that there is no such file.
    fs::rename(*host_from, *host_to, ec);
    finish(ctx, ec ? io_error::no_such_file : 0);
}

void io_mkdir(Runtime& rt, AllegrexContext& ctx) {
    const std::string path = guest_path(rt, arg(ctx, 0));
    const PspPath p = parse_psp_path(path);
    u32 result = 0;
    if (p.device != psp_device::memory_stick) {
        result = io_error::read_only;
    } else if (const auto host = memory_stick_path(p.path); !host) {
        result = io_error::no_such_file;
    } else {
        std::error_code ec;
        // Existence is tested first because create_directories reports no error for a folder that
        // is already there. The link itself is examined, not its target, so a dangling link also
        // counts as existing.
        if (fs::exists(fs::symlink_status(*host, ec))) {
            result = io_error::already_exists;
        } else {
            // Missing parent folders are created along the way.
            fs::create_directories(*host, ec);
            result = ec ? io_error::no_such_file : 0;
        }
    }
    if (trace_io() || (result != 0 && result != io_error::already_exists)) {
        std::cerr << "[io] mkdir " << printable(path) << " -> " << hex32(result) << "\n";
    }
    finish(ctx, result);
}

void io_devctl(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory& memory = rt.memory();
    const std::string device = read_cstring(memory, arg(ctx, 0), max_device_name);
    const u32 command = arg(ctx, 1);
    const u32 input = arg(ctx, 2);
    const u32 output = arg(ctx, 4);
    const u32 output_length = arg(ctx, 5);
    // A null output or one shorter than 4 bytes receives nothing, yet the command still returns 0.
    const bool output_word = output != 0 && output_length > 3;
    switch (command) {
    case 0x02015804:
    case 0x02415821:
        // Registers a memory-stick callback: the game expects it told at once
        // that a stick is inserted.
        if (input != 0) {
            const u32 callback = memory.load32(input);
            if (callback != 0) {
                kernel().notify_callback(static_cast<int>(callback), 1);
            }
        }
        break;
    case 0x02015805:
    case 0x02415822:
        // The registration above tells the callback at once and stores nothing here, so these
        // commands have nothing to undo.
        break;
    case 0x02025801:
        if (output_word) {
            memory.store32(output, 4);
        }
        break;
    case 0x02025806:
    case 0x02425823:
        if (output_word) {
            memory.store32(output, 1);
        }
        break;
    case 0x02425818:
        // Free space of the stick: cluster count, free clusters, the same
        // free count, sector size, sectors per cluster.
        if (input != 0) {
            // The input holds the address of the record, not the record itself, hence two steps
            // with a null check at each.
            const u32 record = memory.load32(input);
            if (record != 0) {
                // Fixed figures, independent of the host's disk: a cluster is 32 * 512 = 16384
                // bytes, so 0x20000 clusters make 2 GiB in total and 0x10000 make 1 GiB free. A
                // write can still fail for lack of host space.
                const u32 values[] = {0x20000, 0x10000, 0x10000, 512, 32};
                for (u32 i = 0; i < 5; ++i) {
                    memory.store32(record + 4 * i, values[i]);
                }
            }
        }
        break;
    default:
        log_once("devctl:" + device + hex32(command),
                 "[io] devctl " + device + " cmd=" + hex32(command) + " (unhandled, returning 0)");
        break;
    }
    // Each command ends here with 0, including the unhandled ones, so the game cannot tell from
    // the result that a command did nothing.
    finish(ctx, 0);
}

}  // namespace

void write_stat(GuestMemory& memory, u32 address, bool folder, u64 size, u32 first_sector) {
    // Clearing the record first makes the fields not set below, such as those after the first
    // sector, read as zero instead of old guest memory.
    memory.zero(address, stat_record_size);
    memory.store32(address + 0, folder ? mode_folder : mode_file);
    memory.store32(address + 4, folder ? attributes_folder : attributes_file);
    store64(memory, address + 8, size);
    // The entries' own times are not kept: every stat shows the moment of asking.
    GuestDateTime now = local_date_time(std::chrono::system_clock::now());
    now.microseconds = 0;
    // The date records fill bytes 16 to 63, between the size and the first sector. The clock is
    // read once, so they all agree.
    for (u32 at = 16; at < 64; at += guest_date_time_size) {
        write_guest_date_time(memory, address + at, now);
    }
    // With this sector and the size a game can form a raw sector path, which parse_raw_sector_path
    // understands. Memory-stick entries pass 0.
    memory.store32(address + 64, first_sector);
}

void register_handlers(HleRegistrar& registrar) {
    constexpr std::string_view io = "IoFileMgrForUser";
    constexpr std::string_view umd = "sceUmdUser";
    registrar.add(io, "sceIoOpen", io_open);
    registrar.add(io, "sceIoClose", io_close);
    registrar.add(io, "sceIoRead", io_read);
    registrar.add(io, "sceIoWrite", io_write);
    registrar.add(io, "sceIoLseek", io_lseek);
    registrar.add(io, "sceIoLseek32", io_lseek32);
    registrar.add(io, "sceIoGetstat", io_getstat);
    registrar.add(io, "sceIoDopen", io_dopen);
    registrar.add(io, "sceIoDread", io_dread);
    // Closing a folder is the same as closing a file, since both are entries of one table.
    registrar.add(io, "sceIoDclose", io_close);
    registrar.add(io, "sceIoChangeAsyncPriority", io_change_async_priority);
    registrar.add(io, "sceIoRename", io_rename);
    registrar.add(io, "sceIoMkdir", io_mkdir);
    registrar.add(io, "sceIoDevctl", io_devctl);
    registrar.add(umd, "sceUmdActivate", umd_activate);
    registrar.add(umd, "sceUmdGetDriveStat", umd_drive_stat);
    registrar.add(umd, "sceUmdGetErrorStat", umd_error_stat);
    registrar.add(umd, "sceUmdCheckMedium", umd_check_medium);
    registrar.add(umd, "sceUmdWaitDriveStat", umd_wait_drive_stat);
    registrar.add(umd, "sceUmdRegisterUMDCallBack", umd_register_callback);
    registrar.add(umd, "sceUmdUnRegisterUMDCallBack", umd_unregister_callback);
}

}  // namespace zorvik::file_io_detail
